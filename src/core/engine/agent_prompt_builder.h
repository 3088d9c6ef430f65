#pragma once

#include "core/engine/conversation_engine.h"
#include "core/planning/work_context_snapshot.h"
#include "core/tools/conversation_result_set_record.h"
#include "core/tools/work_item_reference.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

class ConversationSummaries;
class ConversationToolHost;

// The messages an agent turn sends the model: the system prompt with the tool rules and the work
// context, the skill, receipt, context, memory and summary blocks, the turn's scope (selection,
// quoted message, recent result sets), and the history cut to fit.
//
// Main thread only. Reads the engine's conversations, skills and stores and the session summaries,
// which must outlive it; keeps nothing of its own. Refreshes the receipts from the host's runs when
// it builds a prefix.
class AgentPromptBuilder final {
public:
    AgentPromptBuilder(ConversationEngine& engine, const ConversationSummaries& summaries);

    // The session's history the prompt may show: from its compaction on when it has one, else the
    // recent window, up to `currentTurn`.
    QList<ConversationMessage> agentHistory(const QUuid& sessionID, qint64 currentTurn) const;
    // Everything in front of the history; `includeSummary` adds the compaction or rolling summary.
    QList<ConversationModelMessage> agentPromptPrefix(const QUuid& sessionID, const QString& userText,
                                                      const WorkContextSnapshot& snapshot, const std::optional<QUuid>& quotedMessageID,
                                                      const QList<WorkItemReference>& selected, ConversationToolHost& host,
                                                      bool includeSummary);
    QString agentSystemPrompt(const WorkContextSnapshot& snapshot, ConversationToolHost& host) const;
    QString scopeContext(const QUuid& sessionID, const WorkContextSnapshot& snapshot, const std::optional<QUuid>& quotedMessageID,
                         const QList<WorkItemReference>& selected, const QList<ConversationMessage>& messages) const;
    // The whole message list of one agent turn: prefix, history cut to fit, quoted snippet.
    QList<ConversationModelMessage> agentMessages(const ConversationEngine::TurnRequest& request, const WorkContextSnapshot& snapshot,
                                                  const QList<WorkItemReference>& selected, ConversationToolHost& host);
    std::optional<ConversationModelMessage> memorySnapshotMessage(const QUuid& sessionID);
    static QString memoryRulesBlock(ConversationToolHost& host);

private:
    // The session's recent query result sets (kept with the task panel).
    QList<ConversationResultSetRecord> resultSetsOf(const QUuid& sessionID) const;

    ConversationEngine& engine_;
    const ConversationSummaries& summaries_;
};

} // namespace vesk
