#pragma once

#include "core/execution/agent_execution_result.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// One thing CodePilot's reply stream reports.
struct CodePilotStreamUpdate {
    enum class Kind { text, thinking, toolStarted, toolFinished, waitingForUser, status, completed, failed,
                      endedWithoutResult, accepted, started, done };

    Kind kind = Kind::done;
    QString text;                         // text, thinking, toolStarted, waitingForUser, status, failed, endedWithoutResult
    std::optional<QString> toolName;      // toolFinished
    bool isError = false;                 // toolFinished
    std::optional<AgentExecutionResult> result;  // completed

    bool operator==(const CodePilotStreamUpdate&) const = default;
};

// Turns the lines of one CodePilot reply stream (server-sent events, one JSON object per "data:"
// line) into updates, gathering the answer text for the final result. At most one end without
// result is reported per stream. Malformed lines are skipped silently. Not shared between threads.
class CodePilotSSEParser {
public:
    // One line without its terminator; the updates it yields, in order.
    QList<CodePilotStreamUpdate> consume(const QString& line);
    // After the last line: the end without result, unless an end was reported already.
    QList<CodePilotStreamUpdate> finishAtEndOfStream();

    const QString& text() const { return text_; }

private:
    CodePilotStreamUpdate endedWithoutResult();

    QString text_;
    bool resultSeen_ = false;
};

} // namespace vesk
