#pragma once

#include <QJsonObject>

namespace vesk {

// The counters of one running agent turn; saved with every checkpoint so that a resumed turn goes
// on counting where it stopped. The runner is their only writer.
struct TurnBudgetState {
    qint64 steps = 0;                   // model requests sent
    qint64 toolCallsCount = 0;          // tool calls attempted
    qint64 hostExecutions = 0;          // tool calls handed to the host
    qint64 consecutiveFormatIssues = 0; // unusable replies in a row
    qint64 toolQuotaBase = 0;           // toolCallsCount when the current quota began

    bool operator==(const TurnBudgetState&) const = default;

    // Exactly these five integer keys, all required.
    QJsonObject toJson() const;
    static TurnBudgetState fromJson(const QJsonObject& object);
};

} // namespace vesk
