#pragma once

#include "core/capture/recording_session.h"
#include "core/insights/insight_manager.h"
#include "core/insights/session_analysis_reader.h"
#include "core/segmentation/frame_analysis.h"
#include "core/segmentation/session_analysis.h"
#include "core/segmentation/task_segment.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>

#include <optional>

namespace vesk::test {

// Every insights test runs in a fixed zone eight hours ahead of UTC, whatever the machine's.
inline const QTimeZone kZone(8 * 3600);

// The insight store's dependencies in a test: its folder, the analyses it reads, and the test's
// settings and clock, in the tests' zone.
inline InsightManager::Dependencies insightDependencies(const QString& folder, const SessionAnalysisReader& analyses,
                                                        const SettingsStore& settings, Clock& clock)
{
    InsightManager::Dependencies d;
    d.appDataDirectory = folder;
    d.analyses = &analyses;
    d.settings = &settings;
    d.clock = &clock;
    d.timeZone = kZone;
    return d;
}

inline QDateTime at(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), kZone);
}

struct FrameSpec {
    QString app;
    QDateTime time;
    std::optional<FrameState> state = std::nullopt;
    QString taskName = {};
    std::optional<QString> topic = std::nullopt;
    std::optional<QStringList> contacts = std::nullopt;
    QString step = {};
    qint64 index = 0;
};

inline FrameAnalysis frame(const FrameSpec& spec)
{
    FrameAnalysis frame;
    frame.frameIndex = spec.index;
    frame.appName = spec.app;
    frame.timestamp = spec.time;
    frame.frameState = spec.state;
    frame.analysis.taskName = spec.taskName;
    frame.analysis.currentStep = spec.step;
    frame.analysis.topic = spec.topic;
    frame.analysis.contacts = spec.contacts;
    return frame;
}

// Frames of the given applications `seconds` apart from `start`, all active, indexes from 0.
inline QList<FrameAnalysis> framesOf(const QStringList& apps, const QDateTime& start, int seconds = 2)
{
    QList<FrameAnalysis> frames;
    for (qsizetype i = 0; i < apps.size(); ++i)
        frames.append(frame({apps[i], start.addSecs(i * seconds), std::nullopt, {}, {}, {}, {}, i}));
    return frames;
}

inline RecordingSession session(const QString& id, const QDateTime& start, std::optional<QDateTime> end,
                                bool analysed = true)
{
    RecordingSession s;
    s.sessionId = id;
    s.startTime = start;
    s.endTime = end;
    s.hasAnalysis = analysed;
    return s;
}

inline TaskSegment task(const QString& name, const QString& description = {})
{
    TaskSegment t;
    t.taskName = name;
    t.description = description;
    return t;
}

inline SessionAnalysis analysisOf(const QString& id, const QList<FrameAnalysis>& frames,
                                  const QMap<QString, qint64>& usage = {}, const QList<TaskSegment>& tasks = {})
{
    SessionAnalysis a;
    a.sessionId = id;
    a.frameAnalyses = frames;
    a.appUsage = usage;
    a.tasks = tasks;
    a.analyzedAt = frames.isEmpty() ? at(2025, 3, 14, 12, 0) : frames.last().timestamp;
    a.totalFrames = frames.size();
    return a;
}

// Analyses held in memory by session id; counts the reads. No file backs them, so every summary
// reads them again.
class FakeAnalysisReader final : public SessionAnalysisReader {
public:
    std::optional<SessionAnalysis> readAnalysis(const QString& sessionId) const override
    {
        ++reads;
        if (!analyses.contains(sessionId))
            return std::nullopt;
        return analyses.value(sessionId);
    }
    std::optional<QString> analysisFile(const QString&) const override { return std::nullopt; }
    void put(const SessionAnalysis& analysis) { analyses.insert(analysis.sessionId, analysis); }

    QHash<QString, SessionAnalysis> analyses;
    mutable int reads = 0;
};

} // namespace vesk::test
