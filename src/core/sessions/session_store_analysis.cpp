// Session analysis files, their snapshots, the write-back of the inbox into the selected session's
// analysis with its batch scopes, and the loading of the selected session's analysis.
#include "core/sessions/session_store.h"

#include "core/base/json.h"
#include "core/base/json_tree.h"
#include "core/base/log.h"
#include "core/capture/frames_manifest.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/config/write_failure_text.h"
#include "core/identity/action_text_rules.h"
#include "core/sessions/foreground_reads.h"
#include "core/sessions/session_store_internal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>

namespace vesk {

using namespace sessionstore;

namespace {

std::optional<QByteArray> readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return JsonFile::readOpenFile(file);
}

// The analysis in `bytes`, or DecodeError.
SessionAnalysis decodeAnalysis(const QByteArray& bytes, qsizetype* storedCards)
{
    const jsontree::Tree tree(bytes);
    if (!tree.root().isObject())
        throw DecodeError("not a JSON object");
    const auto cards = tree.root().member("pendingActions");
    *storedCards = cards && cards->isArray() ? cards->size() : 0;
    return SessionAnalysis::fromJson(tree.root(), storeDates);
}

} // namespace

bool SessionStore::saveAnalysis(const SessionAnalysis& analysis)
{
    // A write-back still on its way would rewrite the file from what it reads then: it goes first.
    inboxPersistence_->flush();
    const QString path = analysisPath(sessionFilePrefix, analysis.sessionId);
    QString error = QStringLiteral("the session id is not a recording name");
    const QByteArray bytes = path.isEmpty() ? QByteArray() : json::pretty(QJsonDocument(analysis.toJson(storeDates)));
    if (path.isEmpty() || !JsonFile::writeBytes(path, bytes, &error)) {
        // The pipeline flags the session analysed only after this succeeded, and the screens show
        // only what is on disk.
        warn(QStringLiteral("could not save the analysis of session %1: %2").arg(analysis.sessionId, error));
        // In the window's language, the writer's cause ("磁盘已满") included.
        setBackfillNotice(writeFailureText(QStringLiteral("会话分析保存失败：%@"), error));
        analysisSaveFailures_.insert(analysis.sessionId, error);
        // The screens that say whether it is analysed read this again.
        emit analysisSnapshotChanged(analysis.sessionId);
        return false;
    }
    analysisSaveFailures_.remove(analysis.sessionId);
    // The lists over every recording read its summary; one not written is made again from the file.
    if (QString summaryError; !SessionAnalysisSummaries::writeFor(analysisDirectory(), analysis.sessionId, analysis, bytes, &summaryError))
        warn(QStringLiteral("could not save the summary of session %1: %2").arg(analysis.sessionId, summaryError));
    analysisSnapshotCache_.insert(analysis.sessionId, snapshot(analysis));
    if (recognitionHistoryFeed)
        recognitionHistoryFeed(analysis);
    emit analysisSnapshotChanged(analysis.sessionId);
    return true;
}

std::optional<QString> SessionStore::analysisSaveFailure(const QString& sessionId) const
{
    const auto it = analysisSaveFailures_.constFind(sessionId);
    return it == analysisSaveFailures_.cend() ? std::nullopt : std::optional<QString>(*it);
}

