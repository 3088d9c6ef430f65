#pragma once

#include "core/analysis/analysis_context_window.h"
#include "core/analysis/analysis_routing_policy.h"
#include "core/analysis/earlier_frame_analyses.h"
#include "core/analysis/frame_analysis_buffer.h"
#include "core/analysis/goal_text_parser.h"
#include "core/analysis/live_frame_progress.h"
#include "core/analysis/period_synthesis.h"
#include "core/base/clock.h"
#include "core/base/waker.h"
#include "core/capture/capture_frame.h"
#include "core/capture/capture_scope.h"
#include "core/capture/recording_session.h"
#include "core/capture/window_title_parser.h"
#include "core/goals/focus_goal_store.h"
#include "core/identity/task_identity_evaluation.h"
#include "core/reconcile/task_reconciler.h"
#include "core/inbox/suggestion_completion.h"
#include "core/config/api_failure.h"
#include "core/segmentation/feedback_adaptive_profile.h"
#include "core/segmentation/pending_action_generator.h"
#include "core/segmentation/post_processor.h"
#include "core/segmentation/relationship_context.h"
#include "core/segmentation/session_analysis.h"
#include "core/segmentation/task_analyzer.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "core/vision/vlm_client_factory.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace vesk {

// What the pipeline needs of the session store while it records frames and finalises a session.
// The application's session store implements it; tests use a small in-memory double. Main thread.
class AnalysisSessionStore {
public:
    virtual ~AnalysisSessionStore() = default;
    // Post-processing thresholds for a run, from the user's frame feedback.
    virtual FeedbackAdaptiveProfile adaptiveProfile(const std::optional<QString>& sessionID) = 0;
    // Frames per application name of the run so far, for the views.
    virtual void updateAppUsageFromCounts(const QMap<QString, int>& counts) = 0;
    // Writes the session's analysis file; false when nothing was written.
    virtual bool saveAnalysis(const SessionAnalysis& analysis) = 0;
    // Sets `hasAnalysis` (and the project) of the session's record and saves the index.
    virtual void markSessionAnalyzed(const QString& sessionID, const std::optional<QString>& projectID,
                                     bool hasAnalysis) = 0;
    // Sets only `hasAnalysis` of the session's record (when listed) and saves the index.
    virtual void setHasAnalysis(const QString& sessionID, bool hasAnalysis) = 0;
    // Shows the recording in the session detail window.
    virtual void selectSession(const QString& sessionID) = 0;
    // The recordings of the session index, in its order.
    virtual QList<RecordingSession> recordingSessions() const = 0;
    // Marks open suggestions completed that the evidence shows done; returns how many.
    virtual int applyCompletionEvidence(const QList<CompletionEvidence>& evidence, const QDateTime& now) = 0;

    // The members below reach the inbox, the live suggestions and the view of the selected
    // recording. Their defaults are those of a store that keeps none of these (the manager's own
    // tests); the application's session store adapter overrides them all.

    // The user's suggestion decisions of the last `days` days.
    virtual QList<SuggestionFeedbackRecord> feedbackRecords(qint64 days) const;
    // Today's decisions, in their logged order.
    virtual QList<SuggestionDecision> todayDecisions() const;
    // Reconciles the finished session's suggestions against every known task.
    virtual QCoro::Task<FinalReconciliationOutcome> reconcileFinalObservations(
        QList<PendingAction> finals, QString sessionID, TaskObservationSource source, bool narrowMergeApproved,
        bool fullMergeApproved, QDateTime now);
    // Joins a recording's suggestions into the pending inbox; true when the inbox changed.
    virtual QCoro::Task<bool> mergeInbox(QList<PendingAction> with, std::optional<TaskReconciliationReceipt> receipt,
                                         std::optional<QSet<QString>> notifyOnly, bool receiptOnly,
                                         std::optional<TaskObservationSource> source,
                                         std::optional<bool> narrowMergeApproved, std::optional<bool> fullMergeApproved);
    // Drops the session's live suggestion list; the session is no longer live.
    virtual void endLiveSession(const QString& sessionID);

