#include "app/app_state.h"

#include "app/app_build_values.h"
#include "app/app_connectors.h"
#include "app/app_dispatch.h"
#include "app/app_sign_out.h"
#include "app/app_web_login.h"
#include "app/dispatch_receipt.h"
#include "app/knowledge_folder_dialog.h"
#include "app/app_conversation_tool_host.h"
#include "app/app_conversation_wiring.h"
#include "app/app_operation_undo.h"
#include "app/notification_manager.h"
#include "app/recognition_history_feeder.h"
#include "app/task_history_importer.h"
#include "app/task_memory_feed.h"
#include "app/release_notes_store.h"
#include "app/vesk_app_delegate.h"
#include "core/automation/agent_loop_manager.h"
#include "core/analysis/analysis_manager.h"
#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_schema.h"
#include "core/analysis/session_store_analysis_adapter.h"
#include "core/base/background.h"
#include "core/base/exclusive_file_lock.h"
#include "core/base/heap.h"
#include "core/base/log.h"
#include "core/base/private_storage.h"
#include "core/capture/accessibility_capture.h"
#include "core/capture/ax_snapshot_service.h"
#include "core/capture/permission_manager.h"
#include "core/capture/recording_manager.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "core/connectors/product_telemetry.h"
#include "core/engine/conversation_engine.h"
#include "core/oplog/operation_receipt_store.h"
#include "core/oplog/operation_record.h"
#include "core/episodes/agent_tool_memory_store.h"
#include "core/capture/speech_dictation.h"
#include "core/episodes/knowledge_base_store.h"
#include "core/episodes/software_knowledge_store.h"
#include "core/episodes/task_episode_loop.h"
#include "core/execution/agent_execution_store.h"
#include "core/recovery/agent_execution_recovery_coordinator.h"
#include "core/goals/focus_goal_store.h"
#include "core/cloud/cloud_sync_store.h"
#include "core/relationships/relationship_memory_store.h"
#include "core/gateway/api_key_resolver.h"
#include "core/gateway/first_experience_login_policy.h"
#include "core/gateway/model_gateway_session.h"
#include "core/gateway/model_transport.h"
#include "core/identity/task_merge_ledger.h"
#include "core/insights/insight_engine.h"
#include "core/insights/insight_manager.h"
#include "core/insights/session_analysis_reader.h"
#include "core/oplog/history_search_index.h"
#include "core/planning/work_context_assembly.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "core/vision/vlm_client_factory.h"
#include "platform/linux/linux_platform.h"

#include <QCollator>
#include <QDeadlineTimer>
#include <QThread>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <signal.h>

namespace vesk {

namespace {
const QString kAppStateTag = QStringLiteral("AppState");
const QString kBackfillVersion = QStringLiteral("suggestion-dedup-staleness-v1");

// Whether process `pid` still exists (a process of another user counts).
bool processExists(qint32 pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Claims the data folder for this process before anything reads or writes in it. A predecessor
// that is quitting releases the folder only after its last write: while it lives, the claim is
// tried again until it has let go or `patience` has run out.
std::unique_ptr<ExclusiveFileLock> claimDataFolder(std::optional<qint32> predecessor, std::chrono::milliseconds patience)
{
    const QString folder = VeskConfig::appDataDirectory();
    QString error;
    if (!PrivateStorage::makeFolder(folder, &error)) {
        logLine(kAppStateTag, error);
        return nullptr;
    }
    const QString path = QDir(folder).filePath(AppState::dataFolderLockName);
    const QDeadlineTimer deadline(patience);
    bool announced = false;
    while (true) {
        ExclusiveFileLock::Attempt attempt = ExclusiveFileLock::tryTake(path);
        if (attempt.lock)
            return std::move(attempt.lock);
        // A lock that cannot be had at all (a file system without locks) does not keep the user out.
        if (!attempt.heldElsewhere) {
            logLine(kAppStateTag, attempt.error);
            return nullptr;
        }
        const bool waitOn = predecessor && processExists(*predecessor) && !deadline.hasExpired();
        if (!waitOn) {
            // The predecessor may have ended between the try and the look: its lock went with it.
            if (predecessor) {
                attempt = ExclusiveFileLock::tryTake(path);
                if (attempt.lock)
                    return std::move(attempt.lock);
            }
            logLine(kAppStateTag, attempt.error);
            throw DataFolderInUseError(folder);
        }
        if (!std::exchange(announced, true))
            logLine(kAppStateTag, QStringLiteral("waiting for process %1, which is quitting, to release the data folder")
                                      .arg(*predecessor));
        QThread::msleep(50);
    }
}

} // namespace

DataFolderInUseError::DataFolderInUseError(QString folder)
    : std::runtime_error("the data folder is in use by another process")
    , folder(std::move(folder))
{
}

QString DataFolderInUseError::userMessage() const
{
    return P(QStringLiteral("另一个 Vesk 正在使用数据文件夹 %1。为免两边的改动互相覆盖，这个 Vesk 不读写其中的任何数据，现在退出。"),
             QStringLiteral("Another Vesk is using the data folder %1. So that neither overwrites the other's changes, "
                            "this Vesk reads and writes none of it and quits now."))
        .arg(folder);
}

// What the session store asks of the insights: the insight manager with the engine's metrics.
class AppStateInsights final : public SessionInsights {
public:
    explicit AppStateInsights(InsightManager& manager) : manager_(manager) {}

