#include "core/oplog/operation_log.h"

#include "core/base/json.h"
#include "core/base/uuid.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vesk {

namespace {

// Compact, keys sorted (QJsonObject keeps them so); EncodeError for a non-finite number.
QString encodeChanges(const QList<OperationChange>& changes)
{
    QJsonArray array;
    for (const OperationChange& change : changes)
        array.append(change.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

std::optional<QList<OperationChange>> decodeChanges(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<OperationChange> changes;
    try {
        for (const QJsonValue& value : document.array()) {
            if (!value.isObject())
                return std::nullopt;
            changes.append(OperationChange::fromJson(value.toObject()));
        }
    } catch (const DecodeError&) {
        return std::nullopt;
    }
    return changes;
}

std::optional<QUuid> identifier(const AgentSQLRow& row, const QString& column)
{
    const std::optional<QString> text = row.string(column);
    return text ? uuidFromString(*text) : std::nullopt;
}

std::optional<OperationRecord> decodeRow(const AgentSQLRow& row)
{
    const auto id = identifier(row, QStringLiteral("id"));
    const auto sessionID = identifier(row, QStringLiteral("session_id"));
    const auto batchID = row.string(QStringLiteral("batch_id"));
    const auto kind = row.string(QStringLiteral("kind"));
    const auto title = row.string(QStringLiteral("title"));
    const auto sourceText = row.string(QStringLiteral("source"));
    const auto source = sourceText ? operationSourceFromRaw(*sourceText) : std::nullopt;
    const auto createdAt = row.date(QStringLiteral("created_at"));
    const auto changesText = row.data(QStringLiteral("changes"));
    if (!id || !sessionID || !batchID || !kind || !title || !source || !createdAt || !changesText)
        return std::nullopt;
    auto changes = decodeChanges(*changesText);
    if (!changes)
        return std::nullopt;
    OperationRecord record;
    record.id = *id;
    record.sessionID = *sessionID;
    record.batchID = *batchID;
    record.turn = row.integer(QStringLiteral("turn"));
    record.effect = OperationEffect{*kind, *title, std::move(*changes)};
    record.source = *source;
    record.messageID = identifier(row, QStringLiteral("message_id"));
    record.createdAt = *createdAt;
    record.undoneAt = row.date(QStringLiteral("undone_at"));
    record.undoOf = identifier(row, QStringLiteral("undo_of"));
    return record;
}

struct PendingRow {
    OperationRecord record;
    QString changes;
};

PendingRow pendingRow(const OperationEffect& effect, const QUuid& sessionID, const QString& batchID,
                      std::optional<qint64> turn, OperationSource source, const QDateTime& at,
                      const std::optional<QUuid>& undoOf, const std::optional<QUuid>& messageID)
{
    OperationRecord record{QUuid::createUuid(), sessionID, batchID, turn,      effect,
                           source,              messageID, at,      std::nullopt, undoOf};
    QString changes = encodeChanges(effect.changes);
    return PendingRow{std::move(record), std::move(changes)};
}

void insertRow(AgentSQLSession& sql, const PendingRow& row)
{
    const OperationRecord& r = row.record;
    if (r.effect.changes.isEmpty())
        return;
    const OperationObjectRef& first = r.effect.changes.first().object;
    sql.execute(QStringLiteral("INSERT INTO operation_log(id, session_id, batch_id, turn, kind, source, title, "
                               "object_kind, object_id, changes, message_id, created_at, undone_at, undo_of) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?)"),
                {AgentSQLValue::uuid(r.id), AgentSQLValue::uuid(r.sessionID), r.batchID,
                 AgentSQLValue::integer(r.turn), r.effect.kind, toRaw(r.source), r.effect.title, first.kind, first.id,
                 row.changes, AgentSQLValue::uuid(r.messageID), AgentSQLValue::date(r.createdAt),
                 AgentSQLValue::uuid(r.undoOf)});
}

} // namespace

OperationLog::OperationLog(std::shared_ptr<AgentDatabase> database)
    : database_(std::move(database))
{
}

QList<OperationRecord> OperationLog::record(const OperationBatch& batch)
{
    QList<PendingRow> rows;
    for (const OperationEffect& effect : batch.effects) {
        if (effect.changes.isEmpty())
            continue;
        rows.append(pendingRow(effect, batch.sessionID, batch.batchID, batch.turn, batch.source, batch.at,
                               std::nullopt, std::nullopt));
    }
    if (rows.isEmpty())
        return {};
    database_->transaction([&](AgentSQLSession& sql) {
        for (const PendingRow& row : rows)
            insertRow(sql, row);
    });
    QList<OperationRecord> records;
    records.reserve(rows.size());
    for (PendingRow& row : rows)
        records.append(std::move(row.record));
    return records;
}

std::optional<OperationRecord> OperationLog::record(const OperationEffect& effect, const QUuid& sessionID,
                                                    const QString& batchID, std::optional<qint64> turn,
                                                    OperationSource source, const QDateTime& at,
                                                    const std::optional<QUuid>& undoOf,
                                                    const std::optional<QUuid>& messageID)
{
    if (effect.changes.isEmpty())
        return std::nullopt;
    const PendingRow row = pendingRow(effect, sessionID, batchID, turn, source, at, undoOf, messageID);
    database_->transaction([&](AgentSQLSession& sql) { insertRow(sql, row); });
    return row.record;
}

QList<OperationRecord> OperationLog::query(const QString& sql, const QUuid& key)
{
    try {
        return database_->read([&](AgentSQLSession& session) {
            QList<OperationRecord> records;
            session.forEachRow(sql, {AgentSQLValue::uuid(key)}, [&](const AgentSQLRow& row) {
                if (auto record = decodeRow(row))
                    records.append(std::move(*record));
            });
            return records;
        });
    } catch (const AgentDatabaseError&) {
        return {};
    }
}

std::optional<OperationRecord> OperationLog::record(const QUuid& id)
{
    const QList<OperationRecord> found = query(QStringLiteral("SELECT * FROM operation_log WHERE id = ?"), id);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

QList<OperationRecord> OperationLog::recordsSessionID(const QUuid& sessionID)
{
    return query(QStringLiteral("SELECT * FROM operation_log WHERE session_id = ? ORDER BY seq"), sessionID);
}

QList<OperationRecord> OperationLog::recordsMessageID(const QUuid& messageID)
{
    return query(QStringLiteral("SELECT * FROM operation_log WHERE message_id = ? ORDER BY seq"), messageID);
}

void OperationLog::link(const QList<QUuid>& recordIDs, const QUuid& messageID)
{
    if (recordIDs.isEmpty())
        return;
    try {
        database_->transaction([&](AgentSQLSession& sql) {
            for (const QUuid& id : recordIDs)
                sql.execute(QStringLiteral("UPDATE operation_log SET message_id = ? WHERE id = ?"),
                            {AgentSQLValue::uuid(messageID), AgentSQLValue::uuid(id)});
        });
    } catch (const AgentDatabaseError&) {
        // Linking is a convenience for undo per reply; a failure leaves the records unlinked.
    }
}

QList<OperationRecord> OperationLog::latestOpenBatch(const QUuid& sessionID)
{
    const QList<OperationRecord> journal = recordsSessionID(sessionID);
    const auto isOpen = [](const OperationRecord& r) { return !r.isUndoRecord() && !r.undoneAt; };
    const auto anchor = std::find_if(journal.crbegin(), journal.crend(), isOpen);
    if (anchor == journal.crend())
        return {};
    QList<OperationRecord> batch;
    for (const OperationRecord& r : journal) {
        if (isOpen(r) && r.batchID == anchor->batchID)
            batch.append(r);
    }
    return batch;
}

bool OperationLog::markUndone(const QUuid& id, const QDateTime& at)
{
    try {
        return database_->transaction([&](AgentSQLSession& sql) {
            sql.execute(QStringLiteral("UPDATE operation_log SET undone_at = ? WHERE id = ? "
                                       "AND undone_at IS NULL AND undo_of IS NULL"),
                        {AgentSQLValue::date(at), AgentSQLValue::uuid(id)});
            return sql.changes() > 0;
        });
    } catch (const AgentDatabaseError&) {
        return false;
    }
}

} // namespace vesk
