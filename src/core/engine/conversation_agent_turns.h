#pragma once

#include "core/conversation/conversation_turn_checkpoint.h"
#include "core/conversation/turn_trace_record.h"
#include "core/engine/agent_prompt_builder.h"
#include "core/engine/conversation_engine.h"
#include "core/engine/conversation_skills.h"
#include "core/planning/work_context_snapshot.h"
#include "core/tools/conversation_query_tasks_result_data.h"
#include "core/tools/conversation_tool_call.h"
#include "core/tools/conversation_tool_result.h"
#include "core/tools/work_item_reference.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class ConversationAgentRunner;
class ConversationSummaries;
class ConversationToolHost;
struct ConversationTurnHooks;

// The agent path of the chat: a runner per session with the turn budget and its checkpoints, the
// tool chain of each turn (history search, memory, relationships, the engine-scoped tools, the
// skills), the turn's prompt and compaction, the settling of every tool result into the panel and
// the receipts, the reply, the traces of finished turns, and the resume of an unfinished turn.
//
// Main thread only. Owned by the engine, whose conversations, queue, progress, journal, skills,
// summaries and stores it uses and which must outlive it; it keeps the runners and, without a
// database, the traces of this run. A turn whose engine went stops without posting anything.
class ConversationAgentTurns final {
public:
    ConversationAgentTurns(ConversationEngine& engine, ConversationSummaries& summaries);
    ~ConversationAgentTurns();

    // The relationship tools' layer of every agent turn (inside the engine-scoped host).
    void setRelationshipToolLayer(ConversationEngine::HostLayer layer) { relationshipToolLayer_ = std::move(layer); }
    AgentPromptBuilder& prompt() { return prompt_; }

    // One queued turn on the agent path, with the model call `provider` and the tools of `host`.
    QCoro::Task<void> runAgentTurn(ConversationEngine::TurnRequest request, std::shared_ptr<ConversationToolHost> host,
                                   ConversationEngine::StructuredReplyProvider provider);
    // Continues the session's unfinished turn outside its queue; a stop request ends it. True
    // when a resumed turn ran to an end.
    QCoro::Task<bool> resumeUnfinishedTurn(QUuid sessionID);
    // Stops the session's running turn and names its oldest queued one as cancelled.
    void cancelAgentTurn(const QUuid& sessionID);

    void settleAgentToolResult(const ConversationToolCall& call, const ConversationToolResult& result, const QUuid& sessionID);
    void recordResultSet(const ConversationQueryTasksResultData& data, const QUuid& sessionID);
    void saveTrace(const TurnTraceRecord& trace);
    std::optional<TurnTraceRecord> turnTrace(const QString& turnID) const;
    QList<TurnTraceRecord> turnTraces(const QUuid& sessionID) const;
    QList<ConversationTurnCheckpoint> pendingTurnCheckpoints() const;
    std::optional<ConversationTurnCheckpoint> pendingTurnCheckpoint(const QUuid& sessionID) const;
    int agentRunnerCount() const { return static_cast<int>(runners_.size()); }
    // Drops the runner and the kept traces of a deleted session.
    void forgetSession(const QUuid& sessionID);

private:
    struct ToolChain {
        std::shared_ptr<ConversationToolHost> engineScoped;
        ConversationSkills::Turn skills;
    };
    std::shared_ptr<ConversationAgentRunner> agentRunner(const QUuid& sessionID);
    ToolChain makeAgentToolChain(const QUuid& sessionID, const QString& userText, std::shared_ptr<ConversationToolHost> host,
                                 const WorkContextSnapshot& snapshot);
    // What an agent turn of the session reports back: each tool result recorded and settled, each
    // event noted; `isCancelled` says when the turn should stop.
    ConversationTurnHooks agentTurnHooks(const QUuid& sessionID, std::function<bool()> isCancelled);
    void registerAgentScope(const QUuid& sessionID, ConversationAgentRunner& runner);
    // The reply of an agent turn or a resumed one, as the session stores it.
    ConversationMessage agentReply(const QString& text, const QUuid& sessionID, ConversationAgentStopReason stopReason,
                                   const QStringList& executedToolNames) const;

    // What a turn reads and writes of the task panel, its review and result sets, and the dispatch
    // confirmation its user's words may ask for.
    WorkContextSnapshot snapshotOf(const QUuid& sessionID) const;
    QList<WorkItemReference> selectedRefsOf(const QUuid& sessionID) const;
    std::optional<QList<WorkItemReference>> panelRefsOf(const QUuid& sessionID) const;
    QList<ConversationResultSetRecord> resultSetsOf(const QUuid& sessionID) const;
    void storeResultSets(const QUuid& sessionID, QList<ConversationResultSetRecord> records);
    // The page of a query as the panel's recommendations; the review is dropped. Does not save.
    void showQueryPage(const QUuid& sessionID, const QList<WorkItemReference>& page);
    void completePanelItems(const QUuid& sessionID, const QList<WorkItemReference>& refs, const QList<WorkItemReference>& resolved);
    // The cancel_review tool: the drafts under review dropped and saved; their count.
    static qint64 cancelReviewFromTool(ConversationEngine& engine, const QUuid& sessionID);
    ConversationEngine::InstructedDispatchHook instructedDispatch() const;

    ConversationEngine& engine_;
    ConversationSummaries& summaries_;
    AgentPromptBuilder prompt_;
    QHash<QUuid, std::shared_ptr<ConversationAgentRunner>> runners_;
    ConversationEngine::HostLayer relationshipToolLayer_;
    QList<TurnTraceRecord> memoryTraces_;
};

} // namespace vesk