    // The view of the recording loaded for display.
    virtual std::optional<QString> selectedSessionId() const;
    virtual QList<TaskSegment> currentTasks() const;
    virtual QList<FrameAnalysis> currentFrameAnalyses() const;
    virtual std::optional<QString> currentSessionNarrative() const;
    virtual std::optional<QString> currentSessionCoreGoal() const;
    virtual void setCurrentTasks(const QList<TaskSegment>& tasks);
    virtual void setCurrentStorylines(const QList<Storyline>& storylines);
    virtual void setCurrentSessionNarrative(const std::optional<QString>& narrative);
    virtual void setCurrentSessionCoreGoal(const std::optional<QString>& coreGoal);
    virtual void setCurrentFrameAnalyses(const QList<FrameAnalysis>& frames);
    // The per-task timeline bars of the session's frames and tasks become the view's.
    virtual void showTimeline(const QList<FrameAnalysis>& frames, const QList<TaskSegment>& tasks,
                              const QString& sessionID);
    // The stored analysis of a session; nothing when it is missing or unreadable.
    virtual std::optional<SessionAnalysis> storedAnalysis(const QString& sessionID) const;

    // Live suggestions of a running recording.
    virtual QList<PendingAction> livePendingActions(const QString& sessionID) const;
    virtual void updatePendingActionContent(const QString& id, const IncrementalSuggestionMerge::Content& content,
                                            const QString& sessionID);
    virtual void appendLivePendingActions(const QList<PendingAction>& actions, const QString& sessionID);
    // The application's one reconciler; nothing when the store keeps none. Shared: an ingest in
    // flight holds it, since the store may be gone before the ingest's work comes back.
    virtual std::shared_ptr<TaskReconciler> taskReconciler();
    virtual TaskCatalogSnapshot taskCatalogSnapshot() const;
    // After a live ingest: task groups, suspected relations and the undo state are read again.
    virtual void reloadAfterReconciliation();
    // Applies the receipt's content updates to the inbox and the live lists.
    virtual void applyReconciliationUpdates(const TaskReconciliationReceipt& receipt);
};

// The one frame analysis engine: receives every captured frame of a live recording, decides it
// locally where that is enough, sends the rest to the vision model in batches of concurrent
// requests, cuts the recording into minute windows that are synthesised once every frame before
// their end is resolved, and finalises the session when the recording stops. One analysis runs at
// a time (`isAnalyzing`). Main thread only; its tasks interleave only where one of them awaits.
class AnalysisManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAnalyzing READ isAnalyzing NOTIFY statusChanged)
    Q_PROPERTY(double analysisProgress READ analysisProgress NOTIFY statusChanged)
    Q_PROPERTY(int analysisFrameIndex READ analysisFrameIndex NOTIFY statusChanged)
    Q_PROPERTY(int analysisTotalFrames READ analysisTotalFrames NOTIFY statusChanged)
    Q_PROPERTY(QString analysisStatusText READ analysisStatusText NOTIFY statusChanged)
    Q_PROPERTY(QString incrementalStatusText READ incrementalStatusText NOTIFY statusChanged)

