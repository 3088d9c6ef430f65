#include "core/automation/action_executor.h"

#include "core/automation/automation_error_text.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/delivery/agent_auto_submitter.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/delivery/blocking_clock.h"
#include "core/delivery/external_application_launcher.h"
#include "core/dispatch/agent_dispatcher.h"
#include "core/execution/agent_tool_registry.h"
#include "platform/workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <condition_variable>
#include <mutex>

namespace vesk {

namespace {

using text::u;

const QString executorTag = QStringLiteral("ActionExecutor");

// The value under `key`, trimmed; absent when the key is.
std::optional<QString> param(const ActionExecutor::Params& params, const QString& key)
{
    const auto it = params.constFind(key);
    if (it == params.cend())
        return std::nullopt;
    return text::trimmed(*it);
}

// The value under the first key when present, else under the second.
std::optional<QString> paramEither(const ActionExecutor::Params& params, const QString& first, const QString& second)
{
    if (auto value = param(params, first))
        return value;
    return param(params, second);
}

// Absent for an absent or empty value.
std::optional<QString> nonEmpty(std::optional<QString> value)
{
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}

void report(const ActionExecutor::StepCallback& onStep, const QString& title, std::optional<bool> outcome,
            const std::optional<QString>& detail = std::nullopt)
{
    if (onStep)
        onStep(title, outcome, detail);
}

// A link a workspace can open: parses, with a scheme.
std::optional<QUrl> validUrl(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

bool isWebLink(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Whether the "url" parameter, when it names a link at all, is an http or https one: every
// action's parameters come from a model (a loop's from one reading the screen, a sub-step's from
// the decomposition), and other schemes reach files, shares and other applications' handlers
// (Vesk's own included).
bool loopLinkIsWeb(const ActionExecutor::Params& params)
{
    const std::optional<QUrl> url = validUrl(param(params, QStringLiteral("url")));
    return !url || isWebLink(*url);
}

const char* const webLinksOnly = "只能打开 http 或 https 链接";

// What the executor says (a step's title, a result, a failure) is in the running language: it
// shows on the loop's panel, a run's card and a sub-step's log as it was written.
QString said(const char* zh)
{
    return L10n::string(QString::fromUtf8(zh));
}

} // namespace

// --- Internal actions ---

ActionResult InternalActionBridge::startRecording(InternalActionBridge* bridge)
{
    if (!bridge)
        return ActionResult::failed(said("AppState 未注册"));
    if (bridge->isRecording())
        return ActionResult::succeeded(said("录制已在进行中"));
    bridge->startRecording(false);
    return ActionResult::succeeded(said("已开始录制"));
}

ActionResult InternalActionBridge::stopRecording(InternalActionBridge* bridge)
{
    if (!bridge)
        return ActionResult::failed(said("AppState 未注册"));
    if (!bridge->isRecording())
        return ActionResult::succeeded(said("录制已停止"));
    bridge->stopRecording(true);
    return ActionResult::succeeded(said("已停止录制"));
}

// --- Executor ---

ActionExecutor::ActionExecutor(AXActionBridge bridge, Dependencies dependencies)
    : bridge_(std::move(bridge))
    , deps_(std::move(dependencies))
{
}

void ActionExecutor::pause(std::chrono::milliseconds duration)
{
    bridge_.desktop().clock.sleep(duration);
}

ActionResult ActionExecutor::onMain(std::function<ActionResult()> work)
{
    QObject* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return work();
    struct Box {
        std::mutex mutex;
        std::condition_variable condition;
        std::optional<ActionResult> result;
    };
    auto box = std::make_shared<Box>();
    QMetaObject::invokeMethod(app, [box, work = std::move(work)] {
        ActionResult result = work();
        {
            std::lock_guard lock(box->mutex);
            box->result = std::move(result);
        }
        box->condition.notify_all();
    }, Qt::QueuedConnection);
    std::unique_lock lock(box->mutex);
    if (!bridge_.desktop().clock.waitFor(lock, box->condition, [&] { return box->result.has_value(); },
                                          AXActionBridge::axTimeout))
        return ActionResult::failed(AXActionError::operationTimedOut(QStringLiteral("主线程"), 2.0).description());
    return *box->result;
}

bool ActionExecutor::openUrlOnMain(const QUrl& url)
{
    Workspace* workspace = &bridge_.desktop().workspace;
    return onMain([workspace, url] { return workspace->openUrl(url) ? ActionResult::succeeded({}) : ActionResult::failed({}); }).success;
}

std::optional<QString> ActionExecutor::loopRefusal(const AgentLoopAction& action)
{
    switch (action.kind) {
    case AgentLoopActionKind::openApp:
        if (!loopLinkIsWeb(action.params))
            return said(webLinksOnly);
        break;
    case AgentLoopActionKind::openURL: {
        const std::optional<QUrl> url = validUrl(param(action.params, QStringLiteral("url")));
        if (!url)
            return said("缺少或无效 URL 参数");
        if (!isWebLink(*url))
            return said(webLinksOnly);
        break;
    }
    case AgentLoopActionKind::sendMessage:
        if (param(action.params, QStringLiteral("content")).value_or(QString()).isEmpty())
            return said("消息内容为空");
        break;
    default:
        break;
    }
    return std::nullopt;
}

ActionResult ActionExecutor::execute(const AgentLoopAction& action)
{
    switch (action.kind) {
    case AgentLoopActionKind::openApp: {
        if (const std::optional<QString> refusal = loopRefusal(action))
            return ActionResult::failed(*refusal);
        Params params = action.params;
        params.remove(QStringLiteral("filePath"));
        return executeOpenApp(params);
    }
    case AgentLoopActionKind::openURL:
        if (const std::optional<QString> refusal = loopRefusal(action))
            return ActionResult::failed(*refusal);
        return executeOpenURL(action.params);
    case AgentLoopActionKind::sendMessage:
        return executeSendMessage(action.params);
    case AgentLoopActionKind::click:
        return executeAXClick(action.params);
    case AgentLoopActionKind::input:
        return executeAXInput(action.params);
    case AgentLoopActionKind::pressKey:
        return executePressKey(action.params);
    case AgentLoopActionKind::internalAction:
        return executeInternalAction(action.params);
    case AgentLoopActionKind::done:
        return ActionResult::succeeded(said("目标已完成"));
    case AgentLoopActionKind::stop:
        return ActionResult::failed(action.description.isEmpty() ? said("执行已停止") : action.description);
    case AgentLoopActionKind::unsupported:
        break;
    }
    return ActionResult::failed(said("不支持的动作类型"));
}

ActionResult ActionExecutor::executeOpenApp(const Params& params, const StepCallback& onStep)
{
    const auto bundleId = param(params, QStringLiteral("bundleId"));
    const auto appName = param(params, QStringLiteral("appName"));
    const auto filePath = nonEmpty(param(params, QStringLiteral("filePath")));
    const auto urlText = nonEmpty(param(params, QStringLiteral("url")));

    const QString activate = said("激活应用");
    report(onStep, activate, std::nullopt);
    std::optional<ApplicationInfo> running;
    try {
        running = bridge_.activateApp(bundleId, appName);
    } catch (...) {
        const QString description = automationErrorText(std::current_exception());
        report(onStep, activate, false, description);
        logLine(executorTag, QStringLiteral("openApp activate failed: ") + description);
        return ActionResult::failed(description);
    }
    const QString label = bundleId ? *bundleId : appName ? *appName : said("目标应用");
    // The user reads the application's own name (the one it runs under, else the one the step
    // gave, else its desktop entry's), never its identifier where a name is known.
    QString shown = running && !running->name.trimmed().isEmpty() ? running->name
                    : appName && !appName->trimmed().isEmpty()   ? appName->trimmed()
                                                                 : QString();
    if (shown.isEmpty() && bundleId) {
        if (const std::optional<QString> installed = bridge_.desktop().windows.applicationName(*bundleId);
            installed && !installed->isEmpty())
            shown = *installed;
    }
    if (shown.isEmpty())
        shown = label;
    const auto opened = [&running](ActionResult result) {
        result.application = running;
        return result;
    };
    report(onStep, activate, true);
    logLine(executorTag, QStringLiteral("openApp activated: ") + label);

    if (!filePath) {
        if (const auto url = validUrl(urlText)) {
            const QString openUrl = said("打开 URL");
            report(onStep, openUrl, std::nullopt);
            if (!isWebLink(*url)) {
                report(onStep, openUrl, false, said(webLinksOnly));
                return ActionResult::failed(said(webLinksOnly));
            }
            if (!openUrlOnMain(*url)) {
                report(onStep, openUrl, false, said("系统拒绝打开链接"));
                return ActionResult::failed(said("系统拒绝打开链接"));
            }
            report(onStep, openUrl, true, *urlText);
            logLine(executorTag, QStringLiteral("openApp url success: ") + *urlText);
            return opened(ActionResult::succeeded(L10n::format(u("已打开链接：%@"), shown)));
        }
        logLine(executorTag, QStringLiteral("openApp success (activate only): ") + label);
        return opened(ActionResult::succeeded(L10n::format(u("已打开应用：%@"), shown)));
    }

    const QString openFile = said("在应用中打开文件");
    report(onStep, openFile, std::nullopt);
    QString path = *filePath;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    const auto fail = [&](const QString& message) {
        report(onStep, openFile, false, message);
        return ActionResult::failed(message);
    };
    // The path comes from a model: only an existing regular file is opened, never a folder, a
    // device or a socket an application would treat in its own way.
    const QFileInfo file(path);
    if (!file.exists())
        return fail(L10n::format(u("文件不存在：%@"), path));
    if (!file.isFile())
        return fail(L10n::format(u("不是普通文件，未打开：%@"), path));
    const auto application = resolvedOpenAppPath(bundleId, appName, running);
    if (!application)
        return fail(said("无法解析应用程序路径，无法用 open -a 打开文件"));
    // The application's own launcher line, with the file for its file argument: an argument list,
    // no shell.
    const auto pid = bridge_.desktop().workspace.openApplication(
        *application, ExternalApplicationLauncher::configuration(true, {path}));
    if (!pid)
        return fail(L10n::format(u("无法用 %@ 打开文件"), *application));
    report(onStep, openFile, true, path);
    logLine(executorTag, QStringLiteral("openApp file success: ") + path);
    return opened(ActionResult::succeeded(L10n::format(u("已在 %@ 中打开文件"), shown)));
}

std::optional<QString> ActionExecutor::resolvedOpenAppPath(const std::optional<QString>& bundleId,
                                                           const std::optional<QString>& appName,
                                                           const std::optional<ApplicationInfo>& running)
{
    Workspace& workspace = bridge_.desktop().workspace;
    if (running && !running->bundleIdentifier.isEmpty() && workspace.applicationPath(running->bundleIdentifier))
        return running->bundleIdentifier;
    if (const QString id = text::trimmed(bundleId.value_or(QString())); !id.isEmpty() && workspace.applicationPath(id))
        return id;
    if (const QString name = text::trimmed(appName.value_or(QString())); !name.isEmpty())
        return name;
    return std::nullopt;
}

ActionResult ActionExecutor::executeOpenURL(const Params& params, const StepCallback& onStep)
{
    const QString parse = said("解析链接");
    report(onStep, parse, std::nullopt);
    const auto text = param(params, QStringLiteral("url"));
    const auto url = validUrl(text);
    if (!url) {
        report(onStep, parse, false, said("缺少或无效 URL 参数"));
        return ActionResult::failed(said("缺少或无效 URL 参数"));
    }
    if (!isWebLink(*url)) {
        report(onStep, parse, false, said(webLinksOnly));
        return ActionResult::failed(said(webLinksOnly));
    }
    report(onStep, parse, true, *text);
    const QString open = said("打开链接");
    report(onStep, open, std::nullopt);
    if (!openUrlOnMain(*url)) {
        logLine(executorTag, QStringLiteral("openURL failed: ") + *text);
        report(onStep, open, false, said("打开链接失败"));
        return ActionResult::failed(said("打开链接失败"));
    }
    logLine(executorTag, QStringLiteral("openURL success: ") + *text);
    report(onStep, open, true);
    return ActionResult::succeeded(said("已打开链接"));
}

ActionResult ActionExecutor::executeSendMessage(const Params& params, const StepCallback& onStep)
{
    const auto bundleId = paramEither(params, QStringLiteral("appBundleId"), QStringLiteral("bundleId"));
    const auto appName = param(params, QStringLiteral("appName"));
    const QString recipient = param(params, QStringLiteral("recipient")).value_or(QString());
    const QString content = param(params, QStringLiteral("content")).value_or(QString());
    if (content.isEmpty())
        return ActionResult::failed(said("消息内容为空"));

    const QString activate = said("激活应用");
    report(onStep, activate, std::nullopt);
    ApplicationInfo activated;
    try {
        activated = bridge_.activateApp(bundleId, appName);
    } catch (...) {
        const QString description = automationErrorText(std::current_exception());
        report(onStep, activate, false, description);
        logLine(executorTag, QStringLiteral("sendMessage activate failed: ") + description);
        return ActionResult::failed(description);
    }
    pause(std::chrono::milliseconds(500));
    // The window in front now, the application's, is the one the message goes to: a window that
    // takes the focus meanwhile gets none of its presses, text or keys.
    const StepWindow window = focusedWindowOf(activated);
    const auto away = [&](const QString& title) -> std::optional<ActionResult> {
        std::optional<ActionResult> failure = window ? awayFromFront(window)
                                                     : ActionResult::failed(notInFront(activated.name.isEmpty() ? activated.bundleIdentifier
                                                                                                                : activated.name));
        if (failure)
            report(onStep, title, false, failure->message);
        return failure;
    };
    if (auto failure = away(activate))
        return *failure;
    report(onStep, activate, true);

    // A named recipient that cannot be opened ends the send here: the open conversation may be
    // someone else's.
    if (!recipient.isEmpty()) {
        const QString navigate = said("导航到对话");
        report(onStep, navigate, std::nullopt);
        const AccessibleElementPtr conversation = bridge_.findElementByText(recipient, bundleId);
        if (!conversation) {
            const QString message = L10n::format(u("未找到会话：%@"), recipient);
            report(onStep, navigate, false, message);
            return ActionResult::failed(message);
        }
        if (auto failure = away(navigate))
            return *failure;
        // Clicked where it shows where its toolkit would run the press inside the bus call.
        const QString application = activated.name.isEmpty() ? activated.bundleIdentifier : activated.name;
        if (auto clicked = clickedWhereShowing(conversation, QString(), application, recipient, recipient)) {
            if (!clicked->success) {
                report(onStep, navigate, false, clicked->message);
                return *clicked;
            }
        } else {
            try {
                bridge_.pressElement(conversation);
            } catch (...) {
                report(onStep, navigate, false, said("点击会话失败"));
                return ActionResult::failed(said("点击会话失败"));
            }
        }
        // What the press ran may keep the application from answering (a dialog run inside the
        // call): then no field would be found in it, which is not what happened.
        if (!bridge_.answers(conversation)) {
            const QString silent = stoppedAnswering(activated.name.isEmpty() ? activated.bundleIdentifier : activated.name);
            report(onStep, navigate, false, silent);
            return ActionResult::failed(silent);
        }
        pause(std::chrono::milliseconds(500));
        report(onStep, navigate, true, recipient);
    }

    const QString findField = said("查找输入框");
    report(onStep, findField, std::nullopt);
    // A read-only text (a conversation's history shown as a text area) takes no message: the
    // message would go nowhere, and the send button would send whatever the composer holds.
    const auto takesMessage = [&](AccessibleElementPtr found) { return found && !bridge_.isReadOnly(found) ? found : nullptr; };
    AccessibleElementPtr field = takesMessage(bridge_.findElement(QStringLiteral("AXTextArea"), std::nullopt, bundleId));
    if (!field)
        field = takesMessage(bridge_.findElement(QStringLiteral("AXTextField"), std::nullopt, bundleId));
    // The focused element only where it takes text: the message typed key by key onto a button
    // would press it.
    if (!field) {
        if (AccessibleElementPtr focused = bridge_.findFocusedElement(bundleId);
            focused && bridge_.holdsEditableText(focused) && !bridge_.isReadOnly(focused))
            field = std::move(focused);
    }
    if (!field) {
        // Typing blind would put the text wherever the focus happens to be.
        report(onStep, findField, false, said("未找到输入框"));
        return ActionResult::failed(said("未找到输入框，消息未发送"));
    }
    report(onStep, findField, true);
    const QString enter = said("输入消息内容");
    report(onStep, enter, std::nullopt);
    if (auto failure = away(enter))
        return *failure;
    try {
        bridge_.setTextValue(content, field);
        report(onStep, enter, true);
    } catch (...) {
        try {
            bridge_.focusElement(field);
        } catch (...) {
            // Typing goes on: the field may take keys without accepting focus through accessibility.
        }
        pause(std::chrono::milliseconds(200));
        if (auto failure = away(enter))
            return *failure;
        // Keys for an application that answers nothing may hang it for good.
        if (!bridge_.answers(field)) {
            const QString silent = stoppedAnswering(activated.name.isEmpty() ? activated.bundleIdentifier : activated.name);
            report(onStep, enter, false, silent);
            return ActionResult::failed(silent);
        }
        // Keys land where the focus is: on a button they would press it. A focus the application
        // gave no answer about is no field missing.
        const AXActionBridge::UnansweredCalls unanswered = AXActionBridge::unansweredCalls();
        const std::optional<bool> takesText = bridge_.keysTakenAsText(bundleId, field);
        if (AXActionBridge::unansweredCalls() != unanswered) {
            const QString silent =
                unansweredText(unanswered, activated.name.isEmpty() ? activated.bundleIdentifier : activated.name, Unread::read);
            report(onStep, enter, false, silent);
            return ActionResult::failed(silent);
        }
        if (!takesText.value_or(false)) {
            report(onStep, enter, false, said("未找到输入框"));
            return ActionResult::failed(said("未找到输入框，消息未发送"));
        }
        if (auto failure = typeInFront(window, content, bundleId)) {
            report(onStep, enter, false, failure->message);
            return *failure;
        }
        report(onStep, enter, true, said("通过模拟键入"));
    }

    pause(std::chrono::milliseconds(300));
    const QString send = said("发送消息");
    report(onStep, send, std::nullopt);
    AccessibleElementPtr button;
    for (const char* hint : {"发送", "send", "Send"}) {
        button = bridge_.findElement(QStringLiteral("AXButton"), QString::fromUtf8(hint), bundleId);
        if (button)
            break;
    }
    if (auto failure = away(send))
        return *failure;
    bool pressed = false;
    if (button) {
        if (auto clicked = clickedWhereShowing(button, QString(), activated.name.isEmpty() ? activated.bundleIdentifier : activated.name,
                                               QString())) {
            pressed = clicked->success;
        } else {
            try {
                bridge_.pressElement(button);
                pressed = true;
            } catch (...) {
                // Return sends in most chat applications.
            }
        }
    }
    if (pressed) {
        report(onStep, send, true, said("点击发送按钮"));
    } else {
        if (auto failure = pressInFront(window, 0xff0d, 0, bundleId)) {  // Return
            report(onStep, send, false, failure->message);
            return *failure;
        }
        report(onStep, send, true, said("按回车发送"));
    }
    logLine(executorTag, QStringLiteral("sendMessage success"));
    return ActionResult::succeeded(said("消息已发送"));
}

QCoro::Task<ActionResult> ActionExecutor::executeDispatchToAgent(Params params, StepCallback onStep)
{
    const QString resolve = said("解析派发目标");
    report(onStep, resolve, std::nullopt);
    const auto raw = param(params, QStringLiteral("target"));
    const auto target = raw ? agentTargetFromRaw(*raw) : std::nullopt;
    if (!target || !deps_.dispatcher) {
        report(onStep, resolve, false, said("缺少或无法识别的派发目标"));
        co_return ActionResult::failed(said("缺少或无法识别的派发目标"));
    }
    const AgentToolDescriptor descriptor = AgentToolRegistry::adapter(*target).descriptor();
    const QString name = L10n::string(descriptor.displayName);
    report(onStep, resolve, true, name);
    const QString send = said("发送任务");
    report(onStep, send, std::nullopt);
    const QString prompt = params.value(QStringLiteral("prompt"));

    std::exception_ptr failure;
    try {
        if (descriptor.dispatchChannel == AgentDispatchChannel::deepLink) {
            auto dispatching = deps_.dispatcher->dispatch(prompt, *target);
            co_await std::move(dispatching);
        } else {
            auto opening = deps_.dispatcher->openWithClipboard(prompt, *target);
            co_await std::move(opening);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString description = automationErrorText(failure);
        report(onStep, send, false, description);
        logLine(executorTag, QStringLiteral("dispatchToAgent failed: ") + description);
        co_return ActionResult::failed(description);
    }
    report(onStep, send, true);
    logLine(executorTag, QStringLiteral("dispatchToAgent success: ") + name);

    switch (descriptor.dispatchChannel) {
    case AgentDispatchChannel::uiAutomation:
        co_return ActionResult::succeeded(L10n::format(u("已打开 %@，正文在剪贴板里，Ctrl+V 粘贴后回车提交"), name));
    case AgentDispatchChannel::localHTTP:
        co_return ActionResult::succeeded(L10n::format(u("已发往 %@，去那边按回车开始执行"), name));
    case AgentDispatchChannel::deepLink:
        break;
    }
    // The submission blocks its thread: it runs on the bridge's pool, with a bridge of its own.
    auto submitting = AXAgentAutoSubmitBoundary::submitInPool(AXActionBridge(bridge_.desktop()), prompt, *target);
    const AgentAutoSubmitOutcome outcome = co_await std::move(submitting);
    if (outcome.submitted)
        co_return ActionResult::succeeded(L10n::format(u("已替你提交到 %@，去那边查看执行"), name));
    co_return ActionResult::succeeded(L10n::format(u("已填入%@，等你按回车提交（%@）"), name, DeliveryReason::shown(outcome.reason)));
}

ActionResult ActionExecutor::executeInternalAction(const Params& params)
{
    const QString command = param(params, QStringLiteral("command")).value_or(QString()).toLower();
    InternalActionBridge* internal = deps_.internal;
    if (command == QLatin1String("startrecording") || command == QLatin1String("start_recording"))
        return onMain([internal] { return InternalActionBridge::startRecording(internal); });
    if (command == QLatin1String("stoprecording") || command == QLatin1String("stop_recording"))
        return onMain([internal] { return InternalActionBridge::stopRecording(internal); });
    return ActionResult::failed(L10n::format(u("不支持的内部命令：%@"), command));
}

} // namespace vesk
