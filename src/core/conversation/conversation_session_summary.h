#pragma once

#include "core/conversation/conversation_model_message.h"
#include "core/conversation/conversation_session.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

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

// The messages of one turn, in session order.
struct TurnBundle {
    qint64 turn = 0;
    QList<ConversationMessage> messages;
    bool operator==(const TurnBundle&) const = default;
};

inline constexpr int maxSummaryCharacters = 1600;

// The highest assigned turn; 0 for no messages.
qint64 currentTurn(const QList<ConversationMessage>& messages);
// Every turn that is neither the current one nor one of the `windowSize` newest earlier turns
// present (gaps in the numbering widen the window), ascending.
QList<TurnBundle> turnsOutsideWindow(const QList<ConversationMessage>& messages, qint64 currentTurn, int windowSize);
// The turns outside the window not yet folded into the summary.
QList<TurnBundle> pendingTurns(const QList<ConversationMessage>& messages, qint64 coveredThroughTurn, qint64 currentTurn,
                               int windowSize);
// "—— 第 N 轮 ——" blocks of "用户：" / "Vesk：" lines, each text cut to `messageLimit` characters.
QString render(const QList<TurnBundle>& bundles, qsizetype messageLimit);
// The two messages of one summary request.
QList<ConversationModelMessage> mergeInput(const std::optional<QString>& previous, const QList<TurnBundle>& pending);

// Up to three older turns that mention the question's key terms, best first; nothing when no
// older turn matches. Pure; no model call.
std::optional<QString> retrievalSupplement(const QString& question, const QList<ConversationMessage>& messages,
                                           qint64 currentTurn, int windowSize);
QSet<QString> strongCandidates(const QString& question);
QSet<QString> weakCandidateGrams(const QString& question);
const QSet<QString>& stopPhrases();
const QSet<QString>& stopGrams();

} // namespace ConversationSessionSummary

} // namespace vesk
