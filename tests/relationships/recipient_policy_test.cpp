#include "core/base/text_units.h"
#include "core/relationships/recipient_policy.h"
#include "relationship_test_support.h"

namespace vesk::test {
namespace {

using text::u;
using Kind = RecipientPolicyDecision::Kind;
using F = RelationshipFactSource;
using A = RelationshipAction;

class RecipientPolicyTest : public RelationshipDatabaseTest {
protected:
    void SetUp() override
    {
        RelationshipDatabaseTest::SetUp();
        ASSERT_TRUE(store->upsert(relationshipProject(QStringLiteral("team"), QStringLiteral("Atlas"))).ok());
        ASSERT_TRUE(store->upsert(relationshipProject(QStringLiteral("private"), u("星河"), {},
                                                      InformationVisibility::privateOnly)).ok());
        ASSERT_TRUE(store->upsert(relationshipPerson(QStringLiteral("p"), QStringLiteral("Li Lei"), {QStringLiteral("Lily Li")})).ok());
    }
    void relate(const QString& id, const QString& project, F source, double confidence, std::set<A> actions = {A::report})
    {
        PersonProjectRelationship relation =
            relationshipLink(id, QStringLiteral("p"), project, source, RelationshipStatus::active, std::move(actions));
        relation.confidence = confidence;
        ASSERT_TRUE(store->upsert(relation).ok());
    }
    RecipientPolicyDecision evaluate(const QString& name, std::optional<QString> project, A action = A::report)
    {
        return RecipientPolicy::evaluate(name, project, action, *store);
    }
};

TEST_F(RecipientPolicyTest, UnsettledProjectsAndUnknownPeopleNeedConfirmation)
{
    const RecipientPolicyDecision noProject{Kind::needsConfirmation, u("当前任务尚未确认项目")};
    EXPECT_EQ(evaluate(QStringLiteral("Li Lei"), std::nullopt), noProject);
    EXPECT_EQ(evaluate(QStringLiteral("Li Lei"), QStringLiteral("gone")), noProject);
    EXPECT_EQ(evaluate(QStringLiteral("Nobody"), QStringLiteral("team")),
              (RecipientPolicyDecision{Kind::needsConfirmation, u("人物未进入已确认关系图谱")}));
    EXPECT_EQ(evaluate(QStringLiteral(" LILY li"), QStringLiteral("team")).kind, Kind::removeRecipient);
}

TEST_F(RecipientPolicyTest, APrivateProjectRejectsEveryThirdPartyKnownOrNot)
{
    relate(QStringLiteral("l"), QStringLiteral("private"), F::userConfirmed, 1.0);
    const RecipientPolicyDecision rejected{Kind::reject, u("项目“星河”为私有，未授权向第三方披露")};
    EXPECT_EQ(evaluate(QStringLiteral("Li Lei"), QStringLiteral("private")), rejected);
    EXPECT_EQ(evaluate(QStringLiteral("Nobody"), QStringLiteral("private")), rejected);
}

TEST_F(RecipientPolicyTest, TheStrongestUsableRelationDecides)
{
    const QString team = QStringLiteral("team");
    relate(QStringLiteral("sends"), team, F::userConfirmed, 1.0, {A::send});
    EXPECT_EQ(evaluate(QStringLiteral("lily li"), team),
              (RecipientPolicyDecision{Kind::removeRecipient, u("Li Lei与项目“Atlas”没有允许该动作的已确认关系")}));
    EXPECT_EQ(evaluate(QStringLiteral("Li Lei"), team, A::send),
              (RecipientPolicyDecision{Kind::allowed, u("collaborator · userConfirmed")}));

    const RecipientPolicyDecision weak{Kind::needsConfirmation, u("人物关系证据不足")};
    const struct {
        F source;
        double confidence;
        Kind kind;
    } cases[] = {
        {F::repeatedDirectEvidence, 0.7, Kind::allowed},
        {F::repeatedDirectEvidence, 0.69, Kind::needsConfirmation},
        {F::authoritativeDirectory, 0.7, Kind::allowed},
        {F::singleObservation, 1.0, Kind::needsConfirmation},
        {F::modelInference, 1.0, Kind::needsConfirmation},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(store->upsert(relationshipProject(QStringLiteral("k"), QStringLiteral("Orion"))).ok());
        PersonProjectRelationship relation = relationshipLink(QStringLiteral("case"), QStringLiteral("p"),
                                                              QStringLiteral("k"), c.source, RelationshipStatus::active);
        relation.confidence = c.confidence;
        ASSERT_TRUE(store->upsert(relation).ok());
        const RecipientPolicyDecision decision = evaluate(QStringLiteral("Li Lei"), QStringLiteral("k"));
        EXPECT_EQ(decision.kind, c.kind) << toRaw(c.source).toStdString() << " " << c.confidence;
        if (c.kind == Kind::needsConfirmation) {
            EXPECT_EQ(decision, weak);
        }
    }

    // Only the first relation in rank order is judged.
    relate(QStringLiteral("unsure"), team, F::userConfirmed, 0.5);
    relate(QStringLiteral("directory"), team, F::authoritativeDirectory, 0.9);
    EXPECT_EQ(evaluate(QStringLiteral("Li Lei"), team), weak);

}

TEST(ProjectScopePolicy, MergesOnlyWithinOneProject)
{
    EXPECT_TRUE(ProjectScopePolicy::canMerge(std::nullopt, std::nullopt));
    EXPECT_FALSE(ProjectScopePolicy::canMerge(QStringLiteral("a"), std::nullopt));
    EXPECT_FALSE(ProjectScopePolicy::canMerge(std::nullopt, QStringLiteral("a")));
    EXPECT_TRUE(ProjectScopePolicy::canMerge(QStringLiteral("a"), QStringLiteral("a")));
    EXPECT_FALSE(ProjectScopePolicy::canMerge(QStringLiteral("a"), QStringLiteral("A")));
}

} // namespace
} // namespace vesk::test
