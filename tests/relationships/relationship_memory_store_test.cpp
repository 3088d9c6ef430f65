#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/relationships/relationship_snapshot_document.h"
#include "core/relationships/relationship_sql_storage.h"
#include "relationship_test_support.h"

#include <QFile>

namespace vesk::test {
namespace {

using text::u;

class RelationshipMemoryStoreTest : public RelationshipDatabaseTest {};

TEST_F(RelationshipMemoryStoreTest, LookupsFollowTheirOwnNameRules)
{
    ASSERT_TRUE(store->upsert(relationshipProject(QStringLiteral("j1"), QStringLiteral("Atlas"))).ok());
    ASSERT_TRUE(store->upsert(relationshipProject(QStringLiteral("j2"), QStringLiteral("Atlas Mobile"))).ok());
    ASSERT_TRUE(store->upsert(relationshipProject(QStringLiteral("j3"), QStringLiteral("Orion"))).ok());
    ASSERT_TRUE(store->upsert(relationshipProject(QStringLiteral("j4"), QStringLiteral("X"), {QStringLiteral("y")})).ok());
    ASSERT_TRUE(store->upsert(relationshipPerson(QStringLiteral("p1"), QStringLiteral("Li"), {QStringLiteral("Lily")})).ok());
    ASSERT_TRUE(store->upsert(relationshipPerson(QStringLiteral("p2"), QStringLiteral("Han Meimei"))).ok());
    ASSERT_TRUE(store->upsert(relationshipPerson(QStringLiteral("p3"), u("王五"))).ok());

    const auto projectID = [&](const QString& text) { return store->projectMatching(text).value_or(ProjectRecord{}).id; };
    EXPECT_EQ(projectID(QStringLiteral("atlas mobile release")), QStringLiteral("j2")); // longer total wins
    EXPECT_EQ(projectID(QStringLiteral("orion and atlas")), QStringLiteral("j1"));     // tie: earlier project
    EXPECT_EQ(projectID(QStringLiteral("x y")), QString());
    EXPECT_EQ(projectID(QStringLiteral("AtlasMobile")), QStringLiteral("j1")); // inner spaces must occur

    EXPECT_FALSE(store->project(std::nullopt));
    EXPECT_FALSE(store->project(QStringLiteral("J1")));
    EXPECT_EQ(store->project(QStringLiteral("j3"))->name, QStringLiteral("Orion"));

    EXPECT_EQ(store->person(QStringLiteral(" han MEI mei "))->id, QStringLiteral("p2"));
    EXPECT_FALSE(store->person(QStringLiteral("Han")));
    // The first person in the graph's order wins, even when a later one's name is longer.
    EXPECT_EQ(store->personMentionedIn(QStringLiteral("ask han meimei and LILY"))->id, QStringLiteral("p1"));
    EXPECT_EQ(store->personMentionedIn(QStringLiteral("ask han meimei"))->id, QStringLiteral("p2"));
    EXPECT_FALSE(store->personMentionedIn(QStringLiteral("ask hanmeimei")));
    EXPECT_EQ(store->personMentionedIn(u("让王五看一下"))->id, QStringLiteral("p3"));

    // What suggestion cards and the inbox ask, through their seam.
    const RelationshipBoundary& boundary = *store;
    EXPECT_EQ(boundary.projectID(QStringLiteral("atlas mobile release")), QStringLiteral("j2"));
    EXPECT_EQ(boundary.projectID(QStringLiteral("nothing")), std::nullopt);
    EXPECT_EQ(boundary.personName(QStringLiteral("ask han meimei")), QStringLiteral("Han Meimei"));
    EXPECT_EQ(boundary.personNamed(QStringLiteral("LILY")), QStringLiteral("Li"));
    EXPECT_EQ(boundary.projectWithID(QStringLiteral("j3")), QStringLiteral("j3"));
    EXPECT_EQ(boundary.projectWithID(QStringLiteral("J3")), std::nullopt);
    EXPECT_EQ(boundary.evaluateRecipient(QStringLiteral("Li"), QStringLiteral("j1"), RelationshipAction::report).kind,
              RecipientPolicyDecision::Kind::removeRecipient);

    // Many texts at once give each text's own answer, in order.
    const QStringList texts{QStringLiteral("ask han meimei and LILY"), QStringLiteral("ask hanmeimei"),
                            QStringLiteral("orion and atlas"), QStringLiteral("atlas mobile release"), u("让王五看一下")};
    QList<std::optional<QString>> people, projects;
    for (const QString& text : texts) {
        people.append(boundary.personName(text));
        projects.append(boundary.projectID(text));
    }
    EXPECT_EQ(boundary.peopleMentionedIn(texts), people);
    EXPECT_EQ(boundary.projectsMatching(texts), projects);
    EXPECT_EQ(people[0], QStringLiteral("Li"));
    EXPECT_EQ(projects[2], QStringLiteral("j1"));
    EXPECT_TRUE(boundary.peopleMentionedIn({}).isEmpty());
}

TEST_F(RelationshipMemoryStoreTest, ChangesApplyTheirRulesToTheStoredGraph)
{
    const QString p = QStringLiteral("p"), j = QStringLiteral("j");
    using S = RelationshipStatus;
    using F = RelationshipFactSource;
    ASSERT_TRUE(store->upsert(relationshipPerson(p, QStringLiteral("Li Lei"))).ok());
    ASSERT_TRUE(store->upsert(relationshipProject(j, QStringLiteral("Atlas"))).ok());
    for (const auto& link : {relationshipLink(QStringLiteral("equal"), p, j, F::userConfirmed, S::active),
                             relationshipLink(QStringLiteral("weak"), p, j, F::singleObservation, S::active),
                             relationshipLink(QStringLiteral("proposed"), p, j, F::modelInference, S::proposed),
                             relationshipLink(QStringLiteral("other"), p, QStringLiteral("k"), F::modelInference, S::active)})
        ASSERT_TRUE(store->upsert(link).ok());
    PersonProjectRelationship confirmed = relationshipLink(QStringLiteral("new"), p, j, F::userConfirmed, S::active);
    confirmed.updatedAt = relationshipTime(77);
    ASSERT_TRUE(store->upsert(confirmed).ok());

    QMap<QString, S> statuses;
    for (const PersonProjectRelationship& link : store->relationships())
        statuses.insert(link.id, link.status);
    EXPECT_EQ(statuses, (QMap<QString, S>{{QStringLiteral("weak"), S::invalidated}, {QStringLiteral("equal"), S::active},
                                          {QStringLiteral("proposed"), S::proposed}, {QStringLiteral("other"), S::active},
                                          {QStringLiteral("new"), S::active}}));
    EXPECT_EQ(store->relationships().at(1).updatedAt, relationshipTime(77)); // "weak"

    const RelationshipInvalidation invalidation{QStringLiteral("i1"), QStringLiteral("pendingAction"), QStringLiteral("r"),
                                                QStringLiteral("t"), u("人物与项目边界冲突"), relationshipTime(2)};
    RelationshipInvalidation again = invalidation;
    again.id = QStringLiteral("i2");
    RelationshipInvalidation otherRecord = again;
    otherRecord.recordID = QStringLiteral("r2");
    for (const auto& i : {invalidation, again, otherRecord})
        store->add(i);
    EXPECT_EQ(store->invalidations(), (QList<RelationshipInvalidation>{invalidation, otherRecord}));

    clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(store->setProjectVisibility(j, InformationVisibility::privateOnly).ok());
    EXPECT_EQ(store->project(j)->visibility, InformationVisibility::privateOnly);
    EXPECT_EQ(store->project(j)->updatedAt, clock.now());
    const RelationshipMemorySnapshot before = store->snapshot();
    ASSERT_TRUE(store->setRelationshipStatus(QStringLiteral("nobody"), S::rejected).ok());
    EXPECT_EQ(store->snapshot(), before);

    ASSERT_TRUE(store->removePerson(p).ok());
    EXPECT_TRUE(store->people().isEmpty());
    EXPECT_EQ(store->relationships().size(), 5);
    for (const PersonProjectRelationship& link : store->relationships())
        EXPECT_EQ(link.status, S::invalidated) << link.id.toStdString();
}

TEST_F(RelationshipMemoryStoreTest, EveryReadSeesTheTablesAsTheyAreNow)
{
    ASSERT_TRUE(store->upsert(relationshipPerson(QStringLiteral("p1"), QStringLiteral("Li Lei"))).ok());
    RelationshipMemoryStore other(db, std::nullopt, clock); // another writer of the same database
    ASSERT_TRUE(other.upsert(relationshipPerson(QStringLiteral("p2"), QStringLiteral("Han Mei"))).ok());
    ASSERT_TRUE(store->upsert(relationshipPerson(QStringLiteral("p3"), QStringLiteral("Wang Wu"))).ok());
    EXPECT_EQ(store->people().size(), 3);
    EXPECT_EQ(other.people(), store->people());
}

TEST_F(RelationshipMemoryStoreTest, ReadsAndChangesFollowWritesOfAnotherConnection)
{
    ASSERT_TRUE(store->upsert(relationshipPerson(QStringLiteral("p1"), QStringLiteral("Li Lei"))).ok());
    EXPECT_EQ(store->people().size(), 1);
    auto second = AgentDatabase::open(dir.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
    second->transaction([](AgentSQLSession& session) {
        const RelationshipMemorySnapshot before = RelationshipSQLStorage::load(session);
        RelationshipMemorySnapshot after = before;
        after.people.append(relationshipPerson(QStringLiteral("p2"), QStringLiteral("Han Mei")));
        RelationshipSQLStorage::persist(after, before, session);
    });
    EXPECT_EQ(store->people().size(), 2);
    second->transaction([](AgentSQLSession& session) {
        session.execute(QStringLiteral("UPDATE relationship_people SET name = 'Han' WHERE id = 'p2'"));
    });
    ASSERT_TRUE(store->upsert(relationshipPerson(QStringLiteral("p3"), QStringLiteral("Wang Wu"))).ok());
    EXPECT_EQ(store->person(QStringLiteral("Han"))->id, QStringLiteral("p2"));
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM relationship_people")).size(), 3);
}

TEST_F(RelationshipMemoryStoreTest, AWriteTheDatabaseRefusesIsReportedAndChangesNothing)
{
    ASSERT_TRUE(store->upsert(relationshipPerson(QStringLiteral("p1"), QStringLiteral("Li Lei"))).ok());
    const RelationshipMemorySnapshot before = store->snapshot();
    refuseWrites(QStringLiteral("relationship_people"));
    LogCapture log;

    const RelationshipWriteResult result = store->upsert(relationshipPerson(QStringLiteral("p2"), QStringLiteral("Han Mei")));
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error->contains(QStringLiteral("disk refused"))) << result.error->toStdString();
    EXPECT_TRUE(log.contains(u("[Relationship] 关系库写入失败：")));
    EXPECT_EQ(store->snapshot(), before);
    EXPECT_FALSE(store->removePerson(QStringLiteral("p1")).ok());
    EXPECT_EQ(store->snapshot(), before);
    // A change that writes nothing to the refusing table still succeeds.
    EXPECT_TRUE(store->upsert(relationshipProject(QStringLiteral("j1"), QStringLiteral("Atlas"))).ok());
}

// A full disk is named as such (the window puts it into its language); the statement goes to the log.
TEST_F(RelationshipMemoryStoreTest, AFullDiskIsNamedWithoutTheStatement)
{
    ASSERT_TRUE(store->upsert(relationshipPerson(QStringLiteral("p1"), QStringLiteral("Li Lei"))).ok());
    // The file may not grow by a page: what a full disk does to SQLite.
    sql(QStringLiteral("PRAGMA max_page_count = 1"));
    LogCapture log;
    const RelationshipWriteResult result = store->upsert(relationshipPerson(QStringLiteral("p2"), QString(6000, QLatin1Char('x'))));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(*result.error, u("磁盘已满"));
    EXPECT_TRUE(log.contains(u("[Relationship] 关系库写入失败：")));
}

TEST_F(RelationshipMemoryStoreTest, TransactHandsBackBothGraphsAndThrowsItsFailures)
{
    std::lock_guard guard(store->lock());
    const auto [before, after] = store->transact([](RelationshipMemorySnapshot& graph) {
        graph.people.append(relationshipPerson(QStringLiteral("p1"), QStringLiteral("Li Lei")));
    });
    EXPECT_TRUE(before.people.isEmpty());
    EXPECT_EQ(after.people.size(), 1);
    EXPECT_EQ(store->current(), after);

    LogCapture log;
    EXPECT_THROW(store->transact([](RelationshipMemorySnapshot& graph) {
        graph.people.clear();
        throw RelationshipUpdateAbort(QStringLiteral("alias conflict"));
    }),
                 RelationshipUpdateAbort);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(store->current(), after);

    refuseWrites(QStringLiteral("relationship_people"));
    EXPECT_THROW(store->transact([](RelationshipMemorySnapshot& graph) { graph.people.clear(); }), AgentDatabaseError);
    EXPECT_TRUE(log.contains(u("[Relationship] 关系库写入失败：")));
    EXPECT_EQ(store->current(), after);
}

TEST_F(RelationshipMemoryStoreTest, ExportIsTheSnapshotDocument)
{
    ASSERT_TRUE(store->upsert(relationshipPerson(QStringLiteral("p1"), QStringLiteral("Li Lei"))).ok());
    const std::optional<QByteArray> bytes = store->exportData();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(RelationshipSnapshotDocument::decode(*bytes), store->snapshot());
    EXPECT_EQ(store->fileURL(), dir.filePath(QStringLiteral("relationship-memory/graph.json")));
}

TEST(RelationshipMemoryStoreStandalone, OwnsItsDatabaseOrFallsBackToMemory)
{
    TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("relationship-memory"));
    {
        RelationshipMemoryStore store(folder);
        EXPECT_TRUE(store.hasDatabase());
        EXPECT_FALSE(store.openFailure());
        EXPECT_EQ(store.fileURL(), folder + QStringLiteral("/graph.json"));
        ASSERT_TRUE(store.upsert(relationshipPerson(QStringLiteral("p1"), QStringLiteral("Li Lei"))).ok());
    }
    EXPECT_EQ(RelationshipMemoryStore(folder).people().size(), 2); // the seed person and p1

    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture log;
    RelationshipMemoryStore memoryOnly(blocker.fileName());
    EXPECT_FALSE(memoryOnly.hasDatabase());
    EXPECT_TRUE(log.contains(u("[Relationship] agent.sqlite 无法打开，关系库本次只在内存里工作：")));
    ASSERT_TRUE(memoryOnly.openFailure().has_value()) << "not silently";
    EXPECT_TRUE(memoryOnly.openFailure()->startsWith(u("关系记忆不会被保存：agent.sqlite 打不开（")));
    ASSERT_TRUE(memoryOnly.upsert(relationshipPerson(QStringLiteral("p1"), QStringLiteral("Li Lei"))).ok());
    ASSERT_TRUE(memoryOnly.add(RelationshipCorrection{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("t"),
                                                      RelationshipCorrectionReason::lowValue, std::nullopt, std::nullopt,
                                                      std::nullopt, relationshipTime(1)})
                    .ok());
    EXPECT_EQ(memoryOnly.people().size(), 2); // seeded in memory
    EXPECT_EQ(memoryOnly.corrections().size(), 1);
    std::lock_guard guard(memoryOnly.lock());
    EXPECT_THROW(memoryOnly.transact([](RelationshipMemorySnapshot& graph) {
        graph.people.clear();
        throw RelationshipUpdateAbort(QStringLiteral("no"));
    }),
                 RelationshipUpdateAbort);
    EXPECT_EQ(memoryOnly.current().people.size(), 2);
}

} // namespace
} // namespace vesk::test
