// The work of one step of the loop: capturing the screen and building the model's input,
// carrying out an action with the foreground checks and pacing around it, verifying it, and the
// escape key press before the last retry.
#include "core/automation/agent_loop_manager.h"

#include "core/automation/agent_loop_act_check.h"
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
#include "platform/clipboard.h"
#include "platform/window_system.h"
#include "platform/workspace.h"

#include <QDir>
#include <QThreadPool>

#include <algorithm>

namespace vesk {

namespace {

using text::graphemePrefix;
using text::u;

constexpr std::chrono::milliseconds activationSettle{300};
constexpr std::chrono::milliseconds activationCheck{200};
constexpr int activationChecks = 10;
constexpr std::chrono::milliseconds executionFloor{1800};
constexpr std::chrono::milliseconds afterExecution{1000};
constexpr std::chrono::milliseconds afterLocalVerification{500};
constexpr std::chrono::milliseconds verificationFloor{1500};
constexpr std::chrono::milliseconds afterVerification{1200};
constexpr std::chrono::milliseconds afterEscape{800};
// The menus a run remembers how it opened.
constexpr qsizetype openedMenusKept = 8;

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
            record.execution.modelMessage = graphemePrefix(record.execution.modelMessage, 40);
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
    // A password the run typed shows, and goes on to the model, by its length only.
    records = withHidden(std::move(records), hiddenTexts_);
    setStepRecords(records);
    setStatus(L10n::string(u("正在观察当前界面...")));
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
    setStatus(L10n::string(u("正在请求下一步决策...")));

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

QCoro::Task<bool> AgentLoopManager::askUser(AgentLoopAction action, AgentLoopQuestion question)
{
    if (!deps_.confirmAction || cancelled())
        co_return false;
    // Our words only, while the panel shows the pieces apart under the question, and the model's
    // note without a password the run types.
    setStatus(AgentLoopActionText::waitingFor(question.sentence()));
    action = withHidden(std::move(action), hiddenTexts_, currentStep_);
    QCoro::Task<bool> asking = deps_.confirmAction(std::move(action), question);
    const bool allowed = co_await std::move(asking);
    co_return allowed && !cancelled();
}

QCoro::Task<std::optional<AgentLoopExecutionResult>> AgentLoopManager::askBefore(AgentLoopAction action, AgentLoopQuestion question)
{
    auto asking = askUser(std::move(action), question);
    const bool allowed = co_await std::move(asking);
    if (allowed)
        co_return std::nullopt;
    // Stop pressed while a question waits answers no question: the step was not refused.
    if (cancelled())
        co_return AgentLoopExecutionResult{false, L10n::string(u("用户已中断执行"))};
    const QString message = AgentLoopActionText::refused(question.text());
    setStatus(message);
    co_return AgentLoopExecutionResult{false, message, true};
}

QCoro::Task<std::optional<AgentLoopExecutionResult>> AgentLoopManager::askUnlessAllowed(AgentLoopAction action, Allowed asked,
                                                                                       std::function<QCoro::Task<void>()> beforeAsking)
{
    if (std::any_of(keptAllows_.cbegin(), keptAllows_.cend(), [&](const Allowed& kept) { return kept.covers(asked); })) {
        stepWentOn_.append(std::move(asked));
        co_return std::nullopt;
    }
    if (beforeAsking) {
        auto preparing = beforeAsking();
        co_await std::move(preparing);
    }
    auto asking = askBefore(std::move(action), asked.question);
    if (std::optional<AgentLoopExecutionResult> ended = co_await std::move(asking))
        co_return ended;
    stepAllows_.append(asked);
    stepWentOn_.append(std::move(asked));
    co_return std::nullopt;
}

QCoro::Task<void> AgentLoopManager::closeMenusHolding(std::shared_ptr<ActionExecutor> executor, ActionExecutor::ClickTarget item,
                                                     ActionExecutor::StepWindow window)
{
    QFuture<bool> closing = runInPool(deps_.desktop->pool, [executor, item, window, menus = openedMenus_] {
        executor->closeMenusHolding(item, menus, window);
        return true;
    });
    co_await closing;
}

std::optional<ApplicationInfo> AgentLoopManager::runningApplication(const QList<ApplicationInfo>& running, const QString& bundleId,
                                                                    const QString& appName)
{
    for (const ApplicationInfo& app : running) {
        // By its name only when no identifier is given, and only the whole name: "Chat" is not
        // "Google Chat".
        if (!bundleId.isEmpty() ? app.bundleIdentifier == bundleId : app.name.compare(appName, Qt::CaseInsensitive) == 0)
            return app;
    }
    return std::nullopt;
}

std::optional<ApplicationInfo> AgentLoopManager::runningApplication(const QList<ApplicationInfo>& running, qint64 pid)
{
    for (const ApplicationInfo& app : running) {
        if (app.pid == pid)
            return app;
    }
    return std::nullopt;
}

bool AgentLoopManager::Allowed::covers(const Allowed& now) const
{
    if (kind != now.kind || windowId != now.windowId || !(question == now.question) || point != now.point)
        return false;
    if (kind != AgentLoopActionKind::click)
        return ActionExecutor::sameReach(read, now.read);
    // A click presses its control whatever has the focus: the same control over the same texts.
    const bool sameControl = (!control && !now.control) || AXActionBridge::sameElement(control, now.control);
    return sameControl && ActionExecutor::sameTexts(read, now.read);
}

QCoro::Task<AgentLoopExecutionResult> AgentLoopManager::execute(AgentLoopAction action)
{
    stepAllows_.clear();
    stepWentOn_.clear();
    auto executing = executeStep(std::move(action));
    const AgentLoopExecutionResult result = co_await std::move(executing);
    keepAllowed(result);
    co_return result;
}

void AgentLoopManager::keepAllowed(const AgentLoopExecutionResult& result)
{
    // The user's yes is kept until the act it allowed goes out, whatever steps come between (one
    // they refused, one that acted where nobody was asked): it covers only the same act over the
    // same texts (Allowed::covers), which is all they were asked about. A stop lets it go.
    if (cancelled()) {
        keptAllows_.clear();
        return;
    }
    // A yes allows one act: once that went out, the same act again (a draft the application put
    // back, sent a second time) is asked again.
    if (result.success) {
        keptAllows_.removeIf([this](const Allowed& kept) {
            return std::any_of(stepWentOn_.cbegin(), stepWentOn_.cend(), [&](const Allowed& went) { return kept.covers(went); });
        });
        return;
    }
    keptAllows_.append(stepAllows_);
}

QCoro::Task<AgentLoopExecutionResult> AgentLoopManager::executeStep(AgentLoopAction action)
{
    const QString typing = text::trimmed(
        paramValue(action.params, QStringLiteral("text")).value_or(paramValue(action.params, QStringLiteral("content")).value_or(QString())));
    // What goes into a password field, or what the model means for one, is a password: said by its
    // length from here on.
    const auto hidePassword = [this, typing] {
        if (!typing.isEmpty() && std::none_of(hiddenTexts_.cbegin(), hiddenTexts_.cend(), [&](const AgentLoopHiddenText& hidden) {
                return hidden.text == typing && hidden.stepIndex == currentStep_;
            }))
            hiddenTexts_.append({typing, AgentLoopActionText::typedPassword(typing), currentStep_});
    };
    if (action.kind == AgentLoopActionKind::input
        && text::trimmed(action.params.value(QStringLiteral("role"))) == QLatin1String("AXSecureTextField"))
        hidePassword();
    const QString stepName = AgentLoopActionText::stepName(action.kind);
    const QString executing = action.description.isEmpty() ? L10n::format(QStringLiteral("正在执行 %@..."), stepName)
                                                            : L10n::format(QStringLiteral("正在执行：%@"), action.description);
    // Typing says what it does once its field is found: the model may have written a password it
    // types into its description, which is said only by its length once the field is known to be
    // a password field.
    if (action.kind != AgentLoopActionKind::input)
        setStatus(executing);
    QString bundleId = paramValue(action.params, QStringLiteral("bundleId"))
                           .value_or(paramValue(action.params, QStringLiteral("appBundleId")).value_or(QString()));
    const QString appName = paramValue(action.params, QStringLiteral("appName")).value_or(QString());
    const AgentLoopActionKind kind = action.kind;
    // The running applications, listed once for the whole step: every lookup below and every
    // search of the executor reads this one listing (each listing asks the window system about
    // every window).
    const QList<ApplicationInfo> running = deps_.desktop->workspace.runningApplications();
    // The application as the user knows it: a running one by its name, one that is not running by
    // the name it has when it runs (its desktop entry's), never by an identifier where a name is
    // known.
    QString shownApplication = appName.isEmpty() ? bundleId : appName;
    if (!bundleId.isEmpty()) {
        if (const std::optional<ApplicationInfo> named = runningApplication(running, bundleId, {}); named && !named->name.isEmpty())
            shownApplication = named->name;
        else if (const std::optional<QString> installed = deps_.desktop->windows.applicationName(bundleId); installed && !installed->isEmpty())
            shownApplication = *installed;
    }
    // What the executor would refuse anyway (a file link, a message without text) is refused
    // before the user is asked to allow it.
    if (const std::optional<QString> reason = ActionExecutor::loopRefusal(action)) {
        const QString message = AgentLoopActionText::refusedBecause(AgentLoopActionText::confirmation(action, shownApplication).text(), *reason);
        setStatus(message);
        co_return AgentLoopExecutionResult{false, message};
    }

    // The model decides from what the screen shows, which anyone can write: what it would send,
    // open or stop goes ahead only once the user allows it.
    if (action.needsUserConfirmation()) {
        auto asking = askBefore(action, AgentLoopActionText::confirmation(action, shownApplication));
        if (std::optional<AgentLoopExecutionResult> ended = co_await std::move(asking))
            co_return *ended;
    }

    // The model may name no application at all: that is the activation's own failure, said before
    // anything is activated rather than after a search for a nameless application.
    if (kind == AgentLoopActionKind::openApp && text::trimmed(bundleId).isEmpty() && text::trimmed(appName).isEmpty()
        && !paramValue(action.params, QStringLiteral("url"))) {
        const QString message = AXActionError::appNotFound().description();
        setStatus(L10n::format(u("执行失败：%@"), message));
        co_return AgentLoopExecutionResult{false, message};
    }
    // Once a step names an application, that is the run's: the steps after it that name none act
    // there or nowhere, also when it is not running (then known by what the step said, process 0).
    const bool namesApplication = !text::trimmed(bundleId).isEmpty() || !text::trimmed(appName).isEmpty();
    if (namesApplication && kind != AgentLoopActionKind::openURL) {
        std::optional<ApplicationInfo> named = runningApplication(running, bundleId, appName);
        if (!named)
            runTarget_ = ApplicationInfo{0, shownApplication, bundleId, {}};
        else if (!isSelf(*named))  // never where its next steps act
            runTarget_ = std::move(named);
    }
    if (kind == AgentLoopActionKind::openApp && isTargetAppFrontmost(bundleId, appName)) {
        const QString message = L10n::format(u("%@ 已处于前台，跳过重复打开"), appName.isEmpty() ? bundleId : appName);
        setStatus(message);
        if (std::optional<ApplicationInfo> front = deps_.desktop->windows.frontmostApplication(); front && !isSelf(*front))
            runTarget_ = std::move(front);
        co_return AgentLoopExecutionResult{true, message};
    }

    Workspace* workspace = &deps_.desktop->workspace;
    QThreadPool& pool = deps_.desktop->pool;
    const bool actsInWindow =
        kind == AgentLoopActionKind::click || kind == AgentLoopActionKind::input || kind == AgentLoopActionKind::pressKey;
    const auto notDone = [this](const QString& application) {
        const QString message = ActionExecutor::notInFront(application);
        setStatus(L10n::format(u("执行失败：%@"), message));
        return AgentLoopExecutionResult{false, message};
    };
    // Where a click, input or key press lands: the running application the step names, else the
    // one the run named, opened or last acted on (its process, however it is listed now), else,
    // while the run has named and acted on none, the last other application the user worked in.
    // An application named but not running (it quit, or never ran) is no reason to act in
    // whatever is in front.
    std::optional<ApplicationInfo> target;
    if (actsInWindow) {
        if (namesApplication) {
            target = runningApplication(running, bundleId, appName);
            // A click on Vesk's own interface is refused before Vesk is looked for or brought
            // forward: its minimised window would come up over the application the run works in.
            if (kind == AgentLoopActionKind::click
                && ((!deps_.ownBundleIdentifier.isEmpty() && text::trimmed(bundleId) == deps_.ownBundleIdentifier)
                    || (target && isSelf(*target)))) {
                const ActionResult refused = ActionExecutor::ownInterfaceRefusal();
                setStatus(L10n::format(u("执行失败：%@"), refused.message));
                co_return AgentLoopExecutionResult{false, refused.message, false, refused.modelMessage};
            }
            if (!target)
                co_return notDone(shownApplication);
        } else if (runTarget_ && runTarget_->pid == 0) {
            target = runningApplication(running, runTarget_->bundleIdentifier, runTarget_->name);
            if (!target)
                co_return notDone(runTarget_->name);
        } else {
            target = runTarget_ ? runTarget_ : lastNonVeskApp_;
            if (target) {
                if (const std::optional<ApplicationInfo> listed = runningApplication(running, target->pid))
                    target = listed;
            }
        }
        // The searches of a click or input stay in that application.
        if (kind != AgentLoopActionKind::pressKey && bundleId.isEmpty() && target && !target->bundleIdentifier.isEmpty()) {
            bundleId = target->bundleIdentifier;
            action.params.insert(QStringLiteral("bundleId"), bundleId);
        }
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
    ActionExecutor::StepWindow stepWindow;
    // Keys and clicks go to whatever is in front: where the target did not come forward (minimised
    // and not restored, covered, gone), nothing is done rather than done in another application.
    if (target) {
        const auto inFront = [this, &target] {
            const std::optional<ApplicationInfo> front = deps_.desktop->windows.frontmostApplication();
            return front
                   && (front->pid == target->pid
                       || (!target->bundleIdentifier.isEmpty() && front->bundleIdentifier == target->bundleIdentifier));
        };
        // A window coming back from minimised may take the window manager a moment.
        for (int tries = 0; tries < activationChecks && !inFront() && !cancelled(); ++tries) {
            auto waiting = pace(activationCheck);
            co_await std::move(waiting);
        }
        if (!inFront())
            co_return notDone(targetName);
        // The window in front now is the one the step acts in, and the one any question is about:
        // its keys go out only while that window keeps the focus, whatever takes it meanwhile
        // (another window of the same application too).
        stepWindow = executor_->focusedWindowOf(*target);
        if (!stepWindow)
            co_return notDone(targetName);
        lastStepWindow_ = stepWindow;
    } else if (kind == AgentLoopActionKind::pressKey || kind == AgentLoopActionKind::input) {
        // Keys go only into the window of the application the step acts in: with only Vesk's own
        // windows in front, or none, they would land in Vesk's own window or under the pointer.
        const QString message = L10n::string(u("前台没有要操作的应用（只有 Vesk 自己的窗口，或者没有窗口），这一步没有执行"));
        setStatus(L10n::format(u("执行失败：%@"), message));
        co_return AgentLoopExecutionResult{false, message};
    }

    // The searches of a step that acts in a window read the step's listing. A search by identifier
    // reads the first application listed with it: where several processes share one (two windows
    // of one program, each run on its own), the one whose window the step acts in comes first, so
    // that what the step reads and asks about is where its keys go.
    QList<ApplicationInfo> listing = running;
    if (stepWindow)
        std::stable_partition(listing.begin(), listing.end(), [pid = stepWindow->pid](const ApplicationInfo& app) { return app.pid == pid; });
    std::shared_ptr<ActionExecutor> executor =
        actsInWindow ? std::make_shared<ActionExecutor>(executor_->withListing(std::move(listing))) : executor_;
    std::optional<ActionExecutor::InputTarget> inputTarget;
    std::optional<ActionExecutor::ClickTarget> clickTarget;
    const ActionExecutor::KeyEffect keyEffect =
        kind == AgentLoopActionKind::pressKey ? ActionExecutor::keyEffect(action.params) : ActionExecutor::KeyEffect::none;
    // What this run put into the application it acts on; absent when it typed nothing there.
    const std::optional<TypedText> loopText = [&]() -> std::optional<TypedText> {
        if (target)
            return typedInto_.contains(target->pid) ? std::optional<TypedText>(typedInto_.value(target->pid)) : std::nullopt;
        return typedInto_.isEmpty() ? std::nullopt : std::optional<TypedText>(typedInto_.cbegin().value());
    }();
    const QString keyScope = target ? target->bundleIdentifier : bundleId;
    const std::optional<QString> scope = keyScope.isEmpty() ? std::nullopt : std::optional<QString>(keyScope);
    // What the act would send, erase or press, as the step first reads it; absent for what can
    // send or lose nothing (Tab, an arrow, a key off the list).
    std::optional<ActionExecutor::Reach> firstRead;
    // Typing into a field another application serves than the step's window (fieldAway).
    std::optional<ActionResult> typedAway;
    if (kind == AgentLoopActionKind::input && !typing.isEmpty()) {
        using Located = std::pair<ActionExecutor::InputTarget, std::optional<ActionResult>>;
        QFuture<Located> locating = runInPool(pool, [executor, params = action.params, stepWindow]() -> Located {
            ActionExecutor::InputTarget found = executor->locateInput(params);
            std::optional<ActionResult> away = executor->fieldAway(found, stepWindow);
            return {std::move(found), std::move(away)};
        });
        Located located = co_await locating;
        inputTarget = std::move(located.first);
        typedAway = std::move(located.second);
        // Typed key by key, a line break would be Return: asked about below if it comes to that.
        inputTarget->lineBreaksAsReturn = false;
        firstRead = ActionExecutor::inputReach(*inputTarget);
    } else if (kind == AgentLoopActionKind::click) {
        using Located = std::pair<ActionExecutor::ClickTarget, std::optional<ActionExecutor::Reach>>;
        QFuture<Located> locating = runInPool(pool, [executor, params = action.params, bundleId]() -> Located {
            ActionExecutor::ClickTarget found = executor->locateClick(params);
            // A click into a field only puts the caret there; one on a menu opens it. At a point,
            // the window there is read all the same: another application's is asked about.
            if (found.refusal || (found.sendsNothing() && !found.point))
                return {std::move(found), std::nullopt};
            std::optional<ActionExecutor::Reach> read =
                executor->readClickReach(found, bundleId.isEmpty() ? std::nullopt : std::optional<QString>(bundleId));
            return {std::move(found), std::move(read)};
        });
        Located located = co_await locating;
        clickTarget = std::move(located.first);
        firstRead = std::move(located.second);
    } else if (kind == AgentLoopActionKind::pressKey && keyEffect != ActionExecutor::KeyEffect::none) {
        QFuture<ActionExecutor::Reach> reading = runInPool(pool, [executor, scope] { return executor->readKeyReach(scope); });
        firstRead = co_await reading;
    }
    // An application that gave the step's reads no answer within their time-out was read as
    // holding nothing: the step names it as not answering rather than act or ask on that.
    if (firstRead && firstRead->unanswered) {
        const QString application = !targetName.isEmpty() ? targetName : scope ? *scope : L10n::string(u("前台应用"));
        // Typing's first read is its search for the field too.
        const ActionExecutor::Unread what = kind == AgentLoopActionKind::input ? ActionExecutor::Unread::search : ActionExecutor::Unread::read;
        const QString message =
            firstRead->silent ? ActionExecutor::stoppedAnswering(application) : ActionExecutor::ranOutOfTime(application, what);
        setStatus(L10n::format(u("执行失败：%@"), message));
        co_return AgentLoopExecutionResult{false, message};
    }
    // What the act will refuse whatever the user says (a field another application serves, a
    // field that takes no typing, a control with no part on the screen) is refused before anyone
    // is asked.
    const QString refusedApplication = !targetName.isEmpty() ? targetName : scope ? *scope : L10n::string(u("前台应用"));
    std::optional<QString> refusal;
    if (typedAway)
        refusal = typedAway->message;
    else if (inputTarget && inputTarget->field && inputTarget->readOnly)
        refusal = ActionExecutor::readOnlyField(refusedApplication, text::trimmed(inputTarget->fieldName));
    else if (clickTarget && !clickTarget->point && firstRead && firstRead->controlOffScreen)
        refusal = ActionExecutor::controlOutOfView(refusedApplication, text::trimmed(clickTarget->name));
    if (refusal) {
        setStatus(L10n::format(u("执行失败：%@"), *refusal));
        co_return AgentLoopExecutionResult{false, *refusal};
    }
    if (inputTarget && inputTarget->isPasswordField())
        hidePassword();
    if (kind == AgentLoopActionKind::input)
        setStatus(executing);
    AgentLoopActCheck::Step checked;
    checked.kind = kind;
    checked.keyEffect = keyEffect;
    checked.activates = kind == AgentLoopActionKind::pressKey && ActionExecutor::mayActivate(action.params);
    // The keys as they will be pressed, not as the model wrote them.
    checked.keys = AgentLoopActionText::pressedKeys(action.params);
    checked.typing = typing;
    checked.application = targetName;
    checked.window = stepWindow ? stepWindow->title : QString();
    checked.process = stepWindow ? stepWindow->pid : 0;
    if (loopText) {
        checked.loopText = loopText->text;
        checked.loopPasswordField = loopText->passwordField;
    }
    for (auto it = typedInto_.cbegin(); it != typedInto_.cend(); ++it) {
        checked.typedByProcess.insert(it.key(), it->text);
        if (it->passwordField)
            checked.passwordFieldByProcess.insert(it.key(), *it->passwordField);
    }
    if (keyEffect == ActionExecutor::KeyEffect::pastes)
        checked.clipboard = deps_.desktop->clipboard.text();
    if (clickTarget) {
        checked.controlName = clickTarget->name;
        checked.point = clickTarget->point;
        checked.clickSendsNothing = clickTarget->sendsNothing();
    }
    const AgentLoopActCheck check(std::move(checked));
    // The question about what this step reads, as the user may have allowed it already.
    const auto allowance = [&](const AgentLoopQuestion& question, const ActionExecutor::Reach& read) {
        return Allowed{kind,
                       question,
                       read,
                       clickTarget ? clickTarget->element : AccessibleElementPtr(),
                       clickTarget ? clickTarget->point : std::nullopt,
                       stepWindow ? stepWindow->windowId : 0};
    };
    // A menu the run opened holds the pointer's grab while it is open (GTK's does): the user's
    // first press on the question would only close it. It is closed before the question shows,
    // and the click on its item opens it again as the run opened it.
    std::function<QCoro::Task<void>()> beforeAsking;
    if (clickTarget && !clickTarget->sendsNothing() && !openedMenus_.isEmpty())
        beforeAsking = [this, executor, item = *clickTarget, stepWindow] { return closeMenusHolding(executor, item, stepWindow); };
    // What the user allowed: the act goes out only while it reads as the question said.
    std::optional<ActionExecutor::Reach> allowedRead;
    if (firstRead) {
        if (const std::optional<AgentLoopQuestion> question = check.question(*firstRead)) {
            auto asking = askUnlessAllowed(action, allowance(*question, *firstRead), beforeAsking);
            if (std::optional<AgentLoopExecutionResult> ended = co_await std::move(asking))
                co_return *ended;
            allowedRead = firstRead;
        }
    }

    // The executor blocks its thread (searches, pauses, synthetic input): it runs on the pool,
    // and reads what the act reaches once more right before it, in the same job. A step nobody
    // was asked about goes out on that read as it is, however it changed by itself (a live search
    // box, a clock), unless the act would now send, erase or press what needs a question (a
    // draft restored as the window came forward, the focus moved to another field): that is asked
    // then, about what is there now.
    const MonotonicTime started = clock_.monotonicNow();
    std::shared_ptr<ActionExecutor::Gate> gate;
    ActionResult result;
    for (;;) {
        gate = std::make_shared<ActionExecutor::Gate>();
        gate->scope = scope;
        if (clickTarget && !clickTarget->sendsNothing())
            gate->menus = openedMenus_;
        if (firstRead) {
            gate->judge = [check, allowedRead](const ActionExecutor::Reach& now) {
                if (allowedRead)
                    return ActionExecutor::sameReach(*allowedRead, now) ? ActionExecutor::Verdict::go : ActionExecutor::Verdict::changed;
                return check.question(now) ? ActionExecutor::Verdict::ask : ActionExecutor::Verdict::go;
            };
        }
        QFuture<ActionResult> executing =
            runInPool(pool, [executor, action, inputTarget, clickTarget, stepWindow, gate, gated = firstRead.has_value()] {
                ActionExecutor::Gate* judged = gated ? gate.get() : nullptr;
                if (inputTarget)
                    return executor->executeAXInput(action.params, *inputTarget, stepWindow, judged);
                if (clickTarget)
                    return executor->executeAXClick(action.params, *clickTarget, stepWindow, judged);
                if (action.kind == AgentLoopActionKind::pressKey)
                    return executor->executePressKey(action.params, stepWindow, judged);
                return executor->execute(action);
            });
        result = co_await executing;
        if (!gate->held)
            break;
        const std::optional<AgentLoopQuestion> question = check.question(gate->reach);
        if (!question)
            continue;  // judged again on the next read
        auto asking = askUnlessAllowed(action, allowance(*question, gate->reach), beforeAsking);
        if (std::optional<AgentLoopExecutionResult> ended = co_await std::move(asking))
            co_return *ended;
        allowedRead = gate->reach;
    }
    if (result.heldAtLineBreak && inputTarget) {
        // The field took no value, and typing the text would press Return at its line breaks.
        const AgentLoopQuestion lineBreaks =
            inputTarget->isPasswordField() ? AgentLoopActionText::passwordLineBreakConfirmation(typing, targetName, inputTarget->fieldName)
                                           : AgentLoopActionText::lineBreakConfirmation(typing, targetName, inputTarget->fieldName);
        auto asking = askBefore(action, lineBreaks);
        if (std::optional<AgentLoopExecutionResult> ended = co_await std::move(asking))
            co_return *ended;
        inputTarget->lineBreaksAsReturn = true;
        auto again = std::make_shared<ActionExecutor::Gate>();
        again->judge = [allowed = gate->reach](const ActionExecutor::Reach& now) {
            return ActionExecutor::sameReach(allowed, now) ? ActionExecutor::Verdict::go : ActionExecutor::Verdict::changed;
        };
        QFuture<ActionResult> typingOn = runInPool(pool, [executor, params = action.params, allowed = *inputTarget, stepWindow, again] {
            return executor->executeAXInput(params, allowed, stepWindow, again.get());
        });
        result = co_await typingOn;
    }
    if (clickTarget && clickTarget->opensMenu && result.success) {
        openedMenus_.removeIf([&](const ActionExecutor::ClickTarget& opened) {
            return AXActionBridge::sameElement(opened.element, clickTarget->element);
        });
        openedMenus_.append(*clickTarget);
        if (openedMenus_.size() > openedMenusKept)
            openedMenus_.removeFirst();
    }
    // What the run opened is where its next steps act, also before the desktop lists it (a
    // launched application's window shows a moment after the launch answered).
    if (target && result.success)
        runTarget_ = target;
    else if (result.success && result.application)
        runTarget_ = result.application;
    // A paste counts as typing: what it put in is sent by the next Return, and is this run's text.
    const bool typed = kind == AgentLoopActionKind::input || keyEffect == ActionExecutor::KeyEffect::pastes;
    if (typed && result.success) {
        // Typed where the focus was when no application was known: that one is in front now.
        std::optional<ApplicationInfo> typedApp = target ? target : deps_.desktop->windows.frontmostApplication();
        if (typedApp && !isSelf(*typedApp)) {
            TypedText typed{kind == AgentLoopActionKind::input ? typing : deps_.desktop->clipboard.text().value_or(QString()), {}};
            const bool password = kind == AgentLoopActionKind::input
                                  && std::any_of(hiddenTexts_.cbegin(), hiddenTexts_.cend(),
                                                 [&](const AgentLoopHiddenText& hidden) { return hidden.text == typing; });
            if (password)
                typed.passwordField = inputTarget ? inputTarget->fieldName : QString();
            typedInto_.insert(typedApp->pid, std::move(typed));
        }
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonicNow() - started);
    if (elapsed < executionFloor) {
        auto padding = pace(executionFloor - elapsed);
        co_await std::move(padding);
    }
    setStatus(L10n::format(result.success ? u("执行成功：%@") : u("执行失败：%@"), result.message));
    auto resting = pace(afterExecution);
    co_await std::move(resting);
    co_return AgentLoopExecutionResult{result.success, result.message, false, result.modelMessage};
}

QCoro::Task<AgentLoopVerificationResult> AgentLoopManager::verify(AgentLoopVerificationContext context, QString apiKey)
{
    if (context.decision.action.kind == AgentLoopActionKind::openApp && context.execution.success) {
        setStatus(L10n::string(u("验证通过：应用已激活")));
        auto resting = pace(afterLocalVerification);
        co_await std::move(resting);
        co_return AgentLoopVerificationResult{true, L10n::string(u("应用已激活"))};
    }
    setStatus(L10n::string(u("正在验证执行结果...")));
    // The check is another request to the model: a password typed is named by its length there.
    context.decision = withHidden(std::move(context.decision), hiddenTexts_, context.stepIndex);
    context.execution.message = withHidden(context.execution.message, hiddenTexts_, context.stepIndex);
    std::shared_ptr<ActionVerifier> verifier = verifier_;
    // The verdict is used no earlier than the floor after the status, however fast it comes.
    QCoro::Task<ActionVerifier::VerifyResult> verifying = verifier->verify(context, apiKey, runStop_.get_token());
    auto flooring = pace(verificationFloor);
    co_await std::move(flooring);
    const ActionVerifier::VerifyResult result = co_await std::move(verifying);
    // A stopped check was abandoned, not failed; the runner ends the run as stopped.
    if (cancelled())
        co_return AgentLoopVerificationResult{false, result.message};
    setStatus(L10n::format(result.success ? u("验证通过：%@") : u("验证未通过：%@"), result.message));
    auto resting = pace(afterVerification);
    co_await std::move(resting);
    co_return AgentLoopVerificationResult{result.success, result.message};
}

QCoro::Task<void> AgentLoopManager::executeEscape()
{
    // The Escape is for the window the run last acted in, and goes out only while that window
    // holds the focus, checked at the key like every key of the run: in whatever window the user
    // went back to, or one that took the focus, it would close a dialog or drop an edit. Where it
    // cannot go, the last try goes on without it.
    std::optional<QString> notSent;
    if (!lastStepWindow_) {
        notSent = L10n::string(u("这次运行还没有在哪个应用的窗口里操作过"));
    } else {
        setStatus(L10n::string(u("尝试逃生：按 Escape 键...")));
        std::shared_ptr<ActionExecutor> executor = executor_;
        QFuture<ActionResult> pressing = runInPool(deps_.desktop->pool, [executor, window = lastStepWindow_] {
            return executor->executePressKey({{QStringLiteral("key"), QStringLiteral("escape")}}, window);
        });
        const ActionResult pressed = co_await pressing;
        if (!pressed.success)
            notSent = pressed.message;
    }
    if (notSent) {
        logLine(QStringLiteral("AgentLoop"), QStringLiteral("Escape not sent: ") + *notSent);
        setStatus(L10n::format(u("没有按 Escape，直接重试：%@"), *notSent));
    }
    auto resting = pace(afterEscape);
    co_await std::move(resting);
}

} // namespace vesk
