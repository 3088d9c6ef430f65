#pragma once

#include "core/capture/capture_frame.h"
#include "core/capture/recording_session.h"
#include "core/identity/relation_review.h"
#include "core/identity/task_catalog_assembly.h"
#include "core/identity/task_group.h"
#include "core/identity/task_observation.h"
#include "core/identity/task_reconciliation_receipt.h"
#include "core/identity/task_identity_evaluation.h"
#include "core/identity/task_merge_ledger.h"
#include "core/inbox/incremental_suggestion_merge.h"
#include "core/inbox/pending_actions_snapshot_item.h"
#include "core/inbox/pending_backfill.h"
#include "core/inbox/pending_inbox_persistence.h"
#include "core/inbox/pending_lifecycle.h"
#include "core/inbox/pending_state_authority.h"
#include "core/inbox/suggestion_backfill_planner.h"
#include "core/inbox/suggestion_completion.h"
#include "core/inbox/suggestion_feedback.h"
#include "core/organizer/history_organizer_archive.h"
#include "core/reconcile/task_reconciler.h"
#include "core/organizer/task_history_batch.h"
#include "core/organizer/task_history_candidate_finder.h"
#include "core/organizer/task_history_organizer.h"
#include "core/organizer/task_history_record.h"
#include "core/segmentation/pending_action.h"
#include "core/segmentation/session_analysis.h"
#include "core/segmentation/session_analysis_summary.h"
#include "core/segmentation/suggestion_decision.h"
#include "core/sessions/analysis_snapshot_cache.h"
#include "core/sessions/frame_feedback.h"
#include "core/sessions/frames_read_ahead.h"
#include "core/sessions/inbox_undo_offers.h"
#include "core/sessions/open_relation_suspicions.h"
#include "core/sessions/session_seams.h"
#include "core/vision/task_identity_fields.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <variant>

class QThreadPool;

namespace vesk {

class AppColors;
class Clock;
class SettingsStore;
class ForegroundReads;
class Workspace;

// What the end-of-session reconciliation hands back to the analysis pipeline: the suggestions that
// should enter the inbox (the session's live ones first, then the final ones that stay tasks of
// their own, each id once), the receipt, and the ids worth a notification.
struct FinalReconciliationOutcome {
    QList<PendingAction> pendingActions;
    std::optional<TaskReconciliationReceipt> receipt; // none when the reconciler was not asked
    QSet<QString> notifyIDs;
    // The inbox's cards that took in suggestions of this recording (the same work found again, as
    // when a recording is analysed anew), as they are after the pass: the recording's analysis
    // lists them, or its report would show none of its suggestions. Not for the inbox, which has them.
    QList<PendingAction> heldInInbox;

    bool operator==(const FinalReconciliationOutcome&) const = default;
};

// A plan item as the suggestion resolution reads it (the plan store's item, which lives above
// this area, fits as it is).
template <class Item>
concept PlanItemLike = requires(const Item& item) {
    { item.id } -> std::convertible_to<QString>;
    { item.title } -> std::convertible_to<QString>;
    { item.createdAt } -> std::convertible_to<std::optional<QDateTime>>;
    { item.identityFields() } -> std::convertible_to<TaskIdentityFields>;
};

// The one main-thread store of what the assistant keeps about recording sessions: the index of
// recordings ("sessions.json"), each session's stored analysis ("analysis/session_<id>.json"), the
// per-day logs of the user's decisions ("analysis/decisions_<day>.json"), the frame feedback
// ("analysis/feedback_<id>.json"), and the inbox of suggestions as the rest of the application
// sees it (its file, "pending-inbox.json", belongs to PendingInboxPersistence).
//
// Every file is written whole through the atomic writer (private to the user: files 0600, folders
// 0700). A write that fails is reported (a "[SessionStore][WARN]" line, and the notice where the
// user must know) and never leaves memory claiming more than the files hold: bulk changes of the
// inbox are committed to its file first and only then applied in memory. A file that cannot be
// decoded is kept aside before anything is written over it.
//
// Observable state notifies only when a new value differs from the old one. Main thread only; the
// only work off it reads files (the decision preload, the age scan, a selected session's analysis)
// and hands the result back to the main thread.
class SessionStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedSessionId READ selectedSessionIdText NOTIFY selectedSessionIdChanged)
    Q_PROPERTY(bool isBackfilling READ isBackfilling NOTIFY isBackfillingChanged)
    Q_PROPERTY(bool canUndoBackfill READ canUndoBackfill NOTIFY canUndoBackfillChanged)
    Q_PROPERTY(QString backfillNotice READ backfillNoticeText NOTIFY backfillNoticeChanged)

