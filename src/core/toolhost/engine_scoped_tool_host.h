#pragma once

#include "core/toolhost/conversation_tool_host.h"

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// Adds the two tools only the conversation engine can carry out, bound to one session:
// "cancel_review" and "undo_operation". The engine hands in the actions; this host decides their
// availability, refuses calls of another session and shapes the results. Everything else passes
// to `base` unchanged. Main thread only; built anew for every agent turn.
class EngineScopedToolHost final : public ConversationToolHost {
public:
    // Cancels the session's dispatch review; returns how many drafts were under review.
    using CancelReview = std::function<qint64()>;
    // Undoes per the call's arguments and returns the finished result.
    using Undo = std::function<ConversationToolResult(const ConversationToolCall&)>;

    // `undo` absent: the engine has no operation log, and undo is listed as unavailable.
    EngineScopedToolHost(std::shared_ptr<ConversationToolHost> base, QUuid sessionID, CancelReview cancelReview,
                         std::optional<Undo> undo);

    QList<ConversationToolDescriptor> listTools() override;
    ConversationToolExecution execute(const ConversationToolCall& call) override;
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return base_->workContextSnapshot(); }
    std::optional<QList<WorkContextItem>> workContextItems(const QList<WorkItemReference>& refs) override
    {
        return base_->workContextItems(refs);
    }
    QList<AgentTarget> installedAgentTargets() override { return base_->installedAgentTargets(); }
    QList<AgentExecutionRun> executionRuns() override { return base_->executionRuns(); }
    QString contextBrief(const QUuid& sessionID) override { return base_->contextBrief(sessionID); }

    const std::shared_ptr<ConversationToolHost>& base() const { return base_; }
    const QUuid& sessionID() const { return sessionID_; }

private:
    std::shared_ptr<ConversationToolHost> base_;
    QUuid sessionID_;
    CancelReview cancelReview_;
    std::optional<Undo> undo_;
};

} // namespace vesk
