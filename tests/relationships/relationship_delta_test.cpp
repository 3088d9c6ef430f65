#include "core/base/text_units.h"
#include "core/relationships/relationship_delta.h"
#include "relationship_test_support.h"

namespace vesk::test {
namespace {

using text::u;
using J = ConversationJSON;

TEST(RelationshipOperationFields, LogEveryFieldWithNullForAbsentAndSortedActions)
{
    PersonRecord person = relationshipPerson(QStringLiteral("p"), QStringLiteral("Li"), {QStringLiteral("b"), QStringLiteral("a")});
    person.createdAt = QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC);
    EXPECT_EQ(person.operationFields(),
              (QMap<QString, J>{{"name", J("Li")},
                                {"aliases", J::array({J("b"), J("a")})},
                                {"organizationRole", J()},
                                {"createdAt", J(1.5)}}));

    ProjectRecord project = relationshipProject(QStringLiteral("j"), QStringLiteral("Atlas"));
    project.ownerName = QStringLiteral("Han");
    EXPECT_EQ(project.operationFields().value("ownerName"), J("Han"));
    EXPECT_EQ(project.operationFields().value("visibility"), J("team"));
    EXPECT_EQ(project.operationFields().size(), 6);

    PersonProjectRelationship link = relationshipLink(QStringLiteral("l"), QStringLiteral("p"), QStringLiteral("j"),
                                                      RelationshipFactSource::singleObservation, RelationshipStatus::proposed,
                                                      {RelationshipAction::send, RelationshipAction::align, RelationshipAction::reply});
    link.validUntil = relationshipTime(50);
    const QMap<QString, J> fields = link.operationFields();
    EXPECT_EQ(fields.value("allowedActions"), J::array({J("align"), J("reply"), J("send")}));
    EXPECT_EQ(fields.value("evidence"), J());
    EXPECT_EQ(fields.value("relationStatus"), J("proposed"));
    EXPECT_EQ(fields.value("factSource"), J("singleObservation"));
    EXPECT_EQ(QStringList(fields.keyBegin(), fields.keyEnd()),
              (QStringList{"allowedActions", "confidence", "createdAt", "evidence", "factSource", "personID", "projectID",
                           "relation", "relationStatus"}));
}

TEST(RelationshipDelta, LinesSayWhatChangedAndSkipUnloggedDifferences)
{
    RelationshipMemorySnapshot before;
    before.people = {relationshipPerson(QStringLiteral("p1"), QStringLiteral("Li"), {QStringLiteral("x")}),
                     relationshipPerson(QStringLiteral("p2"), QStringLiteral("Han")),
                     relationshipPerson(QStringLiteral("p3"), QStringLiteral("Wang"), {QStringLiteral("w")})};
    before.people[1].organizationRole = QStringLiteral("boss");
    before.projects = {relationshipProject(QStringLiteral("j1"), QStringLiteral("Atlas")),
                       relationshipProject(QStringLiteral("j2"), QStringLiteral("Nova"))};
    RelationshipMemorySnapshot after = before;
    after.people[0].aliases = {QStringLiteral("x"), QStringLiteral("a"), QStringLiteral("b")};
    after.people[0].organizationRole = QStringLiteral("r");
    after.people[1].organizationRole.reset();
    after.people[2].aliases.clear();               // an alias removed: logged, but no part names it
    after.people.append(relationshipPerson(QStringLiteral("p4"), QStringLiteral("Zhao")));
    after.people.last().organizationRole = u("经理");
    after.people.first().updatedAt = relationshipTime(99); // also differs outside the logged fields
    after.projects[0].visibility = InformationVisibility::privateOnly;
    after.projects[1].updatedAt = relationshipTime(99);     // only updatedAt: nothing
    after.projects.append(relationshipProject(QStringLiteral("j3"), QStringLiteral("Orbit")));
    after.projects.last().visibility = InformationVisibility::publicInformation;

    const RelationshipDelta delta = RelationshipDelta::between(before, after);
    EXPECT_EQ(delta.lines, (QStringList{u("更新人物「Li」（别名 +a、b；职务：r）"), u("更新人物「Han」（职务：（空））"),
                                        u("更新人物「Wang」"), u("新增人物「Zhao」（经理）"), u("更新项目「Atlas」"),
                                        u("新增项目「Orbit」（默认私有）")}));
    ASSERT_EQ(delta.changes.size(), 6);
    EXPECT_EQ(delta.changes[0].object, (OperationObjectRef{RelationshipObjectKind::person, QStringLiteral("p1")}));
    EXPECT_EQ(delta.changes[4].before.fields, (QMap<QString, J>{{"visibility", J("team")}}));
    EXPECT_FALSE(delta.changes[3].before.exists);
    EXPECT_EQ(delta.title, u("Li、Han、Wang等"));

    EXPECT_EQ(RelationshipDelta::between(after, after), RelationshipDelta{});
}

TEST(RelationshipDelta, LinksAreLabelledByNamesFromEitherGraph)
{
    RelationshipMemorySnapshot before;
    before.people = {relationshipPerson(QStringLiteral("p1"), QStringLiteral("Li"))};
    before.projects = {relationshipProject(QStringLiteral("j1"), QStringLiteral("Atlas"))};
    before.relationships = {
        relationshipLink(QStringLiteral("l1"), QStringLiteral("p1"), QStringLiteral("j1"), RelationshipFactSource::modelInference,
                         RelationshipStatus::proposed),
        relationshipLink(QStringLiteral("l2"), QStringLiteral("p1"), QStringLiteral("j1"), RelationshipFactSource::modelInference,
                         RelationshipStatus::active),
        relationshipLink(QStringLiteral("l3"), QStringLiteral("ghost"), QStringLiteral("j1"),
                         RelationshipFactSource::modelInference, RelationshipStatus::proposed)};
    RelationshipMemorySnapshot after = before;
    after.people.clear(); // Li removed in the same batch
    after.relationships[0].relation = QStringLiteral("owner");
    after.relationships[1].status = RelationshipStatus::invalidated;
    after.relationships.removeLast();
    after.relationships.append(relationshipLink(QStringLiteral("l4"), QStringLiteral("p1"), QStringLiteral("j1"),
                                                RelationshipFactSource::modelInference, RelationshipStatus::active));

    const RelationshipDelta delta = RelationshipDelta::between(before, after);
    EXPECT_EQ(delta.lines,
              (QStringList{u("删除人物「Li」"), u("更新候选关系「Li × Atlas」：owner"), u("关系「Li × Atlas」已设为失效"),
                           u("新增候选关系「Li × Atlas」：collaborator（需要你到「设置 → 关系库」点「确认关系」后才会生效）"),
                           u("删除关系「（已删除的人物） × Atlas」")}));
    EXPECT_EQ(delta.title, u("Li、Li × Atlas、（已删除的人物） × Atlas"));
}

} // namespace
} // namespace vesk::test
