#include "core/agentdb/turn_trace_store.h"

#include "core/agentdb/json_body.h"
#include "core/base/json.h"
#include "core/base/log.h"

namespace vesk {

TurnTraceStore::TurnTraceStore(std::shared_ptr<AgentDatabase> database)
    : database_(std::move(database))
{
}

void TurnTraceStore::append(const TurnTraceRecord& record)
{
    const QString body = jsonbody::text(record.toJson());
    database_->transaction([&](AgentSQLSession& session) {
        session.execute(QStringLiteral("INSERT OR REPLACE INTO turn_traces(turn_id, session_id, created_at, stop_reason, body, attachment)\n"
                                       "VALUES (?, ?, ?, ?, ?, ?)"),
                        {record.turnID, AgentSQLValue::uuid(record.sessionID), AgentSQLValue::date(record.createdAt),
                         record.stopReason, body, record.modelOutputAttachment});
        session.execute(QStringLiteral("DELETE FROM turn_traces WHERE session_id = ? AND seq NOT IN\n"
                                       "    (SELECT seq FROM turn_traces WHERE session_id = ? ORDER BY seq DESC LIMIT ?)"),
                        {AgentSQLValue::uuid(record.sessionID), AgentSQLValue::uuid(record.sessionID),
                         AgentSQLValue(maxTracesPerSession)});
    });
}

QList<TurnTraceRecord> TurnTraceStore::load(const QString& sql, const QList<AgentSQLValue>& values)
{
    QList<AgentSQLRow> rows;
    try {
        rows = database_->read([&](AgentSQLSession& session) { return session.query(sql, values); });
    } catch (const AgentDatabaseError& error) {
        logLine(QStringLiteral("TurnTraces"), error.description());
        return {};
    }
    QList<TurnTraceRecord> records;
    for (const AgentSQLRow& row : rows) {
        const std::optional<QJsonObject> body = jsonbody::object(row, QStringLiteral("body"));
        if (!body)
            continue;
        try {
            TurnTraceRecord record = TurnTraceRecord::fromJson(*body);
            record.modelOutputAttachment = row.string(QStringLiteral("attachment")).value_or(QString());
            records.append(std::move(record));
        } catch (const DecodeError&) {
            // A damaged row is skipped so that it never hides the others.
        }
    }
    return records;
}

std::optional<TurnTraceRecord> TurnTraceStore::record(const QString& turnID)
{
    const QList<TurnTraceRecord> records = load(QStringLiteral("SELECT * FROM turn_traces WHERE turn_id = ?"), {turnID});
    if (records.isEmpty())
        return std::nullopt;
    return records.first();
}

QList<TurnTraceRecord> TurnTraceStore::records(const QUuid& sessionID)
{
    return load(QStringLiteral("SELECT * FROM turn_traces WHERE session_id = ? ORDER BY seq"), {AgentSQLValue::uuid(sessionID)});
}

} // namespace vesk
