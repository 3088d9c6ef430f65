#pragma once

#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_schema.h"
#include "core/oplog/operation_log.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace vesk::test {

inline QDateTime oplogTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, Qt::UTC);
}

inline OperationChange oplogChange(const QString& kind, const QString& id, OperationState before, OperationState after)
{
    return OperationChange{{kind, id}, std::move(before), std::move(after)};
}

inline OperationState oplogFields(const QString& key, const ConversationJSON& value)
{
    OperationState state;
    state.fields.insert(key, value);
    return state;
}

// A migrated agent database in a fresh folder with one conversation session, and a log over it.
class OplogDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = AgentDatabase::open(dir.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
        sql(QStringLiteral("INSERT INTO conversation_sessions(id, title, created_at, updated_at) VALUES (?, 't', 0, 0)"),
            {AgentSQLValue::uuid(session)});
        log = std::make_shared<OperationLog>(db);
    }
    void sql(const QString& text, const QList<AgentSQLValue>& values = {})
    {
        db->read([&](AgentSQLSession& s) { s.execute(text, values); });
    }
    OperationEffect effect(const QString& title, QList<OperationChange> changes, const QString& kind = QStringLiteral("edit"))
    {
        return OperationEffect{kind, title, std::move(changes)};
    }
    OperationEffect titleEdit(const QString& id, const QString& from, const QString& to)
    {
        return effect(to, {oplogChange(QStringLiteral("timelineItem"), id, oplogFields(QStringLiteral("title"), from),
                                       oplogFields(QStringLiteral("title"), to))});
    }
    OperationBatch batch(const QString& batchID, QList<OperationEffect> effects, qint64 at = 0)
    {
        return OperationBatch{session, batchID, 3, OperationSource::model, oplogTime(at), std::move(effects)};
    }

    TempDir dir;
    std::shared_ptr<AgentDatabase> db;
    std::shared_ptr<OperationLog> log;
    QUuid session = QUuid::createUuid();
};

} // namespace vesk::test
