#pragma once

#include "core/agentdb/agent_database.h"
#include "core/agentdb/conversation_compaction.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <memory>

namespace vesk {

// The compactions of each session, in the order they were made; the newest one is in force.
// Every operation reports database failures; rows that do not map are skipped. Any thread.
class AgentCompactionStore {
public:
    explicit AgentCompactionStore(std::shared_ptr<AgentDatabase> database);

    // Session -> its record of highest seq.
    QHash<QUuid, ConversationCompactionRecord> loadLatest();
    // Oldest first.
    QList<ConversationCompactionRecord> history(const QUuid& sessionID);
    // A plain insert: a repeated id fails on the unique constraint, an unknown session on the
    // foreign key.
    void append(const ConversationCompactionRecord& record);

private:
    QList<ConversationCompactionRecord> loadAll();

    std::shared_ptr<AgentDatabase> database_;
};

} // namespace vesk
