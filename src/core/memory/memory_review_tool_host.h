#pragma once

#include "core/memory/memory_entry.h"
#include "core/toolhost/conversation_tool_host.h"

#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

namespace vesk {

// The tool host of a background review: only the memory and relationship tools pass; with a forced
// source the model is not asked for a source and every memory write carries the forced one. One
// per review run; main thread.
class MemoryReviewToolHost : public ConversationToolHost {
public:
    MemoryReviewToolHost(std::shared_ptr<ConversationToolHost> base, std::optional<MemorySource> forcedSource);

    static const QSet<QString>& allowedTools(); // "memory", "query_relationships", "update_relationships"

    QList<ConversationToolDescriptor> listTools() override;
    ConversationToolExecution execute(const ConversationToolCall& call) override;
    std::optional<QList<WorkContextItem>> workContextItems(const QList<WorkItemReference>&) override
    {
        return std::nullopt;
    }
    QList<AgentTarget> installedAgentTargets() override { return {}; }
    QList<AgentExecutionRun> executionRuns() override { return {}; }
    QString contextBrief(const QUuid&) override { return {}; }
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return std::nullopt; }

    // The names of the calls refused, in order.
    const QStringList& blockedCalls() const { return blockedCalls_; }

    // The schema without any "source" property, at any depth.
    static ConversationJSON removingSourceField(const ConversationJSON& schema);
    // The memory arguments with the top-level source and every operation's source set to `source`.
    static ConversationJSON forcing(MemorySource source, const ConversationJSON& arguments);

private:
    std::shared_ptr<ConversationToolHost> base_;
    std::optional<MemorySource> forcedSource_;
    QStringList blockedCalls_;
};

// A host without tools: the innermost host of a review.
class MemoryReviewEmptyHost : public ConversationToolHost {
public:
    QList<ConversationToolDescriptor> listTools() override { return {}; }
    ConversationToolExecution execute(const ConversationToolCall& call) override;
    QList<AgentTarget> installedAgentTargets() override { return {}; }
    QList<AgentExecutionRun> executionRuns() override { return {}; }
    QString contextBrief(const QUuid&) override { return {}; }
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return std::nullopt; }
};

} // namespace vesk
