#include "core/agentdb/turn_checkpoint_store.h"

#include "core/agentdb/json_body.h"
#include "core/base/json_strict.h"
#include "core/base/log.h"

namespace vesk {

QJsonObject TurnCheckpointRecord::toJson() const
{
    return QJsonObject{{QStringLiteral("info"), info.toJson()}, {QStringLiteral("state"), state.toJson()}};
}

TurnCheckpointRecord TurnCheckpointRecord::fromJson(const QJsonObject& object)
{
    return TurnCheckpointRecord{ConversationTurnCheckpoint::fromJson(json::strict::requiredObject(object, "info")),
                                TurnRunState::fromJson(json::strict::requiredObject(object, "state"))};
}

namespace {

const QString checkpointLogTag = QStringLiteral("TurnCheckpoints");

template <class T>
std::optional<T> decodeResult(const AgentSQLRow& row, const QString& column)
{
    const std::optional<QJsonObject> body = jsonbody::object(row, column);
    if (!body)
        return std::nullopt;
    try {
        return T::fromJson(*body);
    } catch (const DecodeError&) {
        return std::nullopt; // a damaged row is skipped so that it never hides the others
    }
}

} // namespace

TurnCheckpointStore::TurnCheckpointStore(std::shared_ptr<AgentDatabase> database, Clock& clock)
    : database_(std::move(database))
    , clock_(clock)
{
}

void TurnCheckpointStore::save(const TurnCheckpointRecord& record, const QUuid& sessionID)
{
    const QString body = jsonbody::text(record.toJson());
    const QDateTime updated = clock_.now();
    database_->transaction([&](AgentSQLSession& session) {
        session.execute(QStringLiteral("INSERT OR REPLACE INTO turn_checkpoints(session_id, turn_id, created_at, updated_at, body)\n"
                                       "VALUES (?, ?, ?, ?, ?)"),
                        {AgentSQLValue::uuid(sessionID), record.info.turnID, AgentSQLValue::date(record.info.createdAt),
                         AgentSQLValue::date(updated), body});
        session.execute(QStringLiteral("DELETE FROM turn_write_steps WHERE session_id = ? AND turn_id <> ?"),
                        {AgentSQLValue::uuid(sessionID), record.info.turnID});
    });
}

QList<TurnCheckpointRecord> TurnCheckpointStore::load(const QString& sql, const QList<AgentSQLValue>& values)
{
    QList<AgentSQLRow> rows;
    try {
        rows = database_->read([&](AgentSQLSession& session) { return session.query(sql, values); });
    } catch (const AgentDatabaseError& error) {
        logLine(checkpointLogTag, error.description());
        return {};
    }
    QList<TurnCheckpointRecord> records;
    for (const AgentSQLRow& row : rows) {
        if (std::optional<TurnCheckpointRecord> record = decodeResult<TurnCheckpointRecord>(row, QStringLiteral("body")))
            records.append(std::move(*record));
    }
    return records;
}

std::optional<TurnCheckpointRecord> TurnCheckpointStore::record(const QUuid& sessionID)
{
    const QList<TurnCheckpointRecord> records =
        load(QStringLiteral("SELECT body FROM turn_checkpoints WHERE session_id = ? ORDER BY updated_at DESC"),
             {AgentSQLValue::uuid(sessionID)});
    if (records.isEmpty())
        return std::nullopt;
    return records.first();
}

QList<ConversationTurnCheckpoint> TurnCheckpointStore::pendingCheckpoints()
{
    QList<ConversationTurnCheckpoint> infos;
    for (const TurnCheckpointRecord& record : load(QStringLiteral("SELECT body FROM turn_checkpoints ORDER BY updated_at DESC"), {}))
        infos.append(record.info);
    return infos;
}

void TurnCheckpointStore::deleteCheckpoint(const QUuid& sessionID)
{
    database_->transaction([&](AgentSQLSession& session) {
        session.execute(QStringLiteral("DELETE FROM turn_checkpoints WHERE session_id = ?"), {AgentSQLValue::uuid(sessionID)});
    });
}

void TurnCheckpointStore::clearSession(const QUuid& sessionID)
{
    database_->transaction([&](AgentSQLSession& session) {
        session.execute(QStringLiteral("DELETE FROM turn_checkpoints WHERE session_id = ?"), {AgentSQLValue::uuid(sessionID)});
        session.execute(QStringLiteral("DELETE FROM turn_write_steps WHERE session_id = ?"), {AgentSQLValue::uuid(sessionID)});
    });
}

void TurnCheckpointStore::recordWriteStep(const QString& stepID, const QUuid& sessionID, const QString& turnID,
                                          const QString& toolName, const ConversationToolResult& result, const QDateTime& at)
{
    const QString body = jsonbody::text(result.toJson());
    database_->transaction([&](AgentSQLSession& session) {
        session.execute(QStringLiteral("INSERT OR REPLACE INTO turn_write_steps(step_id, session_id, turn_id, tool_name, created_at, result)\n"
                                       "VALUES (?, ?, ?, ?, ?, ?)"),
                        {stepID, AgentSQLValue::uuid(sessionID), turnID, toolName, AgentSQLValue::date(at), body});
    });
}

std::optional<ConversationToolResult> TurnCheckpointStore::writeStep(const QString& stepID)
{
    try {
        const QList<AgentSQLRow> rows = database_->read([&](AgentSQLSession& session) {
            return session.query(QStringLiteral("SELECT result FROM turn_write_steps WHERE step_id = ?"), {stepID});
        });
        if (rows.isEmpty())
            return std::nullopt;
        return decodeResult<ConversationToolResult>(rows.first(), QStringLiteral("result"));
    } catch (const AgentDatabaseError& error) {
        logLine(checkpointLogTag, error.description());
        return std::nullopt;
    }
}

QMap<QString, ConversationToolResult> TurnCheckpointStore::writeSteps(const QString& turnID)
{
    QMap<QString, ConversationToolResult> steps;
    try {
        const QList<AgentSQLRow> rows = database_->read([&](AgentSQLSession& session) {
            return session.query(QStringLiteral("SELECT step_id, result FROM turn_write_steps WHERE turn_id = ?"), {turnID});
        });
        for (const AgentSQLRow& row : rows) {
            const std::optional<QString> step = row.string(QStringLiteral("step_id"));
            std::optional<ConversationToolResult> result = decodeResult<ConversationToolResult>(row, QStringLiteral("result"));
            if (step && result)
                steps.insert(*step, std::move(*result));
        }
    } catch (const AgentDatabaseError& error) {
        logLine(checkpointLogTag, error.description());
    }
    return steps;
}

} // namespace vesk
