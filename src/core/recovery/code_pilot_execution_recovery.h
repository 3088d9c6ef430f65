#pragma once

#include "core/execution/agent_execution_result.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// What CodePilot's own database says about one run.
struct CodePilotRecoverySnapshot {
    enum class State { awaitingSubmission, running, completed, failed, unknown };

    State state = State::unknown;
    std::optional<AgentExecutionResult> result;
    QString note;
    std::optional<QString> sessionID;  // the session of the one marked message (run-id reads only)

    bool operator==(const CodePilotRecoverySnapshot&) const = default;
};

// Reads, strictly read-only, what became of a task handed to CodePilot: by the receipt token
// "run=<run>" of the submitted message (a token found in two messages is never guessed between),
// or, for runs without a run id, by the session they are bound to. Never throws; any thread.
class CodePilotExecutionRecovery {
public:
    CodePilotExecutionRecovery() = delete;

    static CodePilotRecoverySnapshot snapshot(const QString& runID, const QDateTime& since,
                                              const std::optional<QString>& sessionID, const QString& databasePath);
    static CodePilotRecoverySnapshot snapshotOfSession(const QString& sessionID, const QDateTime& since,
                                                       const QString& databasePath);
    // A stored content's text: the text blocks of a block list or parts object, an object's text,
    // else the content unchanged.
    static QString plainText(const QString& content);
    // "yyyy-MM-dd HH:mm:ss" in UTC, as CodePilot stores created_at.
    static QString sqliteDate(const QDateTime& date);
};

} // namespace vesk
