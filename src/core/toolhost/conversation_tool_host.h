#pragma once

#include "core/execution/agent_execution_run.h"
#include "core/execution/agent_tool_registry.h"
#include "core/planning/work_context_snapshot.h"
#include "core/tools/conversation_tool_call.h"
#include "core/tools/conversation_tool_descriptor.h"
#include "core/tools/conversation_tool_execution.h"
#include "core/tools/conversation_tool_result.h"
#include "core/tools/work_context_item.h"
#include "core/tools/work_item_reference.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// A provider of chat tools: lists its tools and runs calls. Hosts are shared by identity (never
// copied) and used on the main thread only; whoever holds one keeps it alive while a call runs.
class ConversationToolHost {
public:
    ConversationToolHost() = default;
    ConversationToolHost(const ConversationToolHost&) = delete;
    ConversationToolHost& operator=(const ConversationToolHost&) = delete;
    virtual ~ConversationToolHost() = default;

    // The tools offered now, each with its current availability; callers ask afresh every time.
    virtual QList<ConversationToolDescriptor> listTools() = 0;
    // Runs or starts one call without waiting. Never throws: every failure, an unknown tool
    // included, is a failed result.
    virtual ConversationToolExecution execute(const ConversationToolCall& call) = 0;
    // The task facts the chat reads now, or nothing from a host that has none. Every host answers
    // it, so a wrapping host cannot silently drop its base's facts.
    virtual std::optional<WorkContextSnapshot> workContextSnapshot() = 0;
    // The context items for the references; nothing from a host without task facts (wrapping
    // hosts do not pass the question on).
    virtual std::optional<QList<WorkContextItem>> workContextItems(const QList<WorkItemReference>& refs);
    // The external agent tools installed on this machine.
    virtual QList<AgentTarget> installedAgentTargets() = 0;
    // The known execution runs.
    virtual QList<AgentExecutionRun> executionRuns() = 0;
    // A short text about the session's context for the agent's prompt; may be empty.
    virtual QString contextBrief(const QUuid& sessionID) = 0;

    // The call's result: execute() and, for a deferred call, the producer awaited on the main
    // thread. Never fails and does not look at cancellation; a caller that must stop waiting
    // abandons the task itself.
    QCoro::Task<ConversationToolResult> run(ConversationToolCall call);
    // The availability of the first listed tool with exactly this name; a name not listed is
    // unavailable with "没有名为 <name> 的工具".
    ConversationToolAvailability availability(const QString& name);
};

} // namespace vesk
