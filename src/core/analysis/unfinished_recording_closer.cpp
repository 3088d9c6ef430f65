#include "core/analysis/unfinished_recording_closer.h"

#include "core/analysis/frame_analyses_sidecar.h"
#include "core/base/log.h"
#include "core/capture/frames_manifest.h"
#include "core/capture/recording_folder.h"
#include "core/capture/recording_manager.h"
#include "core/config/vesk_date_formatters.h"
#include "core/sessions/session_store.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace vesk {

namespace {

const QString kCloserTag = QStringLiteral("Recording");

// What is known of one frame beyond the manifest.
struct LaterFrame {
    QString screenshot;  // absolute path; empty for a frame of the window's text alone
    std::optional<QDateTime> fileTime;
    const FrameAnalysis* analysis = nullptr;
};

// The screenshots of a recording by capture index. Only the names the capture writes count: a
// temporary file of a write the end cut short is no frame, nor is an empty file, nor a link (the
// capture writes files; a link may lead anywhere).
QMap<qint64, QFileInfo> screenshotsByIndex(const QString& folder)
{
    static const QRegularExpression name(QRegularExpression::anchoredPattern(QStringLiteral("frame_([0-9]{6,18})\\.jpg")));
    QMap<qint64, QFileInfo> found;
    const QDir screenshots(QDir(folder).filePath(QStringLiteral("screenshots")));
    if (RecordingFolder::isLink(screenshots.path()))
        return found;
    for (const QFileInfo& file : screenshots.entryInfoList({QStringLiteral("frame_*.jpg")}, QDir::Files | QDir::NoSymLinks)) {
        const QRegularExpressionMatch match = name.match(file.fileName());
        if (match.hasMatch() && file.size() > 0)
            found.insert(match.captured(1).toLongLong(), file);
    }
    return found;
}

// The manifest keeps whole seconds: a frame dated by its file reads back as it was written.
QDateTime wholeSeconds(const QDateTime& time)
{
    return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), Qt::UTC);
}

QStringList audioFilesOf(const QString& folder)
{
    // Named by their start time: in name order they are in recording order.
    QStringList files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("audio_*.m4a")}, QDir::Files, QDir::Name))
        files << dir.absoluteFilePath(name);
    return files;
}

} // namespace

UnfinishedRecordingCloser::UnfinishedRecordingCloser(SessionStore& sessions, const RecordingManager& recording,
                                                     QString capturesDirectory)
    : sessions_(sessions)
    , recording_(recording)
    , capturesDirectory_(std::move(capturesDirectory))
{
}

