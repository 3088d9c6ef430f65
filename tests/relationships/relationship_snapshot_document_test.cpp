#include "core/base/json.h"
#include "core/relationships/relationship_snapshot_document.h"
#include "relationship_test_support.h"

#include <QJsonDocument>

#include <limits>

namespace vesk::test {
namespace {

RelationshipMemorySnapshot sampleGraph()
{
    RelationshipMemorySnapshot graph;
    graph.people = {relationshipPerson(QStringLiteral("p1"), QStringLiteral("Li Lei"), {QStringLiteral("LL")})};
    graph.people[0].organizationRole = QStringLiteral("PM");
    graph.projects = {relationshipProject(QStringLiteral("j1"), QStringLiteral("Atlas"))};
    graph.relationships = {relationshipLink(QStringLiteral("l1"), QStringLiteral("p1"), QStringLiteral("j1"),
                                            RelationshipFactSource::userConfirmed, RelationshipStatus::active,
                                            {RelationshipAction::send, RelationshipAction::align})};
    graph.relationships[0].validUntil = relationshipTime(99);
    graph.corrections = {RelationshipCorrection{QStringLiteral("c1"), QStringLiteral("a1"), QStringLiteral("t"),
                                                RelationshipCorrectionReason::lowValue, std::nullopt, QStringLiteral("j1"),
                                                std::nullopt, relationshipTime(3)}};
    graph.invalidations = {RelationshipInvalidation{QStringLiteral("i1"), QStringLiteral("timeline"), QStringLiteral("r1"),
                                                    QStringLiteral("x"), QStringLiteral("y"), relationshipTime(4)}};
    return graph;
}

TEST(RelationshipSnapshotDocument, AnEmptyGraphIsTheFiveEmptyListsWithTwoSpaceIndents)
{
    EXPECT_EQ(RelationshipSnapshotDocument::encode({}),
              QByteArray("{\n  \"corrections\": [\n  ],\n  \"invalidations\": [\n  ],\n  \"people\": [\n  ],\n"
                         "  \"projects\": [\n  ],\n  \"relationships\": [\n  ],\n  \"schemaVersion\": 1\n}\n"));
}

TEST(RelationshipSnapshotDocument, AGraphReadsBackEqualWhenItsDatesHaveWholeSeconds)
{
    RelationshipMemorySnapshot graph = sampleGraph();
    const std::optional<QByteArray> bytes = RelationshipSnapshotDocument::encode(graph);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->contains("\n      \"aliases\": [\n        \"LL\"\n      ],\n")) << bytes->constData();
    EXPECT_FALSE(bytes->contains("\"evidence\""));
    EXPECT_EQ(RelationshipSnapshotDocument::decode(*bytes), graph);

    graph.people[0].createdAt = graph.people[0].createdAt.addMSecs(250);
    EXPECT_NE(RelationshipSnapshotDocument::decode(*RelationshipSnapshotDocument::encode(graph)), graph);
}

TEST(RelationshipSnapshotDocument, OneBadPartFailsTheWholeDocument)
{
    const QJsonObject good = QJsonDocument::fromJson(*RelationshipSnapshotDocument::encode(sampleGraph())).object();

    QJsonObject newer = good;
    newer.insert(QStringLiteral("schemaVersion"), 2);
    EXPECT_EQ(RelationshipSnapshotDocument::decode(QJsonDocument(newer).toJson()).schemaVersion, 2);

    QJsonObject missing = good;
    missing.remove(QStringLiteral("invalidations"));
    EXPECT_THROW(RelationshipSnapshotDocument::decode(QJsonDocument(missing).toJson()), DecodeError);

    QJsonObject badAction = good;
    QJsonArray links = badAction.value(QStringLiteral("relationships")).toArray();
    QJsonObject link = links.at(0).toObject();
    link.insert(QStringLiteral("allowedActions"), QJsonArray{QStringLiteral("email")});
    links.replace(0, link);
    badAction.insert(QStringLiteral("relationships"), links);
    EXPECT_THROW(RelationshipSnapshotDocument::decode(QJsonDocument(badAction).toJson()), DecodeError);

    EXPECT_THROW(RelationshipSnapshotDocument::decode("[]"), DecodeError);
    EXPECT_THROW(RelationshipSnapshotDocument::decode("{"), DecodeError);
}

TEST(RelationshipSnapshotDocument, ANonFiniteConfidenceWritesNothing)
{
    RelationshipMemorySnapshot graph = sampleGraph();
    graph.relationships[0].confidence = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(RelationshipSnapshotDocument::encode(graph));
}

} // namespace
} // namespace vesk::test
