#pragma once

#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_schema.h"
#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/memory/memory_store.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace vesk::test {

inline QDateTime memoryTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, Qt::UTC);
}

// Rejects every text that contains the marker: a screener the tests control.
class MarkerScreening : public MemoryContentScreening {
public:
    explicit MarkerScreening(QString marker)
        : marker_(std::move(marker))
    {
    }
    MemoryScreeningVerdict screen(const QString& text, std::optional<MemoryBlock>, MemorySource) const override
    {
        return text.contains(marker_) ? MemoryScreeningVerdict::reject(QStringLiteral("可疑")) : MemoryScreeningVerdict::allow();
    }

private:
    QString marker_;
};

// A migrated agent database in a fresh folder with one conversation session, and a store over it
// whose clock the test sets.
class MemoryDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = AgentDatabase::open(dir.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
        sql(QStringLiteral("INSERT INTO conversation_sessions(id, title, created_at, updated_at) VALUES (?, 't', 0, 0)"),
            {AgentSQLValue::uuid(session)});
        store = std::make_shared<MemoryStore>(db);
        store->setNow([this] { return clock; });
    }
    void sql(const QString& text, const QList<AgentSQLValue>& values = {})
    {
        db->read([&](AgentSQLSession& s) { s.execute(text, values); });
    }
    qint64 count(const QString& query)
    {
        return db->read([&](AgentSQLSession& s) { return s.query(query).first().integer(QStringLiteral("n")).value_or(-1); });
    }
    // Stores an entry directly, as an earlier version or another writer left it.
    QUuid seed(MemoryBlock block, const QString& text, qint64 at = 0, MemorySource source = MemorySource::conversation)
    {
        const QUuid id = QUuid::createUuid();
        sql(QStringLiteral("INSERT INTO memory_entries(id, block, text, source, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)"),
            {AgentSQLValue::uuid(id), toRaw(block), text, toRaw(source), AgentSQLValue::date(memoryTime(at)),
             AgentSQLValue::date(memoryTime(at))});
        return id;
    }
    MemoryApplyResult apply(QList<MemoryOperation> operations, MemorySource defaultSource = MemorySource::inferred,
                            DerivableFactPolicy policy = DerivableFactPolicy::enforced(),
                            QSet<MemorySource> allowed = conversationWritableSources())
    {
        return store->apply(MemoryBatch{std::move(operations), defaultSource}, allowed, policy);
    }
    QStringList texts(std::optional<MemoryBlock> block = std::nullopt)
    {
        QStringList list;
        for (const MemoryEntry& entry : store->entries(block))
            list.append(entry.text);
        return list;
    }

    TempDir dir;
    std::shared_ptr<AgentDatabase> db;
    std::shared_ptr<MemoryStore> store;
    QUuid session = QUuid::createUuid();
    QDateTime clock = memoryTime(1000);
};

} // namespace vesk::test