    void showWorkMetrics(const QList<FrameAnalysis>& frameAnalyses, const QMap<QString, qint64>& appUsage,
                         const QList<RecordingSession>& sessions, double captureInterval) override
    {
        manager_.setWorkMetrics(InsightEngine::computeMetrics(frameAnalyses, appUsage, sessions, captureInterval));
    }
    void clearWorkMetrics() override { manager_.setWorkMetrics(std::nullopt); }
    void refreshTodayInsights(const QList<RecordingSession>& sessions) override
    {
        manager_.refreshTodayInsights(sessions);
    }
    void refreshWorkspaceSummary(const QList<RecordingSession>& sessions, const QString& ownerName,
                                 const QStringList& ownerNames) override
    {
        // Reads every analysed session's file: never on the main thread's time.
        manager_.refreshWorkspaceSummary(sessions, ownerName, ownerNames, InsightManager::SummaryRefresh::inBackground);
    }

private:
    InsightManager& manager_;
};

AppState::AppState(Options options, QObject* parent)
    : QObject(parent)
    , dataFolderLock_(claimDataFolder(options.predecessorPID, predecessorPatience))
    , options_(std::move(options))
    , clock_(options_.clock ? *options_.clock : systemClock())
    , preferences_(options_.preferences ? *options_.preferences : VeskConfig::preferences())
    , platform_(options_.platform ? std::move(*options_.platform) : createLinuxPlatformServices())
{
    options_.platform.reset();
    pool_.setMaxThreadCount(2);
    importPool_.setMaxThreadCount(1);
    importPool_.setThreadPriority(QThread::LowPriority);
    build();
    wire();
    loadStoredState();
}

// The task memory and its folder travel together to the worker that imports the history.
struct AppState::TaskMemory {
    TaskMemory(const QString& directory, Clock& clock)
        : repository(directory)
        , loop(repository, clock)
    {
    }
    JSONTaskEpisodeRepository repository;
    TaskEpisodeLoop loop;
};

AppState::~AppState()
{
    // Nothing outlives the state that may call back into it: the capture's frame hand-over first,
    // then the process-wide objects that point at its secret store and data folder.
    if (recording_)
        recording_->onFrameCaptured = nullptr;
    stopping_->store(true);
    knowledgeBase_.reset();
    dictation_.reset();
    analysis_.reset();
    recording_.reset();
    webLogin_.reset();
    connectors_.reset();
    notifications_.reset();
    agentLoop_.reset();
    conversations_.reset();
    conversationToolHost_.reset();
    agentDispatch_.reset();
    agentRecovery_.reset();
    cloudSync_.reset();
    agentExecutions_.reset();
    timeline_.reset();
    agentDiscovery_.reset();
    sessionAdapter_.reset();
    sessions_.reset();
    pool_.waitForDone();
    importPool_.waitForDone();
    RecognitionHistoryFeeder::waitForPendingWrites();
    // Work on the shared pool may still use the platform services (a permission probe asks the
    // screen grabber); they go with this object.
    QThreadPool::globalInstance()->waitForDone();
    if (ModelGatewaySession::shared() == gateway_)
        ModelGatewaySession::setShared(nullptr);
    if (TaskMergeLedger::shared() == ledger_)
        TaskMergeLedger::setShared(nullptr);
}

void AppState::build()
{
    const QString dataDirectory = VeskConfig::appDataDirectory();
    observationScope_ = ObservationScope::read(preferences_);

    ReleaseNotesStore::Dependencies releaseDeps;
    releaseDeps.preferences = &preferences_;
    releaseDeps.feedURL = ReleaseNotesStore::feedAddress(QStringLiteral(VESK_APP_UPDATE_FEED_URL));
    releaseDeps.currentBuild = ReleaseNotesStore::buildNumber(QStringLiteral(VESK_APP_BUILD_NUMBER));
    releaseDeps.isReleaseSmokeTest = VeskConfig::isReleaseSmokeTest();
    releaseNotes_ = std::make_unique<ReleaseNotesStore>(releaseDeps);

    VeskConfig::ensureDirectories();

    // The keychain-backed gateway session is the process's one; everything that calls the gateway
    // reaches it through ModelGatewaySession::shared().
    if (!platform_.secretStore)
        platform_.secretStore = std::make_unique<InMemorySecretStore>();
    ModelGatewaySession::Setup gatewaySetup = ModelGatewaySession::Setup::standard(*platform_.secretStore);
    gatewaySetup.clock = &clock_;
    gateway_ = std::make_shared<ModelGatewaySession>(gatewaySetup);
    ModelGatewaySession::setShared(gateway_);
    ledger_ = std::make_shared<TaskMergeLedger>(QDir(dataDirectory).filePath(TaskMergeLedger::fileName));
    TaskMergeLedger::setShared(ledger_);

    SettingsStore::Dependencies settingsDeps;
    settingsDeps.preferences = &preferences_;
    settingsDeps.secrets = platform_.secretStore.get();
    settingsDeps.clock = &clock_;
    // The plan and session stores load while the keyring answers; the first use of a secret waits.
    settingsDeps.readSecretsInBackground = true;
    settings_ = std::make_unique<SettingsStore>(std::move(settingsDeps));
    FocusGoalStore::Dependencies goalDeps;
    goalDeps.preferences = &preferences_;
    goalDeps.clock = &clock_;
    focusGoals_ = std::make_unique<FocusGoalStore>(*settings_, goalDeps);
    dictation_ = std::make_unique<SpeechDictation>(platform_.speechRecognizer.get());
    knowledgeFolderChooser_ = options_.knowledgeFolderChooser;
    keys_ = std::make_unique<APIKeyResolver>(*settings_);
    clientFactory_ = std::make_unique<VLMClientFactory>(*settings_, *keys_, options_.modelEndpoint);

    accessibility_ = std::make_unique<AccessibilityCapture>(*platform_.windowSystem, *platform_.accessibility,
                                                            platform_.workspace.get());
    permissions_ = std::make_unique<PermissionManager>(
        *accessibility_, *platform_.screenGrabber, platform_.workspace.get(),
        [](const QString& event, const QMap<QString, QString>& properties) {
            ProductTelemetry::track(event, properties);
        },
        clock_);
    axSnapshots_ = std::make_unique<AXSnapshotService>(*platform_.accessibility);

    SessionStore::Dependencies sessionDeps;
    sessionDeps.dataDirectory = dataDirectory;
    sessionDeps.clock = &clock_;
    sessionDeps.ledger = ledger_;
    sessionDeps.pool = &pool_;
    sessionDeps.workspace = platform_.workspace.get();
    sessionDeps.moveToTrash = options_.moveToTrash;
    sessions_ = std::make_unique<SessionStore>(sessionDeps);
    sessions_->identityMergeGate = [this, guard = QPointer<AppState>(this)](TaskIdentityEvaluation::MergeScope scope) {
        return guard && analysis_ && analysis_->approvedMergeGate(scope);
    };
    sessionAdapter_ = std::make_unique<SessionStoreAnalysisAdapter>(*sessions_);

    analysisFiles_ = std::make_unique<SessionAnalysisFiles>(VeskConfig::analysisDirectory());
    InsightManager::Dependencies insightDeps;
    insightDeps.appDataDirectory = dataDirectory;
    insightDeps.analyses = analysisFiles_.get();
    insightDeps.settings = settings_.get();
    insightDeps.clock = &clock_;
    insights_ = std::make_unique<InsightManager>(insightDeps);
    insightsSeam_ = std::make_unique<AppStateInsights>(*insights_);

    // The capture and the analysis ask the user's observation scope at every frame, so that a
    // change in the settings or the wizard applies to the next frame taken and the next one sent.
    CaptureScope scope;
    scope.observes = [this](const std::optional<QString>& bundleIdentifier) {
        return observationScope_.observes(bundleIdentifier);
    };
    scope.keepsScreenshots = [this] { return observationScope_.keepsScreenshots(); };
    CaptureSettings captureSettings = CaptureSettings::from(*settings_);
    captureSettings.scope = scope;
    recording_ = std::make_unique<RecordingManager>(std::move(captureSettings), *permissions_, *axSnapshots_,
                                                    platform_, preferences_, dataDirectory, clock_);

    AnalysisManager::Dependencies analysisDeps;
    analysisDeps.clock = &clock_;
    analysisDeps.sessions = sessionAdapter_.get();
    analysisDeps.pool = &pool_;
    APIKeyResolver* keys = keys_.get();
    SettingsStore* settings = settings_.get();
    VLMClientFactory* factory = clientFactory_.get();
    analysisDeps.keyFailure = [keys]() -> std::optional<APIFailure> {
        const auto resolved = keys->resolveKeyOrFailure();
        if (const APIFailure* failure = std::get_if<APIFailure>(&resolved))
            return *failure;
        return std::nullopt;
    };
    analysisDeps.createVLMClient = [factory] { return factory->createVLMClient(); };
    analysisDeps.noteAPIFailure = [keys](const APIFailure& failure, APIKeyMode mode, const QString& usedKey) {
        keys->noteAPIFailure(failure, mode, usedKey);
    };
    analysisDeps.jpegQuality = [settings] { return settings->jpegQuality(); };
    analysisDeps.vlmModel = [settings] { return settings->vlmModel(); };
    FocusGoalStore* goals = focusGoals_.get();
    analysisDeps.appendParsedGoals = [goals](const QList<ParsedGoalEntry>& entries) {
        return goals->appendParsedGoals(entries);
    };
    analysisDeps.scope = scope;
    analysis_ = std::make_unique<AnalysisManager>(std::move(analysisDeps));

    TimelineStore::Dependencies timelineDeps;
    timelineDeps.clock = &clock_;
    timelineDeps.ledger = ledger_;
    timelineDeps.modelEndpoint = options_.modelEndpoint;
    const QPointer<SettingsStore> weakSettings(settings_.get());
    timeline_ = std::make_unique<TimelineStore>(
        [weakSettings, keys]() -> std::variant<QString, APIFailure> {
            if (!weakSettings)
                return APIFailure::noKey();
            const auto resolved = keys->resolveKeyOrFailure();
            if (const APIFailure* failure = std::get_if<APIFailure>(&resolved))
                return *failure;
            return std::get<ResolvedAPIKey>(resolved).key;
        },
        [weakSettings, keys](const APIFailure& failure) {
            return weakSettings ? keys->noteAPIFailure(failure) : failure;
        },
        timelineDeps);

    agentExecutions_ = std::make_unique<AgentExecutionStore>(
        QDir(dataDirectory).filePath(AgentExecutionStore::folderName), clock_, ledger_);
    agentDiscovery_ = std::make_unique<AgentDiscoveryService>(
        options_.agentToolEnvironment.value_or(AgentDiscoveryService::Environment::current()),
        platform_.accessibility.get(), platform_.workspace.get());
    // The tools' stores are read on the state's pool, at the paths discovery gives each tool.
    AgentDiscoveryService* discoveryForPaths = agentDiscovery_.get();
    agentRecovery_ = std::make_unique<AgentExecutionRecoveryCoordinator>(AgentExecutionRecoveryCoordinator::Dependencies{
        agentExecutions_.get(), &clock_, &pool_,
        [discoveryForPaths](AgentTarget target) { return discoveryForPaths->sessionDatabasePath(target); },
        [] {
            const auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
            return !gui || QGuiApplication::applicationState() == Qt::ApplicationActive;
        }});
    agentDispatch_ = std::make_unique<AppDispatch>(AppDispatch::Dependencies{
        &platform_, &clock_, agentExecutions_.get(), agentDiscovery_.get(), agentRecovery_.get(), ledger_});

    // The screen automation loop: the dispatch's desktop seams and pool, the state's capture
    // services, the main window minimised while a run goes.
    AgentLoopManager::Dependencies loopDeps;
    loopDeps.clock = &clock_;
    loopDeps.resolveKey = [keys = keys_.get()] { return keys->resolveKeyOrFailure(); };
    loopDeps.endpoint = modelEndpoint();
    loopDeps.desktop.emplace(agentDispatch_->desktop());
    loopDeps.grabber = platform_.screenGrabber.get();
    loopDeps.accessibility = accessibility_.get();
    loopDeps.snapshots = axSnapshots_.get();
    loopDeps.inputTap = platform_.inputTap.get();
    loopDeps.windowEvents = platform_.windowEvents.get();
    loopDeps.dataDirectory = dataDirectory;
    loopDeps.ownBundleIdentifier = VeskConfig::buildInfo().bundleIdentifier;
    loopDeps.internal = this;
    loopDeps.dispatcher = &agentDispatch_->dispatcher();
    loopDeps.minimizeMainWindow = [] { VeskWindowCoordinator::setAside(VeskWindowCoordinator::primaryWindow()); };
    loopDeps.restoreMainWindow = [] { VeskWindowCoordinator::bringBack(VeskWindowCoordinator::primaryWindow()); };
    agentLoop_ = std::make_unique<AgentLoopManager>(std::move(loopDeps));
    agentLoop_->setControlCenter(&agentDispatch_->controls());

    // The chat engine owns the agent database and its history search; without the database the
    // search has no recognition records and the chat keeps its sessions in memory.
    buildConversations(dataDirectory);
    taskMemory_ = std::make_shared<TaskMemory>(QDir(dataDirectory).filePath(JSONTaskEpisodeRepository::folderName),
                                               clock_);
    toolMemories_ = std::make_unique<AgentToolMemoryStore>(
        QDir(dataDirectory).filePath(AgentToolMemoryStore::folderName));

    // One relationship graph in the process: the chat engine's when it has its database.
    relationshipMemory_ = conversations_->relationshipStore();
    if (!relationshipMemory_)
        relationshipMemory_ = std::make_shared<RelationshipMemoryStore>(
            QDir(dataDirectory).filePath(QStringLiteral("relationship-memory")), clock_);

    // The account store: it restores the session from the keychain and hands it to the gateway.
    // The software knowledge joins it once it is open (softwareKnowledge()).
    CloudSyncStore::Dependencies cloudDeps;
    cloudDeps.relationshipMemory = relationshipMemory_.get();
    cloudDeps.agentExecutions = agentExecutions_.get();
    cloudDeps.taskMemoryDirectory = QDir(dataDirectory).filePath(JSONTaskEpisodeRepository::folderName);
    cloudDeps.endpoint = options_.cloudEndpoint ? options_.cloudEndpoint : CloudSyncStore::configuredEndpoint();
    cloudDeps.websiteHost = options_.cloudWebsiteHost;
    cloudDeps.dataDirectory = dataDirectory;
    cloudDeps.preferences = &preferences_;
    cloudDeps.secrets = platform_.secretStore.get();
    cloudDeps.gateway = gateway_;
    cloudDeps.clock = &clock_;
    cloudDeps.workspace = platform_.workspace.get();
    cloudDeps.isolatedTestBundle = VeskConfig::isIsolatedTestBundle();
    cloudDeps.bundleIdentifier = VeskConfig::buildInfo().bundleIdentifier;
    cloudSync_ = std::make_unique<CloudSyncStore>(std::move(cloudDeps));
    connect(cloudSync_.get(), &CloudSyncStore::sessionChanged, this, &AppState::accountChanged);
    connect(cloudSync_.get(), &CloudSyncStore::sessionChanged, this, &AppState::openSoftwareKnowledgeForSync);
    connect(cloudSync_.get(), &CloudSyncStore::syncEnabledChanged, this, &AppState::openSoftwareKnowledgeForSync);
    hadAccountSession_ = cloudSync_->isSignedIn();
    connect(cloudSync_.get(), &CloudSyncStore::sessionChanged, this, &AppState::followAccountSession);

    NotificationManager::Dependencies notificationDeps;
    notificationDeps.center = platform_.notifications.get();
    notificationDeps.preferences = &preferences_;
    notificationDeps.clock = &clock_;
    notifications_ = std::make_unique<NotificationManager>(notificationDeps);

    AppConnectors::Dependencies connectorDeps;
    connectorDeps.settings = settings_.get();
    connectorDeps.timeline = timeline_.get();
    connectorDeps.preferences = &preferences_;
    connectorDeps.clock = &clock_;
    connectors_ = std::make_unique<AppConnectors>(connectorDeps);

    AppWebLogin::Dependencies webLoginDeps;
    webLoginDeps.endpoint = [] { return ModelTransport::endpoint(); };
    webLoginDeps.requiresSession = [] { return !VeskConfig::isReleaseSmokeTest() && !VeskConfig::isIsolatedTestBundle(); };
    // The website login follows the account session, as the sign-in gate does.
    webLoginDeps.hasSession = [cloud = cloudSync_.get()] { return cloud->session().has_value(); };
    webLoginDeps.account = [cloud = cloudSync_.get()] { return AppWebLogin::accountOf(*cloud); };
    webLoginDeps.bringWindowForward = [] { VeskWindowCoordinator::bringForward(VeskWindowCoordinator::primaryWindow()); };
    webLogin_ = std::make_unique<AppWebLogin>(std::move(webLoginDeps));
}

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
        if (!notifications)
            return;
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
            self->conversations_->reviewRecognizedSession(finished.sessionId, RecognitionHistoryFeeder::documents(finished));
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

void AppState::loadStoredState()
{
    // A plan item or migration suggestion that a person's boundary forbids leaves the plan before
    // anything shows it: the relationships may have changed since it was made.
    if (const int withdrawn = timeline_->invalidateUnsafeRelationshipSuggestions(*relationshipMemory_); withdrawn > 0)
        logLine(QStringLiteral("Vesk][RELATIONSHIP"),
                QStringLiteral("已让 ") + QString::number(withdrawn) + QStringLiteral(" 条冲突建议退出当前视图"));
    permissions_->checkPermissions();
    sessions_->loadSessions();
    sessions_->rebuildInboxFromSnapshots(7);
    // Before anything reads the inbox or the plan (the history imports start later, after the
    // window's first frame): a history clean-up cut short is rolled back.
    sessions_->reconcileHistoryOrganizer();
    analysis_->startHistoricalBackfillIfNeeded();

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

// Everything stored about past tasks goes into the task memory once per start, on a worker: the
// import reads every analysis, decision log and plan file, far too slow for the window's start.
void AppState::startTaskHistoryImport(const QString& dataDirectory)
{
    const std::shared_ptr<TaskMemory> memory = taskMemory_;
    const std::shared_ptr<const std::atomic_bool> stop = stopping_;
    importPool_.start([memory, stop, dataDirectory, sessions = sessions_->sessions(), runs = agentExecutions_->runs(),
                 lessons = toolMemories_->memories()] {
        TaskHistoryImporter::importExisting(memory->loop, dataDirectory, sessions, runs, lessons, stop.get());
    });
}

void AppState::waitForBackgroundImports()
{
    startBackgroundImports();
    importPool_.waitForDone();
    RecognitionHistoryFeeder::waitForPendingWrites();
}

// --- Account ---

bool AppState::hasAccountService()
{
    const std::optional<QString>& url = VeskConfig::buildInfo().cloudApiUrl;
    return url && !url->trimmed().isEmpty();
}

bool AppState::accountAllowsRecording() const
{
    if (VeskConfig::isIsolatedTestBundle() || !hasAccountService())
        return true;
    return cloudSync_ && cloudSync_->session().has_value();
}

bool AppState::needsSignIn() const
{
    if (VeskConfig::isReleaseSmokeTest())
        return false;
    return !accountAllowsRecording();
}

void AppState::followAccountSession()
{
    const bool signedIn = cloudSync_->isSignedIn();
    if (std::exchange(hadAccountSession_, signedIn) || !signedIn)
        return;
    // Just signed in: the built-in channel that a failure paused runs again, and a website login
    // that arrived while nobody was signed in is looked at now (once: the slot is emptied first).
    keys_->resumeSharedAI();
    if (const std::optional<QString> flow = webLogin_->pendingWebLoginFlow()) {
        webLogin_->setPendingWebLoginFlow(std::nullopt);
        startDetached(webLogin_->inspectAndShowWebLogin(*flow), kAppStateTag);
    }
}

void AppState::askForSignInAfterFirstReview()
{
    // Once per installation, after the user's first decision on a result of the model; a build
    // without an account service has nothing to sign in to.
    if (!hasAccountService())
        return;
    if (FirstExperienceLoginPolicy::claim(preferences_, true, true, cloudSync_->isSignedIn()))
        emit signInRequested();
}

// --- Recording ---

void AppState::setStartingRecording(bool value)
{
    if (isStartingRecording_ == value)
        return;
    isStartingRecording_ = value;
    emit isStartingRecordingChanged();
}

QCoro::Task<void> AppState::autoStartIfNeeded()
{
    if (VeskConfig::isReleaseSmokeTest() || isCheckingAutomaticStart_ || !recordingStartupPolicy_.canAttempt())
        co_return;
    if (!settings_->autoStartRecording() || !settings_->hasCompletedOnboarding())
        co_return;
    if (recording_->isRecording() || isStartingRecording_)
        co_return;
    isCheckingAutomaticStart_ = true;
    const QPointer<AppState> self(this);
    co_await permissions_->refreshScreenRecording();
    if (!self)
        co_return;
    const bool granted = recordingStartupPolicy_.claimStart(
        settings_->autoStartRecording(), settings_->hasCompletedOnboarding(),
        permissions_->screenRecordingGranted() || !observationScope_.keepsScreenshots(),
        recording_->isRecording(), isStartingRecording_);
    if (granted)
        startRecording(true);
    isCheckingAutomaticStart_ = false;
}

void AppState::startRecording(bool isAutomatic)
{
    startRecordingThen(isAutomatic, {});
}

void AppState::startRecordingThen(bool isAutomatic, std::function<void()> started)
{
    if (VeskConfig::isReleaseSmokeTest() || !accountAllowsRecording())
        return;
    if (recording_->isRecording() || isStartingRecording_)
        return;
    setStartingRecording(true);
    startDetached(runStart(isAutomatic, std::move(started)), kAppStateTag);
}

QCoro::Task<void> AppState::runStart(bool isAutomatic, std::function<void()> started)
{
    const QPointer<AppState> self(this);
    co_await permissions_->refreshScreenRecording();
    if (!self)
        co_return;
    if (isAutomatic
        && (!settings_->autoStartRecording() || !settings_->hasCompletedOnboarding()
            || recordingStartupPolicy_.wasStopped)) {
        setStartingRecording(false);
        co_return;
    }
    // Text only needs no picture of the screen: the recording starts and says what it lacks.
    if (!permissions_->screenRecordingGranted() && observationScope_.keepsScreenshots()) {
        analysis_->setAnalysisToast(noScreenRecordingToast);
        analysis_->setAnalysisToastIsError(true);
        setStartingRecording(false);
        co_return;
    }
    startRecordingAfterPermissionCheck();
    setStartingRecording(false);
    if (started && recording_->isRecording())
        started();
}

void AppState::startRecordingAfterPermissionCheck()
{
    if (!VeskConfig::isReleaseSmokeTest() && !accountAllowsRecording())
        return;
    if (recording_->isRecording())
        return;
    // An earlier recording still being analysed keeps its progress; the new one waits for it.
    const bool earlierAnalysisRunning = analysis_->isAnalyzing();
    if (!earlierAnalysisRunning)
        analysis_->resetStreamingState();
    recording_->startCapture();
    const std::optional<RecordingSession> session = recordingToAnalyseLive();
    if (!session)
        return;
    beginLiveSession(session->sessionId);
    if (earlierAnalysisRunning)
        analysis_->deferLiveSession(session->sessionId);
    else
        analysis_->startPipeline(session->sessionId, session->startTime);
}

void AppState::beginLiveSession(const QString& sessionID)
{
    // Suggestions the live analysis finds during the recording are kept under its id; a list
    // already there (a run that resumes) keeps what it holds.
    QMap<QString, QList<PendingAction>> live = sessions_->livePendingActionsBySession();
    if (!live.contains(sessionID)) {
        live.insert(sessionID, {});
        sessions_->setLivePendingActionsBySession(live);
    }
    sessions_->setActiveLiveSessionID(sessionID);
}

std::optional<RecordingSession> AppState::recordingToAnalyseLive() const
{
    if (!recording_->isRecording() || !settings_->autoAnalyze())
        return std::nullopt;
    return recording_->currentSession();
}

void AppState::resumeLiveAnalysis()
{
    const std::optional<RecordingSession> session = recordingToAnalyseLive();
    if (!session)
        return;
    beginLiveSession(session->sessionId);
    const QPointer<RecordingManager> recording(recording_.get());
    analysis_->resumeLiveSession(session->sessionId, session->startTime, [recording] {
        return recording ? recording->framesSoFar() : QList<CaptureFrame>();
    });
}

bool AppState::isRecording() const
{
    return recording_ && recording_->isRecording();
}

void AppState::signOut()
{
    SignOutSteps steps;
    steps.cloud = cloudSync_.get();
    steps.gateway = gateway_;
    steps.pauseAnalysis = [this] { analysis_->pauseForSignOut(); };
    steps.stopRecording = [this] { stopRecording(false); };
    steps.webLogin = webLogin_.get();
    signOutOfAccount(steps);
}

void AppState::stopRecording(bool analyze)
{
    recordingStartupPolicy_.stop(settings_->hasCompletedOnboarding());
    if (!recording_->isRecording())
        return;
    std::optional<QString> sessionID;
    if (const std::optional<RecordingSession> session = recording_->currentSession())
        sessionID = session->sessionId;
    const bool live = analysis_->isAnalyzing() && analysis_->analyzingSessionId() == sessionID;
    // A microphone that could not start concerned this recording's calls: its notice ends with it.
    if (analysis_->analysisToastIsError()
        && analysis_->analysisToast() == L10n::string(RecordingManager::microphoneFailedToast))
        analysis_->setAnalysisToast(std::nullopt);
    ++pendingStops_;
    // The capture ends before this returns; the session is saved once its manifest is complete.
    startDetached(finishStop(analyze, sessionID, live), kAppStateTag);
}

QCoro::Task<void> AppState::finishStop(bool analyze, std::optional<QString> sessionID, bool live)
{
    const QPointer<AppState> self(this);
    struct StopCount {
        QPointer<AppState> state;
        ~StopCount()
        {
            if (state)
                --state->pendingStops_;
        }
    } count{self};
    const std::optional<RecordingManager::StopResult> result = co_await recording_->stopCapture();
    if (!self || !result)
        co_return;
    analysis_->signalRecordingStopped(sessionID, int(result->frames.size()));
    if (!live) {
        analysis_->discardDeferredLiveSession(sessionID);
        if (sessionID)
            sessions_->endLiveSession(*sessionID);
    }
    RecordingSession stopped = result->session;
    // A recording that kept no frame has nothing to analyse: it is listed as done, not as one
    // waiting for an analysis that would find nothing to read.
    if (result->frames.isEmpty())
        stopped.hasAnalysis = true;
    QList<RecordingSession> list = sessions_->sessions();
    list.prepend(stopped);
    sessions_->setSessions(list);
    // Listed for this run all the same; without the stored list the next start would not show it.
    if (QString why; !sessions_->saveSessions(&why)) {
        analysis_->setAnalysisToast(L10n::format(QStringLiteral("录制列表没有保存：%@。这次录制下次启动后不会出现在历史里。"), L10n::string(why)));
        analysis_->setAnalysisToastIsError(true);
    }
    sessions_->updateAppUsage(result->frames);
    sessions_->setSelectedSessionId(stopped.sessionId);
    // A session the live pipeline analysed with automatic analysis on is finalised by the pipeline.
    if (analyze && !stopped.hasAnalysis && !(settings_->autoAnalyze() && live))
        analysis_->analyzeSessionWhenAvailable(stopped);
}

void AppState::waitForPendingStops()
{
    while (pendingStops_ > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
}

// --- Observable state ---

void AppState::setPendingFocusRunIDValue(const std::optional<QString>& id)
{
    if (pendingFocusRunID_ == id)
        return;
    pendingFocusRunID_ = id;
    emit pendingFocusRunIDChanged();
}

void AppState::setPendingHighlightTaskIdValue(const std::optional<QString>& id)
{
    if (pendingHighlightTaskId_ == id)
        return;
    pendingHighlightTaskId_ = id;
    emit pendingHighlightTaskIdChanged();
}

void AppState::setObservationScope(const ObservationScope& scope)
{
    if (observationScope_ == scope)
        return;
    observationScope_ = scope;
    observationScope_.write(preferences_);
    emit observationScopeChanged();
}

// --- Observed applications ---

QList<ObservedAppOption> AppState::availableObservedApps()
{
    QSet<QString> usedNames;
    for (const AppUsageItem& item : sessions_->appUsageData())
        usedNames.insert(item.appName);
    const QString ownIdentifier = VeskConfig::buildInfo().bundleIdentifier;
    const qint64 ownPid = QCoreApplication::applicationPid();
    QList<ObservedAppOption> options;
    QSet<QString> kept;
    const QList<ApplicationInfo> running =
        platform_.workspace ? platform_.workspace->runningApplications() : QList<ApplicationInfo>();
    for (const ApplicationInfo& app : running) {
        // Applications the desktop offers to start: no helper, no background agent, no program
        // known only by its window class; never Vesk itself.
        const QString& id = app.bundleIdentifier;
        if (!app.regular || id.isEmpty() || app.pid == ownPid || id == ownIdentifier || kept.contains(id))
            continue;
        kept.insert(id);
        ObservedAppOption option;
        option.bundleID = id;
        option.name = app.name.isEmpty() ? id : app.name;
        const QString executable = QFileInfo(app.executablePath).fileName();
        option.program = executable.isEmpty() ? id : executable;
        option.activeLast7Days = usedNames.contains(option.name);
        option.selected = observationScope_.selectedBundleIDs.contains(id);
        options.append(option);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(options.begin(), options.end(), [&collator](const ObservedAppOption& a, const ObservedAppOption& b) {
        if (a.activeLast7Days != b.activeLast7Days)
            return a.activeLast7Days;
        return collator.compare(a.name, b.name) < 0;
    });
    return options;
}

// --- Dispatch receipts ---

QString AppState::dispatchReceiptLine(const ConversationDraftTask& draft, const QString& runID)
{
    return vesk::dispatchReceiptLine(draft, runID, *agentExecutions_, *agentDiscovery_);
}

// --- Recording sessions ---

void AppState::selectSession(const RecordingSession& session)
{
    analysis_->resetStreamingState();
    analysis_->setSelectedFrameId(std::nullopt);
    sessions_->setSelectedSessionId(session.sessionId);
    sessions_->loadAnalysis(session, insightsSeam_.get(), *settings_);
}

QStringList AppState::deleteSession(const RecordingSession& session)
{
    if (const std::optional<QString> reason = sessionDeletionBlockReason(session))
        return {*reason};
    std::optional<QString> currentID;
    if (const std::optional<RecordingSession> current = recording_->currentSession())
        currentID = current->sessionId;
    return sessions_
        ->deleteSession(session, recording_->isRecording(), currentID, analysis_->isAnalyzing(),
                        analysis_->analyzingSessionId(), insightsSeam_.get())
        .problems;
}

bool AppState::canDeleteSession(const RecordingSession& session) const
{
    return !sessionDeletionBlockReason(session).has_value();
}

std::optional<QString> AppState::sessionDeletionBlockReason(const RecordingSession& session) const
{
    if (recording_->isRecording()) {
        const std::optional<RecordingSession> current = recording_->currentSession();
        if (current && current->sessionId == session.sessionId)
            return QStringLiteral("录制中，暂不可删除");
    }
    if (analysis_->isAnalyzing() && analysis_->analyzingSessionId() == session.sessionId)
        return QStringLiteral("分析中，暂不可删除");
    return std::nullopt;
}

void AppState::setReadyForWebLogin(bool ready)
{
    if (isReadyForWebLogin_ == ready || !ready)
        return;
    isReadyForWebLogin_ = true;
    emit isReadyForWebLoginChanged();
}

bool AppState::handleSignInCallback(const QUrl& url)
{
    if (!cloudSync_ || !cloudSync_->handleSignInCallback(url))
        return false;
    bringMainWindowForward();
    return true;
}

void AppState::handleWebLoginURL(const QUrl& url)
{
    webLogin_->handleWebLoginURL(url);
}

const std::optional<QString>& AppState::pendingWebLoginFlow() const
{
    return webLogin_->pendingWebLoginFlow();
}

// --- Notification responses ---

void AppState::bringMainWindowForward()
{
    VeskWindowCoordinator::bringForward(VeskWindowCoordinator::primaryWindow());
}

void AppState::openPage(NotificationPage page)
{
    emit pageRequested(page);
}

void AppState::openPendingTasks()
{
    emit pendingTasksRequested();
}

bool AppState::hasRun(const QString& runID)
{
    return agentExecutions_->run(runID).has_value();
}

std::optional<QString> AppState::retrySuccessor(const QString& runID)
{
    const auto& successors = agentDispatch_->controls().retrySuccessors();
    const auto it = successors.constFind(runID);
    return it == successors.cend() ? std::nullopt : std::optional(*it);
}

QCoro::Task<std::optional<QString>> AppState::retry(QString runID)
{
    const auto run = agentExecutions_->run(runID);
    if (!run)
        co_return std::nullopt;
    auto retrying = agentDispatch_->controls().retry(*run);
    co_return co_await std::move(retrying);
}

void AppState::undo(const QString& runID, const QDateTime& now)
{
    if (const auto run = agentExecutions_->run(runID))
        agentDispatch_->controls().undo(*run, now);
}

void AppState::buildConversations(const QString& dataDirectory)
{
    const QString endpoint = options_.modelEndpoint.isEmpty() ? VeskConfig::buildInfo().providerChatCompletionsText()
                                                              : options_.modelEndpoint.toString();
    conversations_ = ConversationEngine::forApplication(dataDirectory, keys_.get(), endpoint, clock_);
    agentDatabase_ = conversations_->agentDatabase();
    historyIndex_ = conversations_->historyIndex();
    conversations_->setMergeLedger(ledger_);
    // The memory page's switch: read at every decision, on unless the user turned it off.
    conversations_->setMemoryReviewEnabled([prefs = &preferences_] {
        return prefs->boolValue(VeskConfig::memoryReviewEnabledKey).value_or(true);
    });
    conversations_->setReceiptStore(
        std::make_shared<OperationReceiptStore>(QDir(dataDirectory).filePath(QStringLiteral("operation-receipts.json"))));
    // The chat's changes to plan items and suggestions can be undone from the reply.
    OperationUndoRegistry& undo = conversations_->undoHandlers();
    undo.registerHandler(OperationObjectKind::timelineItem,
                         std::make_shared<TimelineItemUndoHandler>(QPointer<TimelineStore>(timeline_.get())));
    undo.registerHandler(OperationObjectKind::pendingSuggestion,
                         std::make_shared<PendingSuggestionUndoHandler>(QPointer<SessionStore>(sessions_.get())));

    const QPointer<AppState> self(this);
    AppConversationToolHost::Dependencies host;
    host.timeline = timeline_.get();
    host.sessions = sessions_.get();
    host.conversations = conversations_.get();
    host.agentExecutions = agentExecutions_.get();
    host.snapshot = [self]() -> std::optional<WorkContextSnapshot> {
        if (!self)
            return std::nullopt;
        return self->workContextSnapshot(self->clock_.now(), QTimeZone::systemTimeZone());
    };
    // Every prompt carries the same brief of the open plan items and the waiting drafts, read afresh.
    host.brief = [self]() -> QString {
        if (!self)
            return QString();
        return conversationContextBrief(self->timeline_->days(), self->conversations_->sessions(),
                                        self->conversations_->drafts());
    };
    announcer_ = options_.announcer ? options_.announcer : std::make_shared<DesktopA11yAnnounce>();
    ConfirmedDraftServices confirmed;
    confirmed.conversations = conversations_.get();
    confirmed.timeline = timeline_.get();
    confirmed.sessions = sessions_.get();
    confirmed.executions = agentExecutions_.get();
    confirmed.clock = &clock_;
    confirmed.announcer = announcer_;
    confirmed.dispatch = options_.dispatchDrafts;
    if (!confirmed.dispatch) {
        confirmed.dispatch = [self](QList<ConversationDraftTask> drafts, QUuid sessionID,
                                    ConversationDispatchConfirmation confirmation) {
            return self ? self->agentDispatch_->dispatchConfirmedDrafts(std::move(drafts), sessionID, std::move(confirmation))
                        : AppDispatch::nothingDispatched();
        };
    }
    confirmed.receiptLine = [self](const ConversationDraftTask& draft, const QString& runID) {
        return self ? self->dispatchReceiptLine(draft, runID) : QString();
    };
    host.dispatchConfirmed = [self, confirmed](QUuid sessionID, QList<ConversationDraftTask> finalized,
                                               ConversationDispatchConfirmation confirmation) {
        // Without the state there are no stores: nothing is done and no receipt is given.
        return handleConfirmedDrafts(self ? confirmed : ConfirmedDraftServices(), sessionID, std::move(finalized),
                                     std::move(confirmation));
    };
    host.discovery = agentDiscovery_.get();
    host.announcer = announcer_;
    host.clock = &clock_;
    conversationToolHost_ = std::make_shared<AppConversationToolHost>(std::move(host));
    conversations_->setToolHost(conversationToolHost_);
}

WorkContextSnapshot AppState::workContextSnapshot(const QDateTime& now, const QTimeZone& timeZone) const
{
    WorkContextSources sources;
    sources.openWorkItems = timeline_->openWorkItems();
    sources.unscheduledItems = timeline_->unscheduledItems();
    sources.openUnscheduledItems = timeline_->openUnscheduledItems();
    sources.pendingSuggestions = sessions_->pendingConfirmationActions();
    sources.runs = agentExecutions_->runs();
    sources.conversations = workContextConversations(conversations_->sessions(), conversations_->drafts());
    return assembleWorkContextSnapshot(sources, now, timeZone, clock_.now());
}

QUrl AppState::modelEndpoint() const
{
    return options_.modelEndpoint.isEmpty() ? VeskConfig::buildInfo().providerChatCompletionsURL() : options_.modelEndpoint;
}

} // namespace vesk