public:
    // One frame waiting in the pending model batch.
    struct VLMBatchItem {
        int queuePosition = 0;
        CaptureFrame frame;
        QString base64;
        std::optional<QString> composedHint;
        std::optional<ParsedContext> parsedFallback; // the title parse when it was not confident
        std::pair<QString, QString> currentAppWindow;
    };

    // A closed minute window waiting for its synthesis.
    struct ClosedIncrementalWindow {
        int index = 0;
        QDateTime start;
        QDateTime end; // exclusive
        int targetFrameCount = 0;
        bool isTail = false;
        bool operator==(const ClosedIncrementalWindow&) const = default;
    };

    struct Dependencies {
        Clock* clock = nullptr;                   // required
        AnalysisSessionStore* sessions = nullptr; // required
        // Why no model call can be made now (no key, a rejected key); nothing when one can.
        std::function<std::optional<APIFailure>()> keyFailure;
        // A new vision client with its key mode; nothing when no usable key is configured.
        std::function<std::optional<VLMClientChoice>()> createVLMClient;
        // Records a failed model call with the key it was made with (the key resolver's
        // noteAPIFailure); optional.
        std::function<void(const APIFailure&, APIKeyMode, const QString& usedKey)> noteAPIFailure;
        std::function<double()> jpegQuality;                        // default 0.7
        std::function<std::optional<QString>()> userIdentityHint;   // default none
        QThreadPool* pool = nullptr;                                // default the global pool
        // The vision model chosen in the settings; empty when unknown.
        std::function<QString()> vlmModel;
        // Appends focus goals and returns how many were added (the focus goal store's).
        std::function<int(const QList<ParsedGoalEntry>&)> appendParsedGoals;
        // Asked for each frame as it is taken up: a frame of an application left out is neither
        // analysed nor sent, and without screenshots the model gets the frame's text alone.
        CaptureScope scope;
    };

    explicit AnalysisManager(Dependencies dependencies, QObject* parent = nullptr);
    ~AnalysisManager() override;

    static constexpr double incrementalWindowSeconds = 60.0;
    static constexpr int analysisQueueCompactionThreshold = 256;

    // --- Observable status ---
    bool isAnalyzing() const { return isAnalyzing_; }
    const std::optional<QString>& analyzingSessionId() const { return analyzingSessionId_; }
    // The share of the run's frames counted through, as "index/total" reads it: it follows both
    // counters, so frames queued since the last one was counted lower it at once.
    double analysisProgress() const
    {
        return analysisTotalFrames_ >= 1 ? std::clamp(double(analysisFrameIndex_) / analysisTotalFrames_, 0.0, 1.0) : 0.0;
    }
    int analysisFrameIndex() const { return analysisFrameIndex_; }
    int analysisTotalFrames() const { return analysisTotalFrames_; }
    const std::optional<QDateTime>& analysisStartTime() const { return analysisStartTime_; }
    const QString& analysisStatusText() const { return analysisStatusText_; }
    const QString& incrementalStatusText() const { return incrementalStatusText_; }
    const std::optional<APIFailure>& analysisFailure() const { return analysisFailure_; }
    // The toast as written here, in Chinese; shownText() gives it in the running language.
    const std::optional<QString>& analysisToast() const { return analysisToast_; }
    // A toast or the re-analysis progress of this manager in the running language, counts kept.
    static QString shownText(const QString& text);
    bool analysisToastIsError() const { return analysisToastIsError_; }
    // Assigning a toast always clears the error flag.
    void setAnalysisToast(const std::optional<QString>& toast);
    // The user closed the failure's banner; the next refused or failed call sets it again.
    void dismissAnalysisFailure() { setAnalysisFailure(std::nullopt); }
    void setAnalysisToastIsError(bool isError);

    // --- Callbacks, assigned once by the application hub ---
    std::function<void()> onPipelineIdle;
    std::function<void(const QString&, const FrameAnalysis&)> onFrameAnalysisGenerated;
    std::function<bool()> isRecordingCheck;
    // The synthesis of one closed minute window; without it closed windows only drain.
    std::function<QCoro::Task<void>(ClosedIncrementalWindow)> incrementalSynthesis;

    // --- Goal parsing ---
    // Splits free text into focus goals through the model (the whole text as one goal when that
    // fails or finds none). `completion` runs once on the main thread: nothing when no attempt was
    // made, else the number of goals appended.
    void parseGoalsFromText(const QString& text, std::function<void(std::optional<int>)> completion)
    {
        goalParser_.parseGoalsFromText(text, std::move(completion));
    }
    bool isParsingGoals() const { return goalParser_.isParsingGoals(); }

    // --- Live entry points ---
    // Hands one captured frame to the live run (or drops it: no client, another session, stopped).
    void enqueueFrame(const CaptureFrame& frame, const std::optional<QString>& sessionID);
    // Resets the run state and starts the live pipeline of a session that started at `startTime`.
    void startPipeline(const QString& sessionId, const QDateTime& startTime);
    // No further frame joins the run; the loop drains and finalises.
    void signalRecordingStopped(const std::optional<QString>& sessionID, int totalFrames);
    // Stops model work at sign-out; results already computed stay.
    void pauseForSignOut();
    void resetStreamingState();
    // The frame the playback tab has selected; none when no frame is (another recording, another
    // tab). Only the session screens write it.
    const std::optional<int>& selectedFrameId() const { return selectedFrameId_; }
    void setSelectedFrameId(const std::optional<int>& frameId);

    // --- Deferred live handover ---
    // Parks a live session that started while the pipeline was busy; its frames wait in memory.
    void deferLiveSession(const QString& sessionID);
    // Hands the pipeline to the parked session when it is `sessionID` and the pipeline is idle.
    void startDeferredLiveSessionIfAvailable(const QString& sessionID, const QDateTime& startTime);
    // Drops the parked session when it is `sessionID`.
    void discardDeferredLiveSession(const std::optional<QString>& sessionID);
    // A key became usable while `sessionID` (started at `startTime`) records: its live analysis
    // starts, or starts again after a refused key halted it, with the frames taken so far (asked
    // of `framesSoFar` only then). A live run of it that goes on is left alone; while the pipeline
    // is busy (another run, or the halted one still ending) the session is parked and taken over
    // once the pipeline is free.
    void resumeLiveSession(const QString& sessionID, const QDateTime& startTime,
                           const std::function<QList<CaptureFrame>()>& framesSoFar);
    const std::optional<QString>& deferredLiveSessionID() const { return deferredLiveSessionID_; }
    const QList<CaptureFrame>& deferredLiveFrames() const { return deferredLiveFrames_; }
    AnalysisRoute routeNewLiveRecording() const
    {
        return routing_.route(isAnalyzing_, AnalysisWorkOrigin::liveRecording);
    }

    // --- Stored recordings ---
    // Analyses a stored recording from its frames manifest through the live loop and finalisation.
    // Returns when the run was refused or has ended.
    QCoro::Task<void> runAnalysis(RecordingSession session, bool forceReanalyze);
    // The same, answering whether the run went through the pipeline (false when it was refused,
    // which the toast it left says).
    QCoro::Task<bool> runAnalysisReporting(RecordingSession session, bool forceReanalyze);
    static bool hasModernAnalysisFile(const QString& sessionId);
    static void clearExistingAnalysis(const QString& sessionId);
    // Analyses a stopped recording once the pipeline is free and no live session is parked,
    // unless the account changed meanwhile.
    void analyzeSessionWhenAvailable(const RecordingSession& session);
    // Analyses the listed recordings without an analysis, one after another.
    void analyzePendingSessions(const QList<RecordingSession>& sessions);
    // Analyses every stored recording again, one after another, each once the pipeline is free.
    void reanalyzeAllSessions();
    // At launch and when the key changes: analyses the recordings that await an analysis, oldest
    // first, while no live work needs the pipeline.
    void startHistoricalBackfillIfNeeded();
    // A recording without an analysis file, or not flagged analysed (the model answered none of
    // its frames), awaits an analysis.
    static bool awaitsAnalysis(const RecordingSession& session);
    // When the key changes: a live run whose client holds another key than `keyInUse` sends
    // nothing more and winds down, so that resumeLiveSession starts the recording's analysis
    // again with the key in use. A stopped recording's run keeps its client.
    void stopSendingWithAnotherKey(const QString& keyInUse);
    // When the key changes: drops a shown key failure (the failure, its status line and toast,
    // also when the user closed the failure's banner) once a model call can be made again.
    void clearResolvedKeyFailure();
    bool historicalBackfillRunning() const { return historicalBackfill_.has_value(); }
    const std::optional<QString>& reanalyzingProgress() const { return reanalyzingProgress_; }

    // Refreshes today's insights and the workspace summary over the session list.
    std::function<void()> refreshInsights;
    // The knowledge-base context for a query; none without a knowledge store.
    std::function<std::optional<QString>(const QString&)> knowledgeContextProvider;
    // The identity text for suggestion synthesis (the settings' suggestionIdentityContext).
    std::function<std::optional<QString>()> suggestionIdentityContext;
    // The relationship memory: projects of task segments, recipients of suggestions; optional.
    std::shared_ptr<const RelationshipContext> relationshipMemory;
    // Fired by finalisation, in this order, after the analysis is saved (the suggestions' callback
    // not for a recording that saw nothing, which had no synthesis).
    std::function<void(const QString&, const std::optional<QString>&, const std::optional<QString>&, const QStringList&,
                       const QList<PendingAction>&)>
        onTaskSuggestionsGenerated;
    std::function<void()> onKnowledgeRefreshRequested;
    std::function<void(const SessionAnalysis&)> onSessionAnalysisFinalized; // only when the AI part completed
    // Whether storylines are asked for at the end of a session (default on).
    std::function<bool()> enableStorylineLayer;
    // The active focus goals of a project as prompt text (the focus goal store's); none unset.
    std::function<std::optional<QString>(const std::optional<QString>&)> focusGoalForPrompt;
    // Completes sub-goals the model reports done (the focus goal store's); returns their ids.
    std::function<QStringList(const QList<GoalProgressUpdate>&, double)> applyGoalProgress;
    // The plan: takes the narrative and the pending suggestions of a synthesis; optional.
    QPointer<TimelineStore> timelineStore;
    // Today's insights, the work metrics and the workspace summary after a session; optional.
    SessionInsights* insights = nullptr;
    std::function<double()> captureInterval;      // seconds per frame; default 2
    std::function<QString()> ownerName;           // the settings' effectiveDisplayName
    std::function<QStringList()> ownerNames;      // the settings' allUserNames
    // Tabs of the session detail window that the finalisation may ask for.
    enum class DetailTab { report, tasks, playback };
    std::function<void(DetailTab)> onRequestTabSwitch;

    // --- Suggestion regeneration ---
    // Recomputes the suggestions of the selected recording against the current focus goals and
    // merges them into the inbox, its stored analysis and the plan. Returns at once.
    void regenerateSuggestions();
    bool isRegeneratingSuggestions() const { return isRegeneratingSuggestions_; }

    // The refiner every task analyzer of a run gets: the model names the segmenter's groups, with
    // knowledge context for them. Holds the client strongly and the manager weakly.
    TaskAnalyzer::SemanticRefiner makeSemanticRefiner(std::shared_ptr<VLMClient> client);
    // Whether an approved identity-evaluation report lets the reconciler merge on the model's word
    // in `scope` (full is never approved without an explicit dataset digest).
    bool approvedMergeGate(TaskIdentityEvaluation::MergeScope scope) const;
    // Installs the model identity judge (8 s per call) in the reconciler, or removes it when no
    // model call can be made now.
    void warmRelationJudge(TaskReconciler& reconciler);

    // --- Project, knowledge and the work period ---
    // The one project the relationship memory finds for the segments; none when none or several.
    std::optional<QString> inferProjectID(const QList<TaskSegment>& tasks) const;
    std::optional<QString> combinedKnowledgeContext(const QList<TaskSegment>& tasks,
                                                    const std::optional<QString>& projectID) const;
    // The analysed recordings of the same project that end at most 900 s before the current one
    // (at most 4, oldest first), followed by the current recording.
    QList<PendingActionGenerator::StreamSegmentInput> gatherStreamSegments(const QList<FrameAnalysis>& currentFrameAnalyses,
                                                                          const QList<TaskSegment>& currentTasks,
                                                                          const std::optional<QString>& currentSessionId,
                                                                          const std::optional<QString>& currentProjectID) const;

    // Whether a live run's loop is working.
    bool pipelineRunning() const { return pipelineRunning_; }
    // Frame analyses of the run still held in memory, and how many moved to the sidecar.
    const FrameAnalysisBuffer& frameAnalyses() const { return frameAnalyses_; }
    const QList<ClosedIncrementalWindow>& closedIncrementalWindows() const { return closedIncrementalWindows_; }
    const LiveFrameProgress& liveFrameProgress() const { return liveFrameProgress_; }
    const std::set<qint64>& freshIncrementalFrameIndices() const { return freshIncrementalFrameIndices_; }
    const QMap<QString, int>& pipelineAppCounts() const { return pipelineAppCounts_; }
    int successfulModelFrames() const { return successfulModelFrames_; }
    int failedModelFrames() const { return failedModelFrames_; }
    int sentModelFrames() const { return sentModelFrames_; }
    int parsedFrameCount() const { return parsedFrameCount_; }
    // The last session analysis this manager finalised (saved or not).
    const std::optional<SessionAnalysis>& lastFinalizedAnalysis() const { return lastFinalizedAnalysis_; }

    // --- Minute windows ---
    void closeIncrementalWindows(const QDateTime& upTo, bool includeTail);
    void scheduleIncrementalDrain();

