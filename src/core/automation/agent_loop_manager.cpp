#include "core/automation/agent_loop_manager.h"

#include "core/automation/agent_decision_client.h"
#include "core/base/background.h"
#include "core/base/cancellation.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/capture/input_recorder.h"
#include "core/config/vesk_config.h"
#include "core/dispatch/execution_control_center.h"
#include "platform/input.h"
#include "platform/window_system.h"
#include "platform/workspace.h"

#include <QCoreApplication>
#include <QDir>

namespace vesk {

namespace {

using text::u;

const QString managerTag = QStringLiteral("AgentLoop");

template <class T, class Signal>
void assignField(AgentLoopManager* manager, T& field, const T& value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    emit(manager->*changed)();
}

} // namespace

AgentLoopCaptureError::AgentLoopCaptureError()
    : std::runtime_error(description().toStdString())
{
}

QString AgentLoopCaptureError::description()
{
    return L10n::string(u("截图失败，无法继续执行"));
}

AgentLoopManager::AgentLoopManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
    , clock_(deps_.clock ? *deps_.clock : systemClock())
    , runner_(std::make_shared<AgentLoopRunner>(clock_))
    , executor_(std::make_shared<ActionExecutor>(AXActionBridge(*deps_.desktop),
                                                 ActionExecutor::Dependencies{deps_.internal, deps_.dispatcher, deps_.ownBundleIdentifier,
                                                                              deps_.ownPid, ownPanel_}))
    , verifier_(std::make_shared<ActionVerifier>(deps_.endpoint.isValid() ? std::optional<QUrl>(deps_.endpoint) : std::nullopt,
                                                 *deps_.grabber, &deps_.desktop->windows, deps_.temporaryFolder,
                                                 deps_.verificationTimeout))
    , inputRecorder_(std::make_unique<InputRecorder>(*deps_.inputTap, clock_))
{
    if (!deps_.dataDirectory.isEmpty())
        runLog_ = std::make_unique<AgentLoopRunLog>(QDir(deps_.dataDirectory).filePath(AgentLoopRunLog::fileName));
    if (deps_.ownPid == 0)
        deps_.ownPid = QCoreApplication::applicationPid();
    // The recent input the model reads is the user's in the applications the run acts on: a click on
    // Vesk's own panel (answering its question), or a key while a window of Vesk is in front, is
    // none of it.
    inputRecorder_->setExclusion([windows = &deps_.desktop->windows, pid = deps_.ownPid,
                                  bundle = deps_.ownBundleIdentifier](const RawInputEvent& event) {
        if (event.kind == RawInputEvent::Kind::keyDown || event.kind == RawInputEvent::Kind::keyUp) {
            const std::optional<ApplicationInfo> front = windows->frontmostApplication();
            return front && (front->pid == pid || (!bundle.isEmpty() && front->bundleIdentifier == bundle));
        }
        return ActionExecutor::onOwnWindow(*windows, pid, event.position);
    });
    if (const auto front = deps_.desktop->windows.frontmostApplication(); front && !isSelf(*front))
        lastNonVeskApp_ = front;
    if (deps_.windowEvents)
        connect(deps_.windowEvents, &WindowEvents::frontmostApplicationChanged, this, &AgentLoopManager::noteFrontmost);
}

AgentLoopManager::~AgentLoopManager()
{
    cancelRequested_ = true;
    runStop_.request_stop();
    inputRecorder_->stopRecording();
}

void AgentLoopManager::setControlCenter(ExecutionControlCenter* controlCenter)
{
    controlCenter_ = controlCenter;
}

ExecutionControlCenter* AgentLoopManager::controlCenter() const
{
    return controlCenter_;
}

bool AgentLoopManager::isSelf(const ApplicationInfo& application) const
{
    return application.pid == deps_.ownPid
           || (!deps_.ownBundleIdentifier.isEmpty() && application.bundleIdentifier == deps_.ownBundleIdentifier);
}

void AgentLoopManager::noteFrontmost(const ApplicationInfo& application)
{
    if (!isSelf(application))
        lastNonVeskApp_ = application;
}

std::optional<ApplicationInfo> AgentLoopManager::frontmostOtherWindowApplication()
{
    const QList<ApplicationInfo> running = deps_.desktop->workspace.runningApplications();
    for (const WindowInfo& window : deps_.desktop->windows.windows()) {
        if (!window.onScreen || window.pid == deps_.ownPid)
            continue;
        // Panels and docks stack above the windows the user works in: only an application the
        // desktop offers to start counts.
        for (const ApplicationInfo& app : running) {
            if (app.pid == window.pid && app.regular && !isSelf(app))
                return app;
        }
    }
    return std::nullopt;
}

// --- Observable state ---

void AgentLoopManager::setRunning(bool value) { assignField(this, isRunning_, value, &AgentLoopManager::isRunningChanged); }
void AgentLoopManager::setPaused(bool value) { assignField(this, isPaused_, value, &AgentLoopManager::isPausedChanged); }
void AgentLoopManager::setCurrentGoal(const std::optional<QString>& value)
{
    assignField(this, currentGoal_, value, &AgentLoopManager::currentGoalChanged);
}
void AgentLoopManager::setCurrentStep(qint64 value) { assignField(this, currentStep_, value, &AgentLoopManager::currentStepChanged); }
void AgentLoopManager::setMaxSteps(qint64 value) { assignField(this, maxSteps_, value, &AgentLoopManager::maxStepsChanged); }
void AgentLoopManager::setStopReason(const std::optional<AgentLoopStopReason>& value)
{
    assignField(this, stopReason_, value, &AgentLoopManager::stopReasonChanged);
}
void AgentLoopManager::setStatus(const QString& value)
{
    // A status is the step's going now.
    assignField(this, statusMessage_, std::optional<QString>(withHidden(value, hiddenTexts_, currentStep_)),
                &AgentLoopManager::statusMessageChanged);
}
void AgentLoopManager::setStepRecords(const QList<AgentLoopStepRecord>& value)
{
    stepRecords_ = value;
    emit stepRecordsChanged();
}
void AgentLoopManager::setCurrentPlan(const std::optional<TaskPlan>& value)
{
    currentPlan_ = value;
    emit currentPlanChanged();
}

// --- Start, stop, finish ---

void AgentLoopManager::start(QString goal, AgentLoopConfig config)
{
    const QString trimmed = text::trimmed(goal);
    if (trimmed.isEmpty()) {
        setStatus(L10n::string(u("目标为空，无法执行")));
        return;
    }
    begin(trimmed, config, L10n::string(u("正在规划任务...")), std::nullopt, std::nullopt);
}

void AgentLoopManager::start(QString goal, QStringList userSteps, AgentLoopConfig config)
{
    const QString trimmed = text::trimmed(goal);
    if (trimmed.isEmpty() || userSteps.isEmpty()) {
        setStatus(L10n::string(u("目标或步骤为空，无法执行")));
        return;
    }
    begin(trimmed, config, L10n::string(u("准备执行用户定义步骤...")), TaskPlan::fromDescriptions(trimmed, userSteps), std::nullopt);
}

void AgentLoopManager::startFor(QString origin, QString goal, QStringList userSteps, AgentLoopConfig config)
{
    const QString trimmed = text::trimmed(goal);
    if (trimmed.isEmpty()) {
        setStatus(userSteps.isEmpty() ? L10n::string(u("目标为空，无法执行")) : L10n::string(u("目标或步骤为空，无法执行")));
        return;
    }
    if (userSteps.isEmpty())
        begin(trimmed, config, L10n::string(u("正在规划任务...")), std::nullopt, origin);
    else
        begin(trimmed, config, L10n::string(u("准备执行用户定义步骤...")), TaskPlan::fromDescriptions(trimmed, userSteps), origin);
}

void AgentLoopManager::begin(const QString& goal, const AgentLoopConfig& config, const QString& status,
                             std::optional<TaskPlan> userPlan, std::optional<QString> origin)
{
    if (isRunning_)
        return;
    const auto resolved = deps_.resolveKey ? deps_.resolveKey() : std::variant<ResolvedAPIKey, APIFailure>(ResolvedAPIKey{});
    if (const auto* failure = std::get_if<APIFailure>(&resolved)) {
        setStatus(failure->userMessage());
        return;
    }
    const QString key = std::get<ResolvedAPIKey>(resolved).key;

    setRunning(true);
    setPaused(false);
    cancelRequested_ = false;
    setCurrentGoal(goal);
    setCurrentStep(0);
    setMaxSteps(config.maxSteps());
    setStopReason(std::nullopt);
    setStatus(status);
    setStepRecords({});
    setCurrentPlan(std::nullopt);
    typedInto_.clear();
    hiddenTexts_.clear();
    keptAllows_.clear();
    openedMenus_.clear();
    runTarget_.reset();
    lastStepWindow_.reset();
    if (auto front = frontmostOtherWindowApplication())
        lastNonVeskApp_ = std::move(front);
    runOrigin_ = std::move(origin);
    runStartedAt_ = clock_.now();

    inputRecorder_->startRecording();
    if (deps_.minimizeMainWindow)
        deps_.minimizeMainWindow();
    if (lastNonVeskApp_)
        deps_.desktop->workspace.activate(lastNonVeskApp_->pid);

    // A stop abandons the run's model requests in flight, so the source comes before the client.
    runStop_ = std::stop_source();
    auto client = std::make_shared<AgentDecisionClient>(key, VeskConfig::defaultVLMModel, deps_.endpoint,
                                                        runStop_.get_token(), deps_.decisionTimeouts);
    hasRunTask_ = true;
    startDetached(runTask(goal, config, std::move(client), key, std::move(userPlan), runStop_.get_token()), managerTag);
}

QCoro::Task<void> AgentLoopManager::runTask(QString goal, AgentLoopConfig config, std::shared_ptr<AgentDecisionClient> client,
                                            QString key, std::optional<TaskPlan> userPlan, std::stop_token token)
{
    QPointer<AgentLoopManager> self(this);
    Clock& clock = clock_;
    std::shared_ptr<AgentLoopRunner> runner = runner_;
    try {
        // Named first: g++ 12 mishandles temporaries inside a co_await expression.
        auto waiting = clock.sleep(startDelay, token);
        co_await std::move(waiting);
    } catch (const CancellationError&) {
        // A stop during the start delay still runs the loop, which then ends as cancelled.
    }
    if (!self)
        co_return;

    AgentLoopRunner::Callbacks callbacks;
    callbacks.captureContext = [self, goal, config](qint64 step, QList<AgentLoopStepRecord> records)
        -> QCoro::Task<AgentLoopDecisionContext> {
        if (!self)
            throw AgentLoopRunnerCancelled();
        auto capturing = self->captureContext(goal, step, config, records);
        co_return co_await std::move(capturing);
    };
    callbacks.decide = [client](AgentLoopDecisionContext context) { return client->decide(std::move(context)); };
    callbacks.execute = [self](AgentLoopAction action) -> QCoro::Task<AgentLoopExecutionResult> {
        if (!self)
            co_return AgentLoopExecutionResult{false, L10n::string(u("执行器已释放"))};
        auto executing = self->execute(std::move(action));
        co_return co_await std::move(executing);
    };
    callbacks.verify = [self, key](AgentLoopVerificationContext context) -> QCoro::Task<AgentLoopVerificationResult> {
        if (!self)
            co_return AgentLoopVerificationResult{false, L10n::string(u("验证器已释放"))};
        auto verifying = self->verify(std::move(context), key);
        co_return co_await std::move(verifying);
    };
    callbacks.shouldCancel = [self] { return !self || self->cancelled(); };
    callbacks.shouldPause = [self] { return self && self->externalPauseRequested(); };
    if (userPlan) {
        callbacks.planGoal = [plan = *userPlan](QString) -> QCoro::Task<TaskPlan> { co_return plan; };
    } else {
        callbacks.planGoal = [client](QString planned) { return client->planTask(std::move(planned)); };
    }
    callbacks.escape = [self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto escaping = self->executeEscape();
        co_await std::move(escaping);
    };
    callbacks.onPlanUpdate = [self](const TaskPlan& plan) {
        if (self)
            self->setCurrentPlan(plan);
    };

    auto running = runner->run(goal, config, std::move(callbacks));
    const AgentLoopRunSummary summary = co_await std::move(running);
    if (self)
        self->finish(summary);
}

void AgentLoopManager::stop()
{
    // A run that ended paused holds nothing but its pause: stopping it ends the pause, so the
    // panel that shows it can close.
    if (!isRunning_) {
        setPaused(false);
        return;
    }
    cancelRequested_ = true;
    if (hasRunTask_)
        runStop_.request_stop();
    setStatus(L10n::string(u("正在停止...")));
    if (deps_.restoreMainWindow)
        deps_.restoreMainWindow();
}

void AgentLoopManager::finish(const AgentLoopRunSummary& ended)
{
    // What the run shows and keeps of its steps names a password it typed by its length only.
    const AgentLoopRunSummary summary = withHidden(ended, hiddenTexts_);
    inputRecorder_->stopRecording();
    setRunning(false);
    setPaused(summary.stopReason == AgentLoopStopReason::lowConfidencePaused);
    setStopReason(summary.stopReason);
    setStatus(summary.message);
    setStepRecords(summary.steps);
    if (!summary.steps.isEmpty())
        setCurrentStep(summary.steps.last().stepIndex);
    hasRunTask_ = false;
    // Where the run was started shows how it went, also after a restart.
    if (runLog_)
        runLog_->append(AgentLoopRunEntry{newUUIDString(), runOrigin_, runStartedAt_, clock_.now(), summary});
    // Nothing reads a step's screenshot once the step has been decided.
    for (const QString& folder : std::as_const(stepFolders_))
        QDir(folder).removeRecursively();
    stepFolders_.clear();
    if (deps_.restoreMainWindow)
        deps_.restoreMainWindow();
}

bool AgentLoopManager::externalPauseRequested() const
{
    if (!controlCenter_)
        return false;
    const auto& controls = controlCenter_->controls();
    const auto it = controls.constFind(runControlKey);
    return it != controls.cend() && *it == ExecutionControlCenter::RunControl::paused;
}

bool AgentLoopManager::cancelled() const
{
    return cancelRequested_ || runStop_.stop_requested();
}

QCoro::Task<void> AgentLoopManager::pace(std::chrono::milliseconds duration)
{
    try {
        auto waiting = clock_.sleep(duration, runStop_.get_token());
        co_await std::move(waiting);
    } catch (const CancellationError&) {
    }
}

} // namespace vesk
