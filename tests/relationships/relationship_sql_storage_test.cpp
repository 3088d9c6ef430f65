#include "core/relationships/relationship_sql_storage.h"
#include "relationship_test_support.h"

namespace vesk::test {
namespace {

class RelationshipSQLStorageTest : public RelationshipDatabaseTest {
protected:
    RelationshipMemorySnapshot load()
    {
        return db->read([](AgentSQLSession& s) { return RelationshipSQLStorage::load(s); });
    }
    // Writes `after` over what the tables hold, as a store change does.
    void write(const RelationshipMemorySnapshot& after)
    {
        db->transaction([&](AgentSQLSession& s) { RelationshipSQLStorage::persist(after, RelationshipSQLStorage::load(s), s); });
    }
    QStringList ids(const QString& table)
    {
        QStringList result;
        for (const AgentSQLRow& row : rows(QStringLiteral("SELECT id FROM %1 ORDER BY seq").arg(table)))
            result.append(*row.string(QStringLiteral("id")));
        return result;
    }

    RelationshipMemorySnapshot graph()
    {
        RelationshipMemorySnapshot g;
        g.people = {relationshipPerson(QStringLiteral("p1"), QStringLiteral("Li Lei"), {QStringLiteral("LL")}),
                    relationshipPerson(QStringLiteral("p2"), QStringLiteral("Han Mei"))};
        g.people[0].organizationRole = QStringLiteral("PM");
        g.people[1].createdAt = relationshipTime(1).addMSecs(500); // fractions survive the tables
        g.projects = {relationshipProject(QStringLiteral("j1"), QStringLiteral("Atlas"), {QStringLiteral("ATL")})};
        g.projects[0].ownerName = QStringLiteral("Li Lei");
        g.relationships = {relationshipLink(QStringLiteral("l1"), QStringLiteral("p1"), QStringLiteral("missing-project"),
                                            RelationshipFactSource::repeatedDirectEvidence, RelationshipStatus::active,
                                            {RelationshipAction::report, RelationshipAction::align})};
        g.relationships[0].evidence = QStringLiteral("weekly");
        g.relationships[0].validUntil = relationshipTime(50);
        g.corrections = {RelationshipCorrection{QStringLiteral("c1"), QStringLiteral("a1"), QStringLiteral("t"),
                                                RelationshipCorrectionReason::wrongPerson, QStringLiteral("p1"), std::nullopt,
                                                QStringLiteral("note"), relationshipTime(3)}};
        g.invalidations = {RelationshipInvalidation{QStringLiteral("i1"), QStringLiteral("pendingAction"),
                                                    QStringLiteral("r1"), QStringLiteral("x"), QStringLiteral("y"),
                                                    relationshipTime(4)}};
        return g;
    }
};

TEST_F(RelationshipSQLStorageTest, AGraphWrittenLoadsBackEqualAndARewriteRunsNoStatement)
{
    write(graph());
    EXPECT_EQ(load(), graph());
    EXPECT_EQ(*rows(QStringLiteral("SELECT allowed_actions FROM relationship_links")).at(0).string(QStringLiteral("allowed_actions")),
              QStringLiteral("[\"align\",\"report\"]"));

    const qint64 changes = db->totalChanges();
    write(graph());
    EXPECT_EQ(db->totalChanges(), changes);
}

TEST_F(RelationshipSQLStorageTest, UpdatesKeepTheirPlaceAndDeletionsAreExact)
{
    RelationshipMemorySnapshot g = graph();
    write(g);
    g.people[0].name = QStringLiteral("Li Lei (PM)"); // updated in place: keeps its row and so its order
    write(g);
    EXPECT_EQ(ids(QStringLiteral("relationship_people")), (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
    EXPECT_EQ(load().people, g.people);

    const PersonRecord first = g.people.takeFirst(); // removed, then written again: moves to the end
    write(g);
    EXPECT_EQ(ids(QStringLiteral("relationship_people")), QStringList{QStringLiteral("p2")});
    g.people.append(first);
    write(g);
    EXPECT_EQ(ids(QStringLiteral("relationship_people")), (QStringList{QStringLiteral("p2"), QStringLiteral("p1")}));
    EXPECT_EQ(ids(QStringLiteral("relationship_links")), QStringList{QStringLiteral("l1")});
}

TEST_F(RelationshipSQLStorageTest, RowsThatDoNotMapAreSkippedAndLeftInPlace)
{
    write(graph());
    const QString insertLink = QStringLiteral(
        "INSERT INTO relationship_links(id, person_id, project_id, relation, allowed_actions, source, confidence, status, "
        "created_at, updated_at) VALUES (?, 'p', 'j', 'r', ?, ?, ?, ?, ?, 10)");
    const struct {
        const char* id;
        const char* actions;
        const char* source;
        AgentSQLValue confidence;
        const char* status;
        AgentSQLValue created;
    } links[] = {
        {"bad-status", "[]", "userConfirmed", 0.5, "Active", 10},
        {"bad-source", "[]", "user", 0.5, "active", 10},
        {"text-date", "[]", "userConfirmed", 0.5, "active", "yesterday"},
        {"text-confidence", "[]", "userConfirmed", "high", "active", 10},
        {"low", "not json", "userConfirmed", -0.5, "active", 10},
        {"high", "[\"send\",\"mail\",\"send\"]", "userConfirmed", 7, "active", 12},
    };
    for (const auto& l : links)
        sql(insertLink, {l.id, l.actions, l.source, l.confidence, l.status, l.created});
    sql(QStringLiteral("INSERT INTO relationship_people(id, name, created_at, updated_at) VALUES ('undated', 'n', 'x', 0)"));
    sql(QStringLiteral("INSERT INTO relationship_projects(id, name, kind, visibility, created_at, updated_at) "
                       "VALUES ('hidden', 'n', 'k', 'secret', 0, 0)"));

    const RelationshipMemorySnapshot loaded = load();
    QStringList linkIDs;
    for (const PersonProjectRelationship& link : loaded.relationships)
        linkIDs.append(link.id);
    EXPECT_EQ(linkIDs, (QStringList{QStringLiteral("l1"), QStringLiteral("low"), QStringLiteral("high")}));
    EXPECT_EQ(loaded.relationships[1].confidence, 0.0);
    EXPECT_TRUE(loaded.relationships[1].allowedActions.empty());
    EXPECT_EQ(loaded.relationships[2].confidence, 1.0);
    EXPECT_EQ(loaded.relationships[2].allowedActions, std::set<RelationshipAction>{RelationshipAction::send});
    EXPECT_EQ(loaded.relationships[2].createdAt, QDateTime::fromSecsSinceEpoch(12, Qt::UTC)); // INTEGER seconds
    EXPECT_EQ(loaded.people.size(), 2);
    EXPECT_EQ(loaded.projects.size(), 1);

    // A write of the loaded graph without some records deletes only loaded rows.
    RelationshipMemorySnapshot changed = loaded;
    changed.relationships.clear();
    write(changed);
    EXPECT_EQ(ids(QStringLiteral("relationship_links")),
              (QStringList{QStringLiteral("bad-status"), QStringLiteral("bad-source"), QStringLiteral("text-date"),
                           QStringLiteral("text-confidence")}));
    EXPECT_EQ(ids(QStringLiteral("relationship_projects")), (QStringList{QStringLiteral("j1"), QStringLiteral("hidden")}));
}

TEST_F(RelationshipSQLStorageTest, AFailingStatementRollsEveryTableBack)
{
    write(graph());
    refuseWrites(QStringLiteral("relationship_invalidations"));
    RelationshipMemorySnapshot changed = graph();
    changed.people.removeFirst();
    changed.invalidations.clear();
    EXPECT_THROW(write(changed), AgentDatabaseError);
    EXPECT_EQ(load(), graph());
}

} // namespace
} // namespace vesk::test
