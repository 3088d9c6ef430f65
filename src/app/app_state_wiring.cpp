// How the managers AppState built call one another: the callbacks and connections set once,
// after every manager exists and before anything stored is read.
#include "app/app_state.h"

#include "app/app_state_internal.h"
#include "app/notification_manager.h"
#include "app/recognition_history_feeder.h"
#include "app/release_notes_store.h"
#include "app/task_memory_feed.h"
#include "core/analysis/analysis_manager.h"
#include "core/capture/recording_manager.h"
#include "core/cloud/cloud_sync_store.h"
#include "core/config/settings_store.h"
#include "core/engine/conversation_engine.h"
#include "core/episodes/knowledge_base_store.h"
#include "core/episodes/software_knowledge_store.h"
#include "core/execution/agent_execution_store.h"
#include "core/gateway/api_key_resolver.h"
#include "core/goals/focus_goal_store.h"
#include "core/relationships/relationship_memory_store.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

namespace vesk {

void AppState::wire()
{
    const QPointer<AnalysisManager> analysis(analysis_.get());
    const QPointer<RecordingManager> recording(recording_.get());
    const QPointer<SessionStore> sessions(sessions_.get());
    const QPointer<TimelineStore> timeline(timeline_.get());
    const QPointer<NotificationManager> notifications(notifications_.get());
    const QPointer<AgentExecutionStore> runStore(agentExecutions_.get());
    const QPointer<AppState> self(this);

    // The capture hands every frame to the live analysis of the recording it belongs to.
    recording_->onFrameCaptured = [analysis, recording](const CaptureFrame& frame) {
        if (!analysis)
            return;
        std::optional<QString> sessionID;
        if (recording && recording->currentSession())
            sessionID = recording->currentSession()->sessionId;
        analysis->enqueueFrame(frame, sessionID);
    };
    recording_->onToastMessage = [analysis](const QString& text) {
        if (!analysis)
            return;
        analysis->setAnalysisToast(text);
        analysis->setAnalysisToastIsError(true);
    };
    recording_->onScreenRecordingLost = [](bool) {};
    // A broken capture stops the recording in a later step, after the capture's callback returned.
    recording_->onCaptureBroken = [self] {
        QTimer::singleShot(0, self.data(), [self] {
            if (self)
                self->stopRecording(true);
        });
    };

    analysis_->isRecordingCheck = [recording] { return recording && recording->isRecording(); };
    analysis_->timelineStore = timeline_.get();
    // Suggestions find their projects and recipients in the same graph the chat and the
    // relationship page read and correct.
    analysis_->relationshipMemory = relationshipMemory_;
    analysis_->insights = insightsSeam_.get();
    // A frame's software observations go into the software knowledge (once it exists); the cloud
    // sync then counts them and, when it is on, uploads them in one coalesced run.
    const QPointer<CloudSyncStore> cloud(cloudSync_.get());
    analysis_->onFrameAnalysisGenerated = [self, cloud](const QString& sessionID, const FrameAnalysis& frame) {
        if (self && self->softwareKnowledge_)
            self->softwareKnowledge_->record(frame, sessionID, true);
        if (cloud)
            cloud->scheduleSync();
    };
    SettingsStore* settings = settings_.get();
    analysis_->captureInterval = [settings] { return settings->captureInterval(); };
    analysis_->enableStorylineLayer = [settings] { return settings->enableStorylineLayer(); };
    analysis_->suggestionIdentityContext = [settings] { return settings->suggestionIdentityContext(); };
    analysis_->ownerName = [settings] { return settings->effectiveDisplayName(); };
    analysis_->ownerNames = [settings] { return settings->allUserNames(); };
    // The goals the user named (in the wizard or on the goals page) anchor every synthesis, and the
    // sub-goals the model saw finished are ticked off.
    const QPointer<FocusGoalStore> goals(focusGoals_.get());
    analysis_->focusGoalForPrompt = [goals](const std::optional<QString>& projectID) -> std::optional<QString> {
        return goals ? goals->focusGoalForPrompt(projectID) : std::nullopt;
    };
    analysis_->applyGoalProgress = [goals](const QList<GoalProgressUpdate>& updates, double threshold) {
        return goals ? goals->applyGoalProgress(updates, threshold) : QStringList();
    };
    // New suggestions reach the task memory as proposals at once, not only at the next start.
    const std::weak_ptr<TaskMemory> taskMemory = taskMemory_;
    Clock* now = &clock_;
    analysis_->onTaskSuggestionsGenerated = [notifications, taskMemory, now](
                                                const QString& sessionID, const std::optional<QString>& coreGoal,
                                                const std::optional<QString>& narrative, const QStringList& applications,
                                                const QList<PendingAction>& suggestions) {
        if (const std::shared_ptr<TaskMemory> memory = taskMemory.lock())
            TaskMemoryFeed::recordProposals(memory->loop, sessionID, coreGoal, narrative, applications, suggestions,
                                            now->now());
        if (notifications)
            notifications->notifyFirstReportReadyIfNeeded(suggestions.isEmpty() ? std::nullopt
                                                                                  : std::optional(suggestions.first().title));
    };
    // What the analysis feeds on and feeds: the knowledge base's context for its syntheses (once
    // the store exists), a fresh walk of it after each analysis, the chat's memory review of a
    // recognised session, and the insights after a back-fill of older recordings.
    analysis_->knowledgeContextProvider = [self](const QString& query) -> std::optional<QString> {
        if (!self || !self->knowledgeBase_)
            return std::nullopt;
        return self->knowledgeBase_->context(query, 4800, true);
    };
    analysis_->onKnowledgeRefreshRequested = [self] {
        if (self && self->knowledgeBase_)
            self->knowledgeBase_->refresh();
    };
    analysis_->onSessionAnalysisFinalized = [self](const SessionAnalysis& finished) {
        if (self && self->conversations_)
            self->conversations_->backgroundMemoryReview().reviewRecognizedSession(finished.sessionId,
                                                                                   RecognitionHistoryFeeder::documents(finished));
    };
    analysis_->refreshInsights = [self, settings] {
        if (!self)
            return;
        const QList<RecordingSession> recordings = self->sessions_->sessions();
        self->insightsSeam_->refreshTodayInsights(recordings);
        self->insightsSeam_->refreshWorkspaceSummary(recordings, settings->effectiveDisplayName(), settings->allUserNames());
    };
    // When the pipeline frees up while a recording runs, the parked live session takes it over.
    analysis_->onPipelineIdle = [self] {
        if (!self || !self->recording_->isRecording())
            return;
        if (const std::optional<RecordingSession> session = self->recording_->currentSession())
            self->analysis_->startDeferredLiveSessionIfAvailable(session->sessionId, session->startTime);
    };

    timeline_->onTaskDeleted = [notifications, taskMemory](const QString& id) {
        if (const std::shared_ptr<TaskMemory> memory = taskMemory.lock())
            memory->loop.remove(id);
        if (notifications)
            notifications->rescheduleTaskReminders();
    };
    timeline_->onTaskStatusChanged = [notifications](const QString&) {
        if (notifications)
            notifications->rescheduleTaskReminders();
    };
    timeline_->onTaskConfirmed = [notifications, taskMemory, timeline, now](const TimelineItem& item) {
        if (const std::shared_ptr<TaskMemory> memory = taskMemory.lock())
            memory->loop.confirm(item.id, TaskMemoryFeed::confirmedTask(item, timeline && timeline->isUnscheduled(item.id)),
                                 now->now());
        if (notifications)
            notifications->rescheduleTaskReminders();
    };
    Clock* clock = &clock_;
    timeline_->onTaskCreated = [sessions, notifications, clock](const TimelineItem& item) {
        if (sessions)
            sessions->resolveSuggestions(item, false, clock->now());
        // A new item with a start time is reminded of like an edited one.
        if (notifications)
            notifications->rescheduleTaskReminders();
    };
    timeline_->onTaskCompleted = [sessions, clock](const TimelineItem& item) {
        if (sessions)
            sessions->resolveSuggestions(item, true, clock->now());
    };
    const auto keyUsableAgain = [self, analysis, keys = keys_.get()] {
        if (!analysis)
            return;
        analysis->clearResolvedKeyFailure();
        // A live run started with the key this one replaces would go on sending it.
        analysis->stopSendingWithAnotherKey(keys->resolveAPIKey().key);
        // The recording running now is analysed from here on, not only after its stop.
        if (self)
            self->resumeLiveAnalysis();
        analysis->startHistoricalBackfillIfNeeded();
    };
    settings_->onAPIKeyChanged = keyUsableAgain;
    // "Try this key again" and a resumed built-in channel lift the refusal without a new key: the
    // rejection shown for the analysis goes with it, and the recordings it kept back are analysed.
    connect(keys_.get(), &APIKeyResolver::rejectedUserKeyChanged, this, keyUsableAgain);
    connect(keys_.get(), &APIKeyResolver::sharedAIFailureChanged, this, keyUsableAgain);
    // Every analysis the store saves reaches the history search; the write waits on its worker.
    sessions_->recognitionHistoryFeed = [index = historyIndex_](const SessionAnalysis& analysis) {
        RecognitionHistoryFeeder::feed(analysis, index);
    };
    // A deleted recording leaves the history search with it: the chat no longer quotes its text.
    sessions_->recognitionHistoryRemove = [index = historyIndex_](const QString& sessionKey) {
        RecognitionHistoryFeeder::remove(sessionKey, index);
    };
    sessions_->scheduledTaskIDs = [timeline] { return timeline ? timeline->allItemIDs() : QSet<QString>(); };
    sessions_->executionRunIDsForTask = [runStore](const QString& taskID) {
        QStringList ids;
        if (runStore) {
            for (const AgentExecutionRun& run : runStore->runs(taskID))
                ids.append(run.id());
        }
        return ids;
    };
    // The history organizer reaches the plan only through these; a plan store that is gone
    // answers as an empty plan.
    sessions_->taskPlacement = [timeline](const QString& taskID) -> std::optional<TaskHistoryPlacement> {
        return timeline ? timeline->historyPlacement(taskID) : std::nullopt;
    };
    sessions_->removeHistoryPlacedItems = [timeline](const QList<PlacedRecordSnapshot>& items) {
        return timeline ? timeline->removeHistoryOrganizerItems(items) : false;
    };
    sessions_->restoreHistoryPlacedItems = [timeline](const QList<PlacedRecordSnapshot>& items) {
        return timeline ? timeline->restoreHistoryOrganizerItems(items) : qsizetype(0);
    };
    sessions_->assignHistoryGroup = [timeline](const std::optional<QString>& groupID, const QStringList& taskIDs) {
        if (timeline)
            timeline->setGroupID(groupID, taskIDs);
    };
    const auto planRunIDs = [runStore](const QString& id) {
        QStringList runIDs;
        if (runStore) {
            for (const AgentExecutionRun& run : runStore->runs(id))
                runIDs.append(run.id());
        }
        return runIDs;
    };
    sessions_->historyTimelineRecords = [timeline, planRunIDs] {
        return timeline ? timeline->historyRecords(planRunIDs) : QList<TaskHistoryRecord>();
    };
    sessions_->historyTimelineRecordsOf = [timeline, planRunIDs](const QSet<QString>& ids) {
        return timeline ? timeline->historyRecords(planRunIDs, &ids) : QList<TaskHistoryRecord>();
    };

    // A tool installed, started or quit, or a permission granted while Vesk was in the background,
    // shows at the next refresh of the tools' view.
    AgentDiscoveryService* discovery = agentDiscovery_.get();
    if (Workspace* workspace = platform_.workspace.get()) {
        connect(workspace, &Workspace::applicationLaunched, this, [discovery] { discovery->invalidate(); });
        connect(workspace, &Workspace::applicationTerminated, this, [discovery] { discovery->invalidate(); });
    }
    // The desktop here reports no launch or quit of an application: a change of the frontmost
    // application is the sign that one may have started or quit.
    if (WindowEvents* windowEvents = platform_.windowEvents.get())
        connect(windowEvents, &WindowEvents::frontmostApplicationChanged, this, [discovery] { discovery->invalidate(); });
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [discovery](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                discovery->invalidate();
        });
    }

    notifications_->setResponseTarget(this, this);
    releaseNotes_->attachToAppActivation([notifications](const ReleaseNote& note, bool notify) {
        if (notify && notifications)
            notifications->notifyReleaseNotes(note);
    });
    notifications_->setTimelineItemsProvider([timeline] {
        QList<TimelineItem> items;
        if (!timeline)
            return items;
        for (const TimelineDay& day : timeline->days())
            items.append(day.items);
        return items;
    });
    // Every status change of a run reaches the chat that dispatched it.
    wireExecutionResultEvents(*agentExecutions_, conversations_.get());
    // A run that settled is announced (the manager decides whether it deserves a notification).
    agentExecutions_->onRunSettled = [notifications](const AgentExecutionRun& run,
                                                     AgentExecutionEvidenceSource source) {
        if (notifications)
            notifications->notifyExecutionResultIfNeeded(run, source);
    };
    // Accepting, skipping or drafting a suggestion is the user reviewing the model's result; a
    // completion may be settled from the screens without the user.
    sessions_->onDecisionRecorded = [self](const SuggestionDecision& decision) {
        if (self && decision.decision != DecisionType::completed)
            self->askForSignInAfterFirstReview();
    };
    sessions_->onNewPendingSuggestions = [notifications](const QList<PendingActionsSnapshotItem>& items) {
        if (!notifications)
            return;
        QStringList titles;
        for (const PendingActionsSnapshotItem& item : items)
            titles.append(item.title);
        notifications->notifyNewPendingSuggestions(titles);
    };
}

} // namespace vesk
