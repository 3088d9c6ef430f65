#pragma once

#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_schema.h"
#include "core/relationships/relationship_memory_store.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace vesk::test {

inline QDateTime relationshipTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, Qt::UTC);
}

inline PersonRecord relationshipPerson(const QString& id, const QString& name, QStringList aliases = {})
{
    return PersonRecord{id, name, std::move(aliases), std::nullopt, relationshipTime(0), relationshipTime(0)};
}

inline ProjectRecord relationshipProject(const QString& id, const QString& name, QStringList aliases = {},
                                         InformationVisibility visibility = InformationVisibility::team)
{
    return ProjectRecord{id, name, std::move(aliases), QStringLiteral("internal"), visibility, std::nullopt,
                         relationshipTime(0), relationshipTime(0)};
}

inline PersonProjectRelationship relationshipLink(const QString& id, const QString& personID, const QString& projectID,
                                                  RelationshipFactSource source, RelationshipStatus status,
                                                  std::set<RelationshipAction> actions = {RelationshipAction::report})
{
    return PersonProjectRelationship::make({id, personID, projectID, QStringLiteral("collaborator"), std::move(actions),
                                            source, 0.9, status, std::nullopt, std::nullopt, relationshipTime(0),
                                            relationshipTime(0)});
}

// A migrated agent database in a fresh folder and a store over it whose clock the test sets.
class RelationshipDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = AgentDatabase::open(dir.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
        store = std::make_unique<RelationshipMemoryStore>(db, std::nullopt, clock);
    }
    void sql(const QString& text, const QList<AgentSQLValue>& values = {})
    {
        db->read([&](AgentSQLSession& s) { s.execute(text, values); });
    }
    QList<AgentSQLRow> rows(const QString& text)
    {
        return db->read([&](AgentSQLSession& s) { return s.query(text); });
    }
    // Makes every write to the table fail, as a full or read-only disk would.
    void refuseWrites(const QString& table)
    {
        for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
            sql(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, 'disk refused'); END")
                    .arg(table, QString::fromLatin1(event)));
        }
    }

    TempDir dir;
    ManualClock clock{relationshipTime(1000)};
    std::shared_ptr<AgentDatabase> db;
    std::unique_ptr<RelationshipMemoryStore> store;
};

} // namespace vesk::test
