#include "core/agentdb/agent_schema.h"
#include "core/agentdb/agent_sql.h"
#include "core/base/text_units.h"
#include "core/skills/skill_version_store.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;
using text::u;

namespace {

class SkillVersionStoreTest : public ::testing::Test {
protected:
    void sql(const QString& text, const QList<AgentSQLValue>& values = {})
    {
        db->read([&](AgentSQLSession& s) { s.execute(text, values); });
    }

    TempDir dir;
    std::shared_ptr<AgentDatabase> db =
        AgentDatabase::open(dir.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
    SkillVersionStore store{db};
    QDateTime at = QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC);
};

TEST_F(SkillVersionStoreTest, NumbersPerSkillAndRoundTrips)
{
    EXPECT_TRUE(store.versions(QStringLiteral("A")).isEmpty());
    EXPECT_FALSE(store.latest(QStringLiteral("A")));
    EXPECT_FALSE(store.version(1, QStringLiteral("A")));

    const SkillVersion first = store.append(QStringLiteral("A"), SkillVersionKind::original, u("原文"), std::nullopt,
                                            std::nullopt, at);
    store.append(QStringLiteral("A"), SkillVersionKind::patch, QStringLiteral("p"), u("原因"), std::nullopt, at);
    const SkillVersion third =
        store.append(QStringLiteral("A"), SkillVersionKind::rollback, u("原文"), std::nullopt, 1, at);
    EXPECT_EQ(store.append(QStringLiteral("A"), SkillVersionKind::manual, QStringLiteral("m"), std::nullopt,
                           std::nullopt, at)
                  .number,
              4);
    EXPECT_EQ(store.append(QStringLiteral("B"), SkillVersionKind::original, QStringLiteral("b"), std::nullopt,
                           std::nullopt, at)
                  .number,
              1);

    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(store.version(1, QStringLiteral("A")), first);
    EXPECT_EQ(store.version(3, QStringLiteral("A")), third);
    EXPECT_EQ(third.restoredFrom, 1);
    EXPECT_EQ(store.latest(QStringLiteral("A"))->number, 4);
    const QList<SkillVersion> all = store.versions(QStringLiteral("A"));
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all.at(1).note, u("原因"));
    const QList<AgentSQLRow> raw = db->read([](AgentSQLSession& s) {
        return s.query(QStringLiteral("SELECT note, restored_from, created_at FROM skill_versions WHERE number = 1 AND skill_name = 'A'"));
    });
    EXPECT_EQ(raw.first()[QStringLiteral("note")].type(), AgentSQLValue::Type::null);
    EXPECT_EQ(raw.first()[QStringLiteral("restored_from")].type(), AgentSQLValue::Type::null);
    EXPECT_DOUBLE_EQ(*raw.first().real(QStringLiteral("created_at")), 1700000000.25);
}

TEST_F(SkillVersionStoreTest, DamagedRowsHideOnlyThemselves)
{
    const QString insert = QStringLiteral(
        "INSERT INTO skill_versions(id, skill_name, number, kind, content, created_at) VALUES (?, 'A', ?, 'patch', 'c', ?)");
    sql(insert, {AgentSQLValue::uuid(QUuid::createUuid()), 1, AgentSQLValue(qint64(1700000000))});
    sql(insert, {QStringLiteral("not-a-uuid"), 2, AgentSQLValue(1700000000.5)});
    sql(insert, {AgentSQLValue::uuid(QUuid::createUuid()), 3, AgentSQLValue(QStringLiteral("yesterday"))});
    // The CHECK keeps other kinds out; an older table without it may hold one.
    sql(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
    sql(QStringLiteral("INSERT INTO skill_versions(id, skill_name, number, kind, content, created_at) VALUES (?, 'A', 4, 'draft', 'c', 1)"),
        {AgentSQLValue::uuid(QUuid::createUuid())});

    const QList<SkillVersion> versions = store.versions(QStringLiteral("A"));
    ASSERT_EQ(versions.size(), 1);
    EXPECT_EQ(versions.first().createdAt, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_FALSE(store.latest(QStringLiteral("A")));
    EXPECT_EQ(store.append(QStringLiteral("A"), SkillVersionKind::manual, QStringLiteral("m"), std::nullopt,
                           std::nullopt, at)
                  .number,
              5);
}

} // namespace
