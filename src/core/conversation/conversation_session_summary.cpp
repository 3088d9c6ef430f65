#include "core/conversation/conversation_session_summary.h"

namespace vesk::ConversationSessionSummary {

QList<std::pair<qint64, ConversationMessage>> assignedTurns(const QList<ConversationMessage>& messages)
{
    QList<std::pair<qint64, ConversationMessage>> assigned;
    assigned.reserve(messages.size());
    qint64 current = 0;
    for (const ConversationMessage& message : messages) {
        if (message.turn)
            current = *message.turn;
        else if (message.role == ConversationMessage::Role::user)
            current += 1;
        assigned.append({current, message});
    }
    return assigned;
}

} // namespace vesk::ConversationSessionSummary
