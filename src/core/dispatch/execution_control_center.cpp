#include "core/dispatch/execution_control_center.h"

#include "core/base/clock.h"
#include "core/config/l10n.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/dispatch/work_item_action_coordinator.h"
#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_execution_status.h"
#include "core/execution/agent_execution_store.h"

#include <cmath>

namespace vesk {

namespace {

using ControlStatus = AgentExecutionStatus;

} // namespace

ExecutionControlCenter::ExecutionControlCenter(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
{
}

void ExecutionControlCenter::setControl(const QString& runID, RunControl control)
{
    if (controls_.value(runID, RunControl::running) == control && controls_.contains(runID))
        return;
    controls_.insert(runID, control);
    emit changed();
}

void ExecutionControlCenter::pause(const QString& runID)
{
    if (controls_.value(runID, RunControl::running) == RunControl::stopping && controls_.contains(runID))
        return;
    setControl(runID, RunControl::paused);
}

void ExecutionControlCenter::resume(const QString& runID)
{
    if (controls_.contains(runID) && controls_.value(runID) == RunControl::paused)
        setControl(runID, RunControl::running);
}

void ExecutionControlCenter::tryTransition(const QString& runID, AgentExecutionStatus to,
                                           AgentExecutionEvidenceSource source, const QString& note,
                                           std::optional<AgentDispatchStage> stage, std::optional<QString> code)
{
    try {
        deps_.store->transition(runID, to, source, note, stage, code, deps_.clock->now());
    } catch (const std::exception&) {
    }
}

QCoro::Task<void> ExecutionControlCenter::stop(AgentExecutionRun run)
{
    setControl(run.id(), RunControl::stopping);
    const bool cancels = descriptor(run.target()).capabilities.cancellation == AgentCapabilityLevel::supported;
    if (cancels && run.externalSessionID && deps_.interruptSession) {
        try {
            auto interrupting = deps_.interruptSession(*run.externalSessionID, run.target());
            co_await std::move(interrupting);
        } catch (const std::exception&) {
            // The run is cancelled on our side whatever the tool answered.
        }
    }
    switch (run.status()) {
    case ControlStatus::completed:
    case ControlStatus::partiallyCompleted:
    case ControlStatus::failed:
    case ControlStatus::cancelled:
    case ControlStatus::resultUnknown:
    case ControlStatus::verified: break;
    default:
        tryTransition(run.id(), ControlStatus::cancelled, AgentExecutionEvidenceSource::userAction,
                      cancels ? QStringLiteral("用户在执行中立即停止；已通知目标中断，已完成部分保留")
                              : QStringLiteral("用户在执行中立即停止；Vesk 侧停止跟踪，目标工具内的执行需你手动中止"));
    }
    storeSuggestions(run);
}

void ExecutionControlCenter::openUndoWindow(const QString& runID, int seconds)
{
    if (undoDeadlines_.contains(runID))
        return;
    undoDeadlines_.insert(runID, deps_.clock->now().addSecs(seconds));
    emit changed();
}

int ExecutionControlCenter::undoRemainingSeconds(const QString& runID, const QDateTime& now) const
{
    const auto it = undoDeadlines_.constFind(runID);
    if (it == undoDeadlines_.cend())
        return 0;
    const double seconds = std::ceil(double(now.msecsTo(*it)) / 1000.0);
    return seconds > 0 ? int(seconds) : 0;
}

bool ExecutionControlCenter::canUndo(const QString& runID, const QDateTime& now) const
{
    return !undoneRuns_.contains(runID) && undoRemainingSeconds(runID, now) > 0;
}

void ExecutionControlCenter::undo(const AgentExecutionRun& run, const QDateTime& now)
{
    if (!canUndo(run.id(), now))
        return;
    undoneRuns_.insert(run.id(), now);
    try {
        deps_.store->review(run.id(), AgentExecutionReviewOutcome::manualTakeover, undoneDispatchNote, deps_.clock->now());
    } catch (const std::exception&) {
    }
    storeSuggestions(run);
    emit changed();
}

AgentExecutionPackage ExecutionControlCenter::retryPackage(const AgentExecutionPackage& package, const QString& newRunID)
{
    AgentExecutionPackage copy = package;
    if (!package.runID)
        return copy;
    const QString oldLine = AgentExecutionPackageBuilder::markerLine(package.taskID, *package.runID);
    if (!copy.renderedPrompt().contains(oldLine))
        return copy;
    QString prompt = copy.renderedPrompt();
    prompt.replace(oldLine, AgentExecutionPackageBuilder::markerLine(package.taskID, newRunID));
    copy.setRenderedPrompt(std::move(prompt));
    copy.runID = newRunID;
    if (copy.verification)
        copy.verification->runID = newRunID;
    return copy;
}

QCoro::Task<std::optional<QString>> ExecutionControlCenter::retry(AgentExecutionRun run)
{
    const ControlStatus status = run.status();
    if (status != ControlStatus::failed && status != ControlStatus::cancelled && status != ControlStatus::resultUnknown)
        co_return std::nullopt;
    if (!deps_.isInstalled || !deps_.isInstalled(run.target()))
        co_return std::nullopt;
    const QString newID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const AgentExecutionPackage package = retryPackage(run.executionPackage(), newID);
    try {
        // The retry sends the same checked text, so the ticks given for it stay on record.
        deps_.store->create(run.taskID(), newID, run.target(), run.externalSessionID, std::nullopt, package,
                            deps_.clock->now(), run.acknowledgedHighRiskActions);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    retrySuccessors_.insert(run.id(), newID);
    emit changed();
    tryTransition(newID, ControlStatus::openingTool, AgentExecutionEvidenceSource::userAction, QStringLiteral("行内重试：重新派发"));

    using Source = AgentExecutionEvidenceSource;
    const AgentTarget target = run.target();
    const QString& prompt = package.renderedPrompt();
    std::optional<QString> failure;
    try {
        switch (descriptor(target).dispatchChannel) {
        case AgentDispatchChannel::deepLink: {
            auto opening = deps_.openDeepLink(prompt, target);
            co_await std::move(opening);
            tryTransition(newID, ControlStatus::delivered, Source::adapter, QStringLiteral("系统已接受打开请求"));
            tryTransition(newID, ControlStatus::awaitingUser, Source::adapter, QStringLiteral("行内重试：请在目标工具核对并提交"));
            break;
        }
        case AgentDispatchChannel::localHTTP: {
            if (!run.externalSessionID)
                throw AgentDispatcher::DispatchError::runtimeUnbound(target);
            auto appending = deps_.appendToSession(prompt, *run.externalSessionID, target);
            co_await std::move(appending);
            tryTransition(newID, ControlStatus::delivered, Source::httpResponse, QStringLiteral("行内重试：目标已接收"));
            tryTransition(newID, ControlStatus::running, Source::httpResponse, QStringLiteral("行内重试：开始返回执行事件"));
            break;
        }
        case AgentDispatchChannel::uiAutomation: {
            auto opening = deps_.openWithClipboard(prompt, target);
            co_await std::move(opening);
            // The tool was opened with the prompt on the clipboard: nothing was filled in or
            // submitted. The run says so as a hand-off's clipboard fallback does (the submit left
            // to the user, the wait carrying the paste step), so that every view reads it as
            // opened and waiting for the paste, never "已提交" and "已填入"; its statuses stay.
            deps_.store->markSubmitPhase(newID, AgentSubmitPhase::fallback);
            tryTransition(newID, ControlStatus::delivered, Source::adapter, QStringLiteral("行内重试：正文已复制到剪贴板"));
            tryTransition(newID, ControlStatus::awaitingUser, Source::adapter, QStringLiteral("行内重试：请在目标工具粘贴并提交"),
                          AgentDispatchStage::paste, QStringLiteral("clipboardFallback"));
            break;
        }
        }
    } catch (const std::exception& error) {
        failure = WorkItemActionCoordinator::failureDescription(error);
    }
    if (failure) {
        tryTransition(newID, ControlStatus::failed, Source::adapter, DeliveryReason::compose(DeliveryReason::retryFailed, {*failure}));
        co_return newID;
    }
    if (deps_.startMonitor)
        deps_.startMonitor(newID);
    co_return newID;
}

void ExecutionControlCenter::storeSuggestions(const AgentExecutionRun& run)
{
    rollbackSuggestions_.insert(run.id(), makeRollbackSuggestions(run.id(), *deps_.store, run));
    emit changed();
}

QList<RollbackSuggestion> ExecutionControlCenter::makeRollbackSuggestions(const QString& runID,
                                                                          const AgentExecutionStore& store,
                                                                          const AgentExecutionRun& fallback)
{
    const std::optional<AgentExecutionRun> stored = store.run(runID);
    const AgentExecutionRun& run = stored ? *stored : fallback;
    // Written in the running language: the suggestions live only as long as the control centre.
    const QString name = L10n::string(descriptor(run.target()).displayName);
    const QString listed = P(QStringLiteral("、"), QStringLiteral(", "));
    QList<RollbackSuggestion> list;
    const auto add = [&list](const QString& title, const QString& detail) {
        list.append({QUuid::createUuid(), title, detail});
    };
    if (run.result() && !run.result()->changedFiles.isEmpty())
        add(L10n::string(QStringLiteral("回滚已修改的文件")),
            L10n::format(QStringLiteral("在 %@ 或版本控制里检查并撤销这些改动：%@。"), name, run.result()->changedFiles.join(listed)));
    const auto& verification = run.executionPackage().verification;
    if (verification && verification->riskLevel == DispatchRiskLevel::high) {
        // Withdrawing what went out fits sending, deleting and pushing; code run from elsewhere and
        // keys read are undone another way, each with advice of its own.
        QStringList labels;
        bool ranCode = false;
        bool readSecrets = false;
        for (const HighRiskAction& action : verification->highRiskActions) {
            if (action.kind == HighRiskAction::Kind::remoteCode)
                ranCode = true;
            else if (action.kind == HighRiskAction::Kind::secretAccess)
                readSecrets = true;
            else
                labels.append(L10n::string(displayName(action.kind)));
        }
        if (!labels.isEmpty() || (!ranCode && !readSecrets))
            add(L10n::string(QStringLiteral("撤回对外可见的内容")),
                L10n::format(QStringLiteral("本次涉及%@。Vesk 无法替你撤回，请到目标平台手动删除或撤回已发出的内容。"), labels.join(listed)));
        if (ranCode)
            add(L10n::string(QStringLiteral("检查下载的代码做过的改动")),
                L10n::string(QStringLiteral("本次运行了下载的代码。Vesk 无法替你撤销它的改动，请检查这台电脑上被它改动的文件和设置。")));
        if (readSecrets)
            add(L10n::string(QStringLiteral("更换可能外泄的密钥或令牌")),
                L10n::string(QStringLiteral("本次读取了本机的密钥或令牌，它们可能已随结果离开这台电脑。如有疑虑，请到签发处吊销并换新。")));
    }
    // Every step the run reached, its delivery included, may have left changes in the tool.
    qsizetype reached = 0;
    for (const AgentExecutionEvent& event : run.events()) {
        if (event.status == ControlStatus::delivered || event.status == ControlStatus::running)
            ++reached;
    }
    // "As above" points to advice only where some stands above.
    const bool adviceAbove = !list.isEmpty();
    add(L10n::string(QStringLiteral("已完成部分已保留")),
        reached == 0 ? L10n::format(QStringLiteral("本次没有确认到已完成的执行节点；若目标工具里已有改动，请到 %@ 手动检查。"), name)
        : adviceAbove
            ? L10n::format(QStringLiteral("停止只中断后续步骤，此前 %lld 个执行节点产生的改动仍在 %@ 中；如不需要，请按上面逐条手动回滚。"),
                           qint64(reached), name)
            : L10n::format(QStringLiteral("停止只中断后续步骤，此前 %lld 个执行节点产生的改动仍在 %@ 中；如不需要，请到 %@ 里手动撤销。"),
                           qint64(reached), name, name));
    return list;
}

} // namespace vesk
