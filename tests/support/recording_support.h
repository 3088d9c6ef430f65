#pragma once

#include "core/capture/recording_session.h"
#include "core/segmentation/session_analysis.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QImage>

namespace vesk::test {

// A recording made an hour before `now`, 25 minutes long, in a folder of its own under `home`,
// with its six screenshots drawn (a colour each) and analysed: six frames of the editor, one task
// "撰写周报" over all of them, and a narrative. `screenshotsSaved` says whether every image was
// written.
struct SixFrameRecording {
    RecordingSession session;
    SessionAnalysis analysis;
    bool screenshotsSaved = true;
};

inline SixFrameRecording sixFrameRecording(const QString& home, const QDateTime& now)
{
    SixFrameRecording made;
    RecordingSession& session = made.session;
    session.startTime = now.addSecs(-3600);
    session.sessionId = session.startTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    session.endTime = session.startTime.addSecs(1500);
    session.frameCount = 6;
    session.hasAnalysis = true;
    session.directory = QDir(home).filePath(session.sessionId);
    const QDir shots(QDir(session.directory).filePath(QStringLiteral("screenshots")));
    QDir().mkpath(shots.path());
    SessionAnalysis& analysis = made.analysis;
    analysis.sessionId = session.sessionId;
    analysis.analyzedAt = now;
    analysis.totalFrames = 6;
    analysis.aiCompleted = true;
    for (int i = 0; i < 6; ++i) {
        QImage image(640, 400, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 50, 90, 230));
        made.screenshotsSaved =
            image.save(shots.filePath(QStringLiteral("frame_%1.jpg").arg(i + 1, 6, 10, QLatin1Char('0'))), "JPEG")
            && made.screenshotsSaved;
        FrameAnalysis frame;
        frame.frameIndex = i;
        frame.appName = QStringLiteral("Editor");
        frame.windowTitle = QStringLiteral("周报.docx - Editor");
        frame.timestamp = session.startTime.addSecs(i * 240);
        frame.analysis.taskName = QStringLiteral("撰写周报");
        frame.analysis.confidence = 86;
        analysis.frameAnalyses.append(frame);
    }
    TaskSegment task;
    task.taskId = QStringLiteral("t1");
    task.taskName = QStringLiteral("撰写周报");
    task.startFrameIndex = 0;
    task.endFrameIndex = 5;
    task.confidence = 90;
    analysis.tasks = QList<TaskSegment>{task};
    analysis.sessionNarrative = QStringLiteral("上午在写周报。");
    return made;
}

}  // namespace vesk::test
