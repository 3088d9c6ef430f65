#pragma once

#include "core/base/clock.h"
#include "core/conversation/conversation_draft_task.h"
#include "core/conversation/conversation_schedule.h"
#include "core/dispatch/task_lifecycle_service.h"
#include "core/toolhost/conversation_dispatch_records.h"
#include "core/toolhost/conversation_tool_host.h"
#include "core/tools/conversation_create_instance.h"
#include "core/tools/conversation_dispatch_status.h"
#include "core/tools/conversation_edit_result.h"
#include "core/tools/conversation_ignore_suggestions.h"
#include "core/tools/conversation_query_tasks_result_data.h"
#include "core/tools/conversation_task_tool_arguments.h"
#include "core/tools/conversation_unschedule_request.h"
#include "core/tools/operation_effect.h"
#include "core/tools/operation_receipt.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace vesk {

// A task-tool host assembled from plain functions: each task tool is available exactly when the
// function that serves it is set, every call goes through the catalog's checks, its arguments are
// decoded into their record, and the function's outcome is wrapped by the shared result builders.
// Every function receives the call's session. Main thread only, like every host; no lock.
class ClosureConversationToolHost final : public ConversationToolHost {
public:
    using Session = QUuid;

    // `clock` gives the time an adoption without a day lands on; it must outlive the host.
    explicit ClosureConversationToolHost(const Clock& clock = systemClock());

    std::function<std::optional<WorkContextSnapshot>()> snapshot; // also gives read_execution_result its titles
    std::function<std::optional<QList<WorkContextItem>>(const QList<WorkItemReference>&)> items;
    std::function<QList<AgentTarget>()> agentTargets;
    std::function<QList<AgentExecutionRun>()> runs; // also serves read_execution_result
    std::function<QString(const Session&)> brief;
    std::function<ConversationQueryTasksResultData(const Session&, const ConversationQueryTasksArguments&)> query;
    std::function<QList<ConversationScheduleResult>(const Session&, const ConversationAdoptTasksArguments&)> adopt;
    std::function<QList<ConversationScheduleResult>(const Session&, const ConversationScheduleRequest&)> schedule;
    std::function<QList<ConversationScheduleResult>(const Session&, const QList<WorkItemReference>&)> adoptToUnscheduled;
    std::function<QList<ConversationScheduleResult>(const Session&, const ConversationUnscheduleRequest&)> unschedule;
    std::function<QList<ConversationEditResult>(const Session&, const ConversationEditRequest&)> edit;
    std::function<ConversationCreateInstanceResult(const Session&, const ConversationCreateInstanceRequest&)> createInstance;
    // Hands the drafts over and answers with their receipts later, on the main thread.
    std::function<QCoro::Task<QList<OperationReceipt>>(Session, QList<ConversationDraftTask>, ConversationDispatchConfirmation)>
        dispatch;
    // Hands the drafts over without telling how it went; used when `dispatch` is not set.
    std::function<void(const Session&, const QList<ConversationDraftTask>&, const ConversationDispatchConfirmation&)>
        dispatchImmediate;
    std::function<ConversationPrepareDispatchResultData(const Session&, const ConversationPrepareDispatchRequest&)>
        prepareDispatch;
    std::function<ConversationDispatchStatusResultData(const Session&, const ConversationQueryDispatchStatusRequest&)>
        queryDispatchStatus;
    std::function<QList<ConversationIgnoreResult>(const Session&, const ConversationIgnoreSuggestionsRequest&)>
        ignoreSuggestions;
    // The effect recorded for an ok item of a finished result (absent allowed).
    std::function<std::optional<OperationEffect>(const ConversationToolCall&, const ConversationToolItemResult&)> effects;
    // Serves delete_tasks and complete_tasks; not owned, must outlive the host while set.
    TaskLifecycleStoring* lifecycle = nullptr;

    // Every call received, refused ones included, in arrival order.
    const QList<ConversationToolCall>& calls() const { return calls_; }

    QList<ConversationToolDescriptor> listTools() override;
    ConversationToolExecution execute(const ConversationToolCall& call) override;
    std::optional<WorkContextSnapshot> workContextSnapshot() override;
    std::optional<QList<WorkContextItem>> workContextItems(const QList<WorkItemReference>& refs) override;
    QList<AgentTarget> installedAgentTargets() override;
    QList<AgentExecutionRun> executionRuns() override;
    QString contextBrief(const QUuid& sessionID) override;

    // The text of the one item reported for a hand-over whose outcome the host cannot know.
    static QString unknownOutcomeReason(); // "已提交，结果未知"

private:
    ConversationToolAvailability availabilityRule(const QString& name) const;
    ConversationToolExecution route(const ConversationToolCall& call);
    ConversationToolResult adoptResult(const ConversationToolCall& call);

    const Clock& clock_;
    QList<ConversationToolCall> calls_;
};

} // namespace vesk
