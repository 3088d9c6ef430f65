#pragma once

#include "core/tools/conversation_task_summary.h"
#include "core/tools/conversation_tool_result.h"
#include "core/tools/task_query_scope.h"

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

// The query evidence of one turn, in recording order; saved with the turn's run state. Entries are
// only appended. What the turn's reply may state about its task queries is rendered from here,
// never from the model's words.
struct TurnEvidenceLedger {
    QList<QueryEvidence> entries;

    // Appends one entry: succeeded when the result is not failed and its data reads as query
    // result data, failed (with no counts or items) otherwise. `scope` is the scope text asked for.
    void record(const QString& callID, const QString& name, const QString& scope, const QUuid& sessionID,
                const ConversationToolResult& result, const QDateTime& at);
    // Some failed query that no later success made up for (the same scope, or any success when the
    // failed text names no scope).
    bool hasUnsupportedFailure() const;
    // The evidence lines (per queried scope a count line, its numbered task lines and what was not
    // listed; then one line per unsupported failure), followed by one line per uncovered scope.
    // Joined with line feeds; empty when there is nothing to say. Dates in local time.
    QString render(const QList<TaskQueryScope>& uncovered) const;

    bool operator==(const TurnEvidenceLedger&) const = default;

    QJsonObject toJson() const;
    static TurnEvidenceLedger fromJson(const QJsonObject& object);
};

} // namespace vesk
