// The delivery router and its paths: how a run's prompt reaches its tool, and every step of it
// written into the run.
#include "core/dispatch/work_item_action_coordinator.h"

#include "core/base/background.h"
#include "core/base/cancellation.h"
#include "core/base/clock.h"
#include "core/config/l10n.h"
#include "core/config/url_error.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/delivery/external_application_launcher.h"
#include "core/dispatch/agent_discovery_service.h"
#include "core/execution/agent_execution_status.h"
#include "core/execution/agent_execution_store.h"
#include "core/execution/dispatch_verification_copy.h"

namespace vesk::WorkItemActionCoordinator {

namespace {

const QString kDeliveryTag = QStringLiteral("WorkItemActionCoordinator");
using Status = AgentExecutionStatus;
using DeliverySource = AgentExecutionEvidenceSource;

QString deliveryToolName(AgentTarget target)
{
    return descriptor(target).displayName;
}

bool deliveryMonitorable(AgentTarget target)
{
    return descriptor(target).capabilities.progressMonitoring != AgentCapabilityLevel::unsupported;
}

QDateTime deliveryNow(const DeliveryServices& s)
{
    return s.clock ? s.clock->now() : QDateTime::currentDateTimeUtc();
}

// A move the store refuses is ignored: the path goes on and the run keeps its status.
void deliveryTransition(const DeliveryServices& s, const QString& runID, Status to, DeliverySource source,
                   const std::optional<QString>& note, const std::optional<AgentDispatchStage>& stage = std::nullopt,
                   const std::optional<QString>& code = std::nullopt)
{
    try {
        s.executions->transition(runID, to, source, note, stage, code, deliveryNow(s));
    } catch (const std::exception&) {
    }
}

void deliveryEvidence(const DeliveryServices& s, const QString& runID, DeliverySource source, const QString& note)
{
    s.executions->recordEvidence(runID, source, note, std::nullopt, std::nullopt, deliveryNow(s));
}

void deliveryRequestMonitoring(const DeliveryServices& s, const QString& runID)
{
    if (s.requestMonitoring)
        s.requestMonitoring(runID);
}

void deliveryNotify(const Notify& notify, const QString& taskID, const QString& message, bool isFailure)
{
    // A failure is told with the reason the run keeps (in Chinese): the user reads it in the
    // window's language.
    if (notify)
        notify(taskID, isFailure ? DeliveryReason::shown(message) : message, isFailure);
}

// Waits out the watchdog period; a submission the tool never confirmed leaves the run delivered,
// and that becomes resultUnknown with a note that sends the user to the tool's session.
QCoro::Task<void> deliverySubmitWatchdog(DeliveryServices s, QString runID, AgentTarget target)
{
    try {
        auto pause = s.clock->sleep(AgentAutoSubmitter::singleSubmitWatchdog, s.stop);
        co_await std::move(pause);
    } catch (const CancellationError&) {
        co_return;
    }
    if (s.stop.stop_requested())
        co_return;
    const auto run = s.executions->run(runID);
    if (!run)
        co_return;
    const auto outlet = AgentAutoSubmitter::stuckOutlet(run->status());
    if (run->status() != Status::delivered || !outlet)
        co_return;
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(AgentAutoSubmitter::singleSubmitWatchdog).count();
    deliveryTransition(s, runID, *outlet, DeliverySource::localDatabase,
                  DeliveryReason::compose(DeliveryReason::submitUnconfirmed, {seconds, deliveryToolName(target)}));
}

QCoro::Task<void> deliveryStream(DeliveryServices s, QString taskID, AgentTarget target, QString prompt,
                                  AgentSessionRecollection session, QString runID, Notify notify)
{
    const QString name = deliveryToolName(target);
    try {
        // A reply still streaming when the owner goes (the application quitting) must not reach
        // the run store, which may already be gone.
        AgentDispatcher::UpdateHandler apply = [s, runID](CodePilotStreamUpdate update) -> QCoro::Task<void> {
            if (!s.stop.stop_requested())
                applyCodePilot(s, update, runID);
            co_return;
        };
        auto appending = s.appendToSession(prompt, session.chatID, target, apply);
        co_await std::move(appending);
    } catch (const std::exception& error) {
        if (s.stop.stop_requested())
            co_return;
        const QString text = failureDescription(error);
        const auto run = s.executions->run(runID);
        const bool reached = run
                             && (run->status() == Status::delivered || run->status() == Status::running
                                 || run->status() == Status::awaitingUser || run->status() == Status::resultUnknown);
        if (reached) {
            deliveryTransition(s, runID, Status::resultUnknown, DeliverySource::httpResponse,
                          DeliveryReason::compose(DeliveryReason::streamBroken, {text}));
            deliveryRequestMonitoring(s, runID);
        } else {
            deliveryTransition(s, runID, Status::failed, DeliverySource::httpResponse, text);
        }
        deliveryNotify(notify, taskID, text, true);
        co_return;
    }
    if (!s.stop.stop_requested())
        deliveryNotify(notify, taskID, L10n::format(QStringLiteral("%@ 的《%@》执行流已结束"), name, session.title), false);
}

} // namespace

QString failureDescription(const std::exception& error)
{
    if (const auto* dispatch = dynamic_cast<const AgentDispatcher::DispatchError*>(&error))
        return dispatch->description();
    if (const auto* launch = dynamic_cast<const ExternalApplicationLaunchError*>(&error))
        return launch->description();
    if (const auto* url = dynamic_cast<const URLError*>(&error))
        return url->localizedDescription();
    return QString::fromUtf8(error.what());
}

bool transmit(const DeliveryServices& services, const QString& taskID, const QString& prompt, const QString& runID,
              AgentTarget target, const std::optional<AgentSessionRecollection>& recollection, Notify notify,
              std::function<void()> handoffCompletion)
{
    if (services.discovery)
        services.discovery->refresh();
    try {
        services.executions->transition(runID, Status::openingTool, DeliverySource::userAction, std::nullopt, std::nullopt,
                                        std::nullopt, deliveryNow(services));
    } catch (const std::exception& error) {
        const QString text = DeliveryReason::compose(DeliveryReason::runNotSaved, {failureDescription(error)});
        deliveryEvidence(services, runID, DeliverySource::adapter, text);
        // The run may not be on disk: the user hears of it where they sent from.
        if (notify)
            notify(taskID, DeliveryReason::shown(text), true);
        if (handoffCompletion)
            handoffCompletion();
        return false;
    }
    switch (descriptor(target).dispatchChannel) {
    case AgentDispatchChannel::deepLink:
        startDetached(
            [](DeliveryServices s, QString taskID, AgentTarget target, QString prompt, QString runID, Notify notify,
               std::function<void()> done) -> QCoro::Task<void> {
                auto path = sendWithAutoSubmit(s, taskID, target, prompt, runID, notify);
                co_await std::move(path);
                if (done)
                    done();
            }(services, taskID, target, prompt, runID, notify, handoffCompletion),
            kDeliveryTag);
        return true;
    case AgentDispatchChannel::localHTTP:
        startDetached(
            [](DeliveryServices s, QString taskID, AgentTarget target, QString prompt,
               std::optional<AgentSessionRecollection> session, QString runID, Notify notify,
               std::function<void()> done) -> QCoro::Task<void> {
                auto path = sendViaLocalHTTP(s, taskID, target, prompt, session, runID, notify);
                co_await std::move(path);
                if (done)
                    done();
            }(services, taskID, target, prompt, recollection, runID, notify, handoffCompletion),
            kDeliveryTag);
        return true;
    case AgentDispatchChannel::uiAutomation:
        sendViaUIAutomation(services, taskID, target, prompt, runID, notify, handoffCompletion);
        return true;
    }
    return true;
}

QCoro::Task<void> sendWithAutoSubmit(DeliveryServices s, QString taskID, AgentTarget target, QString prompt,
                                     QString runID, Notify notify)
{
    const bool granted = s.accessibilityGranted && s.accessibilityGranted();
    std::optional<QString> openFailure;
    try {
        auto opening = s.openDeepLink(prompt, target);
        co_await std::move(opening);
    } catch (const std::exception& error) {
        openFailure = failureDescription(error);
    }
    if (openFailure) {
        const AgentDispatchStage stage = granted ? AgentDispatchStage::activateApp : AgentDispatchStage::accessibilityCheck;
        const QString code = granted ? QStringLiteral("dispatchFailed") : QStringLiteral("permissionDenied");
        s.executions->recordFailure(runID, stage, code, deliveryNow(s));
        deliveryTransition(s, runID, Status::failed, DeliverySource::adapter, *openFailure, stage, code);
        deliveryNotify(notify, taskID, *openFailure, true);
        co_return;
    }
    if (!granted) {
        const QString code = QStringLiteral("permissionDenied");
        s.executions->recordFailure(runID, AgentDispatchStage::accessibilityCheck, code, deliveryNow(s));
        deliveryTransition(s, runID, Status::delivered, DeliverySource::adapter,
                      QStringLiteral("目标应用已启动；Vesk 还没有辅助功能权限，未验证填入，自动提交这次跳过"));
        s.executions->markSubmitPhase(runID, AgentSubmitPhase::fallback);
        deliveryTransition(s, runID, Status::awaitingUser, DeliverySource::adapter,
                      QStringLiteral("等待你在目标工具提交；提交后自动回收反馈"), AgentDispatchStage::accessibilityCheck, code);
        deliveryRequestMonitoring(s, runID);
        deliveryNotify(notify, taskID,
                       L10n::format(QStringLiteral("已填入%@，正文在输入框里等你按回车（Vesk 还没有辅助功能权限，自动提交这次跳过）"),
                                    deliveryToolName(target)),
                       false);
        co_return;
    }
    // Submitting is under way until the submitter answers, and the run says so meanwhile. All
    // Vesk knows yet is that the system took the link, not that the tool read it.
    s.executions->markSubmitPhase(runID, AgentSubmitPhase::pending);
    deliveryTransition(s, runID, Status::delivered, DeliverySource::adapter,
                  QStringLiteral("已请系统打开派发链接，正在核对目标工具里的正文并尝试提交"));
    auto settling = submitAndSettle(s, taskID, target, prompt, runID, notify);
    co_await std::move(settling);
}

QCoro::Task<void> submitAndSettle(DeliveryServices s, QString taskID, AgentTarget target, QString prompt,
                                  QString runID, Notify notify)
{
    auto submitting = s.autoSubmit(prompt, target);
    const AgentAutoSubmitOutcome outcome = co_await std::move(submitting);
    if (!outcome.submitted) {
        s.executions->markSubmitPhase(runID, AgentSubmitPhase::fallback);
        // Only the submitter's mismatch reason says "不一致".
        const QString code = outcome.reason.contains(QStringLiteral("不一致")) ? QStringLiteral("promptMismatch")
                                                                             : QStringLiteral("submitKeyFailed");
        s.executions->recordFailure(runID, AgentDispatchStage::submit, code, deliveryNow(s));
        const QString note = DeliveryReason::compose(DeliveryReason::alsoOnClipboard, {outcome.reason});
        deliveryTransition(s, runID, Status::awaitingUser, DeliverySource::adapter, note, AgentDispatchStage::submit, code);
        deliveryNotify(notify, taskID, DeliveryReason::shown(note), false);
    } else {
        s.executions->markSubmitPhase(runID, AgentSubmitPhase::submitted);
        deliveryNotify(notify, taskID, L10n::format(QStringLiteral("已替你提交到%@，正在确认对方收到"), deliveryToolName(target)), false);
        startDetached(deliverySubmitWatchdog(s, runID, target), kDeliveryTag);
    }
    if (deliveryMonitorable(target))
        deliveryRequestMonitoring(s, runID);
}

void sendViaUIAutomation(const DeliveryServices& services, const QString& taskID, AgentTarget target,
                         const QString& prompt, const QString& runID, Notify notify,
                         std::function<void()> handoffCompletion)
{
    deliveryEvidence(services, runID, DeliverySource::adapter, DeliveryReason::compose(DeliveryReason::filling, {deliveryToolName(target)}));
    startDetached(
        [](DeliveryServices s, QString taskID, AgentTarget target, QString prompt, QString runID, Notify notify,
           std::function<void()> done) -> QCoro::Task<void> {
            auto filling = s.fillComposer(prompt, descriptor(target));
            const AgentComposerFillOutcome outcome = co_await std::move(filling);
            if (outcome.isFilled()) {
                s.executions->markSubmitPhase(runID, AgentSubmitPhase::pending);
                deliveryTransition(s, runID, Status::delivered, DeliverySource::adapter, QStringLiteral("任务正文已填入目标输入框"));
                auto settling = submitAndSettle(s, taskID, target, prompt, runID, notify);
                co_await std::move(settling);
                if (done)
                    done();
                co_return;
            }
            auto fallback = sendViaClipboard(s, taskID, target, prompt, runID, notify, outcome.reason(), *outcome.stage(),
                                             *outcome.code());
            co_await std::move(fallback);
            if (done)
                done();
            if (deliveryMonitorable(target))
                deliveryRequestMonitoring(s, runID);
        }(services, taskID, target, prompt, runID, notify, handoffCompletion),
        kDeliveryTag);
}

QCoro::Task<void> sendViaClipboard(DeliveryServices s, QString taskID, AgentTarget target, QString prompt,
                                   QString runID, Notify notify, std::optional<QString> fillFailure,
                                   AgentDispatchStage failureStage, QString failureCode)
{
    const QString name = deliveryToolName(target);
    s.executions->recordFailure(runID, failureStage, failureCode, deliveryNow(s));
    std::optional<QString> openFailure;
    try {
        auto opening = s.openWithClipboard(prompt, target);
        co_await std::move(opening);
    } catch (const std::exception& error) {
        openFailure = failureDescription(error);
    }
    if (openFailure) {
        const QString note = DeliveryReason::compose(DeliveryReason::notHandedOver, {*openFailure});
        deliveryTransition(s, runID, Status::failed, DeliverySource::adapter, note, AgentDispatchStage::activateApp,
                      QStringLiteral("launchFailed"));
        deliveryNotify(notify, taskID, note, true);
        co_return;
    }
    const bool monitored = deliveryMonitorable(target);
    s.executions->markSubmitPhase(runID, AgentSubmitPhase::fallback);
    deliveryTransition(s, runID, Status::delivered, DeliverySource::adapter, QStringLiteral("应用已打开，任务正文已复制到剪贴板"));
    QString waiting;
    if (fillFailure)
        waiting = DeliveryReason::compose(DeliveryReason::pasteAndSubmit, {name, *fillFailure});
    else if (monitored)
        waiting = QStringLiteral("等待你粘贴并提交；提交后自动回收反馈");
    else
        waiting = QStringLiteral("等待你粘贴并提交；执行结果需粘贴回 Vesk");
    deliveryTransition(s, runID, Status::awaitingUser, DeliverySource::adapter, waiting, failureStage, failureCode);
    if (monitored)
        deliveryRequestMonitoring(s, runID);
    // The desktop here pastes with Ctrl+V, and the permission lives in its accessibility setting.
    QString message;
    if (failureCode == QLatin1String("permissionDenied"))
        message = L10n::format(
            QStringLiteral("Vesk 还没有辅助功能权限，无法自动填入。已打开 %@，正文在剪贴板里，Ctrl+V 粘贴后回车提交（请在桌面设置中打开辅助功能（辅助技术）支持）"),
            name);
    else if (fillFailure)
        message = L10n::format(QStringLiteral("自动填入没走通（%@）：已打开 %@，正文在剪贴板里，Ctrl+V 粘贴后回车提交"),
                               DeliveryReason::shown(*fillFailure), name);
    else
        message = L10n::format(QStringLiteral("已打开 %@，正文在剪贴板里：新建会话后 Ctrl+V 粘贴、回车提交"), name);
    deliveryNotify(notify, taskID, message, false);
}

QCoro::Task<void> sendViaLocalHTTP(DeliveryServices s, QString taskID, AgentTarget target, QString prompt,
                                   std::optional<AgentSessionRecollection> session, QString runID, Notify notify)
{
    if (!session) {
        auto fallback = sendViaClipboard(s, taskID, target, prompt, runID, notify, std::nullopt, AgentDispatchStage::paste,
                                         QStringLiteral("clipboardFallback"));
        co_await std::move(fallback);
        co_return;
    }
    deliveryNotify(notify, taskID,
             L10n::format(QStringLiteral("正在把任务追加到 %@ 的《%@》…"), deliveryToolName(target), session->title),
             false);
    startDetached(deliveryStream(s, taskID, target, prompt, *session, runID, notify), kDeliveryTag);
}

void applyCodePilot(const DeliveryServices& s, const CodePilotStreamUpdate& update, const QString& runID)
{
    using Kind = CodePilotStreamUpdate::Kind;
    const auto run = s.executions->run(runID);
    if (!run)
        return;
    switch (run->status()) {
    case Status::completed:
    case Status::partiallyCompleted:
    case Status::failed:
    case Status::cancelled:
    case Status::verified: return;
    default: break;
    }
    const auto applyResult = [&](const AgentExecutionResult& result, Status status, const QString& note,
                                 const QString& refusedKey) {
        try {
            s.executions->applyRecoveredResult(runID, result, status, std::nullopt, DeliverySource::eventStream, std::nullopt,
                                               std::nullopt, note);
        } catch (const std::exception& error) {
            deliveryEvidence(s, runID, DeliverySource::eventStream, DeliveryReason::compose(refusedKey, {failureDescription(error)}));
        }
    };
    switch (update.kind) {
    case Kind::accepted:
        deliveryTransition(s, runID, Status::delivered, DeliverySource::httpResponse, QStringLiteral("CodePilot 已接收任务"));
        s.executions->markSubmitPhase(runID, AgentSubmitPhase::submitted);
        deliveryRequestMonitoring(s, runID);
        return;
    case Kind::started:
        deliveryTransition(s, runID, Status::running, DeliverySource::eventStream, QStringLiteral("CodePilot 已开始返回执行事件"));
        return;
    case Kind::text: {
        const QString text = update.text.trimmed().left(240);
        if (!text.isEmpty())
            deliveryEvidence(s, runID, DeliverySource::eventStream, text);
        return;
    }
    case Kind::thinking: deliveryEvidence(s, runID, DeliverySource::eventStream, QStringLiteral("正在分析")); return;
    case Kind::toolStarted: deliveryEvidence(s, runID, DeliverySource::eventStream, QStringLiteral("正在调用：") + update.text); return;
    case Kind::toolFinished:
        deliveryEvidence(s, runID, DeliverySource::eventStream,
                 update.toolName.value_or(QStringLiteral("工具"))
                     + (update.isError ? QStringLiteral("执行失败") : QStringLiteral("执行完成")));
        return;
    case Kind::waitingForUser: deliveryTransition(s, runID, Status::awaitingUser, DeliverySource::eventStream, update.text); return;
    case Kind::status: deliveryEvidence(s, runID, DeliverySource::eventStream, update.text); return;
    case Kind::completed:
        applyResult(update.result.value_or(AgentExecutionResult{}), Status::completed,
                    QStringLiteral("已收到执行反馈，等待你验收"), DeliveryReason::resultNotSaved);
        return;
    case Kind::failed:
        applyResult(AgentExecutionResult::fromAssistantText(QString(), update.text), Status::failed, update.text,
                    DeliveryReason::failureNotSaved);
        return;
    case Kind::endedWithoutResult: {
        const QString note = QStringLiteral("执行流结束，但没有收到终态；将从会话记录继续核验");
        const QString& refused = DeliveryReason::unfinishedNotSaved;
        if (update.text.isEmpty()) {
            try {
                s.executions->transition(runID, Status::resultUnknown, DeliverySource::eventStream, note, std::nullopt,
                                         std::nullopt, deliveryNow(s));
            } catch (const std::exception& error) {
                deliveryEvidence(s, runID, DeliverySource::eventStream, DeliveryReason::compose(refused, {failureDescription(error)}));
            }
        } else {
            applyResult(AgentExecutionResult::fromAssistantText(update.text, std::nullopt), Status::resultUnknown, note,
                        refused);
        }
        deliveryRequestMonitoring(s, runID);
        return;
    }
    case Kind::done: return;
    }
}

} // namespace vesk::WorkItemActionCoordinator
