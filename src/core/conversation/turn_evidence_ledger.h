#pragma once

#include "core/tools/conversation_task_summary.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// What one `query_tasks` call of a turn asked and returned.
struct QueryEvidence {
    enum class Status { succeeded, failed };

    QString toolName;
    QString callID;
    QString scope;
    QUuid sessionID;
    Status status = Status::failed;
    std::optional<QString> resultSetID;
    std::optional<QString> snapshotRevision;
    std::optional<qint64> totalCount;
    std::optional<qint64> pageCount;
    std::optional<qint64> remainingCount;
    std::optional<qint64> sessionDraftCount;
    QList<ConversationTaskSummary> items;
    QDateTime at;

    bool operator==(const QueryEvidence&) const = default;

    // "toolName", "callID", "scope", "sessionID", "status", "items" and "at" required; dates as
    // seconds since 2001.
    QJsonObject toJson() const;
    static QueryEvidence fromJson(const QJsonObject& object);
};

// The query evidence of one turn, in recording order; saved with the turn's run state. Recording
// and rendering come with the agent turn runner.
struct TurnEvidenceLedger {
    QList<QueryEvidence> entries;

    bool operator==(const TurnEvidenceLedger&) const = default;

    QJsonObject toJson() const;
    static TurnEvidenceLedger fromJson(const QJsonObject& object);
};

} // namespace vesk
