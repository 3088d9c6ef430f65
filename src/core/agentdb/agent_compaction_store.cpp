#include "core/agentdb/agent_compaction_store.h"

namespace vesk {

AgentCompactionStore::AgentCompactionStore(std::shared_ptr<AgentDatabase> database)
    : database_(std::move(database))
{
}

QList<ConversationCompactionRecord> AgentCompactionStore::loadAll()
{
    return database_->read([](AgentSQLSession& session) {
        QList<ConversationCompactionRecord> records;
        for (const AgentSQLRow& row : session.query(QStringLiteral("SELECT * FROM conversation_compactions ORDER BY seq"))) {
            const auto id = row.uuid(QStringLiteral("id"));
            const auto sessionID = row.uuid(QStringLiteral("session_id"));
            const auto summary = row.string(QStringLiteral("summary"));
            const auto firstKept = row.uuid(QStringLiteral("first_kept_message_id"));
            const auto covered = row.integer(QStringLiteral("covered_message_count"));
            const auto created = row.date(QStringLiteral("created_at"));
            if (id && sessionID && summary && firstKept && covered && created)
                records.append(ConversationCompactionRecord{*id, *sessionID, *summary, *firstKept, *covered, *created});
        }
        return records;
    });
}

QHash<QUuid, ConversationCompactionRecord> AgentCompactionStore::loadLatest()
{
    QHash<QUuid, ConversationCompactionRecord> latest;
    for (const ConversationCompactionRecord& record : loadAll())
        latest.insert(record.sessionID, record);
    return latest;
}

QList<ConversationCompactionRecord> AgentCompactionStore::history(const QUuid& sessionID)
{
    QList<ConversationCompactionRecord> records;
    for (const ConversationCompactionRecord& record : loadAll()) {
        if (record.sessionID == sessionID)
            records.append(record);
    }
    return records;
}

void AgentCompactionStore::append(const ConversationCompactionRecord& record)
{
    database_->transaction([&](AgentSQLSession& session) {
        session.execute(QStringLiteral("INSERT INTO conversation_compactions(id, session_id, summary, first_kept_message_id, covered_message_count, created_at)\n"
                                       "VALUES (?, ?, ?, ?, ?, ?)"),
                        {AgentSQLValue::uuid(record.id), AgentSQLValue::uuid(record.sessionID), record.summary,
                         AgentSQLValue::uuid(record.firstKeptMessageID), AgentSQLValue(record.coveredMessageCount),
                         AgentSQLValue::date(record.createdAt)});
    });
}

} // namespace vesk
