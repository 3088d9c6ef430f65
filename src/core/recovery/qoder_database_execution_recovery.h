#pragma once

#include "core/execution/agent_execution_result.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk {

// What Qoder's own chat database says about one run.
struct QoderDatabaseRecoverySnapshot {
    enum class State { awaitingSubmission, running, awaitingUser, completed, failed, cancelled, unknown };

    State state = State::unknown;
    std::optional<QString> sessionID;  // set once the submitted message is found
    std::optional<AgentExecutionResult> result;  // completed and failed only
    QString note;

    bool operator==(const QoderDatabaseRecoverySnapshot&) const = default;
};

// Reads, strictly read-only, what became of a task handed to Qoder: the user message holding the
// receipt token "run=<run>", the newest assistant message of its turn and, when that settles
// nothing, the turn's recorded state. Works with and without the messages' role column. Never
// throws; any thread.
class QoderDatabaseExecutionRecovery {
public:
    QoderDatabaseExecutionRecovery() = delete;

    static QoderDatabaseRecoverySnapshot snapshot(const QString& runID, const QString& databasePath);
    // The assistant's final answer in one message payload (JSON text); nothing when there is none.
    static std::optional<QString> extractText(const QString& payloadJSON);
    static std::optional<QString> extractText(const QJsonObject& payload);
};

} // namespace vesk
