#pragma once

#include "core/execution/agent_execution_result.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// What WorkBuddy's session database and transcripts say about one run.
struct WorkBuddyRecoverySnapshot {
    enum class State { awaitingSubmission, running, awaitingUser, completed, failed, cancelled, unknown };

    State state = State::unknown;
    std::optional<QString> sessionID;
    std::optional<QString> submittedMessageID;
    std::optional<QString> resultMessageID;
    std::optional<AgentExecutionResult> result;
    QString note;

    bool operator==(const WorkBuddyRecoverySnapshot&) const = default;
};

// Reads, strictly read-only, what became of a task handed to WorkBuddy or WorkBuddy AI: the
// sessions of workbuddy.db under `root` and each session's JSON-lines transcript under
// projects/<entry>/<session>.jsonl. The submitted message holds the receipt token "run=<run>" (a
// token found twice is never guessed between). A verdict is given only on a transcript that reads
// whole and a session row that did not change while it was read; otherwise the run waits for the
// next read. The session id comes from the tool's database and names a file, so only an id of
// letters, digits, ".", "_" and "-" (not starting with ".") is used; a transcript is read only as a
// regular file of at most `maxTranscriptBytes` that lies, symbolic links resolved, inside the
// projects folder. Never throws; any thread.
class WorkBuddyExecutionRecovery {
public:
    WorkBuddyExecutionRecovery() = delete;

    static constexpr qint64 maxTranscriptBytes = 32 * 1024 * 1024;

    static WorkBuddyRecoverySnapshot snapshot(const QString& runID, const QDateTime& since, const QString& root,
                                              const std::optional<QString>& sessionID,
                                              const std::optional<QString>& submittedMessageID);
};

} // namespace vesk
