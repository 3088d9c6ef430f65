#include "core/toolhost/closure_conversation_tool_host.h"

#include "core/base/log.h"
#include "core/toolhost/conversation_adoption_plan.h"
#include "core/toolhost/conversation_execution_result_reader.h"
#include "core/tools/conversation_tool_catalog.h"
#include "core/tools/conversation_tool_name.h"

#include <exception>

namespace vesk {

namespace {

void closureHostLog(const QString& text)
{
    logLine(QStringLiteral("ClosureToolHost"), text);
}

QString undecodableArguments()
{
    return QStringLiteral("参数无法解析");
}

// A function the owner set failed in a way its records could not report; the model still gets an
// answer, and the call is known to have done nothing it can rely on.
QString closureFailure()
{
    return QStringLiteral("工具执行出错，本次没有完成");
}

// The arguments as their record; nothing when they do not decode.
template <class T>
std::optional<T> closureHostDecoded(const ConversationToolCall& call)
{
    try {
        return call.decodeArguments<T>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

using DispatchFunction = decltype(ClosureConversationToolHost::dispatch);

// The pending dispatch: parameters by value, since the host and the call may be gone by the time
// the execution is awaited.
QCoro::Task<ConversationToolResult> closureHostDispatched(DispatchFunction send, QString callID, QUuid session,
                                                          ConversationDispatchArguments arguments)
{
    QList<OperationReceipt> receipts;
    try {
        receipts = co_await send(session, arguments.drafts, arguments.confirmation);
    } catch (const std::exception& error) {
        closureHostLog(QStringLiteral("dispatch failed: %1").arg(error.what()));
        co_return ConversationToolResult::failed(callID, closureFailure());
    }
    co_return ConversationToolResult::dispatch(callID, receipts);
}

ConversationToolResult unknownTool(const ConversationToolCall& call)
{
    return ConversationToolResult::failed(call.callID, QStringLiteral("没有名为 ") + call.name + QStringLiteral(" 的工具"));
}

// The dispatch result of a hand-over whose outcome nobody reported back: never ok, since nothing
// is known to have arrived, and never failed as a whole, since it was handed over.
ConversationToolResult unknownDispatchOutcome(const QString& callID)
{
    ConversationToolResult result = ConversationToolResult::dispatch(callID, {});
    ConversationToolItemResult item;
    item.status = ConversationToolItemResult::Status::failed;
    item.code = toRaw(OperationReceiptStatus::resultUnknown);
    item.reason = ClosureConversationToolHost::unknownOutcomeReason();
    result.items.append(item);
    result.status = ConversationToolStatus::partial;
    return result;
}

} // namespace

ClosureConversationToolHost::ClosureConversationToolHost(const Clock& clock)
    : clock_(clock)
{
}

QString ClosureConversationToolHost::unknownOutcomeReason()
{
    return QStringLiteral("已提交，结果未知");
}

ConversationToolAvailability ClosureConversationToolHost::availabilityRule(const QString& name) const
{
    namespace Name = ConversationToolName;
    const auto when = [](bool set, const char* reason) {
        return set ? ConversationToolAvailability::available()
                   : ConversationToolAvailability::unavailable(QString::fromUtf8(reason));
    };
    if (name == Name::queryTasks)
        return when(bool(query), "查询暂不可用");
    if (name == Name::adoptTasks)
        return when(adopt || schedule || adoptToUnscheduled, "采纳暂不可用");
    if (name == Name::unscheduleTasks)
        return when(bool(unschedule), "待排期暂不可用，任务没有改动");
    if (name == Name::scheduleTasks)
        return when(bool(schedule), "日程暂时不可用");
    if (name == Name::editTasks)
        return when(bool(edit), "编辑暂不可用，任务没有改动");
    if (name == Name::createTaskInstance)
        return when(bool(createInstance), "新建暂不可用，任务没有创建");
    if (name == Name::dispatchConfirmedDrafts)
        return when(dispatch || dispatchImmediate, "派发暂不可用");
    if (name == Name::prepareDispatch)
        return when(bool(prepareDispatch), "准备派发暂不可用");
    if (name == Name::queryDispatchStatus)
        return when(bool(queryDispatchStatus), "查询执行状态暂不可用");
    if (name == Name::readExecutionResult)
        return when(bool(runs), "执行记录暂不可用");
    if (name == Name::ignoreSuggestions)
        return when(bool(ignoreSuggestions), "忽略建议暂不可用，建议没有改动");
    if (name == Name::deleteTasks)
        return when(lifecycle != nullptr, "删除暂不可用，任务没有改动");
    if (name == Name::completeTasks)
        return when(lifecycle != nullptr, "标为完成暂不可用，任务没有改动");
    if (name == Name::cancelReview)
        return when(false, "核对由对话引擎管理");
    return when(false, "未知工具");
}

QList<ConversationToolDescriptor> ClosureConversationToolHost::listTools()
{
    return ConversationToolCatalog::descriptors([this](const QString& name) { return availabilityRule(name); });
}

ConversationToolExecution ClosureConversationToolHost::execute(const ConversationToolCall& call)
{
    ConversationToolExecution execution = route(call);
    if (!effects || execution.isPending())
        return execution;
    const ConversationToolResult withEffects = execution.doneResult()->mappingItems(
        [&](qsizetype, const ConversationToolItemResult& item) {
            if (item.status != ConversationToolItemResult::Status::ok)
                return item;
            try {
                return item.withEffect(effects(call, item));
            } catch (const std::exception& error) {
                closureHostLog(QStringLiteral("no effect recorded for %1: %2").arg(call.name, error.what()));
                return item.withEffect(std::nullopt);
            }
        });
    return ConversationToolExecution::done(withEffects);
}

ConversationToolExecution ClosureConversationToolHost::route(const ConversationToolCall& call)
{
    namespace Name = ConversationToolName;
    calls_.append(call);
    const QList<ConversationToolDescriptor> tools = listTools();
    if (auto refusal = ConversationToolCatalog::preflight(call, tools))
        return ConversationToolExecution::done(*refusal);
    if (auto refusal = ConversationToolCatalog::argumentFailure(call, tools))
        return ConversationToolExecution::done(*refusal);

    const ConversationToolResult fallback = ConversationToolResult::failed(call.callID, undecodableArguments());
    const QString& name = call.name;
    const Session& session = call.sessionID;

    try {
        if (name == Name::dispatchConfirmedDrafts) {
            const auto arguments = closureHostDecoded<ConversationDispatchArguments>(call);
            if (!arguments || !(dispatch || dispatchImmediate))
                return ConversationToolExecution::done(fallback);
            if (!dispatch) {
                dispatchImmediate(session, arguments->drafts, arguments->confirmation);
                return ConversationToolExecution::done(unknownDispatchOutcome(call.callID));
            }
            // Nothing is handed over until the execution is awaited.
            return ConversationToolExecution::pending([send = dispatch, callID = call.callID, session, arguments = *arguments] {
                return closureHostDispatched(send, callID, session, arguments);
            });
        }

        ConversationToolResult result = fallback;
        if (name == Name::queryTasks) {
            if (const auto arguments = closureHostDecoded<ConversationQueryTasksArguments>(call); arguments && query)
                result = query(session, *arguments).toolResult(call.callID);
        } else if (name == Name::adoptTasks) {
            result = adoptResult(call);
        } else if (name == Name::scheduleTasks) {
            if (const auto request = closureHostDecoded<ConversationScheduleRequest>(call); request && schedule)
                result = ConversationScheduleResult::toolResult(call.callID, schedule(session, *request));
        } else if (name == Name::unscheduleTasks) {
            if (const auto request = closureHostDecoded<ConversationUnscheduleRequest>(call); request && unschedule)
                result = ConversationScheduleResult::toolResult(call.callID, unschedule(session, *request));
        } else if (name == Name::editTasks) {
            if (const auto request = closureHostDecoded<ConversationEditRequest>(call); request && edit)
                result = ConversationEditResult::toolResult(call.callID, edit(session, *request));
        } else if (name == Name::createTaskInstance) {
            if (const auto request = closureHostDecoded<ConversationCreateInstanceRequest>(call); request && createInstance)
                result = createInstance(session, *request).toolResult(call.callID);
        } else if (name == Name::prepareDispatch) {
            if (const auto request = closureHostDecoded<ConversationPrepareDispatchRequest>(call); request && prepareDispatch)
                result = prepareDispatch(session, *request).toolResult(call.callID);
        } else if (name == Name::queryDispatchStatus) {
            if (const auto request = closureHostDecoded<ConversationQueryDispatchStatusRequest>(call); request && queryDispatchStatus)
                result = queryDispatchStatus(session, *request).toolResult(call.callID);
        } else if (name == Name::readExecutionResult) {
            if (const auto request = closureHostDecoded<ConversationReadExecutionResultRequest>(call); request && runs) {
                // A run's title is its plan item's as the snapshot shows it; without one the reader
                // falls back to the hand-over's own headline.
                const std::optional<WorkContextSnapshot> facts = workContextSnapshot();
                const auto titleOf = [&facts](const QString& taskID) -> std::optional<QString> {
                    if (!facts)
                        return std::nullopt;
                    const std::optional<WorkContextItem> item =
                        facts->item(WorkItemReference{WorkItemReference::Source::timeline, taskID});
                    return item ? std::optional<QString>(item->title) : std::nullopt;
                };
                result = ConversationExecutionResultReader::read(call.callID, runs(), *request, titleOf);
            }
        } else if (name == Name::ignoreSuggestions) {
            if (const auto request = closureHostDecoded<ConversationIgnoreSuggestionsRequest>(call); request && ignoreSuggestions)
                result = ConversationIgnoreResult::toolResult(call.callID, ignoreSuggestions(session, *request));
        } else if (name == Name::deleteTasks || name == Name::completeTasks) {
            if (lifecycle)
                result = TaskLifecycleService::execute(call, *lifecycle);
        } else {
            result = unknownTool(call);
        }
        return ConversationToolExecution::done(result);
    } catch (const std::exception& error) {
        closureHostLog(QStringLiteral("%1 failed: %2").arg(call.name, error.what()));
        return ConversationToolExecution::done(ConversationToolResult::failed(call.callID, closureFailure()));
    }
}

ConversationToolResult ClosureConversationToolHost::adoptResult(const ConversationToolCall& call)
{
    const auto decodedArguments = closureHostDecoded<ConversationAdoptTasksArguments>(call);
    if (!decodedArguments)
        return ConversationToolResult::failed(call.callID, undecodableArguments());
    const ConversationAdoptTasksArguments& arguments = *decodedArguments;
    if (adopt)
        return ConversationScheduleResult::toolResult(call.callID, adopt(call.sessionID, arguments));
    const ConversationAdoptionPlan plan = ConversationAdoptionPlan::plan(arguments, clock_.now());
    if (plan.kind == ConversationAdoptionPlan::Case::schedule) {
        if (!schedule)
            return ConversationToolResult::failed(call.callID, QStringLiteral("日程暂时不可用，任务没有采纳"));
        return ConversationScheduleResult::toolResult(call.callID, schedule(call.sessionID, plan.request));
    }
    if (!adoptToUnscheduled)
        return ConversationToolResult::failed(call.callID, QStringLiteral("待排期暂不可用，任务没有采纳"));
    return ConversationScheduleResult::toolResult(call.callID, adoptToUnscheduled(call.sessionID, plan.refs));
}

std::optional<WorkContextSnapshot> ClosureConversationToolHost::workContextSnapshot()
{
    return snapshot ? snapshot() : std::nullopt;
}

std::optional<QList<WorkContextItem>> ClosureConversationToolHost::workContextItems(const QList<WorkItemReference>& refs)
{
    if (!items)
        return std::nullopt;
    return items(refs);
}

QList<AgentTarget> ClosureConversationToolHost::installedAgentTargets()
{
    return agentTargets ? agentTargets() : QList<AgentTarget>();
}

QList<AgentExecutionRun> ClosureConversationToolHost::executionRuns()
{
    return runs ? runs() : QList<AgentExecutionRun>();
}

QString ClosureConversationToolHost::contextBrief(const QUuid& sessionID)
{
    return brief ? brief(sessionID) : QString();
}

} // namespace vesk
