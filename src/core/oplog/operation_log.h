#pragma once

#include "core/agentdb/agent_database.h"
#include "core/oplog/operation_record.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace vesk {

// The journal of operations in the agent database's operation_log table. Holds no state of its
// own: every call is one read or one transaction under the database's lock, so any thread may call
// it, and each call blocks for its statements. Only the two `record` calls report failures; the
// readers answer nothing or an empty list, `link` gives up silently and `markUndone` says false.
class OperationLog {
public:
    explicit OperationLog(std::shared_ptr<AgentDatabase> database);

    // One record per effect that has changes, in effect order, all in one transaction: nothing of
    // the batch stays when any insert fails. The changes are encoded before the database is
    // touched, so an unencodable value (EncodeError) writes nothing either. AgentDatabaseError on
    // a closed database or a failing statement (a session missing from conversation_sessions).
    QList<OperationRecord> record(const OperationBatch& batch);
    // One effect in a transaction of its own; nothing (and no write) when it has no changes.
    std::optional<OperationRecord> record(const OperationEffect& effect, const QUuid& sessionID, const QString& batchID,
                                          std::optional<qint64> turn, OperationSource source, const QDateTime& at,
                                          const std::optional<QUuid>& undoOf = std::nullopt,
                                          const std::optional<QUuid>& messageID = std::nullopt);

    // Nothing when the record is missing, undecodable or the database cannot be read.
    std::optional<OperationRecord> record(const QUuid& id);
    // Decodable records in journal order; rows that do not decode are left out.
    QList<OperationRecord> recordsSessionID(const QUuid& sessionID);
    QList<OperationRecord> recordsMessageID(const QUuid& messageID);

    // Points each record at the message, all or none.
    void link(const QList<QUuid>& recordIDs, const QUuid& messageID);
    // The open records (not undone, no undo record) of the session's newest open batch, newest by
    // journal order, in journal order.
    QList<OperationRecord> latestOpenBatch(const QUuid& sessionID);
    // Sets the undone time once, never on an undo record; true when a row changed.
    bool markUndone(const QUuid& id, const QDateTime& at);

private:
    QList<OperationRecord> query(const QString& sql, const QUuid& key);

    std::shared_ptr<AgentDatabase> database_;
};

} // namespace vesk
