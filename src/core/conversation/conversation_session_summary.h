#pragma once

#include "core/conversation/conversation_session.h"

#include <QList>
#include <QString>

#include <utility>

namespace vesk {

// The rolling summary of one session: its text and the last turn it covers.
struct SessionSummaryState {
    QString text;
    qint64 coveredThroughTurn = 0;

    bool operator==(const SessionSummaryState&) const = default;
};

namespace ConversationSessionSummary {

// Each message with its turn number, in order. Numbering starts at 0; a message with its own turn
// takes it and makes it current; a user message without one opens the next number; any other
// message without one keeps the current number.
QList<std::pair<qint64, ConversationMessage>> assignedTurns(const QList<ConversationMessage>& messages);

} // namespace ConversationSessionSummary

} // namespace vesk
