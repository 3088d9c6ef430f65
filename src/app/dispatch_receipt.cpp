#include "app/dispatch_receipt.h"

#include "core/conversation/conversation_draft_task.h"
#include "core/dispatch/agent_discovery_service.h"
#include "core/execution/agent_discovery.h"
#include "core/execution/agent_execution_run_state.h"
#include "core/execution/agent_execution_store.h"
#include "core/execution/dispatch_verification_copy.h"

namespace vesk {

QString dispatchReceiptLine(const ConversationDraftTask& draft, const QString& runID, const AgentExecutionStore& runs,
                            AgentDiscoveryService& discovery)
{
    const QString label = draft.agentName.value_or(QStringLiteral("Agent"));
    const QString quoted = QStringLiteral("「") + draft.title + QStringLiteral("」");
    const AgentExecutionRun* run = nullptr;
    for (const AgentExecutionRun& candidate : runs.runs()) {
        if (candidate.id() == runID) {
            run = &candidate;
            break;
        }
    }
    if (!run)
        return quoted + QStringLiteral("已交接给 ") + label + QStringLiteral("（处理中）。");

    const AgentExecutionStatus status = run->status();
    discovery.refresh();
    if (const std::optional<AgentTarget> target = resolveAgentTarget(draft.agentName, discovery.installedTargets())) {
        const std::optional<QString> note = run->events().isEmpty() ? std::nullopt : run->events().last().note;
        // Pasting by hand is the fallback when a delivery step failed before anything reached the
        // composer; a deep link or a failed submit leaves the prompt in it (only Return is left).
        const bool clipboardFallback = AgentExecutionRunState::of(*run).awaitingPaste;
        if (const std::optional<QString> line =
                DispatchVerificationCopy::dispatchReceipt(draft.title, *target, status, note, clipboardFallback))
            return *line;
    }
    switch (status) {
    case AgentExecutionStatus::failed:
        return quoted + QStringLiteral("分发失败，可在历史的任务分派重试。");
    case AgentExecutionStatus::running:
        return quoted + QStringLiteral("已在 ") + label + QStringLiteral(" 执行中。");
    case AgentExecutionStatus::delivered:
    case AgentExecutionStatus::awaitingUser:
        return quoted + QStringLiteral("已发往 ") + label + QStringLiteral("，去那边提交后开始执行。");
    default:
        return quoted + QStringLiteral("已交接给 ") + label + QStringLiteral("（") + displayName(status)
               + QStringLiteral("）。");
    }
}

} // namespace vesk