public:
    // Null or empty members take the process-wide ones.
    struct Dependencies {
        QString dataDirectory;                   // VeskConfig::appDataDirectory()
        Clock* clock = nullptr;                  // systemClock()
        std::shared_ptr<TaskMergeLedger> ledger; // TaskMergeLedger::shared(), looked up at each use
        QThreadPool* pool = nullptr;             // QThreadPool::globalInstance(): where files are read
        AppColors* colors = nullptr;             // AppColors::shared()
        Workspace* workspace = nullptr;          // opens a session's folder; none: nothing opens
        // Moves a file or folder to the user's trash; QFile::moveToTrash.
        std::function<bool(const QString& path, QString* error)> moveToTrash;
    };

    // How reading a session's analysis file ended.
    struct ModernAnalysisLoad {
        enum class Kind { loaded, missing, corrupt };
        Kind kind = Kind::missing;
        std::optional<SessionAnalysis> analysis; // exactly with loaded
        DeferredFrameAnalyses frames; // read with deferFrames: the frames, which `analysis` is without
        // Read with deferFrames and no frames' outline matching the file: makes and writes the
        // outline file from what this read found, for the caller to run off the main thread.
        std::function<void()> writeOutline;
        bool framesFromOutline = false; // their outline and place were read from the outline file
    };

    // What deleteSession did.
    struct SessionDeletion {
        bool removed = false;  // false: refused (being recorded or analysed)
        QStringList problems;  // files that could not be trashed or were refused, for the user
    };

    struct AdoptionStats {
        qint64 accepted = 0;
        qint64 skipped = 0;
        qint64 draftOnly = 0;
        bool operator==(const AdoptionStats&) const = default;
    };

    // The application's lifecycle of pending suggestions: sink after 14 days, archive after 30, at
    // most 200 visible.
    static PendingLifecycle::Policy lifecyclePolicy();
    static inline const QString backfillVersion = QStringLiteral("suggestion-dedup-staleness-v1");

    explicit SessionStore(Dependencies dependencies, QObject* parent = nullptr);
    ~SessionStore() override;
    SessionStore(const SessionStore&) = delete;
    SessionStore& operator=(const SessionStore&) = delete;

    const QString& dataDirectory() const { return dataDirectory_; }
    QString analysisDirectory() const;
    PendingInboxPersistence& inboxPersistence() { return *inboxPersistence_; }
    // Writes what an open batch-write scope holds back, waits for every write of the inbox file's
    // writer asked so far (the inbox, the selected analysis, the days' decisions) and says why the
    // inbox or a day's decisions were not written since the last call (the log line's text);
    // nothing when all landed. For a change whose record in another store may be written only once
    // this one is on disk: called before the change, to start from what is on disk, and after it.
    std::optional<QString> writeAndWait();
    const std::shared_ptr<HistoryOrganizerArchive>& historyOrganizerArchive() const { return archive_; }

    // --- Callbacks, each assigned once by the application hub; unset ones give their fallback ---

    std::function<void(const QList<PendingActionsSnapshotItem>&)> onNewPendingSuggestions;
    // The user decided on a suggestion (recordDecision), after the decision was stored.
    std::function<void(const SuggestionDecision&)> onDecisionRecorded;
    std::function<bool(TaskIdentityEvaluation::MergeScope)> identityMergeGate;            // false
    std::function<void(const SessionAnalysis&)> recognitionHistoryFeed;
    std::function<void(const QString& sessionId)> recognitionHistoryRemove;
    std::function<QSet<QString>()> scheduledTaskIDs;                                       // empty
    std::function<QStringList(const QString& taskID)> executionRunIDsForTask;              // empty
    std::function<std::optional<TaskHistoryPlacement>(const QString& taskID)> taskPlacement;
    std::function<QList<TaskHistoryRecord>()> historyTimelineRecords;                      // empty
    // The same restricted to the given ids; unset: historyTimelineRecords, filtered.
    std::function<QList<TaskHistoryRecord>(const QSet<QString>& ids)> historyTimelineRecordsOf;
    std::function<bool(const QList<PlacedRecordSnapshot>&)> removeHistoryPlacedItems;      // false
    std::function<qsizetype(const QList<PlacedRecordSnapshot>&)> restoreHistoryPlacedItems; // 0
    std::function<void(const std::optional<QString>& groupID, const QStringList& taskIDs)> assignHistoryGroup;

    // --- Session index ---

    const QList<RecordingSession>& sessions() const { return sessions_; }
    void setSessions(const QList<RecordingSession>& sessions);
    const std::optional<QString>& selectedSessionId() const { return selectedSessionId_; }
    void setSelectedSessionId(const std::optional<QString>& id);
    QString selectedSessionIdText() const { return selectedSessionId_.value_or(QString()); }
    std::optional<RecordingSession> selectedSession() const;
    // Seconds over every session, a running one counted to now.
    double totalRecordingTime() const;
    // "45m", "2h 5m".
    QString formattedTotalTime() const;
    // A length of recording as the totals show it: "59m", "1h 2m".
    static QString formatTotalTime(double seconds);

    // Reads "sessions.json". A missing or unopenable file leaves the index as it is; one that does
    // not decode is kept aside (with a warning) and the index starts empty. Then every session with
    // an analysis or legacy task file is flagged analysed (saving once when that changed anything).
    void loadSessions();
    // Writes the whole index; false (with a warning, and why in `error`) when it could not.
    bool saveSessions(QString* error = nullptr);
    // Flags analysed every listed session that has an analysis or legacy task file (saving once
    // when that changed anything): for sessions listed after the index was read.
    void syncSessionAnalysisFlags();
    // Trashes the session's capture folder and analysis file and removes it from the index; refused
    // while it is being recorded or analysed. Only the folder "captures/<session id>" and file
    // names of a recording-name id are trashed; what could not be trashed is logged and listed.
    SessionDeletion deleteSession(const RecordingSession& session, bool isRecording,
                                  const std::optional<QString>& currentSessionId, bool isAnalyzing,
                                  const std::optional<QString>& analyzingSessionId, SessionInsights* insights);

    // --- Selected-session view ---

    const QList<TaskSegment>& currentTasks() const { return currentTasks_; }
    void setCurrentTasks(const QList<TaskSegment>& tasks);
    const QList<Storyline>& currentStorylines() const { return currentStorylines_; }
    void setCurrentStorylines(const QList<Storyline>& storylines);
    const std::optional<QString>& currentSessionNarrative() const { return currentSessionNarrative_; }
    void setCurrentSessionNarrative(const std::optional<QString>& text);
    const std::optional<QString>& currentSessionCoreGoal() const { return currentSessionCoreGoal_; }
    void setCurrentSessionCoreGoal(const std::optional<QString>& text);
    // The selected session's frames; a selection read from its file shows its timeline from the
    // frames' outline, and the whole frames are decoded on the pool after it (a read before that
    // finished waits for it).
    const QList<FrameAnalysis>& currentFrameAnalyses() const { return currentFrameAnalyses_.list(); }
    qsizetype currentFrameCount() const { return currentFrameAnalyses_.size(); } // without decoding
    void setCurrentFrameAnalyses(const QList<FrameAnalysis>& frames);
    const QList<AppUsageItem>& appUsageData() const { return appUsageData_; }
    const QList<TimelineEntry>& timelineEntries() const { return timelineEntries_; }
    void setTimelineEntries(const QList<TimelineEntry>& entries);
    const std::optional<SessionFeedback>& currentFeedback() const { return currentFeedback_; }

    // --- Session analysis files ---

    // Writes the analysis file and, once it is on disk, caches its snapshot and feeds the history
    // search. False when it could not be written: a "[SessionStore][WARN]" line and the notice
    // tell it, nothing is cached, and the caller must not flag the session analysed.
    bool saveAnalysis(const SessionAnalysis& analysis);
    // Why the last save of the analysis of `sessionId` in this run failed (the writer's cause,
    // "磁盘已满" for a full disk); none when its last save succeeded or none failed.
    std::optional<QString> analysisSaveFailure(const QString& sessionId) const;
    // Reads and classifies one analysis file; touches no store state (any thread). With
    // `deferFrames` the frames are left as their text in `frames`, decoded when first read.
    static ModernAnalysisLoad loadModernAnalysis(const QString& analysisDirectory, const QString& sessionId,
                                                 bool deferFrames = false);
    // The cached snapshot, else the one of the stored analysis (or of the legacy task file when
    // there is no analysis file), which is then cached; nothing when neither yields one. A snapshot
    // read here decodes its frames when they are first read; one with a damaged frame has none.
    std::optional<SessionAnalysisSnapshot> analysisSnapshot(const QString& sessionId);
    // The summary of one recording's stored analysis in `analysisDirectory` (or of its legacy task
    // file when there is no analysis file), without any cache: for a caller that reads many
    // recordings once, off the main thread. Nothing when neither decodes whole. `made`: the summary
    // file made from the analysis because none matched it, for the caller to write
    // (SessionAnalysisSummaries::writeMade). Any thread.
    struct StoredSummary {
        std::optional<SessionAnalysisSummary> summary;
        std::optional<std::pair<QString, QByteArray>> made;
    };
    static StoredSummary readStoredSummary(const QString& analysisDirectory, const QString& sessionId);
    bool isAnalysisCached(const QString& sessionId) const { return analysisSnapshotCache_.contains(sessionId); }
    // Lets go of every analysis kept decoded (the detail sheet that read them closed); the view of
    // the selected recording stays as shown.
    void releaseAnalysisSnapshots() { analysisSnapshotCache_.release(); }
    // Marks a reader of the shown recording's whole frames (the detail sheet) as open until the
    // token is dropped: meanwhile the frames shown are decoded ahead of it (FramesReadAhead).
    [[nodiscard]] std::shared_ptr<void> openFramesReader() { return framesReadAhead_.openReader(currentFrameAnalyses_); }

    // --- Selected-session loading ---

    // Shows the session's stored analysis: at once from the cache, otherwise after reading its file
    // off the main thread; a load that a later one superseded, or whose session is no longer
    // selected, changes nothing in the view. Returns at once. `insights` must outlive the store.
    void loadAnalysis(const RecordingSession& session, SessionInsights* insights, const SettingsStore& settings);

    // --- Usage, timeline bars and the session folder ---

    void updateAppUsage(const QList<CaptureFrame>& frames);
    void updateAppUsageFromCounts(const QMap<QString, qint64>& counts);
    // One bar per task with its dominant application; colours from `colors`.
    static QList<TimelineEntry> makeTimelineEntries(const QList<FrameAnalysis>& frameAnalyses,
                                                    const QList<TaskSegment>& tasks,
                                                    const std::optional<RecordingSession>& session, AppColors& colors);
    QList<TimelineEntry> makeTimelineEntries(const QList<FrameAnalysis>& frameAnalyses, const QList<TaskSegment>& tasks,
                                             const std::optional<RecordingSession>& session) const;
    // Opens the session's screenshots folder (its folder when it has none) in the file manager;
    // false when none took it. The store may go while this waits for the desktop's answer.
    QCoro::Task<bool> openSessionInFinder(RecordingSession session) const;
    // The ".jpg", ".jpeg" and ".png" files of the session's screenshots folder, by name.
    static QStringList loadScreenshotPaths(const RecordingSession& session);

    // --- Frame feedback ---

    // Stores the verdict on a frame of the selected session, replacing an earlier one. False, with
    // the earlier verdicts left as they were, when no session is selected or the file could not
    // be written.
    bool submitFeedback(qint64 frameIndex, bool isCorrect, const QList<FeedbackIssue>& issues,
                        const std::optional<QString>& comment);
    std::optional<FrameFeedback> feedback(qint64 frameIndex) const;
    // From every feedback file, the session being analysed counting twice.
    FeedbackAdaptiveProfile adaptiveProfile(const std::optional<QString>& sessionId) const;

    // --- Live and visible suggestions ---

    const QList<PendingAction>& currentPendingActions() const { return currentPendingActions_; }
    void setCurrentPendingActions(const QList<PendingAction>& actions);
    const QMap<QString, QList<PendingAction>>& livePendingActionsBySession() const { return liveBySession_; }
    void setLivePendingActionsBySession(const QMap<QString, QList<PendingAction>>& live);
    const std::optional<QString>& activeLiveSessionID() const { return activeLiveSessionID_; }
    void setActiveLiveSessionID(const std::optional<QString>& id);
    // The inbox, then the other open live lists (latest session first), then the active one; a
    // live copy hides older copies with the same title key.
    QList<PendingAction> visiblePendingActions() const;
    // Adds suggestions found while the recording runs to its live list. They are announced when the
    // recording is finalised, among the outcome's notification IDs, not as they arrive.
    void appendLivePendingActions(const QList<PendingAction>& actions, const QString& sessionId);
    void endLiveSession(const QString& sessionId);
    std::optional<std::pair<QString, qsizetype>> liveLocation(const QString& actionID) const;
    static QList<PendingActionsSnapshotItem> snapshotItems(const QList<PendingAction>& actions);
    static QList<PendingAction> pendingActions(const QList<PendingActionsSnapshotItem>& items);

    // --- Inbox and analysis persistence ---

    // Saves the inbox and folds the inbox states and today's decisions into the selected session's
    // analysis, now or at the close of the open batch scope.
    void persistCurrentAnalysis();
    void beginBatchWrites();
    void endBatchWrites();

    // --- Decision log ---

    const QList<SuggestionDecision>& todayDecisions() const { return todayDecisions_; }
    // Logs the decision in the file of the day it is recorded on.
    void recordDecision(const SuggestionDecision& decision);
    // The decision files as far as they are read (the last 14 days until the preload finished),
    // then today's list.
    QList<SuggestionDecision> allDecisions() const;
    bool hasAcceptedDecision(const QString& actionID) const;
    QList<SuggestionDecision> loadRecentDecisionFilesFromDisk(qint64 days) const;
    QList<SuggestionDecision> loadDecisionFilesFromDisk() const;
    bool decisionCacheComplete() const { return decisionCacheComplete_; }
    // Removes the decisions of one kind about one suggestion (its exact id) from memory and from
    // every file that holds one.
    void retractDecisions(const QString& actionID, DecisionType kind);
    void retractDecisionIDs(const QSet<QString>& ids);
    QList<SuggestionFeedbackRecord> feedbackRecords(qint64 days) const;
    AdoptionStats adoptionStats(qint64 days) const;

    // --- Authoritative states and partitions ---

    PendingStateAuthority::Facts inboxFacts() const;
    QHash<QString, PendingAction> pendingActions(const QSet<QString>& forIDs) const;
    bool reconcileInboxStates();
    PendingLifecycle::Report lifecycleReport(const QList<PendingAction>& actions) const;
    static QList<PendingAction> lifecycleOrder(const QList<PendingAction>& actions);
    QList<PendingAction> activePendingSuggestions() const;
    QList<PendingAction> sunkPendingSuggestions() const;
    QList<PendingAction> archivedPendingSuggestions() const;
    // The three lists above from one pass over the inbox. The pass reads every decision and the
    // plan's items, so it is kept and given again until something it read changes: the inbox,
    // the live lists, the decisions, the plan's items, the merge ledger, or the time at which a
    // suggestion sinks or is archived by age.
    struct PendingPartitions {
        QList<PendingAction> active, sunk, archived;
    };
    PendingPartitions pendingPartitions() const;
    // The active part of the inbox alone (the live lists left out), from the same kept pass.
    QList<PendingAction> activeInboxPendingSuggestions() const;
    QList<PendingAction> pendingConfirmationActions() const;

    // --- Launch rebuild and age index ---

    void rebuildInboxFromSnapshots(qint64 withinDays);
    void loadPendingAgeIndexIfNeeded();
    // Suggestion id to the earliest start of a listed session whose analysis names it (any thread).
    static QHash<QString, QDateTime> scanFirstSeen(const QString& analysisDirectory,
                                                   const QList<std::pair<QString, QDateTime>>& sessions);
    bool pendingAgeScanStarted() const { return pendingAgeScanStarted_; }

    // --- De-duplication backfill ---

    bool isBackfilling() const { return isBackfilling_; }
    bool canUndoBackfill() const { return undoOffers_.canUndoTidy(); }
    const std::optional<QString>& backfillNotice() const { return backfillNotice_; }
    QString backfillNoticeText() const { return backfillNotice_.value_or(QString()); }
    QCoro::Task<PendingBackfillReport> backfillPendingActions(QString version, QDateTime at, bool explicitlyRequested,
                                                              SuggestionBackfillPlanner::Trigger trigger);
    bool undoBackfill();
    // Runs an automatic pass 60 s after the last call (each call restarts the wait).
    void scheduleBackfillAfterMerge();
    QList<PendingAction> pendingForBackfill() const;
    static QString backfillFingerprint(const QList<PendingAction>& items);

    // --- Edits, status and archive ---

    bool updatePendingActionContent(const QString& id, const IncrementalSuggestionMerge::Content& content,
                                    const std::optional<QString>& sessionID, bool isUserEdit);
    void updatePendingActionStatus(const QString& id, ActionStatus status, const std::optional<QString>& resolvedBy);
    bool markSuggestionCompleted(const QString& id, const QString& source, const std::optional<QString>& resolvedBy);
    void archiveSuggestion(const QString& id);
    bool restoreArchivedSuggestion(const QString& id);

    // --- Completion evidence and resolution by plan items ---

    qsizetype applyCompletionEvidence(const QList<CompletionEvidence>& evidence, const QDateTime& now);
    // The facts of a plan item that the resolution reads.
    struct PlanItemFacts {
        QString id;
        QString title;
        std::optional<QDateTime> createdAt;
        TaskIdentityFields identityFields;
    };
    qsizetype resolveSuggestions(const PlanItemFacts& item, bool completed, const QDateTime& now);
    template <PlanItemLike Item>
    qsizetype resolveSuggestions(const Item& item, bool completed, const QDateTime& now)
    {
        return resolveSuggestions(PlanItemFacts{item.id, item.title, item.createdAt, item.identityFields()}, completed, now);
    }

    // --- Suspected relations and task groups ---

    const QList<TaskGroupRecord>& taskGroups() const { return taskGroups_; }
    const QList<SuspectedRelation>& openSuspectedRelations() const { return openSuspected_.all(); }
    bool canUndoTaskGroupChange() const { return canUndoTaskGroupChange_; }
    // The hint a card carries (see OpenRelationSuspicions::forSuggestion).
    std::optional<SuspectedRelation> suspectedRelation(const QString& suggestionID) const
    {
        return openSuspected_.forSuggestion(suggestionID);
    }
    bool mergeSuspectedRelation(const QString& id, const QDateTime& at);
    bool keepSuspectedRelation(const QString& id, const QDateTime& at);
    QList<TaskGroupRecord> taskGroups(const QSet<QString>& taskIDs) const;
    bool renameTaskGroup(const QString& id, const QString& title, const QDateTime& at);
    bool dissolveTaskGroup(const QString& id, const QDateTime& at);
    bool undoLastTaskGroupChange(const QDateTime& at);
    QList<TaskHistoryOrganizer::MergedSource> mergedHistorySources(const QString& primaryID);
    void reloadTaskGroups();
    void reloadOpenSuspectedRelations();

    // --- Boundary check and history search ---

    qsizetype invalidateUnsafeSuggestions(RelationshipBoundary& relationships);
    QList<TaskSegment> searchRelevantHistory(const QString& query, qint64 limit);

    // --- Task reconciler, catalog and receipts ---

    // What undoing a receipt's content patches changed.
    struct UndoPatchReplay {
        qsizetype undoneCount = 0;
        bool inboxChanged = false;
        bool liveChanged = false;
        bool operator==(const UndoPatchReplay&) const = default;
    };

    // The application's one reconciler, made on first use with the store's archive as its store
    // and the policy 8, 4, 2, 0.72, 0.62, 0.45; the analysis pipeline installs its judge.
    TaskReconciler& taskReconciler();
    // The same reconciler, shared: what an ingest in flight holds, since the store may go away
    // before the ingest's work comes back.
    std::shared_ptr<TaskReconciler> reconcilerHandle();
    QList<TaskHandledDecision> handledDecisionsForCatalog() const;
    // The visible suggestions (open or handled), the plan's items, the decision log and the groups.
    TaskCatalogSnapshot taskCatalogSnapshot() const;
    // Each card with its decision's patch applied when it still takes it, else its group set.
    static QList<PendingAction> applyingReconciliation(const TaskReconciliationReceipt& receipt,
                                                       const QList<PendingAction>& actions);
    // The cards without those the receipt merged into an existing task (update or none).
    static QList<PendingAction> actionsCarrying(const QList<PendingAction>& actions, const TaskReconciliationReceipt& receipt);
    // Applies the receipt's content patches, each re-checked against its target as it is now, to
    // the inbox and the live lists; a re-check that needs the user becomes a suspected duplicate.
    // The observation ids whose patch was applied.
    QSet<QString> applyReconciliationUpdates(const TaskReconciliationReceipt& receipt);
    // Takes the receipt's patches back where a copy still holds their result; saves nothing.
    UndoPatchReplay replayUndoPatches(const TaskReconciliationReceipt& receipt, bool preferInbox);

    // --- Inbox merge, final reconciliation and their undo ---

    // Joins a session's suggestions into the inbox: by the given receipt, by plain combination
    // (receiptOnly without a receipt), or by reconciling them against every known task. Each path
    // commits to the inbox file before the inbox in memory changes; a reconciliation that took a
    // while is applied to the inbox as it is when it returns, so nothing the user did meanwhile is
    // overwritten. True when the inbox changed and was stored.
    QCoro::Task<bool> mergeInbox(QList<PendingAction> with, std::optional<TaskReconciliationReceipt> receipt,
                                 std::optional<QSet<QString>> notifyOnly, bool receiptOnly,
                                 std::optional<TaskObservationSource> source, std::optional<bool> narrowMergeApproved,
                                 std::optional<bool> fullMergeApproved);
    QCoro::Task<FinalReconciliationOutcome> reconcileFinalObservations(QList<PendingAction> finals, QString sessionId,
                                                                       TaskObservationSource source,
                                                                       bool narrowMergeApproved, bool fullMergeApproved,
                                                                       QDateTime now);
    QSet<QString> liveAddNotifyIDs(const QString& sessionId) const;
    QList<TaskReconciliationReceipt> liveReceipts(const QString& sessionId) const;
    bool undoLastFinalReconciliation(const QDateTime& at);
    bool undoLastReconciliationUpdate(const QDateTime& at);
    bool undoLastCrossSessionMerge(const QDateTime& at);

    bool canUndoReconciliationUpdate() const { return canUndoReconciliationUpdate_; }
    bool canUndoFinalReconciliation() const { return undoOffers_.canUndoFinalSynthesis(); }
    bool canUndoCrossSessionMerge() const { return canUndoCrossSessionMerge_; }
    void reloadReconciliationUpdateUndo();

    // --- History organizer state shown on the plan page (the organizer members fill it) ---

    struct OrganizerState {
        QList<TaskHistoryOrganizer::Report> reports;
        QList<TaskHistoryCandidateFinder::Candidate> candidates;
        QList<TaskHistoryCandidateFinder::Candidate> allCandidates;
        qint64 candidateOverflow = 0;
        qint64 candidateTotal = 0;
        QList<TaskHistoryWorkstreamCandidate> workstreams;
        QList<TaskHistoryWorkstreamCandidate> allWorkstreams;
        qint64 workstreamOverflow = 0;
        qint64 workstreamTotal = 0;
        std::optional<TaskHistoryBatchReport> batchReport;
        bool isOrganizingHistory = false;
        bool canUndoHistoryOrganizer = false;
        bool operator==(const OrganizerState&) const = default;
    };
    const OrganizerState& historyOrganizer() const { return organizer_; }
    void setHistoryOrganizer(const OrganizerState& state);
    void setBackfillNotice(const std::optional<QString>& notice);

    // --- History organizer actions (the plan page's organize sheet) ---
    //
    // Synchronous. `isOrganizingHistory` refuses a second action while one runs; it is a flag, not
    // a lock. Every outcome, success or failure, is told in the notice line. A batch commits in a
    // fixed order so that the launch repair can finish or roll back an interrupted one: the archive
    // records it as prepared, absorbed plan items leave the plan (workstreams), the inbox file is
    // written, the archive marks it applied, then the merge ledger, the inbox in memory and the
    // session analysis follow. A failure before the applied mark puts everything back and marks
    // the batch undone; clean-up errors are swallowed and the notice names the first error.

    // An inbox suggestion as a history record: its placement and runs from the hooks.
    TaskHistoryRecord historyRecord(const PendingAction& action) const;
    // The inbox, then the plan items whose id is not in the inbox.
    QList<TaskHistoryRecord> allHistoryRecords() const;
    // What a scan looks at: the done or skipped suggestions, then every plan item but those.
    QList<TaskHistoryRecord> allTerminalHistoryRecords() const;
    // The records of the ids, in request order; ids without a record are left out.
    QList<TaskHistoryRecord> historyRecords(const QStringList& ids) const;
    // `same` when the cluster finder relates the two, `different` only for a hard identity
    // conflict, else `uncertain`. No model call.
    static TaskIdentityVerdict historyOrganizerDecider(const TaskIdentityFields& a, const TaskIdentityFields& b);
    // Scans the terminal history, publishes both candidate lists and their counts, clears the
    // batch report, tells the finding; the shown cluster list.
    QList<TaskHistoryCandidateFinder::Candidate> findHistoryCandidates();
    // A report means the candidate is dealt with (applied now or before, or nothing to merge).
    std::optional<TaskHistoryOrganizer::Report> confirmHistoryCandidate(const QString& id, const QDateTime& at);
    std::optional<TaskHistoryOrganizer::Report> organizeHistory(const ConfirmedHistoryCluster& cluster, const QDateTime& at);
    std::optional<TaskHistoryOrganizer::Report> confirmHistoryWorkstream(const QString& id, const QDateTime& at);
    std::optional<TaskHistoryOrganizer::Report> organizeHistoryWorkstream(const ConfirmedHistoryWorkstream& workstream,
                                                                          const QDateTime& at);
    // The ticked clusters, then the ticked workstreams, each task used once; one combined notice.
    std::optional<TaskHistoryBatchReport> confirmHistoryBatch(const QStringList& candidateIDs, const QStringList& workstreamIDs,
                                                              const QDateTime& at);
    // Takes back the latest applied batch, keeping the user's later edits; false (with the notice)
    // when nothing could be undone, everything then as it was.
    bool undoHistoryOrganizerCluster(const QDateTime& at);
    // The reports of the applied, not undone batches in stored order, and the undo flag.
    void loadHistoryOrganizerReports();
    // The launch repair against the archive (once, after the inbox is rebuilt): applied batches
    // replayed, a batch left prepared rolled back with its plan items and a notice, undone ones'
    // removals repeated; then the organizer state reloaded.
    void reconcileHistoryOrganizer();

