#include "core/toolhost/conversation_execution_result_reader.h"

#include "core/base/text_units.h"
#include "core/execution/agent_tool_registry.h"
#include "core/execution/operation_receipt_mapping.h"
#include "core/identity/task_merge_ledger.h"

#include <algorithm>

namespace vesk {

ExecutionResultState executionResultState(AgentExecutionStatus status)
{
    switch (status) {
    case AgentExecutionStatus::awaitingUser:
        return ExecutionResultState::awaitingUser;
    case AgentExecutionStatus::completed:
    case AgentExecutionStatus::verified:
        return ExecutionResultState::completed;
    case AgentExecutionStatus::failed:
        return ExecutionResultState::failed;
    case AgentExecutionStatus::cancelled:
        return ExecutionResultState::cancelled;
    default:
        return ExecutionResultState::unknown;
    }
}

QString ConversationExecutionResultReader::unavailablePhrase()
{
    return QStringLiteral("暂时无法得知结果");
}

namespace {

QString agentDisplayName(AgentTarget target)
{
    return AgentToolRegistry::adapter(target).descriptor().displayName;
}

QStringList firstEntries(const QStringList& list)
{
    return list.mid(0, ConversationExecutionResultReader::listLimit);
}

} // namespace

ConversationExecutionResultItem ConversationExecutionResultReader::item(const AgentExecutionRun& run, const TitleLookup& titleOf)
{
    ConversationExecutionResultItem item;
    const std::optional<AgentExecutionEvent> last =
        run.events().isEmpty() ? std::nullopt : std::optional<AgentExecutionEvent>(run.events().last());
    item.state = last ? executionResultState(last->status) : ExecutionResultState::unknown;
    const QString receiptLabel = displayName(OperationReceiptMapping::dispatchStatus(run));
    item.statusText = last && last->status == AgentExecutionStatus::partiallyCompleted
                          ? QStringLiteral("部分完成（对方没有全部做完，见未完成项）")
                          : receiptLabel;

    const std::optional<AgentExecutionResult>& result = run.result();
    const QString reply = result ? text::trimmed(result->finalResponse) : QString();
    const qsizetype replyLength = text::graphemeCount(reply);
    if (result && !reply.isEmpty()) {
        item.resultAvailable = true;
        item.finalResponseTruncated = replyLength > finalResponseLimit;
        item.finalResponse = item.finalResponseTruncated ? text::graphemePrefix(reply, finalResponseLimit) : reply;
    } else {
        QString why;
        if (!last || !isTerminal(last->status))
            why = QStringLiteral("对方还在处理（") + receiptLabel + QStringLiteral("）");
        else if (last->note && !last->note->isEmpty())
            why = *last->note;
        else
            why = QStringLiteral("没有读到对方的回复原文");
        item.note = unavailablePhrase() + QStringLiteral("：") + why;
    }
    item.finalResponseLength = replyLength;
    if (result) {
        item.incompleteItems = firstEntries(result->incompleteItems);
        const QStringList files = firstEntries(result->changedFiles);
        const QStringList tests = firstEntries(result->tests);
        if (!files.isEmpty() || !tests.isEmpty())
            item.selfReported = ExecutionSelfReport::make(files, tests);
        item.error = result->error;
    }
    if (const std::optional<QString> title = titleOf ? titleOf(run.taskID()) : std::nullopt)
        item.taskTitle = *title;
    else if (run.executionPackage().verification)
        item.taskTitle = run.executionPackage().verification->headline;
    else
        item.taskTitle = run.taskID();
    item.targetAgent = agentDisplayName(run.target());
    item.runID = run.id();
    item.ref = WorkItemReference{WorkItemReference::Source::timeline, run.taskID()};
    item.updatedAt = run.updatedAt;
    return item;
}

ConversationToolResult ConversationExecutionResultReader::read(const QString& callID, const QList<AgentExecutionRun>& runs,
                                                               const ConversationReadExecutionResultRequest& request,
                                                               const TitleLookup& titleOf, const PrimaryIDLookup& primaryID)
{
    const PrimaryIDLookup primary = primaryID ? primaryID : [](const QString& id) {
        return TaskMergeLedger::shared()->primaryID(id);
    };

    QList<const AgentExecutionRun*> sorted;
    for (const AgentExecutionRun& run : runs)
        sorted.append(&run);
    std::stable_sort(sorted.begin(), sorted.end(), [](const AgentExecutionRun* a, const AgentExecutionRun* b) {
        if (a->createdAt() != b->createdAt())
            return a->createdAt() > b->createdAt();
        return a->id() > b->id();
    });

    QStringList missing;
    QList<const AgentExecutionRun*> candidates = sorted;
    if (request.targetAgent) {
        const QString agent = text::trimmed(*request.targetAgent);
        if (!agent.isEmpty()) {
            candidates.clear();
            for (const AgentExecutionRun* run : sorted) {
                if (agentDisplayName(run->target()).compare(agent, Qt::CaseInsensitive) == 0)
                    candidates.append(run);
            }
            if (candidates.isEmpty())
                missing.append(QStringLiteral("派给 ") + agent + QStringLiteral(" 的记录"));
        }
    }

    QStringList runIDs;
    for (const QString& id : request.runIDs.value_or(QStringList())) {
        if (!id.isEmpty())
            runIDs.append(id);
    }
    const QList<WorkItemReference> refs = request.refs.value_or(QList<WorkItemReference>());

    QList<const AgentExecutionRun*> selection;
    const auto select = [&selection](const AgentExecutionRun* run) {
        for (const AgentExecutionRun* chosen : selection) {
            if (chosen->id() == run->id())
                return;
        }
        selection.append(run);
    };
    for (const QString& id : runIDs) {
        const auto found = std::find_if(candidates.cbegin(), candidates.cend(),
                                        [&id](const AgentExecutionRun* run) { return run->id() == id; });
        if (found != candidates.cend())
            select(*found);
        else
            missing.append(QStringLiteral("运行 ") + id);
    }
    for (const WorkItemReference& ref : refs) {
        const AgentExecutionRun* match = nullptr;
        if (ref.source == WorkItemReference::Source::execution) {
            for (const AgentExecutionRun* run : candidates) {
                if (run->id() == ref.id) {
                    match = run;
                    break;
                }
            }
        } else {
            const QString wanted = primary(ref.id);
            for (const AgentExecutionRun* run : candidates) {
                if (primary(run->taskID()) == wanted) {
                    match = run;
                    break;
                }
            }
        }
        if (match)
            select(match);
        else
            missing.append(QStringLiteral("任务 ") + WorkItemReference::toRaw(ref.source) + QLatin1Char(':') + ref.id);
    }
    if (runIDs.isEmpty() && refs.isEmpty())
        selection = candidates.mid(0, defaultRecentCount);

    ConversationExecutionResultData data;
    ConversationToolResult result;
    result.callID = callID;
    for (const AgentExecutionRun* run : selection) {
        const ConversationExecutionResultItem reading = item(*run, titleOf);
        data.runs.append(reading);
        ConversationToolItemResult found;
        found.ref = reading.ref;
        found.code = QStringLiteral("found");
        found.entityID = reading.runID;
        result.items.append(found);
        result.entityRefs.append(reading.ref);
    }
    for (const QString& entry : missing) {
        ConversationToolItemResult notFound;
        notFound.status = ConversationToolItemResult::Status::failed;
        notFound.code = QStringLiteral("not_found");
        notFound.reason = QStringLiteral("没有找到") + entry + QStringLiteral("的执行记录");
        result.items.append(notFound);
    }
    data.missing = missing;
    result.data = ConversationJSON::tryEncoding(data);
    if (data.runs.isEmpty()) {
        result.status = ConversationToolStatus::failed;
        result.failureReason = QStringLiteral("没有找到对应的派发记录，暂时无法得知结果。");
    } else {
        result.status = missing.isEmpty() ? ConversationToolStatus::ok : ConversationToolStatus::partial;
    }
    return result;
}

} // namespace vesk
