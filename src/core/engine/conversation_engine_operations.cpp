#include "core/engine/conversation_engine.h"

#include "core/oplog/operation_log.h"

namespace vesk {

void ConversationEngine::raiseOperationRevision()
{
    ++operationRevision_;
    emit operationRevisionChanged();
}

void ConversationEngine::linkPendingOperations(const ConversationMessage& message, const QUuid& sessionID)
{
    if (message.role != ConversationMessage::Role::vesk)
        return;
    const QList<QUuid> pending = pendingOperationLinks_.take(sessionID);
    if (pending.isEmpty())
        return;
    if (operationLog_)
        operationLog_->link(pending, message.id);
    raiseOperationRevision();
}

} // namespace vesk
