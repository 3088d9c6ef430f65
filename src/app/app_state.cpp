#include "app/app_state.h"

#include "app/app_state_internal.h"
#include "app/app_build_values.h"
#include "app/app_connectors.h"
#include "app/app_dispatch.h"
#include "app/app_web_login.h"
#include "app/dispatch_receipt.h"
#include "app/app_conversation_tool_host.h"
#include "app/app_conversation_wiring.h"
#include "app/app_operation_undo.h"
#include "app/notification_manager.h"
#include "app/recognition_history_feeder.h"
#include "app/release_notes_store.h"
#include "app/vesk_app_delegate.h"
#include "core/chat_actions/chat_actions.h"
#include "core/automation/agent_loop_manager.h"
#include "core/analysis/analysis_manager.h"
#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_schema.h"
#include "core/analysis/session_store_analysis_adapter.h"
#include "core/analysis/unfinished_recording_closer.h"
#include "core/base/day_change_notifier.h"
#include "core/base/exclusive_file_lock.h"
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
#include "core/gateway/model_gateway_session.h"
#include "core/gateway/model_transport.h"
#include "core/identity/task_merge_ledger.h"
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

#include <algorithm>
#include <cerrno>

#include <signal.h>

namespace vesk {

namespace {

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
    dayChange_.reset();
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
    recordingCloser_ = std::make_unique<UnfinishedRecordingCloser>(*sessions_, *recording_, VeskConfig::capturesDirectory());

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
    timelineDeps.earlyLoad = std::move(options_.earlyPlan);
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
    dayChange_ = std::make_unique<DayChangeNotifier>(clock_, timeline_->timeZone());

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
    ChatActions::attach(*conversations_);
    agentDatabase_ = conversations_->agentDatabase();
    historyIndex_ = conversations_->historyIndex();
    conversations_->setMergeLedger(ledger_);
    // The memory page's switch: read at every decision, on unless the user turned it off.
    conversations_->backgroundMemoryReview().setEnabled([prefs = &preferences_] {
        return prefs->boolValue(VeskConfig::memoryReviewEnabledKey).value_or(true);
    });
    conversations_->setReceiptStore(
        std::make_shared<OperationReceiptStore>(QDir(dataDirectory).filePath(QStringLiteral("operation-receipts.json"))));
    // The chat's changes to plan items and suggestions can be undone from the reply.
    OperationUndoRegistry& undo = conversations_->journal().handlers();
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
        return conversationContextBrief(self->timeline_->days(), self->conversations_->sessionStore().sessions(),
                                        self->conversations_->taskBoard().drafts());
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
    sources.conversations = workContextConversations(conversations_->sessionStore().sessions(), conversations_->taskBoard().drafts());
    return assembleWorkContextSnapshot(sources, now, timeZone, clock_.now());
}

QUrl AppState::modelEndpoint() const
{
    return options_.modelEndpoint.isEmpty() ? VeskConfig::buildInfo().providerChatCompletionsURL() : options_.modelEndpoint;
}

} // namespace vesk