std::optional<UnfinishedRecordingCloser::Recovered> UnfinishedRecordingCloser::recover(const QString& folder)
{
    const QFileInfo info(folder);
    const QString id = info.fileName();
    // A link named like a recording leads out of the data folder: nothing is read or written there.
    if (info.isSymLink() || !info.isDir() || !RecordingSession::isRecordingName(id))
        return std::nullopt;

    // Its files as the recorder wrote them: their readers neither read nor write one that is a
    // link (RecordingFolder), and a manifest that is one counts as unreadable.
    const QString manifestPath = QDir(folder).filePath(FramesManifest::fileName());
    const std::optional<QList<CaptureFrame>> manifest = FramesManifest::readFileRepairingEnd(folder);
    const bool manifestUnreadable = !manifest && (RecordingFolder::isLink(manifestPath) || QFileInfo::exists(manifestPath));
    Recovered recovered;
    recovered.frames = manifest.value_or(QList<CaptureFrame>());
    std::optional<qint64> lastListed;
    for (const CaptureFrame& frame : recovered.frames)
        lastListed = std::max(lastListed.value_or(frame.frameIndex), frame.frameIndex);

    // The frames taken after the manifest's last flush: those whose screenshot was written, and
    // those the live analysis read (text-only frames have no screenshot).
    const QList<FrameAnalysis> analyses =
        FrameAnalysesSidecar::loadFile(QDir(folder).filePath(FrameAnalysesSidecar::fileName)).value_or(QList<FrameAnalysis>());
    QMap<qint64, LaterFrame> later;
    const QMap<qint64, QFileInfo> screenshots = screenshotsByIndex(folder);
    for (auto it = screenshots.cbegin(); it != screenshots.cend(); ++it) {
        if (!lastListed || it.key() > *lastListed)
            later[it.key()] = LaterFrame{it->absoluteFilePath(), wholeSeconds(it->lastModified()), nullptr};
    }
    std::optional<QDateTime> lastAnalysed;
    for (const FrameAnalysis& analysis : analyses) {
        if (analysis.timestamp.isValid())
            lastAnalysed = std::max(lastAnalysed.value_or(analysis.timestamp), analysis.timestamp);
        if (!lastListed || analysis.frameIndex > *lastListed)
            later[analysis.frameIndex].analysis = &analysis;
    }

    QList<CaptureFrame> added;
    std::optional<QDateTime> previous;
    // The window the user was last known to be in: what the recording's texts say of a frame whose
    // own were never kept. A frame without any reads as the system idling, and is never read.
    AccessibilitySnapshot lastKnown;
    if (!recovered.frames.isEmpty()) {
        previous = recovered.frames.constLast().timestamp;
        const AccessibilitySnapshot& last = recovered.frames.constLast().accessibility;
        lastKnown.appName = last.appName;
        lastKnown.windowTitle = last.windowTitle;
        lastKnown.bundleIdentifier = last.bundleIdentifier;
    }
    for (auto it = later.cbegin(); it != later.cend(); ++it) {
        CaptureFrame frame;
        frame.frameIndex = it.key();
        frame.screenshotPath = it->screenshot;
        if (it->analysis) {
            frame.timestamp = it->analysis->timestamp;
            AccessibilitySnapshot known;
            known.appName = it->analysis->appName;
            known.windowTitle = it->analysis->windowTitle;
            if (known.appName == lastKnown.appName)
                known.bundleIdentifier = lastKnown.bundleIdentifier;
            lastKnown = known;
        } else if (it->fileTime) {
            frame.timestamp = *it->fileTime;
        }
        frame.accessibility = lastKnown;
        // File times and the recording's clock can disagree: the frames keep their capture order.
        if (previous && (!frame.timestamp.isValid() || frame.timestamp < *previous))
            frame.timestamp = *previous;
        if (!frame.timestamp.isValid())
            continue;
        previous = frame.timestamp;
        added.append(frame);
    }
    if (!added.isEmpty()) {
        // A manifest that does not decode is left as it is (the writer would not replace it); the
        // recording is listed all the same, and its analysis says that its frames cannot be read.
        const FramesManifest::WriteResult written =
            manifestUnreadable ? FramesManifest::WriteResult{}
                               : FramesManifest::backgroundWrite(folder, recovered.frames.size(), 0, added);
        recovered.manifestCompleted = written.ok;
        if (!written.ok)
            logLine(kCloserTag, QStringLiteral("中断的录制 %1：帧清单没能补全%2").arg(id, written.error.isEmpty() ? QString() : QStringLiteral("：") + written.error));
        recovered.frames.append(added);
    }

    RecordingSession& session = recovered.session;
    session.sessionId = id;
    session.directory = info.absoluteFilePath();
    const std::optional<QDateTime> named = VeskDateFormatters::date(id, QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    if (named && named->isValid())
        session.startTime = named->toUTC();
    else if (!recovered.frames.isEmpty())
        session.startTime = recovered.frames.constFirst().timestamp;
    else
        session.startTime = wholeSeconds(info.lastModified());
    QDateTime end = session.startTime;
    if (!recovered.frames.isEmpty())
        end = std::max(end, recovered.frames.constLast().timestamp);
    if (lastAnalysed)
        end = std::max(end, *lastAnalysed);
    session.endTime = end;
    session.frameCount = recovered.frames.size();
    // As at a stop: a recording that kept no frame has nothing to analyse.
    session.hasAnalysis = recovered.frames.isEmpty();
    session.audioFiles = audioFilesOf(folder);
    return recovered;
}

UnfinishedRecordingCloser::Outcome UnfinishedRecordingCloser::closeUnfinished()
{
    Outcome outcome;
    QSet<QString> listed;
    for (const RecordingSession& session : sessions_.sessions())
        listed.insert(session.sessionId);
    if (const std::optional<RecordingSession> running = recording_.currentSession(); running && recording_.isRecording())
        listed.insert(running->sessionId);

    const QDir captures(capturesDirectory_);
    // Names are start times: in descending name order the newest comes first.
    for (const QString& name :
         captures.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::Reversed)) {
        if (listed.contains(name) || !RecordingSession::isRecordingName(name))
            continue;
        std::optional<Recovered> recovered = recover(captures.absoluteFilePath(name));
        if (!recovered)
            continue;
        logLine(kCloserTag, QStringLiteral("中断的录制 %1 已按盘上文件收尾：%2 帧").arg(name).arg(recovered->frames.size()));
        outcome.closed.append(recovered->session);
    }
    if (outcome.closed.isEmpty())
        return outcome;

    // Each goes before the first listed recording that started earlier: the index stays newest first.
    QList<RecordingSession> list = sessions_.sessions();
    for (const RecordingSession& closed : outcome.closed) {
        const auto at = std::find_if(list.begin(), list.end(),
                                     [&](const RecordingSession& s) { return s.startTime < closed.startTime; });
        list.insert(at, closed);
    }
    sessions_.setSessions(list);
    // A recording whose analysis was stored before its listing was lost (an index that could not
    // be saved or was set aside) is listed as analysed, not analysed again over its analysis.
    sessions_.syncSessionAnalysisFlags();
    if (QString why; !sessions_.saveSessions(&why))
        outcome.saveFailure = why;
    return outcome;
}

} // namespace vesk
