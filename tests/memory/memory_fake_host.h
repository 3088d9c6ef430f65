#pragma once

#include "core/toolhost/conversation_tool_host.h"
#include "core/tools/conversation_tool_catalog.h"

namespace vesk::test {

// A base host with a fixed tool list that records the calls it receives and answers each with an
// ok result.
class MemoryFakeBaseHost : public ConversationToolHost {
public:
    explicit MemoryFakeBaseHost(QList<ConversationToolDescriptor> tools = {})
        : tools(std::move(tools))
    {
    }
    QList<ConversationToolDescriptor> listTools() override { return tools; }
    ConversationToolExecution execute(const ConversationToolCall& call) override
    {
        calls.append(call);
        ConversationToolResult result;
        result.callID = call.callID;
        return ConversationToolExecution::done(result);
    }
    QList<AgentTarget> installedAgentTargets() override { return {}; }
    QList<AgentExecutionRun> executionRuns() override { return {}; }
    QString contextBrief(const QUuid&) override { return QStringLiteral("base brief"); }
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return std::nullopt; }

    QList<ConversationToolDescriptor> tools;
    QList<ConversationToolCall> calls;
};

inline ConversationToolDescriptor memoryTestTool(const QString& name)
{
    return ConversationToolDescriptor{name, QStringLiteral("t"), ConversationJSON::object({{"type", "object"}}),
                                      ConversationToolDescriptor::Completion::immediate, true,
                                      ConversationToolAvailability::available()};
}

inline ConversationToolCall memoryCall(const char* json, const QString& name = QStringLiteral("memory"))
{
    return ConversationToolCall{QStringLiteral("call-1"), name, ConversationJSON::fromJsonText(json), QUuid(),
                                ConversationToolOrigin::model};
}

} // namespace vesk::test
