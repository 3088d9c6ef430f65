#pragma once

#include "core/execution/agent_execution_run.h"
#include "core/execution/agent_tool_registry.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// Who vouches for a lesson. Only userConfirmed carries weight (isTrustedSuccess).
enum class AgentMemoryAuthority { userConfirmed, automaticallyVerified, toolReported, modelInferred };
QString toRaw(AgentMemoryAuthority authority);
std::optional<AgentMemoryAuthority> agentMemoryAuthorityFromRaw(const QString& raw);

// One lesson about an agent tool learned from a reviewed execution run; one file per lesson.
// JSON: every key required except "projectKey" and "expiresAt" (left out when absent); dates as
// whole-second ISO-8601 UTC; unknown keys ignored.
struct AgentToolMemory {
    QString id;     // "memory-" + the run id
    QString runID;
    QString taskID;
    AgentTarget target = AgentTarget::qoder;
    std::optional<QString> projectKey;
    QString summary;  // masked account of what came out of the run
    QString path;     // masked notes of the run's last events, joined by " → "; may be empty
    AgentExecutionReviewOutcome outcome = AgentExecutionReviewOutcome::accepted;
    AgentMemoryAuthority authority = AgentMemoryAuthority::userConfirmed;
    QStringList evidence;
    QDateTime createdAt;
    std::optional<QDateTime> expiresAt;  // absent: never expires

    bool operator==(const AgentToolMemory&) const = default;

    bool isTrustedSuccess() const
    {
        return outcome == AgentExecutionReviewOutcome::accepted && authority == AgentMemoryAuthority::userConfirmed;
    }
    // True from `expiresAt` on (at or after it).
    bool isExpired(const QDateTime& at) const { return expiresAt && *expiresAt <= at; }

    QJsonObject toJson() const;
    // Throws DecodeError on a missing required key, a wrong type, an unknown raw value or a date
    // that is no ISO-8601 text.
    static AgentToolMemory fromJson(const QJsonObject& object);
};

} // namespace vesk