signals:
    void sessionsChanged();
    // A stored analysis of the session was written or rewritten; its snapshot reads anew.
    void analysisSnapshotChanged(const QString& sessionId);
    void selectedSessionIdChanged();
    void currentTasksChanged();
    void currentStorylinesChanged();
    void currentSessionNarrativeChanged();
    void currentSessionCoreGoalChanged();
    void currentFrameAnalysesChanged();
    void appUsageDataChanged();
    void timelineEntriesChanged();
    void currentFeedbackChanged();
    void currentPendingActionsChanged();
    void livePendingActionsBySessionChanged();
    void activeLiveSessionIDChanged();
    void todayDecisionsChanged();
    void isBackfillingChanged();
    void canUndoBackfillChanged();
    void backfillNoticeChanged();
    void taskGroupsChanged();
    void openSuspectedRelationsChanged();
    void canUndoTaskGroupChangeChanged();
    void canUndoReconciliationUpdateChanged();
    void canUndoFinalReconciliationChanged();
    void canUndoCrossSessionMergeChanged();
    void historyOrganizerChanged();

private:
    struct DecisionFile;

    Clock& clock() const;
    std::shared_ptr<TaskMergeLedger> ledger() const;
    QThreadPool& pool() const;
    // Shows `frames` as the selected session's, and decodes them in the background when they are not yet.
    void showFrameAnalyses(const DeferredFrameAnalyses& frames);
    AppColors& colors() const;
    QString analysisPath(const QString& prefix, const QString& sessionId) const;
    static std::optional<QString> analysisPath(const QString& folder, const QString& prefix, const QString& sessionId);
    void warn(const QString& text) const;

    void setAppUsageData(const QList<AppUsageItem>& items);
    void setCurrentFeedback(const std::optional<SessionFeedback>& feedback);
    void setTodayDecisions(const QList<SuggestionDecision>& decisions, const QStringList& days);
    void setIsBackfilling(bool value);
    void setTaskGroups(const QList<TaskGroupRecord>& groups);
    void setOpenSuspectedRelations(const QList<SuspectedRelation>& suspects);
    void setCanUndoTaskGroupChange(bool value);
    void setCanUndoReconciliationUpdate(bool value);
    void setCanUndoCrossSessionMerge(bool value);
    // Empties what the view shows of a session's analysis (tasks, storylines, texts, frames,
    // usage, timeline bars); the selection and the feedback stay.
    void clearShownAnalysis();
    void clearSelectedSessionView(SessionInsights* insights);

    SessionAnalysisSnapshot snapshot(const SessionAnalysis& analysis) const;
    SessionAnalysisSnapshot snapshot(const SessionAnalysis& analysis, DeferredFrameAnalyses frames) const;
    void applySnapshot(const SessionAnalysisSnapshot& snapshot, const RecordingSession& session);
    void loadLegacyAnalysis(const RecordingSession& session);
    void applyLoadedAnalysis(const ModernAnalysisLoad& load, const RecordingSession& session, SessionInsights* insights,
                             double captureInterval, quint64 generation);
    std::optional<QList<TaskSegment>> readLegacyTasks(const QString& sessionId) const;
    static std::optional<QList<TaskSegment>> readLegacyTasksIn(const QString& analysisDirectory, const QString& sessionId);
    void loadFeedback(const QString& sessionId);
    bool saveFeedback();
    QList<FrameFeedback> loadAllFeedbackEntries() const;

    void persistCurrentAnalysisNow();
    // Writes what batched writes held back: the analysis, then the day's decisions.
    void writePendingNow();
    QString todayDateString() const;
    static QString dayKey(const QDateTime& time);
    static DecisionFile readDecisionFile(const QString& path);
    static QStringList decisionFileNames(const QString& folder); // every day's file
    static QList<DecisionFile> readDecisionFiles(const QString& folder);
    static QList<SuggestionDecision> recentDecisions(const QString& folder, const QDateTime& now, qint64 days);
    void loadTodayDecisions();
    void preloadDecisionsInBackground();
    void saveTodayDecisions();
    void saveTodayDecisionsNow();
    bool writeDecisionFile(const QString& path, const QList<SuggestionDecision>& decisions, bool damaged);
    // Why the file was not written (the cause the user reads; the log names the file), or
    // nothing. Any thread.
    static std::optional<QString> writeDecisionFileNow(const QString& path, const QList<SuggestionDecision>& decisions,
                                                       bool damaged);
    // Waits for the decision writes asked for (and the store's background writes before them).
    void settleDecisionWrites() const;
    void retractMatching(const std::function<bool(const SuggestionDecision&)>& matches);

    QList<PendingAction> partition(const QList<PendingAction>& base,
                                   const QSet<PendingLifecycle::Disposition>& dispositions) const;
    PendingStateAuthority::Facts inboxFacts(const QSet<QString>& placedIDs, std::shared_ptr<TaskMergeLedger> ledger) const;

    // The kept partitions with what they were computed from.
    struct PartitionCache {
        quint64 inputs = 0; // partitionInputs_ then
        QSet<QString> placedIDs;
        std::shared_ptr<TaskMergeLedger> ledger;
        QList<TaskMergeRecord> ledgerRecords;
        QDateTime computedAt;
        std::optional<QDateTime> validUntil; // the first time a suggestion may age into another partition
        PendingPartitions visible;
        // The inbox's own active list where it differs from the visible one (while a live list shows).
        std::optional<QList<PendingAction>> inboxActive;
    };
    // The kept partitions, computed again when anything they read has changed.
    PartitionCache& partitionCache() const;
    bool passesPendingTest(const PendingAction& action, const PendingStateAuthority::Facts& facts) const;

    // The one waiting automatic pass: the after-merge debounce, or a pass the planner refused for
    // its retry interval, waiting for that interval's end. A new one replaces the waiting one.
    void scheduleBackfill(std::chrono::milliseconds delay, SuggestionBackfillPlanner::Trigger trigger);
    QCoro::Task<void> runBackfillAfterDelay(std::chrono::milliseconds delay, SuggestionBackfillPlanner::Trigger trigger,
                                            std::stop_token stop);

    class OrganizingScope;
    void publishHistoryReport(const TaskHistoryOrganizer::Report& report, const QString& confirmedID);
    void refreshHistoryUndo();
    // A cluster or workstream worked out on the inbox in memory; its files are written by the
    // commit, together with the others of the same confirmation.
    struct StagedOrganizing {
        HistoryOrganizerBatch batch;
        QString confirmedID;
        bool workstream = false;
    };
    std::optional<TaskHistoryOrganizer::Report> stageHistoryCluster(const ConfirmedHistoryCluster& cluster, const QDateTime& at,
                                                                    QList<PendingActionsSnapshotItem>& inbox,
                                                                    QList<StagedOrganizing>& staged, bool& failed);
    std::optional<TaskHistoryOrganizer::Report> stageHistoryWorkstream(const ConfirmedHistoryWorkstream& workstream,
                                                                       const QDateTime& at, QList<PendingActionsSnapshotItem>& inbox,
                                                                       QList<StagedOrganizing>& staged, bool& failed);
    // One write each of the archive (prepared, then applied), the plan, the inbox and the ledger for
    // all of `staged`; `original` is the inbox before the first of them. False, with the notice,
    // when any write failed: none of them is then applied.
    bool commitHistoryOrganizing(const QList<StagedOrganizing>& staged, const QList<PendingActionsSnapshotItem>& inbox,
                                 const QList<PendingActionsSnapshotItem>& original, const QDateTime& at,
                                 std::optional<QString>& unsavedMerges);

    bool undoLive(const TaskUpdatePatch& patch, UndoPatchReplay& replay);
    // Commits `after` to the inbox file as one batch of `kind` whose undo restores `before`,
    // reusing a prepared batch of the same kind and source when asked; false (with the notice)
    // when the file could not take it.
    bool commitInboxBatch(const QList<PendingActionsSnapshotItem>& before, const QList<PendingActionsSnapshotItem>& after,
                          const QString& kind, const QString& source, bool reusePrepared, const QDateTime& now);
    void announceNewlyPending(const QList<PendingActionsSnapshotItem>& before, const QList<PendingActionsSnapshotItem>& after,
                              const std::optional<QSet<QString>>& allowed, const std::optional<QSet<QString>>& notifyOnly);
    bool undoReconciliation(const QDateTime& at, bool final);

    std::optional<qsizetype> inboxIndex(const QString& id) const;
    void changeInbox(qsizetype index, const std::function<void(PendingAction&)>& change);
    void changeLive(const QString& sessionId, qsizetype index, const std::function<void(PendingAction&)>& change);

    Dependencies dependencies_;
    const QString dataDirectory_;
    std::unique_ptr<PendingInboxPersistence> inboxPersistence_;
    std::shared_ptr<HistoryOrganizerArchive> archive_;
    // What the task desk may offer to undo, read from the inbox file and the archive above.
    InboxUndoOffers undoOffers_;

    QList<RecordingSession> sessions_;
    std::optional<QString> selectedSessionId_;
    QList<TaskSegment> currentTasks_;
    QList<Storyline> currentStorylines_;
    QList<PendingAction> currentPendingActions_;
    QMap<QString, QList<PendingAction>> liveBySession_;
    std::optional<QString> activeLiveSessionID_;
    QList<SuggestionDecision> todayDecisions_;
    QStringList todayDecisionDays_;      // the day file each of todayDecisions_ lives in
    QSet<QString> ownedDecisionDays_;    // day files that todayDecisions_ covers completely
    QSet<QString> damagedDecisionDays_;  // day files with records that could not be read
    QSet<QString> dirtyDecisionDays_;    // owned day files changed since their last write
    std::optional<QString> currentSessionNarrative_;
    std::optional<QString> currentSessionCoreGoal_;
    DeferredFrameAnalyses currentFrameAnalyses_;
    QList<AppUsageItem> appUsageData_;
    QList<TimelineEntry> timelineEntries_;
    std::optional<SessionFeedback> currentFeedback_;
    AnalysisSnapshotCache analysisSnapshotCache_;
    QHash<QString, QString> analysisSaveFailures_;
    quint64 sessionLoadGeneration_ = 0;
    std::shared_ptr<ForegroundReads> foregroundReads_; // shared with the reads on the pool
    FramesReadAhead framesReadAhead_;
    bool decisionPreloadStarted_ = false;
    mutable bool decisionCacheComplete_ = false;
    mutable std::optional<QList<SuggestionDecision>> decisionFileCache_; // filled on first need
    bool isBackfilling_ = false;
    std::optional<QString> backfillNotice_;
    OrganizerState organizer_;
    QList<TaskGroupRecord> taskGroups_;
    OpenRelationSuspicions openSuspected_;
    bool canUndoTaskGroupChange_ = false;
    bool canUndoReconciliationUpdate_ = false;
    bool canUndoCrossSessionMerge_ = false;
    std::optional<std::stop_source> pendingBackfillDebounce_;
    std::shared_ptr<TaskReconciler> taskReconciler_; // shared with ingests in flight
    bool pendingAgeScanStarted_ = false;
    int batchWriteDepth_ = 0;
    bool pendingAnalysisPersist_ = false;
    bool pendingTodayDecisions_ = false;
    std::optional<QString> writeFailure_; // of the inbox or a day's decisions, since writeAndWait() last returned
    QHash<QString, quint64> decisionWritesInFlight_; // day to its newest write not yet reported
    quint64 decisionWriteSerial_ = 0;
    quint64 partitionInputs_ = 0; // counts the changes of the inbox, the live lists and the decisions
    mutable std::optional<PartitionCache> partitionCache_;
};

} // namespace vesk
