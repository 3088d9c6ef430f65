#pragma once

#include "core/conversation/conversation_session.h"
#include "core/execution/agent_execution_run.h"
#include "core/tools/execution_result_records.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class ConversationSessionAccess;
class ConversationToolHost;
class ExecutionEventLedger;
class OperationJournal;

// What the engine did with one status change of an external run.
struct ExecutionResultEventOutcome {
    enum class Case { autoCompleted, completionFailed, notified, ignored, alreadyDone, duplicate };
    // toldAtHandOver: waiting for the user as the hand-over itself left the run (the receipt of the
    // hand-over says what to do), not because the tool asks anything.
    enum class IgnoredReason { notAResultState, userInitiated, noConversation, toldAtHandOver };
    Case value = Case::ignored;
    QString title;                        // autoCompleted
    std::optional<QUuid> operationID;     // autoCompleted, when the completion was journalled
    QString reason;                       // completionFailed
    ExecutionResultState state = ExecutionResultState::unknown; // notified
    IgnoredReason ignoredReason = IgnoredReason::notAResultState;
    bool operator==(const ExecutionResultEventOutcome&) const = default;
};

// What completing a dispatched task on its own came to.
struct AutomaticCompletionOutcome {
    enum class Case { completed, failed, alreadyDone };
    Case value = Case::failed;
    QString title;                    // completed
    std::optional<QUuid> operationID; // completed, when journalled
    QString reason;                   // failed
    bool operator==(const AutomaticCompletionOutcome&) const = default;
};

// Turns the result states of external runs into chat events: each state of a run once (the ledger
// keeps that promise across restarts), in the conversation that started the run, completing the
// task through the task tools when the run completed.
//
// Main thread only. Owns its ledger; refers to the conversations and the journal, which must
// outlive it; asks for the tool host at each event (the application installs it late). Nothing is
// thrown: every failure is an outcome, and a failed completion is said in the conversation.
class ExecutionResultEvents final {
public:
    using ToolHostSource = std::function<std::shared_ptr<ConversationToolHost>()>;

    ExecutionResultEvents(ConversationSessionAccess& sessions, OperationJournal& journal,
                          std::unique_ptr<ExecutionEventLedger> ledger, ToolHostSource toolHost);
    ~ExecutionResultEvents();

    ExecutionEventLedger& ledger() const { return *ledger_; }
    // Reports a run's new result state once in the session that started it, completing the task
    // when the run completed.
    ExecutionResultEventOutcome handle(const AgentExecutionRun& run, AgentExecutionEvidenceSource source);
    // Marks the task done through "complete_tasks", journals the completion and posts its receipt:
    // `receiptForTitle` (else `receiptText`, else the standard line) names the task.
    AutomaticCompletionOutcome completeTask(const QString& taskID, const QUuid& sessionID, const std::optional<QString>& receiptText,
                                            const std::function<QString(const QString&)>& receiptForTitle,
                                            std::optional<ConversationMessage::Origin> receiptOrigin,
                                            std::optional<QString> receiptRunID);

private:
    ConversationSessionAccess& sessions_;
    OperationJournal& journal_;
    std::unique_ptr<ExecutionEventLedger> ledger_;
    ToolHostSource toolHost_;
};

} // namespace vesk
