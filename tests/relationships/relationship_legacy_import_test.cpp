#include "core/agentdb/agent_conversation_store.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/relationships/relationship_snapshot_document.h"
#include "relationship_test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace vesk::test {
namespace {

using text::u;

class RelationshipLegacyImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = AgentDatabase::open(dir.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
        QDir(dir.path()).mkpath(QStringLiteral("relationship-memory"));
    }
    QString legacyPath() const { return dir.filePath(QStringLiteral("relationship-memory/graph.json")); }
    void writeLegacy(const QByteArray& bytes) { ASSERT_TRUE(JsonFile::writeBytes(legacyPath(), bytes)); }
    std::optional<QString> state(const QString& key)
    {
        const auto rows = db->read([&](AgentSQLSession& s) {
            return s.query(QStringLiteral("SELECT value FROM agent_state WHERE key = ?"), {key});
        });
        return rows.isEmpty() ? std::nullopt : rows.at(0).string(QStringLiteral("value"));
    }
    static QStringList ids(const QList<PersonRecord>& people)
    {
        QStringList result;
        for (const PersonRecord& person : people)
            result.append(person.id);
        return result;
    }
    RelationshipMemorySnapshot legacyGraph()
    {
        RelationshipMemorySnapshot graph;
        graph.people = {relationshipPerson(QStringLiteral("a"), QStringLiteral("A1")),
                        relationshipPerson(QStringLiteral("b"), QStringLiteral("B1")),
                        relationshipPerson(QStringLiteral("c"), QStringLiteral("C1"))};
        graph.relationships = {relationshipLink(QStringLiteral("l"), QStringLiteral("a"), QStringLiteral("j"),
                                                RelationshipFactSource::userConfirmed, RelationshipStatus::active)};
        graph.relationships[0].confidence = 7; // as an earlier version may have written it
        return graph;
    }

    TempDir dir;
    ManualClock clock{relationshipTime(1000)};
    std::shared_ptr<AgentDatabase> db;
};

TEST_F(RelationshipLegacyImportTest, TheSeedIsWrittenOnceAndNeverOverData)
{
    RelationshipMemoryStore store(db, std::nullopt, clock);
    store.seedDefaultsIfNeeded();
    EXPECT_EQ(store.snapshot(), RelationshipMemoryStore::seededSnapshot(clock.now()));
    EXPECT_EQ(state(QStringLiteral("relationship_seeded")), QStringLiteral("seeded"));
    ASSERT_TRUE(store.removePerson(QStringLiteral("person-lanchuan")).ok());
    clock.advance(std::chrono::seconds(5));
    store.seedDefaultsIfNeeded();
    EXPECT_TRUE(store.people().isEmpty());

    TempDir other;
    auto second = AgentDatabase::open(other.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
    RelationshipMemoryStore existing(second, std::nullopt, clock);
    ASSERT_TRUE(existing.add(RelationshipCorrection{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("t"),
                                                    RelationshipCorrectionReason::lowValue, std::nullopt, std::nullopt,
                                                    std::nullopt, relationshipTime(1)}).ok());
    existing.seedDefaultsIfNeeded();
    EXPECT_TRUE(existing.people().isEmpty());
    const auto marker = second->read([](AgentSQLSession& s) {
        return s.query(QStringLiteral("SELECT value FROM agent_state WHERE key = 'relationship_seeded'")).at(0).string(QStringLiteral("value"));
    });
    EXPECT_EQ(marker, QStringLiteral("existing"));
}

TEST_F(RelationshipLegacyImportTest, ALegacyFileIsImportedOnceAndMovedAside)
{
    RelationshipMemoryStore seeded(db, std::nullopt, clock); // an earlier graph in the tables
    ASSERT_TRUE(seeded.upsert(relationshipPerson(QStringLiteral("b"), QStringLiteral("kept"))).ok());
    const QByteArray bytes = *RelationshipSnapshotDocument::encode(legacyGraph());
    writeLegacy(bytes);

    RelationshipMemoryStore store(db, std::nullopt, clock);
    EXPECT_EQ(ids(store.people()), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(store.person(QStringLiteral("kept"))->id, QStringLiteral("b")); // a stored row is never overwritten
    EXPECT_EQ(store.relationships().at(0).confidence, 1.0);                  // clamped on reading
    EXPECT_FALSE(QFile::exists(legacyPath()));
    EXPECT_TRUE(QFile::exists(legacyPath() + QStringLiteral(".pre-agent-db.bak")));
    EXPECT_EQ(state(QStringLiteral("relationship_seeded")), QStringLiteral("imported"));
    EXPECT_EQ(state(QStringLiteral("relationship_import:") + AgentConversationStore::fingerprint(bytes)),
              QStringLiteral("2023-11-14T22:30:00Z"));
    store.seedDefaultsIfNeeded();
    EXPECT_FALSE(store.person(u("岚川")));

    // The same content again writes nothing and takes the next free backup name.
    ASSERT_TRUE(store.removePerson(QStringLiteral("a")).ok());
    writeLegacy(bytes);
    RelationshipMemoryStore again(db, std::nullopt, clock);
    EXPECT_FALSE(again.person(QStringLiteral("A1")));
    EXPECT_TRUE(QFile::exists(legacyPath() + QStringLiteral(".pre-agent-db.bak.2")));
}

TEST_F(RelationshipLegacyImportTest, AFileThatDoesNotReadStaysAndIsNotLogged)
{
    QJsonObject document = QJsonDocument::fromJson(*RelationshipSnapshotDocument::encode(legacyGraph())).object();
    document.remove(QStringLiteral("corrections"));
    for (const QByteArray& bytes : {QByteArray("{ not json"), QJsonDocument(document).toJson()}) {
        writeLegacy(bytes);
        LogCapture log;
        RelationshipMemoryStore store(db, std::nullopt, clock);
        EXPECT_TRUE(store.people().isEmpty());
        EXPECT_TRUE(QFile::exists(legacyPath()));
        EXPECT_TRUE(log.lines().isEmpty());
    }
}

TEST_F(RelationshipLegacyImportTest, AStoreWithoutADatabaseStartsFromTheFile)
{
    const QString folder = dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(JsonFile::writeBytes(folder + QStringLiteral("/graph.json"),
                                     *RelationshipSnapshotDocument::encode(legacyGraph())));
    // A folder named agent.sqlite keeps the database from opening.
    QDir(folder).mkpath(QStringLiteral("agent.sqlite"));
    LogCapture log;
    RelationshipMemoryStore store(folder, clock);
    ASSERT_FALSE(store.hasDatabase());
    EXPECT_EQ(ids(store.people()), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/graph.json")));
}

} // namespace
} // namespace vesk::test
