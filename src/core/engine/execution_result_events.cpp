#include "core/engine/execution_result_events.h"

#include "core/agentdb/execution_event_ledger.h"
#include "core/agentdb/execution_result_event_text.h"
#include "core/config/l10n.h"
#include "core/engine/conversation_session_access.h"
#include "core/engine/operation_journal.h"
#include "core/execution/agent_tool_registry.h"
#include "core/toolhost/conversation_execution_result_reader.h"
#include "core/toolhost/conversation_tool_host.h"

namespace vesk {

ExecutionResultEvents::ExecutionResultEvents(ConversationSessionAccess& sessions, OperationJournal& journal,
                                             std::unique_ptr<ExecutionEventLedger> ledger, ToolHostSource toolHost)
    : sessions_(sessions)
    , journal_(journal)
    , ledger_(std::move(ledger))
    , toolHost_(std::move(toolHost))
{
}

ExecutionResultEvents::~ExecutionResultEvents() = default;

ExecutionResultEventOutcome ExecutionResultEvents::handle(const AgentExecutionRun& run, AgentExecutionEvidenceSource source)
{
    using Outcome = ExecutionResultEventOutcome;
    auto make = [](Outcome::Case value) {
        Outcome outcome;
        outcome.value = value;
        return outcome;
    };
    auto ignored = [](Outcome::IgnoredReason reason) {
        Outcome outcome;
        outcome.value = Outcome::Case::ignored;
        outcome.ignoredReason = reason;
        return outcome;
    };
    if (run.events().isEmpty())
        return ignored(Outcome::IgnoredReason::notAResultState);
    const ExecutionResultState state = executionResultState(run.events().last().status);
    if (state == ExecutionResultState::unknown)
        return ignored(Outcome::IgnoredReason::notAResultState);
    if (source == AgentExecutionEvidenceSource::userAction || source == AgentExecutionEvidenceSource::userVerification)
        return ignored(Outcome::IgnoredReason::userInitiated);
    // The delivery leaves a run waiting for the user when it filled the tool but could not submit
    // (or the prompt is to be pasted): the hand-over's own receipt tells the user so, and a second
    // notice right after it would have them act twice.
    if (state == ExecutionResultState::awaitingUser && source == AgentExecutionEvidenceSource::adapter)
        return ignored(Outcome::IgnoredReason::toldAtHandOver);
    const QUuid sessionID = run.veskSessionID ? QUuid::fromString(*run.veskSessionID) : QUuid();
    if (sessionID.isNull() || !sessions_.hasSession(sessionID))
        return ignored(Outcome::IgnoredReason::noConversation);
    if (!ledger_->claim(run.id(), state, sessionID, sessions_.now()))
        return make(Outcome::Case::duplicate);

    return journal_.withIsolatedLinks(sessionID, [&, make]() -> Outcome {
        const ConversationExecutionResultItem item =
            ConversationExecutionResultReader::item(run, [this](const QString& taskID) -> std::optional<QString> {
                const std::shared_ptr<ConversationToolHost> host = toolHost_();
                if (!host)
                    return std::nullopt;
                const std::optional<WorkContextSnapshot> snapshot = host->workContextSnapshot();
                if (!snapshot)
                    return std::nullopt;
                const std::optional<WorkContextItem> found =
                    snapshot->item(WorkItemReference{WorkItemReference::Source::timeline, taskID});
                return found ? std::optional<QString>(found->title) : std::nullopt;
            });
        const std::optional<ConversationMessage::Origin> origin =
            item.quotesExternalText() ? std::optional(ConversationMessage::Origin::externalAgent) : std::nullopt;
        if (state == ExecutionResultState::completed) {
            const QString targetName = AgentToolRegistry::adapter(run.target()).descriptor().displayName;
            const AutomaticCompletionOutcome completion = completeTask(
                run.taskID(), sessionID, std::nullopt,
                [&](const QString& title) { return ExecutionResultEventText::autoCompleteReceipt(title, targetName, item); },
                origin, run.id());
            switch (completion.value) {
            case AutomaticCompletionOutcome::Case::completed: {
                // Also without an operation identifier: the task is done and its receipt is written.
                ledger_->setOutcome(QStringLiteral("auto_completed"), run.id(), ExecutionResultState::completed);
                Outcome outcome = make(Outcome::Case::autoCompleted);
                outcome.title = completion.title;
                outcome.operationID = completion.operationID;
                return outcome;
            }
            case AutomaticCompletionOutcome::Case::failed: {
                ledger_->setOutcome(QStringLiteral("completion_failed"), run.id(), ExecutionResultState::completed);
                sessions_.noteReceipt(ExecutionResultEventText::autoCompleteFailed(item, completion.reason), sessionID, origin, run.id());
                Outcome outcome = make(Outcome::Case::completionFailed);
                outcome.reason = completion.reason;
                return outcome;
            }
            case AutomaticCompletionOutcome::Case::alreadyDone:
                ledger_->setOutcome(QStringLiteral("already_done"), run.id(), ExecutionResultState::completed);
                return make(Outcome::Case::alreadyDone);
            }
        }
        sessions_.noteReceipt(ExecutionResultEventText::proactive(item, state), sessionID, origin, run.id());
        ledger_->setOutcome(QStringLiteral("notified"), run.id(), state);
        Outcome outcome = make(Outcome::Case::notified);
        outcome.state = state;
        return outcome;
    });
}

AutomaticCompletionOutcome ExecutionResultEvents::completeTask(const QString& taskID, const QUuid& sessionID,
                                                               const std::optional<QString>& receiptText,
                                                               const std::function<QString(const QString&)>& receiptForTitle,
                                                               std::optional<ConversationMessage::Origin> receiptOrigin,
                                                               std::optional<QString> receiptRunID)
{
    auto failed = [](const QString& reason) {
        AutomaticCompletionOutcome outcome;
        outcome.value = AutomaticCompletionOutcome::Case::failed;
        outcome.reason = reason;
        return outcome;
    };
    if (!sessions_.hasSession(sessionID))
        return failed(QStringLiteral("会话不存在，没有标为完成"));
    const std::shared_ptr<ConversationToolHost> host = toolHost_();
    if (!host)
        return failed(QStringLiteral("任务库暂不可用，没有标为完成"));
    const ConversationToolAvailability availability = host->availability(QStringLiteral("complete_tasks"));
    if (!availability.isAvailable)
        return failed(availability.unavailableReason);
    ConversationToolCall call;
    call.callID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    call.name = QStringLiteral("complete_tasks");
    call.arguments = ConversationJSON::object(
        {{QStringLiteral("refs"), ConversationJSON::array({ConversationJSON::object(
                                      {{QStringLiteral("source"), QStringLiteral("timeline")}, {QStringLiteral("id"), taskID}})})}});
    call.sessionID = sessionID;
    call.origin = ConversationToolOrigin::conversation;
    const ConversationToolExecution execution = host->execute(call);
    if (execution.isPending())
        return failed(QStringLiteral("没有标为完成"));
    const ConversationToolResult& result = *execution.doneResult();
    if (result.items.isEmpty())
        return failed(result.failureReason.value_or(QStringLiteral("没有标为完成")));
    const ConversationToolItemResult& first = result.items.first();
    if (first.code == QStringLiteral("completed")) {
        AutomaticCompletionOutcome outcome;
        outcome.value = AutomaticCompletionOutcome::Case::completed;
        outcome.title = taskID;
        if (first.effect) {
            outcome.title = first.effect->title;
            const QList<OperationRecord> records = journal_.recordBatch(OperationBatch{
                sessionID, QUuid::createUuid().toString(QUuid::WithoutBraces), sessions_.currentTurn(sessionID), OperationSource::auto_,
                sessions_.now(), {*first.effect}});
            if (!records.isEmpty())
                outcome.operationID = records.first().id;
        }
        const QString text = receiptForTitle ? receiptForTitle(outcome.title)
                             : receiptText  ? *receiptText
                                            : L10n::format(QStringLiteral("已自动把「%@」标为完成。"), outcome.title);
        sessions_.noteReceipt(text, sessionID, receiptOrigin, std::move(receiptRunID));
        return outcome;
    }
    if (first.code == QStringLiteral("already_done")) {
        AutomaticCompletionOutcome outcome;
        outcome.value = AutomaticCompletionOutcome::Case::alreadyDone;
        return outcome;
    }
    return failed(first.latestFact.value_or(first.reason.value_or(QStringLiteral("没有标为完成"))));
}

} // namespace vesk