signals:
    void statusChanged();
    // The run ended and the manager is idle again.
    void pipelineIdle();
    // The running drain of closed windows ended.
    void incrementalDrainFinished();

private:
    struct RequestResult;

    // The run state both a live and a stored run start from: the new client and analyser, empty
    // queue and results, the run's counters at 0, and the pipeline taken for `sessionId`, whose
    // frames' screenshots are read from the recording folder `folder`. `stopped` and `windowStart`
    // tell a stored run (every frame already there, no minute windows) from a live one.
    void beginRun(const QString& sessionId, const QString& folder, VLMClientChoice choice, int totalFrames, bool stopped,
                  const std::optional<QDateTime>& windowStart);
    QCoro::Task<void> runAnalysisPipeline();
    void compactAnalysisQueueIfNeeded();
    // Local pre-pass: true when the frame was recorded; otherwise fills the hand-back values.
    bool runLocalPrePass(const CaptureFrame& frame, int position, TaskAnalyzer& analyzer,
                         std::optional<ParsedContext>& fallback);
    QCoro::Task<void> flushVLMBatch(QList<VLMBatchItem>& batch, std::shared_ptr<VLMClient> vlm,
                                    std::shared_ptr<TaskAnalyzer> analyzer);
    static QCoro::Task<RequestResult> requestFrame(std::shared_ptr<VLMClient> vlm, VLMBatchItem item,
                                                   AnalysisContextWindow::RequestContext context,
                                                   std::optional<QString> identityHint, int index);
    QString recordFallbackAnalysis(const CaptureFrame& frame, const std::optional<ParsedContext>& parsedFallback,
                                   const std::pair<QString, QString>& currentAppWindow, TaskAnalyzer& analyzer);
    // Enriches `analysis` from the context window, hands it to the analyzer and the run's records,
    // and moves the context on; returns the frame's record.
    FrameAnalysis recordAnalysis(const CaptureFrame& frame, const VLMAnalysis& analysis,
                                 const std::pair<QString, QString>& currentAppWindow, TaskAnalyzer& analyzer);
    void recordFrameAnalysis(const FrameAnalysis& analysis);
    void countApp(const CaptureFrame& frame, const std::optional<QString>& effectiveAppName);
    void stepProgress();

    QCoro::Task<void> runMinuteTimer(std::stop_token token);
    QCoro::Task<void> drainIncrementalWindows();
    QCoro::Task<void> quiesceIncremental();
    QCoro::Task<void> finalizePipeline();
    // The synthesis of one closed minute window into live suggestions.
    QCoro::Task<void> runIncrementalSynthesis(ClosedIncrementalWindow window);
    // The prompt context of a synthesis: identity, focus goal, feedback examples and knowledge;
    // `logContext` prints what was injected (the finalisation does).
    PeriodSynthesis::Input synthesisInput(const QList<TaskSegment>& tasks, const std::optional<QString>& projectID,
                                          bool logContext) const;
    // Finalisation after the analysis is built: the plan, the view of the finished session, the
    // inbox, the end of the live session and the insights.
    QCoro::Task<void> commitFinalizedSession(QString sessionID, SessionAnalysis analysis,
                                             FinalReconciliationOutcome outcome);
    QCoro::Task<void> runRegeneration(QString sessionID, QList<FrameAnalysis> frames, PeriodSynthesis::Input input);
    // The final reconciliation of the session's suggestions; fills the analysis's suggestions and
    // the decisions on them.
    QCoro::Task<FinalReconciliationOutcome> reconcileFinal(QString sessionID, QList<PendingAction> actions,
                                                           SessionAnalysis& analysis);
    void logSegmentation(const std::optional<TaskSegmentationDiagnostics>& diagnostics,
                         const PostProcessor::SegmentationTrace& trace) const;
    void applyGoalProgressOf(const PendingActionGenerator::SynthesisResult& result, const QString& logText);
    QStringList incrementalSurfacedKeys_;
    QHash<QString, qint64> incrementalIntentFirstWindow_;
    bool isRegeneratingSuggestions_ = false;
    void resetRun();
    // Records a frame as its earlier run of the recording concluded (see keptFrameAnalyses_).
    void applyKeptFrameAnalysis(const CaptureFrame& frame, const FrameAnalysis& kept, int position, TaskAnalyzer& analyzer);

    // Setters that notify only on change.
    template <class T>
    void setStatus(T& field, const T& value);
    void setAnalysisFailure(const std::optional<APIFailure>& failure);
    // The cause of the last failure shown is gone when `resolved` says so of it: the failure, and
    // the toast and status line that repeat its message, go.
    void dropShownFailure(bool (*resolved)(const APIFailure&));
    void showErrorToast(const QString& text);
    // Shows why no model call can be made now as an error toast; false when one can.
    bool refusedForKeyFailure();

    Dependencies deps_;
    QThreadPool& pool_;
    // Its parsing state is part of this manager's status (statusChanged).
    GoalTextParser goalParser_;

    bool isAnalyzing_ = false;
    std::optional<QString> analyzingSessionId_;
    // The recording folder of the run's frames: their screenshots are read there by frame index.
    QString analyzingFolder_;
    int analysisFrameIndex_ = 0;
    int analysisTotalFrames_ = 0;
    std::optional<QDateTime> analysisStartTime_;
    QString analysisStatusText_;
    QString incrementalStatusText_;
    std::optional<APIFailure> analysisFailure_;
    // The last failure set, kept when its banner is closed: its toast and status line may remain.
    std::optional<APIFailure> lastShownFailure_;
    std::optional<int> streamingFrameId_;
    std::optional<int> selectedFrameId_;
    QString streamingText_;
    bool isStreamingComplete_ = false;

    QList<CaptureFrame> analysisQueue_;
    int analysisQueueIndex_ = 0;
    int analysisQueueBase_ = 0;
    int analysisTotalEnqueued_ = 0;

    bool pipelineRunning_ = false;
    std::shared_ptr<VLMClient> pipelineVLM_;
    APIKeyMode pipelineAPIKeyMode_ = APIKeyMode::unavailable;
    std::shared_ptr<TaskAnalyzer> pipelineTaskAnalyzer_;
    std::optional<VLMAnalysis> pipelinePrevAnalysis_;
    QList<AnalysisContextWindow::HistoryItem> pipelineRecentHistory_;
    AnalysisContextWindow pipelineContextWindow_;
    std::optional<std::pair<QString, QString>> pipelinePrevAppWindow_;
    std::optional<QDateTime> pipelinePrevAnalysisTimestamp_;
    FrameAnalysisBuffer frameAnalyses_;
    QMap<QString, int> pipelineAppCounts_;
    int pipelineIdleFrameCount_ = 0;
    int parsedFrameCount_ = 0;
    int vlmFrameCount_ = 0;
    int successfulModelFrames_ = 0;
    int failedModelFrames_ = 0;
    // Frames of the run the model could not be reached for (network, server, rate limit).
    int unreachableModelFrames_ = 0;
    // Frames of the run that needed the model and got no answer from it; stored with the analysis.
    QSet<qint64> unansweredFrames_;
    // A stored recording analysed again after some of its frames went unanswered, or after its
    // process ended during its live analysis: what its earlier run concluded, which stands (the
    // model is not asked about those frames again).
    EarlierFrameAnalyses keptFrameAnalyses_;
    int sentModelFrames_ = 0;
    bool recordingStopped_ = false;
    bool pipelineSendHalted_ = false;
    bool analysisPausedForSignOut_ = false;
    FeedbackAdaptiveProfile pipelineAdaptiveProfile_;
    AnalysisRoutingPolicy routing_;

    std::optional<std::stop_source> incrementalTimer_;
    std::optional<QDateTime> incrementalWindowStart_;
    std::optional<QDateTime> incrementalSessionStart_;
    int nextIncrementalWindowIndex_ = 0;
    QList<ClosedIncrementalWindow> closedIncrementalWindows_;
    bool incrementalDrainRunning_ = false; // a drain task exists
    std::set<qint64> freshIncrementalFrameIndices_;
    LiveFrameProgress liveFrameProgress_;

    std::optional<QString> analysisToast_;
    bool analysisToastIsError_ = false;
    std::optional<QString> deferredLiveSessionID_;
    QList<CaptureFrame> deferredLiveFrames_;
    std::optional<std::stop_source> deferredWatchdog_;
    QCoro::Task<void> runDeferredWatchdog(QString sessionID, std::stop_token token);
    // Starts the live run of `sessionID` with `frames` already taken; what an earlier run of it
    // concluded about the frames the model answered stands (those are not sent again).
    void takeOverLiveSession(const QString& sessionID, const QDateTime& startTime, const QList<CaptureFrame>& frames);
    // Waits in steps of 250 ms until batch work may run; a parked live session is handed the
    // pipeline first. False when `token` stopped.
    QCoro::Task<bool> waitForFreePipeline(std::stop_token token);
    QCoro::Task<void> runAnalysisWhenAvailable(RecordingSession session, qint64 requestScope);
    // Analyses the recordings one after another, each once the pipeline is free (the pending
    // operation without force, re-analysing all with it), then reports the batch done.
    QCoro::Task<void> runSessionsInTurn(QList<RecordingSession> sessions, bool forceReanalyze);
    QCoro::Task<void> organizeHistoricalRecordings(std::stop_token token);
    void clearToastLater(QString text, std::chrono::milliseconds after, bool suffixMatch);
    std::optional<QString> reanalyzingProgress_;
    std::optional<std::stop_source> historicalBackfill_;

    std::optional<SessionAnalysis> lastFinalizedAnalysis_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Woken when a minute drain ends, and by the destructor while one runs.
    std::shared_ptr<Waker> drainWaker_ = std::make_shared<Waker>();
};

// Every source file of the manager sets its status fields.
template <class T>
void AnalysisManager::setStatus(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    emit statusChanged();
}

} // namespace vesk