namespace {

// The analysis in `bytes` but its frames, whose array `outline` places: that array is cut out of the
// text before the parse. DecodeError also when the place is not the frames' array.
SessionAnalysis decodeWithoutFrames(const QByteArray& bytes, const SessionFramesOutline::Stored& outline)
{
    const QByteArrayView all(bytes);
    QByteArray rest;
    rest.reserve(bytes.size() - (outline.framesEnd - outline.framesBegin) + 2);
    rest.append(all.first(outline.framesBegin)).append("[]").append(all.sliced(outline.framesEnd));
    const jsontree::Tree tree(rest);
    if (!tree.root().isObject())
        throw DecodeError("not a JSON object");
    const std::optional<jsontree::Value> frames = tree.root().member("frameAnalyses");
    if (!frames || frames->text().data() != rest.constData() + outline.framesBegin)
        throw DecodeError("the outline does not place the frames");
    return SessionAnalysis::fromJsonWithoutFrames(tree.root(), storeDates);
}

// loadModernAnalysis of the recording's file, with `outlineNow` false leaving the deferred frames'
// outline to be read when first asked. Deferring the frames, it takes their outline and their place
// in the file from the outline file beside it, so that their array is not parsed; without one that
// matches the file it reads the file whole and makes it (`madeOutline`).
SessionStore::ModernAnalysisLoad readModernAnalysis(const QString& folder, const QString& sessionId, bool deferFrames,
                                                    bool outlineNow)
{
    using ModernAnalysisLoad = SessionStore::ModernAnalysisLoad;
    const std::optional<QString> path = SessionAnalysisSummaries::analysisPath(folder, sessionId);
    if (!path)
        return {};
    // Before the read: a file changed after this reads a later time.
    const qint64 madeAt = FileStamp::coarseNow();
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The stamp of the very file read: an outline names the version it was made from.
    const std::optional<FileStamp> stamp = deferFrames ? FileStamp::ofDescriptor(file.handle()) : std::nullopt;
    const std::optional<QByteArray> bytes = JsonFile::readOpenFile(file);
    if (!bytes)
        return {};
    ModernAnalysisLoad load{ModernAnalysisLoad::Kind::loaded, std::nullopt, {}, {}, false};
    // Makes and writes the outline file of what this read found, for the caller to run off the main
    // thread: the outline of `frames` (read then when not yet), which stand at [begin, end).
    const auto writeOutline = [&](qsizetype begin, qsizetype end, DeferredFrameAnalyses frames) {
        return [folder, sessionId, begin, end, frames = std::move(frames), stamp = *stamp, bytes = *bytes, madeAt] {
            // A damaged frame leaves the outline empty: such a file is read whole each time.
            if (!frames.isEmpty() && frames.outline().isEmpty())
                return;
            const auto made = SessionAnalysisSummaries::outlineFile(folder, sessionId, {begin, end, frames.outline()}, stamp, bytes, madeAt);
            if (QString error; made && !JsonFile::writeBytes(made->first, made->second, &error))
                logLine(storeLogTag, QStringLiteral("frames' outline not written to %1: %2").arg(made->first, error));
        };
    };
    if (stamp) {
        qint64 outlineMadeAt = 0;
        if (std::optional<SessionFramesOutline::Stored> outline =
                SessionAnalysisSummaries::readOutline(folder, sessionId, *stamp, *bytes, &outlineMadeAt)) {
            try {
                load.analysis = decodeWithoutFrames(*bytes, *outline);
                // The selection needs the outline at once: read here, off the main thread.
                std::optional<QList<FrameAnalysis>> frames;
                if (outlineNow) {
                    frames = outline->frames();
                    if (frames->size() != outline->count)
                        throw DecodeError("an outline of another count of frames");
                }
                const QByteArray text = bytes->sliced(outline->framesBegin, outline->framesEnd - outline->framesBegin);
                const bool outlined = frames.has_value();
                load.frames = DeferredFrameAnalyses::fromText(text, outline->count, storeDates, std::move(frames),
                                                              std::move(outline->frames));
                // Known by the bytes' SHA-256 alone: made again with a later time, so that the next
                // read need not hash them.
                if (outlined && stamp->modifiedNanoseconds >= outlineMadeAt && stamp->modifiedNanoseconds < madeAt)
                    load.writeOutline = writeOutline(outline->framesBegin, outline->framesEnd, load.frames);
                load.framesFromOutline = true;
                return load;
            } catch (const DecodeError&) {
                // Read whole below, and the outline made again.
                load.analysis.reset();
            }
        }
    }
    try {
        const jsontree::Tree tree(*bytes);
        if (!tree.root().isObject())
            throw DecodeError("not a JSON object");
        if (!deferFrames) {
            load.analysis = SessionAnalysis::fromJson(tree.root(), storeDates);
            return load;
        }
        load.analysis = SessionAnalysis::fromJsonDeferringFrames(tree.root(), storeDates, &load.frames, outlineNow);
        if (stamp) {
            // Without `outlineNow` (a screen's read on the main thread) the outline is read on the
            // pool, for the file and for the screens at once.
            const QByteArrayView text = tree.root().member("frameAnalyses")->text();
            const qsizetype begin = text.data() - bytes->constData();
            load.writeOutline = writeOutline(begin, begin + text.size(), load.frames);
        }
        return load;
    } catch (const DecodeError&) {
        return {ModernAnalysisLoad::Kind::corrupt, std::nullopt, {}, {}, false};
    }
}

// Makes the outline file a read asked for, off the caller's thread; a failure costs the next read its
// speed alone.
void writeOutlineInPool(QThreadPool& pool, const std::function<void()>& writeOutline)
{
    if (writeOutline)
        pool.start(writeOutline);
}

} // namespace

