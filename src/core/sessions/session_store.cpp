// The session store object, its observable state and the session index (sessions.json).
#include "core/sessions/session_store.h"

#include "core/base/ordered_writer.h"

#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/base/json_tree.h"
#include "core/base/log.h"
#include "core/capture/recording_session_reader.h"
#include "core/config/l10n.h"
#include "core/config/vesk_config.h"
#include "core/config/write_failure_text.h"
#include "core/segmentation/app_colors.h"
#include "core/sessions/foreground_reads.h"
#include "core/sessions/session_store_internal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace vesk {

using namespace sessionstore;

SessionStore::SessionStore(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , dependencies_(std::move(dependencies))
    , dataDirectory_(dependencies_.dataDirectory.isEmpty() ? VeskConfig::appDataDirectory() : dependencies_.dataDirectory)
    , inboxPersistence_(std::make_unique<PendingInboxPersistence>(QDir(dataDirectory_).filePath(PendingInboxPersistence::fileName)))
    , archive_(std::make_shared<HistoryOrganizerArchive>(QDir(dataDirectory_).filePath(HistoryOrganizerArchive::fileName)))
    , undoOffers_(*inboxPersistence_, *archive_)
    , foregroundReads_(ForegroundReads::create(pool()))
    , framesReadAhead_(foregroundReads_)
{
    // The inbox, the selected analysis and the day's decisions share the inbox file's writer. A write
    // that replaces a waiting one keeps its place, so the decisions asked after an analysis are never
    // written before one.
    inboxPersistence_->writer().setReplacement(OrderedWriter::Replacement::inPlace);
    // The inbox is written in the background; a write that fails shows where a failed save always did.
    inboxPersistence_->onSaveFailed = [this](const QString& why) {
        writeFailure_ = why;
        setBackfillNotice(writeFailureText(QStringLiteral("收件箱保存失败：%@"), why));
    };
    connect(&undoOffers_, &InboxUndoOffers::canUndoTidyChanged, this, &SessionStore::canUndoBackfillChanged);
    connect(&undoOffers_, &InboxUndoOffers::canUndoFinalSynthesisChanged, this, &SessionStore::canUndoFinalReconciliationChanged);
    // Connected before anyone else: whoever reacts to these changes reads fresh partitions.
    for (auto signal : {&SessionStore::currentPendingActionsChanged, &SessionStore::livePendingActionsBySessionChanged,
                        &SessionStore::activeLiveSessionIDChanged, &SessionStore::todayDecisionsChanged})
        connect(this, signal, this, [this] { ++partitionInputs_; });
    loadTodayDecisions();
    preloadDecisionsInBackground();
}

SessionStore::~SessionStore()
{
    // Reported while the store is whole; nothing saved is lost at quit.
    inboxPersistence_->flush();
    if (pendingBackfillDebounce_)
        pendingBackfillDebounce_->request_stop();
}

PendingLifecycle::Policy SessionStore::lifecyclePolicy()
{
    return {14 * 86400.0, 30 * 86400.0, 200, 14 * 86400.0};
}

Clock& SessionStore::clock() const
{
    return dependencies_.clock ? *dependencies_.clock : systemClock();
}

std::shared_ptr<TaskMergeLedger> SessionStore::ledger() const
{
    return dependencies_.ledger ? dependencies_.ledger : TaskMergeLedger::shared();
}

QThreadPool& SessionStore::pool() const
{
    return dependencies_.pool ? *dependencies_.pool : *QThreadPool::globalInstance();
}

AppColors& SessionStore::colors() const
{
    return dependencies_.colors ? *dependencies_.colors : AppColors::shared();
}

QString SessionStore::analysisDirectory() const
{
    return QDir(dataDirectory_).filePath(QStringLiteral("analysis"));
}

std::optional<QString> SessionStore::analysisPath(const QString& folder, const QString& prefix, const QString& sessionId)
{
    // Session ids reach file names from the index and the pipeline; only the recorder's own form
    // can never name a path outside the analysis folder.
    if (!RecordingSession::isRecordingName(sessionId))
        return std::nullopt;
    return QDir(folder).filePath(prefix + sessionId + QStringLiteral(".json"));
}

QString SessionStore::analysisPath(const QString& prefix, const QString& sessionId) const
{
    const auto path = analysisPath(analysisDirectory(), prefix, sessionId);
    if (!path)
        warn(QStringLiteral("no file is named after the session id \"%1\": it is not a recording name").arg(sessionId));
    return path.value_or(QString());
}

void SessionStore::warn(const QString& text) const
{
    logLine(storeWarnTag, text);
}

// --- Observable setters ---

void SessionStore::setSessions(const QList<RecordingSession>& sessions)
{
    assign(this, sessions_, sessions, &SessionStore::sessionsChanged);
}

void SessionStore::setSelectedSessionId(const std::optional<QString>& id)
{
    analysisSnapshotCache_.setSelected(id);
    assign(this, selectedSessionId_, id, &SessionStore::selectedSessionIdChanged);
}

void SessionStore::setCurrentTasks(const QList<TaskSegment>& tasks)
{
    assign(this, currentTasks_, tasks, &SessionStore::currentTasksChanged);
}

void SessionStore::setCurrentStorylines(const QList<Storyline>& storylines)
{
    assign(this, currentStorylines_, storylines, &SessionStore::currentStorylinesChanged);
}

void SessionStore::setCurrentSessionNarrative(const std::optional<QString>& text)
{
    assign(this, currentSessionNarrative_, text, &SessionStore::currentSessionNarrativeChanged);
}

void SessionStore::setCurrentSessionCoreGoal(const std::optional<QString>& text)
{
    assign(this, currentSessionCoreGoal_, text, &SessionStore::currentSessionCoreGoalChanged);
}

void SessionStore::setCurrentFrameAnalyses(const QList<FrameAnalysis>& frames)
{
    if (currentFrameAnalyses_.list() == frames)
        return;
    currentFrameAnalyses_ = frames;
    emit currentFrameAnalysesChanged();
}

void SessionStore::showFrameAnalyses(const DeferredFrameAnalyses& frames)
{
    // Another copy of the frames shown is no change (a selection served from the cache).
    if (currentFrameAnalyses_.shares(frames))
        return;
    currentFrameAnalyses_ = frames;
    emit currentFrameAnalysesChanged();
    // Decoded off the main thread, ahead of the playback and the report asking for them, once the
    // view is filled: while they are open.
    framesReadAhead_.show(frames);
}

void SessionStore::setAppUsageData(const QList<AppUsageItem>& items)
{
    assign(this, appUsageData_, items, &SessionStore::appUsageDataChanged);
}

void SessionStore::setTimelineEntries(const QList<TimelineEntry>& entries)
{
    assign(this, timelineEntries_, entries, &SessionStore::timelineEntriesChanged);
}

void SessionStore::setCurrentFeedback(const std::optional<SessionFeedback>& feedback)
{
    assign(this, currentFeedback_, feedback, &SessionStore::currentFeedbackChanged);
}

void SessionStore::setCurrentPendingActions(const QList<PendingAction>& actions)
{
    assign(this, currentPendingActions_, actions, &SessionStore::currentPendingActionsChanged);
}

void SessionStore::setLivePendingActionsBySession(const QMap<QString, QList<PendingAction>>& live)
{
    assign(this, liveBySession_, live, &SessionStore::livePendingActionsBySessionChanged);
}

void SessionStore::setActiveLiveSessionID(const std::optional<QString>& id)
{
    assign(this, activeLiveSessionID_, id, &SessionStore::activeLiveSessionIDChanged);
}

void SessionStore::setIsBackfilling(bool value)
{
    assign(this, isBackfilling_, value, &SessionStore::isBackfillingChanged);
}

void SessionStore::setBackfillNotice(const std::optional<QString>& notice)
{
    assign(this, backfillNotice_, notice, &SessionStore::backfillNoticeChanged);
}

void SessionStore::setTaskGroups(const QList<TaskGroupRecord>& groups)
{
    assign(this, taskGroups_, groups, &SessionStore::taskGroupsChanged);
}

void SessionStore::setOpenSuspectedRelations(const QList<SuspectedRelation>& suspects)
{
    if (openSuspected_.assign(suspects))
        emit openSuspectedRelationsChanged();
}

void SessionStore::setCanUndoTaskGroupChange(bool value)
{
    assign(this, canUndoTaskGroupChange_, value, &SessionStore::canUndoTaskGroupChangeChanged);
}

void SessionStore::setCanUndoReconciliationUpdate(bool value)
{
    assign(this, canUndoReconciliationUpdate_, value, &SessionStore::canUndoReconciliationUpdateChanged);
}

void SessionStore::setCanUndoCrossSessionMerge(bool value)
{
    assign(this, canUndoCrossSessionMerge_, value, &SessionStore::canUndoCrossSessionMergeChanged);
}

void SessionStore::setHistoryOrganizer(const OrganizerState& state)
{
    assign(this, organizer_, state, &SessionStore::historyOrganizerChanged);
}

// --- Session index ---

std::optional<RecordingSession> SessionStore::selectedSession() const
{
    if (!selectedSessionId_)
        return std::nullopt;
    for (const RecordingSession& session : sessions_) {
        if (session.sessionId == *selectedSessionId_)
            return session;
    }
    return std::nullopt;
}

double SessionStore::totalRecordingTime() const
{
    const QDateTime now = clock().now();
    double total = 0;
    for (const RecordingSession& session : sessions_)
        total += session.lengthSeconds(now);
    return total;
}

QString SessionStore::formattedTotalTime() const
{
    return formatTotalTime(totalRecordingTime());
}

QString SessionStore::formatTotalTime(double totalSeconds)
{
    const qint64 seconds = static_cast<qint64>(std::trunc(totalSeconds));
    const qint64 minutes = (seconds % 3600) / 60;
    if (seconds < 3600)
        return QString::number(minutes) + QStringLiteral("m");
    return QString::number(seconds / 3600) + QStringLiteral("h ") + QString::number(minutes) + QStringLiteral("m");
}

void SessionStore::loadSessions()
{
    const QString path = QDir(dataDirectory_).filePath(sessionsFileName);
    const JsonFile::BytesResult read = JsonFile::readBytes(path, storeWarnTag);
    QList<RecordingSession> loaded;
    switch (read.status) {
    case JsonFile::Status::missing:
        return;
    case JsonFile::Status::unreadable:
        // It cannot be read now, so the next save would replace recordings nobody has seen: keep
        // the file under another name first.
        if (JsonFile::keepAside(path, storeWarnTag, QStringLiteral("cannot be opened")).isEmpty())
            warn(QStringLiteral("%1 cannot be opened and stays where it is").arg(path));
        return;
    case JsonFile::Status::corrupt: // never for bytes: the reader below judges them
    case JsonFile::Status::ok:
        try {
            loaded = recordingSessionsFromJson(read.bytes, DateEncoding::iso8601);
        } catch (const DecodeError& error) {
            // One bad entry, or text that is not JSON, makes the index unreadable; the file must
            // not be overwritten by the empty index the next save would write.
            loaded.clear();
            JsonFile::keepAside(path, storeWarnTag, QString::fromUtf8(error.what()));
            warn(QStringLiteral("the session index could not be decoded; recordings start empty"));
        }
        break;
    }
    setSessions(loaded);
    if (analysisSnapshotCache_.size() > 0) {
        QSet<QString> ids;
        for (const RecordingSession& session : sessions_)
            ids.insert(session.sessionId);
        analysisSnapshotCache_.removeIf([&](const auto& entry) { return !ids.contains(entry.key()); });
    }
    syncSessionAnalysisFlags();
}

namespace {

// An analysis whose model part did not complete, stored for a recording that is not flagged
// analysed: the model answered none of its frames, and the recording waits to be analysed again.
// Only the flag is read; an unreadable file counts as an analysis, as its existence always did.
bool awaitsModelAnalysis(const QString& path)
{
    const std::optional<QByteArray> bytes = JsonFile::readFile(path);
    if (!bytes)
        return false;
    try {
        const jsontree::Tree tree(*bytes);
        const auto completed = tree.root().isObject() ? tree.root().member("aiCompleted") : std::nullopt;
        return completed && completed->isBool() && !completed->boolean();
    } catch (const DecodeError&) {
        return false;
    }
}

} // namespace

void SessionStore::syncSessionAnalysisFlags()
{
    // Most recordings are flagged already: the list is copied only when one needs a look on disk.
    if (std::all_of(sessions_.cbegin(), sessions_.cend(), [](const RecordingSession& session) { return session.hasAnalysis; }))
        return;
    QList<RecordingSession> sessions = sessions_;
    bool changed = false;
    for (RecordingSession& session : sessions) {
        if (session.hasAnalysis)
            continue;
        const auto modern = analysisPath(analysisDirectory(), sessionFilePrefix, session.sessionId);
        const auto legacy = analysisPath(analysisDirectory(), legacyTasksFilePrefix, session.sessionId);
        const bool modernAnalysis = modern && QFileInfo::exists(*modern) && !awaitsModelAnalysis(*modern);
        if (modernAnalysis || (legacy && QFileInfo::exists(*legacy))) {
            session.hasAnalysis = true;
            changed = true;
        }
    }
    if (changed) {
        setSessions(sessions);
        saveSessions();
    }
}

bool SessionStore::saveSessions(QString* why)
{
    QJsonArray array;
    for (const RecordingSession& session : sessions_)
        array.append(toJson(session, DateEncoding::iso8601));
    const QString path = QDir(dataDirectory_).filePath(sessionsFileName);
    QString error;
    if (!JsonFile::writeBytes(path, json::pretty(QJsonDocument(array)), &error)) {
        warn(QStringLiteral("could not write %1: %2").arg(path, error));
        if (why)
            *why = error;
        return false;
    }
    return true;
}

SessionStore::SessionDeletion SessionStore::deleteSession(const RecordingSession& session, bool isRecording,
                                                          const std::optional<QString>& currentSessionId,
                                                          bool isAnalyzing,
                                                          const std::optional<QString>& analyzingSessionId,
                                                          SessionInsights* insights)
{
    SessionDeletion result;
    if (isRecording && currentSessionId == session.sessionId)
        return result;
    if (isAnalyzing && analyzingSessionId == session.sessionId)
        return result;

    const auto trash = [this, &result](const QString& path) {
        QString error;
        const bool moved = dependencies_.moveToTrash ? dependencies_.moveToTrash(path, &error) : QFile::moveToTrash(path);
        if (!moved) {
            const QString problem = QStringLiteral("could not move %1 to the trash%2")
                                        .arg(path, error.isEmpty() ? QString() : QStringLiteral(": ") + error);
            warn(problem);
            result.problems.append(problem);
        }
    };

    // The index is a file anyone can edit: a folder is trashed only when it really is this
    // recording's own folder, "captures/<session id>", whatever the index says. Any other folder
    // inside captures may be another recording's.
    const QFileInfo folder(session.directory);
    if (folder.exists()) {
        const QString captures = QFileInfo(QDir(dataDirectory_).filePath(QStringLiteral("captures"))).canonicalFilePath();
        const QString canonical = folder.canonicalFilePath();
        if (!captures.isEmpty() && RecordingSession::isRecordingName(session.sessionId)
            && canonical == captures + QLatin1Char('/') + session.sessionId)
            trash(canonical);
        else {
            const QString problem = QStringLiteral("refused to trash %1: it is not the recording's own folder in the captures folder")
                                        .arg(session.directory);
            warn(problem);
            result.problems.append(problem);
        }
    }
    if (const auto path = analysisPath(analysisDirectory(), sessionFilePrefix, session.sessionId)) {
        inboxPersistence_->flush(); // a write-back on its way would bring the file back
        if (QFileInfo::exists(*path))
            trash(*path);
        // Made from the analysis alone: nothing to keep once that is gone.
        SessionAnalysisSummaries::remove(analysisDirectory(), session.sessionId);
    } else {
        const QString problem = QStringLiteral("no analysis file was trashed for the session id \"%1\": it is not a recording name")
                                    .arg(session.sessionId);
        warn(problem);
        result.problems.append(problem);
    }

    analysisSnapshotCache_.remove(session.sessionId);
    if (recognitionHistoryRemove)
        recognitionHistoryRemove(session.sessionId);
    QList<RecordingSession> remaining = sessions_;
    remaining.removeIf([&](const RecordingSession& s) { return s.sessionId == session.sessionId; });
    setSessions(remaining);
    // Its files are gone; a list that still names it would bring it back at the next start.
    if (QString why; !saveSessions(&why))
        result.problems.append(writeFailureText(QStringLiteral("录制列表没有保存：%@。删除的录制下次启动后会再出现在列表里。"), why));
    if (insights) {
        insights->refreshTodayInsights(sessions_);
        insights->refreshWorkspaceSummary(sessions_, QString(), {});
    }
    if (selectedSessionId_ == session.sessionId)
        clearSelectedSessionView(insights);
    result.removed = true;
    return result;
}

void SessionStore::clearShownAnalysis()
{
    setCurrentTasks({});
    setCurrentStorylines({});
    setCurrentSessionNarrative(std::nullopt);
    setCurrentSessionCoreGoal(std::nullopt);
    setCurrentFrameAnalyses({});
    setAppUsageData({});
    setTimelineEntries({});
}

void SessionStore::clearSelectedSessionView(SessionInsights* insights)
{
    setSelectedSessionId(std::nullopt);
    clearShownAnalysis();
    setCurrentFeedback(std::nullopt);
    if (insights)
        insights->clearWorkMetrics();
}

} // namespace vesk
