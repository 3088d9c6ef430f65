#include "core/base/json.h"
#include "core/base/text_units.h"
#include "core/relationships/relationship_records.h"
#include "relationship_test_support.h"

#include <QJsonArray>

namespace vesk::test {
namespace {

using text::u;

TEST(RelationshipRecords, PersonMatchesTheWholeNameIgnoringCaseAndWhiteSpace)
{
    const PersonRecord person = relationshipPerson(QStringLiteral("p"), QStringLiteral("Li Lei"), {u("张 三")});
    const struct {
        QString query;
        bool matches;
    } cases[] = {
        {QStringLiteral("lilei"), true},     {QStringLiteral("LI LEI"), true}, {QStringLiteral(" Li  Lei "), true},
        {u("张三"), true},                   {QStringLiteral("Li\tLei\n"), true}, {QStringLiteral("Li"), false},
        {QStringLiteral("Lei"), false},      {QStringLiteral("Li Lei Jr"), false}, {QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(person.matches(c.query), c.matches) << c.query.toStdString();
}

TEST(RelationshipRecords, ProjectRelevanceSumsTheNamesThatOccur)
{
    const ProjectRecord atlas = relationshipProject(QStringLiteral("a"), QStringLiteral("Atlas"), {QStringLiteral("ATL")});
    const ProjectRecord tiny = relationshipProject(QStringLiteral("t"), QStringLiteral("X"), {QStringLiteral(" y "), u("星")});
    const ProjectRecord chinese = relationshipProject(QStringLiteral("c"), u("  星河计划 "), {});
    const struct {
        const ProjectRecord* project;
        QString text;
        int score;
    } cases[] = {
        {&atlas, QStringLiteral("Weekly atlas sync"), 8},
        {&atlas, QStringLiteral("no match here"), 0},
        {&atlas, QStringLiteral("ATL only"), 3},
        {&tiny, QStringLiteral("x y x y"), 0},        // single characters never count
        {&tiny, u("星星"), 0},
        {&chinese, u("整理星河计划周报"), 4},         // trimmed, counted in characters
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.project->relevance(c.text), c.score) << c.text.toStdString();
}

TEST(RelationshipRecords, OnlyActiveRelationsWithinTheirEndAreUsable)
{
    const QDateTime moment = relationshipTime(100);
    const auto link = [](RelationshipStatus status, std::optional<QDateTime> until) {
        PersonProjectRelationship relation = relationshipLink(QStringLiteral("l"), QStringLiteral("p"), QStringLiteral("j"),
                                                              RelationshipFactSource::userConfirmed, status);
        relation.validUntil = until;
        return relation;
    };
    EXPECT_TRUE(link(RelationshipStatus::active, std::nullopt).isUsable(moment));
    EXPECT_TRUE(link(RelationshipStatus::active, moment).isUsable(moment));
    EXPECT_FALSE(link(RelationshipStatus::active, moment.addSecs(-1)).isUsable(moment));
    for (const RelationshipStatus status :
         {RelationshipStatus::proposed, RelationshipStatus::rejected, RelationshipStatus::invalidated})
        EXPECT_FALSE(link(status, std::nullopt).isUsable(moment)) << toRaw(status).toStdString();
}

TEST(RelationshipRecords, ConstructionClampsConfidenceButReadingKeepsIt)
{
    const auto made = [](double confidence) {
        PersonProjectRelationship relation;
        relation.confidence = confidence;
        return PersonProjectRelationship::make(relation).confidence;
    };
    EXPECT_EQ(made(1.7), 1.0);
    EXPECT_EQ(made(-0.2), 0.0);
    EXPECT_EQ(made(0.58), 0.58);

    PersonProjectRelationship relation = relationshipLink(QStringLiteral("l"), QStringLiteral("p"), QStringLiteral("j"),
                                                          RelationshipFactSource::modelInference, RelationshipStatus::proposed);
    QJsonObject object = relationship_json::encode(relation);
    object.insert(QStringLiteral("confidence"), 1.5);
    EXPECT_EQ(relationship_json::decodeRelationship(object).confidence, 1.5);
}

TEST(RelationshipRecords, EnumerationsReadOnlyTheirExactRawValues)
{
    EXPECT_EQ(rank(RelationshipFactSource::userConfirmed), 500);
    EXPECT_EQ(rank(RelationshipFactSource::modelInference), 100);
    EXPECT_EQ(allInformationVisibilities().size(), 4);
    EXPECT_EQ(allRelationshipActions().size(), 6);
    EXPECT_EQ(allRelationshipFactSources().size(), 5);
    EXPECT_EQ(allRelationshipCorrectionReasons().last(), RelationshipCorrectionReason::lowValue);
    for (const InformationVisibility value : allInformationVisibilities())
        EXPECT_EQ(informationVisibilityFromRaw(toRaw(value)), value);
    EXPECT_EQ(informationVisibilityFromRaw(QStringLiteral("namedStakeholders")), InformationVisibility::namedStakeholders);
    for (const QString& raw : {QStringLiteral("Team"), QStringLiteral("public"), QString()}) {
        EXPECT_FALSE(informationVisibilityFromRaw(raw));
        EXPECT_FALSE(relationshipActionFromRaw(raw));
        EXPECT_FALSE(relationshipFactSourceFromRaw(raw));
        EXPECT_FALSE(relationshipStatusFromRaw(raw));
        EXPECT_FALSE(relationshipCorrectionReasonFromRaw(raw));
    }
}

TEST(RelationshipRecords, JsonLeavesAbsentFieldsOutAndReadsNullAsAbsent)
{
    PersonRecord person = relationshipPerson(QStringLiteral("p"), QStringLiteral("Li Lei"), {QStringLiteral("LL")});
    QJsonObject object = relationship_json::encode(person);
    EXPECT_FALSE(object.contains(QStringLiteral("organizationRole")));
    EXPECT_EQ(object.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2023-11-14T22:13:20Z"));
    object.insert(QStringLiteral("organizationRole"), QJsonValue::Null);
    object.insert(QStringLiteral("unknown"), 3);
    EXPECT_EQ(relationship_json::decodePerson(object), person);

    RelationshipCorrection correction{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("t"),
                                      RelationshipCorrectionReason::noNeedToReport, QStringLiteral("p"), std::nullopt,
                                      u("不用汇报"), relationshipTime(5)};
    const QJsonObject correctionObject = relationship_json::encode(correction);
    EXPECT_FALSE(correctionObject.contains(QStringLiteral("projectID")));
    EXPECT_EQ(relationship_json::decodeCorrection(correctionObject), correction);
    const RelationshipInvalidation invalidation{QStringLiteral("i"), QStringLiteral("pendingAction"), QStringLiteral("r"),
                                                QStringLiteral("t"), u("人物与项目边界冲突"), relationshipTime(6)};
    EXPECT_EQ(relationship_json::decodeInvalidation(relationship_json::encode(invalidation)), invalidation);
}

TEST(RelationshipRecords, ReadingFailsOnMissingKeysAndUnknownValues)
{
    const QJsonObject link = relationship_json::encode(relationshipLink(
        QStringLiteral("l"), QStringLiteral("p"), QStringLiteral("j"), RelationshipFactSource::modelInference,
        RelationshipStatus::active));
    const struct {
        const char* key;
        QJsonValue value;
    } broken[] = {
        {"status", QStringLiteral("Active")},
        {"source", QStringLiteral("user")},
        {"allowedActions", QJsonArray{QStringLiteral("send"), QStringLiteral("mail")}},
        {"confidence", QStringLiteral("0.5")},
        {"createdAt", QStringLiteral("yesterday")},
        {"personID", QJsonValue::Null},
    };
    for (const auto& b : broken) {
        QJsonObject object = link;
        object.insert(QString::fromLatin1(b.key), b.value);
        EXPECT_THROW(relationship_json::decodeRelationship(object), DecodeError) << b.key;
    }
    QJsonObject project = relationship_json::encode(relationshipProject(QStringLiteral("j"), QStringLiteral("Atlas")));
    project.remove(QStringLiteral("kind"));
    EXPECT_THROW(relationship_json::decodeProject(project), DecodeError);
}

TEST(RelationshipRecords, EqualityComparesAliasesInOrderAndActionsAsSets)
{
    const PersonRecord a = relationshipPerson(QStringLiteral("p"), QStringLiteral("n"), {QStringLiteral("x"), QStringLiteral("y")});
    PersonRecord b = a;
    b.aliases = {QStringLiteral("y"), QStringLiteral("x")};
    EXPECT_NE(a, b);

    QJsonObject link = relationship_json::encode(relationshipLink(
        QStringLiteral("l"), QStringLiteral("p"), QStringLiteral("j"), RelationshipFactSource::modelInference,
        RelationshipStatus::active));
    link.insert(QStringLiteral("allowedActions"), QJsonArray{QStringLiteral("send"), QStringLiteral("report"), QStringLiteral("send")});
    const PersonProjectRelationship first = relationship_json::decodeRelationship(link);
    link.insert(QStringLiteral("allowedActions"), QJsonArray{QStringLiteral("report"), QStringLiteral("send")});
    const PersonProjectRelationship second = relationship_json::decodeRelationship(link);
    EXPECT_EQ(first.allowedActions.size(), 2u);
    EXPECT_EQ(first, second);
}

} // namespace
} // namespace vesk::test
