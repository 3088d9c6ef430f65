#pragma once

#include "core/conversation/conversation_model_message.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace vesk {

// The caps of one agent turn; the engine hands its runners one policy, and the progress tracker
// reads the correction and repeat caps.
struct TurnBudgetPolicy {
    qint64 maxToolAttempts = 30;          // tool calls per quota: the emergency cut-off
    qint64 maxNoProgressRepeats = 3;      // results in a row without progress
    qint64 maxUnknownToolCorrections = 2; // rounds with unknown tools that are corrected
    qint64 maxArgumentCorrections = 3;    // rounds with rejected arguments that are corrected
    double pollInterval = 3.0;            // seconds between two polls of one status request

    bool operator==(const TurnBudgetPolicy&) const = default;

    // The sentence of the agent prompt that states the emergency cut-off.
    QString promptLine() const;
};

// The counters of one running agent turn; saved with every checkpoint so that a resumed turn goes
// on counting where it stopped. The runner is their only writer.
struct TurnBudgetState {
    qint64 steps = 0;                   // model requests sent
    qint64 toolCallsCount = 0;          // tool calls attempted
    qint64 hostExecutions = 0;          // tool calls handed to the host
    qint64 consecutiveFormatIssues = 0; // unusable replies in a row
    qint64 toolQuotaBase = 0;           // toolCallsCount when the current quota began

    bool operator==(const TurnBudgetState&) const = default;

    // The second unusable reply in a row stops the turn; the first gets one correction.
    bool formatCorrectionExhausted() const { return consecutiveFormatIssues > 1; }
    // More messages than `maxMessages`, or more UTF-8 bytes than `maxTextBytes` in their contents,
    // the framed text of attachments that are not images, and the id, name and arguments of every
    // tool call.
    static bool contextOverBudget(const QList<ConversationModelMessage>& messages, qint64 maxMessages,
                                  qint64 maxTextBytes);

    // Exactly these five integer keys, all required.
    QJsonObject toJson() const;
    static TurnBudgetState fromJson(const QJsonObject& object);
};

} // namespace vesk
