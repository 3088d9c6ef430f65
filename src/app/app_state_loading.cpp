// What the state reads after it is built: the stored state at start, what waits for the window's
// first frame, and the imports and stores that open in the background or on first use.
#include "app/app_state.h"

#include "app/app_state_internal.h"
#include "app/app_connectors.h"
#include "app/app_dispatch.h"
#include "app/background_priority.h"
#include "app/knowledge_folder_dialog.h"
#include "app/recognition_history_feeder.h"
#include "app/task_history_importer.h"
#include "core/analysis/analysis_manager.h"
#include "core/analysis/unfinished_recording_closer.h"
#include "core/base/background.h"
#include "core/base/heap.h"
#include "core/base/log.h"
#include "core/capture/permission_manager.h"
#include "core/cloud/cloud_sync_store.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/config/write_failure_text.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_date_formatters.h"
#include "core/episodes/agent_tool_memory_store.h"
#include "core/episodes/knowledge_base_store.h"
#include "core/episodes/software_knowledge_store.h"
#include "core/execution/agent_execution_store.h"
#include "core/inbox/suggestion_backfill_planner.h"
#include "core/recovery/agent_execution_recovery_coordinator.h"
#include "core/relationships/relationship_memory_store.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"

#include <QTimer>

namespace vesk {

namespace {
const QString kBackfillVersion = QStringLiteral("suggestion-dedup-staleness-v1");
} // namespace

QString closedRecordingsText(const QList<RecordingSession>& closed)
{
    if (closed.size() == 1) {
        const RecordingSession& session = closed.constFirst();
        return L10n::format(QStringLiteral("上次录制没有正常结束，已按盘上文件保存到 %@ 为止。"),
                            VeskDateFormatters::string(session.endTime.value_or(session.startTime), QStringLiteral("HH:mm")));
    }
    return L10n::format(QStringLiteral("%lld 段录制没有正常结束，已按盘上文件保存。"), qlonglong(closed.size()));
}

void AppState::tellOfClosedRecordings(QString notice)
{
    // Its toast would be replaced at once by the organising's progress, which takes up such a
    // recording: it comes once that is over.
    if (!analysis_->historicalBackfillRunning()) {
        analysis_->setAnalysisToast(notice);
        return;
    }
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting = connect(analysis_.get(), &AnalysisManager::statusChanged, this, [this, waiting, notice] {
        if (analysis_->historicalBackfillRunning())
            return;
        disconnect(*waiting);
        analysis_->setAnalysisToast(notice);
    });
}

void AppState::loadStoredState()
{
    // A plan item or migration suggestion that a person's boundary forbids leaves the plan before
    // anything shows it: the relationships may have changed since it was made.
    if (const int withdrawn = timeline_->invalidateUnsafeRelationshipSuggestions(*relationshipMemory_); withdrawn > 0)
        logLine(QStringLiteral("Vesk][RELATIONSHIP"),
                QStringLiteral("已让 ") + QString::number(withdrawn) + QStringLiteral(" 条冲突建议退出当前视图"));
    permissions_->checkPermissions();
    sessions_->loadSessions();
    // Before the analysis of stored recordings looks for work: a recording a crash cut short is
    // one of them.
    const UnfinishedRecordingCloser::Outcome closed = recordingCloser_->closeUnfinished();
    if (!closed.saveFailure.isEmpty()) {
        analysis_->setAnalysisToast(writeFailureText(kRecordingListNotSaved, closed.saveFailure));
        analysis_->setAnalysisToastIsError(true);
    }
    // Runs an earlier launch left waiting for a confirmation, and not cancelled: said like the list's.
    if (const QString why = agentDispatch_->startupFailure(); !why.isEmpty()) {
        analysis_->setAnalysisToast(why);
        analysis_->setAnalysisToastIsError(true);
    }
    sessions_->rebuildInboxFromSnapshots(7);
    // Before anything reads the inbox or the plan (the history imports start later, after the
    // window's first frame): a history clean-up cut short is rolled back.
    sessions_->reconcileHistoryOrganizer();
    analysis_->startHistoricalBackfillIfNeeded();
    // The user last saw such a recording running: the window says where it now ends.
    if (!closed.closed.isEmpty() && closed.saveFailure.isEmpty())
        tellOfClosedRecordings(closedRecordingsText(closed.closed));

    // The newest recording is selected at once; its analysis is read after today's insights, once
    // the window has drawn (loadAfterFirstFrame).
    if (!sessions_->sessions().isEmpty()) {
        startSelection_ = sessions_->sessions().first().sessionId;
        sessions_->setSelectedSessionId(startSelection_);
        // The inbox's suggestions get the same check as the plan, against the same graph.
        sessions_->invalidateUnsafeSuggestions(*relationshipMemory_);
    }

    // The suggestion de-duplication backfill runs once the constructor and its caller returned.
    const QPointer<SessionStore> sessions(sessions_.get());
    Clock* clock = &clock_;
    QTimer::singleShot(0, this, [sessions, clock] {
        if (!sessions)
            return;
        startDetached(
            [](QPointer<SessionStore> store, QDateTime now) -> QCoro::Task<void> {
                if (store)
                    co_await store->backfillPendingActions(kBackfillVersion, now, false,
                                                           SuggestionBackfillPlanner::Trigger::launch);
            }(sessions, clock->now()),
            kAppStateTag);
    });

    // A credential an earlier version left in plain text that no keyring could take: the user is
    // told in the window, then it leaves the settings file. Asked here, after the stores loaded,
    // since it waits for the secrets read in the background.
    if (const QString notice = settings_->plainTextSecretsNotice(); !notice.isEmpty()) {
        analysis_->setAnalysisToast(notice);
        analysis_->setAnalysisToastIsError(true);
        settings_->discardPlainTextSecrets();
    }

    // The calendar syncs after the backfill was started, when an address is set; the inbox polling
    // starts now.
    const QPointer<AppConnectors> connectors(connectors_.get());
    const bool hasCalendar = !settings_->dingTalkMcpEndpointURL().trimmed().isEmpty();
    QTimer::singleShot(0, this, [connectors, hasCalendar] {
        if (connectors && hasCalendar)
            startDetached(connectors->syncDingTalkCalendar(), kAppStateTag);
    });
    connectors_->startWeChatInboxPollingIfNeeded();

    // Runs left open at the last quit are read once and watched again; nothing waits for the pass.
    const QPointer<AgentExecutionRecoveryCoordinator> recovery(agentRecovery_.get());
    QTimer::singleShot(0, this, [recovery] {
        if (recovery)
            startDetached(recovery->recoverUnfinishedRuns(), kAppStateTag);
    });
}

TaskEpisodeLoop& AppState::taskEpisodes()
{
    return taskMemory_->loop;
}

void AppState::loadAfterFirstFrame()
{
    if (std::exchange(afterFirstFrameLoaded_, true))
        return;
    insights_->load(sessions_->sessions(), InsightManager::SummaryRefresh::inBackground);
    // Unless another recording was selected meanwhile (which read its own analysis).
    if (!startSelection_.isEmpty() && sessions_->selectedSessionId() == startSelection_) {
        for (const RecordingSession& session : sessions_->sessions()) {
            if (session.sessionId == startSelection_) {
                sessions_->loadAnalysis(session, insightsSeam_.get(), *settings_);
                break;
            }
        }
    }
}

void AppState::startBackgroundImports()
{
    if (std::exchange(backgroundImportsStarted_, true))
        return;
    // The start's reading (the stores' files, the window's QML) ends with the first frame: its
    // freed pages go back to the system before the imports begin.
    releaseFreedHeap();
    // The tasks page reads the plan's archive for the day's calendar events: read it now on a
    // worker rather than on the main thread at that page's first showing.
    timeline_->prefetchArchive();
    const QString dataDirectory = VeskConfig::appDataDirectory();
    openSoftwareKnowledgeForSync();
    // Its first walk reads the newest analyses for the work memory: not before the window drew.
    knowledgeBase();
    RecognitionHistoryFeeder::backfillExisting(historyIndex_, dataDirectory, stopping_);
    startTaskHistoryImport(dataDirectory);
}

KnowledgeBaseStore& AppState::knowledgeBase()
{
    if (!knowledgeBase_) {
        if (!knowledgeFolderChooser_) {
            ownFolderChooser_ = std::make_unique<KnowledgeFolderDialog>();
            knowledgeFolderChooser_ = ownFolderChooser_.get();
        }
        knowledgeBase_ = std::make_unique<KnowledgeBaseStore>(*settings_, VeskConfig::appDataDirectory(),
                                                              knowledgeFolderChooser_, clock_);
    }
    return *knowledgeBase_;
}

// The software knowledge holds every observation in memory (hundreds of megabytes after a year of
// recordings, more while its first back-fill reads every analysis), so an idle Vesk does not open
// it: the first breakdown or hand-off of a task does, and so does the cloud sync of a signed-in
// user. Frames analysed before that are not lost: the back-fill reads their analyses.
SoftwareKnowledgeStore& AppState::softwareKnowledge()
{
    if (!softwareKnowledge_) {
        // Its launch (catalogue read and back-fill) runs on the store's own thread from here.
        softwareKnowledge_ = std::make_unique<SoftwareKnowledgeStore>(VeskConfig::appDataDirectory(), clock_);
        cloudSync_->setSoftwareKnowledge(softwareKnowledge_.get());
    }
    return *softwareKnowledge_;
}

void AppState::openSoftwareKnowledgeForSync()
{
    if (!softwareKnowledge_ && backgroundImportsStarted_ && cloudSync_->isSignedIn() && cloudSync_->syncEnabled())
        softwareKnowledge();
}

// What changed in the stored history since the last import goes into the task memory once per
// start, on the import thread (below the window's priority): a first import reads every analysis,
// decision log and plan file, far too slow for the window's start.
void AppState::startTaskHistoryImport(const QString& dataDirectory)
{
    const std::shared_ptr<TaskMemory> memory = taskMemory_;
    const std::shared_ptr<const std::atomic_bool> stop = stopping_;
    runInPoolThen(
        this, importPool_,
        [memory, stop, dataDirectory, sessions = sessions_->sessions(), runs = agentExecutions_->runs(),
         lessons = toolMemories_->memories(), organizer = sessions_->historyOrganizerArchive()] {
            lowerCurrentThreadPriority();
            // What the last import covered is noted beside the episodes: this start imports only what
            // changed since.
            TaskHistoryImporter::importExisting(memory->loop, dataDirectory, sessions, runs, lessons, stop.get(),
                                                memory->repository.directory());
            // The start's reads of the organizer's archive (its repair, the inbox's and groups' loads)
            // are long done: its decoded receipts need not stay for an idle Vesk.
            organizer->releaseReadCache();
            releaseFreedHeap();
            return true;
        },
        [this](bool) { emit backgroundImportsEnded(); });
}

void AppState::waitForBackgroundImports()
{
    startBackgroundImports();
    importPool_.waitForDone();
    RecognitionHistoryFeeder::waitForPendingWrites();
}

bool AppState::backgroundImportsRunning()
{
    return backgroundImportsStarted_ && !(importPool_.waitForDone(0) && RecognitionHistoryFeeder::pendingWritesDone());
}

} // namespace vesk
