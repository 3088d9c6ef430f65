// The work of one step of the loop: capturing the screen and building the model's input,
// carrying out an action with the foreground checks and pacing around it, verifying it, and the
// escape key press before the last retry.
#include "core/automation/agent_loop_manager.h"

#include "core/automation/agent_loop_action_text.h"

#include "core/base/background.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/capture/accessibility_capture.h"
#include "core/capture/ax_snapshot_service.h"
#include "core/capture/input_recorder.h"
#include "core/capture/screen_capture.h"
#include "core/config/l10n.h"
#include "platform/window_system.h"
#include "platform/workspace.h"

#include <QDir>
#include <QThreadPool>

namespace vesk {

namespace {

using text::graphemePrefix;
using text::u;

constexpr std::chrono::milliseconds activationSettle{300};
constexpr std::chrono::milliseconds executionFloor{1800};
constexpr std::chrono::milliseconds afterExecution{1000};
constexpr std::chrono::milliseconds afterLocalVerification{500};
constexpr std::chrono::milliseconds verificationFloor{1500};
constexpr std::chrono::milliseconds afterVerification{1200};
constexpr std::chrono::milliseconds afterEscape{800};
constexpr quint32 escapeKeysym = 0xff1b;

std::optional<QString> paramValue(const AgentLoopParams& params, const QString& key)
{
    const auto it = params.constFind(key);
    return it == params.cend() ? std::nullopt : std::optional<QString>(*it);
}

} // namespace

QList<AgentLoopStepRecord> AgentLoopManager::windowedRecords(const QList<AgentLoopStepRecord>& records, qint64 windowSize)
{
    const qint64 total = records.size();
    logLine(QStringLiteral("AgentLoop"), u("上下文窗口：总 ") + QString::number(total) + u(" 步，传入 ") + QString::number(std::min(windowSize, total))
                              + u(" 步完整 + ") + QString::number(std::max<qint64>(total - windowSize, 0)) + u(" 步摘要"));
    if (windowSize >= total)
        return records;
    QList<AgentLoopStepRecord> windowed;
    const qint64 older = total - windowSize;
    for (qint64 i = 0; i < total; ++i) {
        AgentLoopStepRecord record = records[i];
        if (i < older) {
            AgentLoopDecision& decision = record.decision;
            decision.action.params.clear();
            decision.action.description = graphemePrefix(decision.action.description, 30);
            decision.confidence = std::clamp<qint64>(decision.confidence, 0, 100);
            decision.rationale.clear();
            decision.verificationPrompt.clear();
            decision.stopReason.reset();
            record.execution.message = graphemePrefix(record.execution.message, 40);
            if (record.verification)
                record.verification->message = graphemePrefix(record.verification->message, 40);
        }
        windowed.append(std::move(record));
    }
    return windowed;
}

QCoro::Task<AgentLoopDecisionContext> AgentLoopManager::captureContext(QString goal, qint64 step, AgentLoopConfig config,
                                                                       QList<AgentLoopStepRecord> records)
{
    setCurrentStep(step);
    setStepRecords(records);
    setStatus(u("正在观察当前界面..."));
    if (cancelled())
        throw AgentLoopRunnerCancelled();

    const QString folder = QDir(deps_.dataDirectory).filePath(QStringLiteral("agent-loop/") + newUUIDString());
    stepFolders_.append(folder);
    std::optional<ScreenCapture::CaptureResult> screenshot;
    {
        ScreenCapture capture(folder, *deps_.grabber, &deps_.desktop->windows, clock_);
        // Named first: g++ 12 mishandles temporaries inside a co_await expression.
        auto capturing = capture.captureScreen(1024, 0.6);
        screenshot = co_await std::move(capturing);
    }
    if (!screenshot)
        throw AgentLoopCaptureError();

    const AXFrontmostContext front = deps_.accessibility->frontmostContext();
    auto snapshotting = deps_.snapshots->snapshot(front, AXSnapshotBudget::frame);
    const AXSnapshotOutcome outcome = co_await std::move(snapshotting);
    const QList<InputEvent> events = inputRecorder_->drainEvents();
    setStatus(u("正在请求下一步决策..."));

    AgentLoopDecisionContext context;
    context.goal = goal;
    context.stepIndex = step;
    context.maxSteps = config.maxSteps();
    context.screenshotBase64 = screenshot->base64();
    context.accessibility = outcome.snapshot;
    context.recentEvents = events;
    context.previousSteps = windowedRecords(records, config.contextWindowSize());
    context.plan = currentPlan_;
    context.currentPlanStepIndex = currentPlan_ ? currentPlan_->currentStepIndex() : std::nullopt;
    co_return context;
}

bool AgentLoopManager::isTargetAppFrontmost(const QString& bundleId, const QString& appName) const
{
    const auto front = deps_.desktop->windows.frontmostApplication();
    if (!front)
        return false;
    if (!bundleId.isEmpty() && bundleId == front->bundleIdentifier)
        return true;
    if (appName.isEmpty() || front->name.isEmpty())
        return false;
    return front->name.contains(appName);
}

QCoro::Task<bool> AgentLoopManager::askUser(AgentLoopAction action, QString question)
{
    if (!deps_.confirmAction || cancelled())
        co_return false;
    setStatus(AgentLoopActionText::waitingFor(question));
    QCoro::Task<bool> asking = deps_.confirmAction(std::move(action), question);
    const bool allowed = co_await std::move(asking);
    co_return allowed && !cancelled();
}

std::optional<ApplicationInfo> AgentLoopManager::targetApplication(const QString& bundleId)
{
    if (bundleId.isEmpty())
        return lastNonVeskApp_;
    for (const ApplicationInfo& app : deps_.desktop->workspace.runningApplications()) {
        if (app.bundleIdentifier == bundleId)
            return app;
    }
    return std::nullopt;
}

QCoro::Task<AgentLoopExecutionResult> AgentLoopManager::execute(AgentLoopAction action)
{
    const QString stepName = AgentLoopActionText::stepName(action.kind);
    setStatus(action.description.isEmpty() ? L10n::format(QStringLiteral("正在执行 %@..."), stepName)
                                           : L10n::format(QStringLiteral("正在执行：%@"), action.description));
    QString bundleId = paramValue(action.params, QStringLiteral("bundleId"))
                           .value_or(paramValue(action.params, QStringLiteral("appBundleId")).value_or(QString()));
    const QString appName = paramValue(action.params, QStringLiteral("appName")).value_or(QString());
    const AgentLoopActionKind kind = action.kind;
    const auto refuse = [this](const QString& what) {
        const QString message = AgentLoopActionText::refused(what);
        setStatus(message);
        return AgentLoopExecutionResult{false, message};
    };

    // The model decides from what the screen shows, which anyone can write: what it would send,
    // open or stop goes ahead only once the user allows it.
    if (action.needsUserConfirmation()) {
        const QString question = AgentLoopActionText::confirmation(action);
        auto asking = askUser(action, question);
        if (!co_await std::move(asking))
            co_return refuse(question);
    }

    // The model may name no application at all: refuse before anything is activated, with a reason
    // the user can act on, instead of searching for a nameless application.
    if (kind == AgentLoopActionKind::openApp && text::trimmed(bundleId).isEmpty() && text::trimmed(appName).isEmpty()
        && !paramValue(action.params, QStringLiteral("url"))) {
        const QString message = u("没有指定要打开的应用（appName 或 bundleId），未执行");
        setStatus(u("执行失败：") + message);
        co_return AgentLoopExecutionResult{false, message};
    }
    if (kind == AgentLoopActionKind::openApp && isTargetAppFrontmost(bundleId, appName)) {
        const QString message = (appName.isEmpty() ? bundleId : appName) + u(" 已处于前台，跳过重复打开");
        setStatus(message);
        co_return AgentLoopExecutionResult{true, message};
    }

    Workspace* workspace = &deps_.desktop->workspace;
    QThreadPool& pool = deps_.desktop->pool;
    if ((kind == AgentLoopActionKind::click || kind == AgentLoopActionKind::input) && bundleId.isEmpty() && lastNonVeskApp_
        && !lastNonVeskApp_->bundleIdentifier.isEmpty()) {
        bundleId = lastNonVeskApp_->bundleIdentifier;
        action.params.insert(QStringLiteral("bundleId"), bundleId);
    }
    // Where a click, input or key press lands; its process once it is known.
    std::optional<ApplicationInfo> target;
    if (kind == AgentLoopActionKind::click || kind == AgentLoopActionKind::input || kind == AgentLoopActionKind::pressKey) {
        target = targetApplication(bundleId);
        if (target) {
            QFuture<bool> activating = runInPool(pool, [workspace, pid = target->pid] { return workspace->activate(pid); });
            co_await activating;
        }
        auto settling = pace(activationSettle);
        co_await std::move(settling);
        if (!target) {
            target = deps_.desktop->windows.frontmostApplication();
            if (target && isSelf(*target))
                target.reset();
        }
    }
    const QString targetName = target ? (target->name.isEmpty() ? target->bundleIdentifier : target->name) : QString();

    std::shared_ptr<ActionExecutor> executor = executor_;
    std::optional<ActionExecutor::InputTarget> inputTarget;
    const QString typing = text::trimmed(
        paramValue(action.params, QStringLiteral("text")).value_or(paramValue(action.params, QStringLiteral("content")).value_or(QString())));
    if (kind == AgentLoopActionKind::input && !typing.isEmpty()) {
        // Setting a field's value replaces everything in it: a note or a draft the user wrote there
        // is overwritten only with their leave.
        QFuture<ActionExecutor::InputTarget> locating =
            runInPool(pool, [executor, params = action.params] { return executor->locateInput(params); });
        inputTarget = co_await locating;
        if (inputTarget->replacesText()) {
            const QString question =
                AgentLoopActionText::replaceConfirmation(typing, inputTarget->existingText, targetName, inputTarget->fieldName);
            auto asking = askUser(action, question);
            if (!co_await std::move(asking))
                co_return refuse(question);
        }
    } else if (kind == AgentLoopActionKind::pressKey && ActionExecutor::isSubmitKey(action.params)
               && (target ? typedInto_.contains(target->pid) : !typedInto_.isEmpty())) {
        // Return after the loop typed into an application sends what it typed, as a message would.
        const QString modifiers = paramValue(action.params, QStringLiteral("modifiers")).value_or(QString()).trimmed();
        const QString key = paramValue(action.params, QStringLiteral("key")).value_or(QStringLiteral("return")).trimmed();
        const QString question = AgentLoopActionText::submitConfirmation(modifiers.isEmpty() ? key : modifiers + QLatin1Char('+') + key,
                                                                          targetName);
        auto asking = askUser(action, question);
        if (!co_await std::move(asking))
            co_return refuse(question);
    }

    // The executor blocks its thread (searches, pauses, synthetic input): it runs on the pool.
    const MonotonicTime started = clock_.monotonicNow();
    QFuture<ActionResult> executing = runInPool(pool, [executor, action, inputTarget] {
        return inputTarget ? executor->executeAXInput(action.params, *inputTarget) : executor->execute(action);
    });
    const ActionResult result = co_await executing;
    if (kind == AgentLoopActionKind::input && result.success) {
        // Typed where the focus was when no application was known: that one is in front now.
        std::optional<ApplicationInfo> typed = target ? target : deps_.desktop->windows.frontmostApplication();
        if (typed && !isSelf(*typed))
            typedInto_.insert(typed->pid);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonicNow() - started);
    if (elapsed < executionFloor) {
        auto padding = pace(executionFloor - elapsed);
        co_await std::move(padding);
    }
    setStatus((result.success ? u("执行成功：") : u("执行失败：")) + result.message);
    auto resting = pace(afterExecution);
    co_await std::move(resting);
    co_return AgentLoopExecutionResult{result.success, result.message};
}

QCoro::Task<AgentLoopVerificationResult> AgentLoopManager::verify(AgentLoopVerificationContext context, QString apiKey)
{
    if (context.decision.action.kind == AgentLoopActionKind::openApp && context.execution.success) {
        setStatus(u("验证通过：应用已激活"));
        auto resting = pace(afterLocalVerification);
        co_await std::move(resting);
        co_return AgentLoopVerificationResult{true, u("应用已激活")};
    }
    setStatus(u("正在验证执行结果..."));
    std::shared_ptr<ActionVerifier> verifier = verifier_;
    // The verdict is used no earlier than the floor after the status, however fast it comes.
    QCoro::Task<ActionVerifier::VerifyResult> verifying = verifier->verify(context, apiKey);
    auto flooring = pace(verificationFloor);
    co_await std::move(flooring);
    const ActionVerifier::VerifyResult result = co_await std::move(verifying);
    setStatus((result.success ? u("验证通过：") : u("验证未通过：")) + result.message);
    auto resting = pace(afterVerification);
    co_await std::move(resting);
    co_return AgentLoopVerificationResult{result.success, result.message};
}

QCoro::Task<void> AgentLoopManager::executeEscape()
{
    setStatus(u("尝试逃生：按 Escape 键..."));
    AXActionBridge bridge(*deps_.desktop);
    QFuture<bool> pressing = runInPool(deps_.desktop->pool, [bridge]() mutable {
        bridge.simulateKeyPress(escapeKeysym, 0);
        return true;
    });
    co_await pressing;
    auto resting = pace(afterEscape);
    co_await std::move(resting);
}

} // namespace vesk