SessionStore::ModernAnalysisLoad SessionStore::loadModernAnalysis(const QString& analysisDirectory,
                                                                  const QString& sessionId, bool deferFrames)
{
    return readModernAnalysis(analysisDirectory, sessionId, deferFrames, true);
}

SessionAnalysisSnapshot SessionStore::snapshot(const SessionAnalysis& analysis) const
{
    return snapshot(analysis, analysis.frameAnalyses);
}

SessionAnalysisSnapshot SessionStore::snapshot(const SessionAnalysis& analysis, DeferredFrameAnalyses frames) const
{
    static const ActionSuggestionTextRules rules;
    return SessionAnalysisSnapshot::from(analysis, std::move(frames), rules);
}

std::optional<QList<TaskSegment>> SessionStore::readLegacyTasks(const QString& sessionId) const
{
    return readLegacyTasksIn(analysisDirectory(), sessionId);
}

std::optional<QList<TaskSegment>> SessionStore::readLegacyTasksIn(const QString& directory, const QString& sessionId)
{
    const auto path = analysisPath(directory, legacyTasksFilePrefix, sessionId);
    if (!path)
        return std::nullopt;
    const auto bytes = readBytes(*path);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isArray())
        return std::nullopt;
    try {
        QList<TaskSegment> tasks;
        for (const QJsonValue& value : document.array()) {
            if (!value.isObject())
                return std::nullopt;
            tasks.append(TaskSegment::fromJson(value.toObject()));
        }
        return tasks;
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

std::optional<SessionAnalysisSnapshot> SessionStore::analysisSnapshot(const QString& sessionId)
{
    if (const SessionAnalysisSnapshot* cached = analysisSnapshotCache_.find(sessionId))
        return *cached;
    std::optional<SessionAnalysisSnapshot> read;
    // Asked for by a screen on the main thread, mostly for the tasks and cards: the frames and their
    // outline are read when something reads them.
    const ModernAnalysisLoad load = [&] {
        const auto pending = foregroundReads_->pending();
        return readModernAnalysis(analysisDirectory(), sessionId, true, false);
    }();
    writeOutlineInPool(pool(), load.writeOutline);
    switch (load.kind) {
    case ModernAnalysisLoad::Kind::loaded:
        read = snapshot(*load.analysis, load.frames);
        break;
    case ModernAnalysisLoad::Kind::missing:
        if (const auto tasks = readLegacyTasksIn(analysisDirectory(), sessionId)) {
            read.emplace();
            read->sessionId = sessionId;
            read->tasks = *tasks;
        }
        break;
    case ModernAnalysisLoad::Kind::corrupt:
        break;
    }
    if (read)
        analysisSnapshotCache_.insert(sessionId, *read);
    return read;
}

SessionStore::StoredSummary SessionStore::readStoredSummary(const QString& directory, const QString& sessionId)
{
    StoredSummary stored;
    SessionAnalysisSummaries::Read read = SessionAnalysisSummaries::read(directory, sessionId);
    stored.made = std::move(read.made);
    switch (read.status) {
    case SessionAnalysisSummaries::Read::Status::ok:
        // The screens show nothing of an analysis that does not decode whole.
        if (read.summary->whole)
            stored.summary = std::move(read.summary);
        break;
    case SessionAnalysisSummaries::Read::Status::missing:
        if (const auto tasks = readLegacyTasksIn(directory, sessionId)) {
            SessionAnalysisSummary legacy;
            legacy.whole = true;
            legacy.sessionId = sessionId;
            for (const TaskSegment& task : *tasks)
                legacy.tasks.append({task.taskName, task.steps.size()});
            stored.summary = std::move(legacy);
        }
        break;
    case SessionAnalysisSummaries::Read::Status::unreadable:
        break;
    }
    return stored;
}

// --- Write-back of the inbox ---

void SessionStore::persistCurrentAnalysis()
{
    if (batchWriteDepth_ <= 0)
        persistCurrentAnalysisNow();
    else
        pendingAnalysisPersist_ = true;
}

void SessionStore::writePendingNow()
{
    // The analysis first, then the day's decisions that follow it.
    if (pendingAnalysisPersist_) {
        pendingAnalysisPersist_ = false;
        persistCurrentAnalysisNow();
    }
    if (pendingTodayDecisions_) {
        pendingTodayDecisions_ = false;
        saveTodayDecisionsNow();
    }
}

std::optional<QString> SessionStore::writeAndWait()
{
    writePendingNow();
    inboxPersistence_->flush();
    return std::exchange(writeFailure_, std::nullopt);
}

void SessionStore::beginBatchWrites()
{
    ++batchWriteDepth_;
}

void SessionStore::endBatchWrites()
{
    batchWriteDepth_ = std::max(0, batchWriteDepth_ - 1);
    if (batchWriteDepth_ != 0)
        return;
    writePendingNow();
}

namespace {

// A card of an analysis takes the status of the inbox's card of its id.
PendingAction withInboxStatus(PendingAction own, const PendingAction& inbox)
{
    own.status = inbox.status;
    return own;
}

QString cardID(const PendingAction& action)
{
    return action.id;
}

// What the rewrite of the selected analysis found, for the store's thread.
struct AnalysisWriteBack {
    bool rewritten = false;        // the file was (or was tried to be) rewritten
    std::optional<QString> warning;
};

// The inbox's statuses and today's decisions of its cards written into the analysis at `path`, read
// as it is now. Any thread: it touches only its arguments and the file.
AnalysisWriteBack writeBackAnalysis(const QString& path, const QString& sessionId, const QList<PendingAction>& inbox,
                                    const QList<SuggestionDecision>& todayDecisions)
{
    AnalysisWriteBack outcome;
    const auto bytes = readBytes(path);
    if (!bytes)
        return outcome;
    SessionAnalysis analysis;
    qsizetype storedCards = 0;
    try {
        analysis = decodeAnalysis(*bytes, &storedCards);
    } catch (const DecodeError&) {
        return outcome;
    }

    const QList<PendingAction> stored = analysis.pendingActions.value_or(QList<PendingAction>{});
    const QList<PendingAction> merged = PendingStateAuthority::writeBack(stored, cardID, inbox, withInboxStatus);
    QList<SuggestionDecision> decisions = analysis.decisions.value_or(QList<SuggestionDecision>{});
    QSet<QString> known;
    for (const SuggestionDecision& decision : decisions)
        known.insert(decision.id);
    QSet<QString> mergedIDs;
    for (const PendingAction& action : merged)
        mergedIDs.insert(action.id);
    for (const SuggestionDecision& decision : todayDecisions) {
        if (mergedIDs.contains(decision.actionId) && !known.contains(decision.id)) {
            decisions.append(decision);
            known.insert(decision.id);
        }
    }
    if (analysis.pendingActions)
        analysis.pendingActions = merged;
    analysis.decisions = decisions;

    // A card the decoder had to skip would be lost by the rewrite: the file as it was stays beside it.
    if (storedCards != stored.size() && JsonFile::keepAside(path, storeWarnTag, QStringLiteral("unreadable cards")).isEmpty()) {
        outcome.warning = QStringLiteral("%1 holds unreadable cards and could not be kept aside; not rewritten").arg(path);
        return outcome;
    }
    QString error;
    const QByteArray rewritten = json::pretty(QJsonDocument(analysis.toJson(storeDates)));
    if (!JsonFile::writeBytes(path, rewritten, &error))
        outcome.warning = QStringLiteral("could not rewrite %1: %2").arg(path, error);
    else if (!SessionAnalysisSummaries::writeFor(QFileInfo(path).path(), sessionId, analysis, rewritten, &error))
        outcome.warning = QStringLiteral("could not rewrite the summary beside %1: %2").arg(path, error);
    outcome.rewritten = true;
    return outcome;
}

} // namespace

void SessionStore::persistCurrentAnalysisNow()
{
    try {
        // A failed write shows through the inbox file's onSaveFailed.
        inboxPersistence_->saveInBackground(snapshotItems(currentPendingActions_));
    } catch (const PendingInboxError& error) {
        writeFailure_ = QString::fromUtf8(error.what());
        setBackfillNotice(writeFailureText(QStringLiteral("收件箱保存失败：%@"), QString::fromUtf8(error.what())));
    }
    if (!selectedSessionId_)
        return;
    const QString sessionId = *selectedSessionId_;
    const auto path = analysisPath(analysisDirectory(), sessionFilePrefix, sessionId);
    if (!path)
        return;
    // A recording's analysis takes longer to read and rewrite than a frame lasts: it is rewritten on
    // the inbox file's writer thread, after the inbox, from the file as it is then. The store's own
    // writes of analysis files and the move of one to the trash wait for it.
    auto outcome = std::make_shared<AnalysisWriteBack>();
    // The screens read the analysis through its snapshot: a kept one takes the statuses at once,
    // and the file follows. One not kept is read from the file once the file has them.
    SessionAnalysisSnapshot* const cached = analysisSnapshotCache_.find(sessionId);
    const bool updatedInMemory = cached != nullptr;
    inboxPersistence_->writer().post(
        QStringLiteral("analysis:") + *path,
        [path = *path, sessionId, inbox = currentPendingActions_, today = todayDecisions_, outcome] {
            *outcome = writeBackAnalysis(path, sessionId, inbox, today);
        },
        [this, sessionId, outcome, updatedInMemory] {
            if (outcome->warning)
                warn(*outcome->warning);
            if (!outcome->rewritten)
                return;
            logLine(storeLogTag, QStringLiteral("persisted analysis for session ") + sessionId);
            if (updatedInMemory && !outcome->warning)
                return; // what the snapshot took is on disk now
            // A write that failed shows what is on disk.
            analysisSnapshotCache_.remove(sessionId);
            emit analysisSnapshotChanged(sessionId);
        });
    if (updatedInMemory) {
        // Most decisions are about cards of other recordings: then the screens have nothing to redo.
        QList<PendingAction> merged =
            PendingStateAuthority::writeBack(cached->pendingActions, cardID, currentPendingActions_, withInboxStatus);
        if (merged != cached->pendingActions) {
            cached->pendingActions = std::move(merged);
            emit analysisSnapshotChanged(sessionId);
        }
    }
}

// --- Loading the selected session ---

void SessionStore::loadAnalysis(const RecordingSession& session, SessionInsights* insights, const SettingsStore& settings)
{
    if (const SessionAnalysisSnapshot* kept = analysisSnapshotCache_.find(session.sessionId)) {
        // A read still in flight is older than what the cache holds now (a save in between): it
        // must not replace this.
        ++sessionLoadGeneration_;
        const SessionAnalysisSnapshot cached = *kept;
        applySnapshot(cached, session);
        if (insights)
            insights->showWorkMetrics(cached.frameAnalyses.outline(), cached.appUsage, sessions_, settings.captureInterval());
        return;
    }
    const quint64 generation = ++sessionLoadGeneration_;
    const double captureInterval = settings.captureInterval();
    const QString folder = analysisDirectory();
    const QString sessionId = session.sessionId;
    // What the user is looking at goes first: ahead of the pool's queued work, and the background
    // reads give way from now until the view is filled.
    runInPoolThen(
        this, pool(), [folder, sessionId] { return loadModernAnalysis(folder, sessionId, true); },
        [this, session, insights, captureInterval, generation,
         pending = foregroundReads_->pending()](const ModernAnalysisLoad& load) mutable {
            applyLoadedAnalysis(load, session, insights, captureInterval, generation);
            pending.reset();
        },
        ForegroundReads::priority);
}

void SessionStore::applyLoadedAnalysis(const ModernAnalysisLoad& load, const RecordingSession& session,
                                       SessionInsights* insights, double captureInterval, quint64 generation)
{
    const QString& sessionId = session.sessionId;
    const bool current = sessionLoadGeneration_ == generation && selectedSessionId_ == sessionId;
    writeOutlineInPool(pool(), load.writeOutline);
    switch (load.kind) {
    case ModernAnalysisLoad::Kind::loaded: {
        // A snapshot cached since the read began (a save, or a direct read) is at least as new as
        // what this read found: it is the one to show.
        const SessionAnalysisSnapshot* cached = analysisSnapshotCache_.find(sessionId);
        const SessionAnalysisSnapshot built = cached ? *cached : snapshot(*load.analysis, load.frames);
        analysisSnapshotCache_.insert(sessionId, built);
        if (!current)
            return;
        applySnapshot(built, session);
        if (insights)
            insights->showWorkMetrics(built.frameAnalyses.outline(), built.appUsage, sessions_, captureInterval);
        return;
    }
    case ModernAnalysisLoad::Kind::missing:
        if (current)
            loadLegacyAnalysis(session);
        return;
    case ModernAnalysisLoad::Kind::corrupt:
        // The selection already moved to this session: what the view showed belongs to another one.
        if (!current)
            return;
        warn(QStringLiteral("the analysis of session %1 cannot be decoded; nothing is shown").arg(sessionId));
        clearShownAnalysis();
        if (insights)
            insights->clearWorkMetrics();
        loadFeedback(sessionId);
        return;
    }
}

void SessionStore::applySnapshot(const SessionAnalysisSnapshot& snapshot, const RecordingSession& session)
{
    setCurrentTasks(snapshot.tasks);
    setCurrentStorylines(snapshot.storylines);
    setCurrentSessionNarrative(snapshot.narrative);
    setCurrentSessionCoreGoal(snapshot.coreGoal);
    showFrameAnalyses(snapshot.frameAnalyses);
    updateAppUsageFromCounts(snapshot.appUsage);
    setTimelineEntries(makeTimelineEntries(snapshot.frameAnalyses.outline(), snapshot.tasks, session));
    analysisSnapshotCache_.insert(session.sessionId, snapshot);
    loadFeedback(session.sessionId);
}

void SessionStore::loadLegacyAnalysis(const RecordingSession& session)
{
    const auto path = analysisPath(analysisDirectory(), legacyTasksFilePrefix, session.sessionId);
    const bool readable = path && QFile(*path).open(QIODevice::ReadOnly);
    if (!readable) {
        clearShownAnalysis();
    } else {
        setCurrentTasks(readLegacyTasks(session.sessionId).value_or(QList<TaskSegment>{}));
        setCurrentFrameAnalyses({});
    }
    // An unreadable manifest (one that is a link is not read) leaves the usage list as it was.
    if (const std::optional<QList<CaptureFrame>> frames = FramesManifest::readFile(session.directory))
        updateAppUsage(*frames);
    loadFeedback(session.sessionId);
}

} // namespace vesk
