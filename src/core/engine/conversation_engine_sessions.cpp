#include "core/engine/conversation_engine.h"

#include "core/engine/conversation_agent_turns.h"
#include "core/engine/conversation_summaries.h"
#include "core/oplog/operation_log.h"

namespace vesk {

// --- what the session list asks of the rest of the chat -------------------------------------------

void ConversationEngine::fillSnapshot(AgentConversationSnapshot& snapshot) const
{
    board_->fillSnapshot(snapshot);
    snapshot.summaries = summaries_->summaries();
}

void ConversationEngine::sessionCreated(const QUuid& sessionID)
{
    board_->sessionCreated(sessionID);
}

void ConversationEngine::sessionStarted(const QUuid& sessionID)
{
    if (memoryStore_)
        (void)memory_->freezeSnapshot(sessionID);
}

void ConversationEngine::sessionDeleted(const ConversationSession& removed)
{
    const QUuid sessionID = removed.id;
    board_->sessionDeleted(removed);
    summaries_->forgetSession(sessionID);
    journal_->forgetSession(sessionID);
    agentTurns_->forgetSession(sessionID);
    QList<QUuid> removedMessageIDs;
    for (const ConversationMessage& message : removed.messages)
        removedMessageIDs.append(message.id);
    progress_->forgetMessages(removedMessageIDs);
}

void ConversationEngine::userMessageAppended(const QUuid& sessionID, qint64 turn, const QString& text,
                                             const std::optional<QString>& quotedSnippet, const std::optional<QUuid>& quotedMessageID)
{
    board_->clearComposerAttachments(sessionID);
    respond(sessionID, turn, text, quotedSnippet, quotedMessageID);
}

void ConversationEngine::messageAppended(const ConversationMessage& message, const QUuid& sessionID)
{
    if (message.role != ConversationMessage::Role::vesk)
        return;
    journal_->linkPending(message.id, sessionID);
    progress_->replyPosted(message.id, sessionID);
}

std::optional<qint64> ConversationEngine::runningTurn(const QUuid& sessionID) const
{
    return turnQueue_->processingTurn(sessionID);
}

void ConversationEngine::dropTailState(const QUuid& sessionID)
{
    turnQueue_->forget(sessionID);
    board_->forgetComposer(sessionID);
}

} // namespace vesk
