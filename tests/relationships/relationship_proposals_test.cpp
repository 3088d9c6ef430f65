#include "core/base/text_units.h"
#include "relationship_test_support.h"

namespace vesk::test {
namespace {

using text::u;
using S = RelationshipStatus;
using F = RelationshipFactSource;
using A = RelationshipAction;

class RelationshipProposalsTest : public RelationshipDatabaseTest {
protected:
    void SetUp() override
    {
        RelationshipDatabaseTest::SetUp();
        ASSERT_TRUE(store->upsert(relationshipProject(j, QStringLiteral("Atlas"), {}, InformationVisibility::privateOnly)).ok());
        ASSERT_TRUE(store->upsert(relationshipPerson(p, QStringLiteral("Li Lei"))).ok());
    }
    PersonProjectRelationship link(const QString& id, F source, double confidence, std::set<A> actions = {A::report})
    {
        PersonProjectRelationship relation = relationshipLink(id, p, j, source, S::active, std::move(actions));
        relation.confidence = confidence;
        return relation;
    }
    QString usableID(A action, const QDateTime& at)
    {
        return store->relationship(p, j, action, at).value_or(PersonProjectRelationship{}).id;
    }
    RelationshipCorrection correction(const QString& id, RelationshipCorrectionReason reason, std::optional<QString> note)
    {
        return RelationshipCorrection{id, QStringLiteral("action"), QStringLiteral("Report to Li Lei"), reason, p, j,
                                      std::move(note), relationshipTime(500)};
    }

    const QString p = QStringLiteral("p"), j = QStringLiteral("j");
};

TEST_F(RelationshipProposalsTest, TheUsableRelationIsTheStrongestSourceThenTheHighestConfidence)
{
    const QDateTime at = relationshipTime(100);
    // Stronger first: a stronger relation written later would invalidate the weaker ones.
    ASSERT_TRUE(store->upsert(link(QStringLiteral("confirmed"), F::userConfirmed, 0.8)).ok());
    ASSERT_TRUE(store->upsert(link(QStringLiteral("confirmed-too"), F::userConfirmed, 0.8)).ok());
    ASSERT_TRUE(store->upsert(link(QStringLiteral("sends"), F::userConfirmed, 1.0, {A::send})).ok());
    ASSERT_TRUE(store->upsert(link(QStringLiteral("directory"), F::authoritativeDirectory, 1.0)).ok());
    EXPECT_EQ(usableID(A::report, at), QStringLiteral("confirmed")); // rank before confidence; ties keep order
    PersonProjectRelationship surer = link(QStringLiteral("surer"), F::userConfirmed, 0.95);
    surer.validUntil = at;
    ASSERT_TRUE(store->upsert(surer).ok());
    EXPECT_EQ(usableID(A::report, at), QStringLiteral("surer"));
    EXPECT_EQ(usableID(A::report, at.addSecs(1)), QStringLiteral("confirmed"));
    EXPECT_EQ(usableID(A::invite, at), QString());
    EXPECT_EQ(store->relationship(p, QStringLiteral("J"), A::report, at), std::nullopt);
}

TEST_F(RelationshipProposalsTest, AProposalNeedsTwoDistinctTextsAndIsReturnedAgainUntilDecided)
{
    const QDateTime now = relationshipTime(10);
    EXPECT_FALSE(store->proposeRelationship(QStringLiteral("Han Mei"), j, {QStringLiteral("x"), QStringLiteral(" x ")}, now));
    EXPECT_FALSE(store->proposeRelationship(QStringLiteral("Han Mei"), QStringLiteral("nope"),
                                            {QStringLiteral("x"), QStringLiteral("y")}, now));
    EXPECT_EQ(store->people().size(), 1); // nothing written, not even the person

    const std::optional<PersonProjectRelationship> proposal = store->proposeRelationship(
        QStringLiteral("Han Mei"), j, {QStringLiteral("weekly sync"), QStringLiteral(" weekly sync\n"), QString(), QStringLiteral("review")}, now);
    ASSERT_TRUE(proposal);
    EXPECT_DOUBLE_EQ(proposal->confidence, 0.66);
    EXPECT_EQ(proposal->status, S::proposed);
    EXPECT_EQ(proposal->relation, QStringLiteral("candidate_collaborator"));
    EXPECT_EQ(proposal->evidence, u("weekly sync；review"));
    EXPECT_TRUE(proposal->allowedActions.empty());
    const std::optional<PersonRecord> person = store->person(QStringLiteral("hanmei"));
    ASSERT_TRUE(person);
    EXPECT_EQ(person->id, proposal->personID);
    EXPECT_EQ(store->relationships(), QList<PersonProjectRelationship>{*proposal});

    const auto again = store->proposeRelationship(QStringLiteral("HAN MEI"), j,
                                                  {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                                   QStringLiteral("d"), QStringLiteral("e")}, now.addSecs(5));
    EXPECT_EQ(again, proposal);
    EXPECT_EQ(store->people().size(), 2);

    ASSERT_TRUE(store->setRelationshipStatus(proposal->id, S::rejected).ok());
    const auto fresh = store->proposeRelationship(QStringLiteral("Han Mei"), j,
                                                  {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                                   QStringLiteral("d")}, now);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->id, proposal->id);
    EXPECT_DOUBLE_EQ(fresh->confidence, 0.78);
    EXPECT_EQ(fresh->evidence->count(u("；")), 2);

    ASSERT_TRUE(store->confirmRelationship(fresh->id, {}).ok());
    EXPECT_EQ(store->relationships().last().status, S::active);
    EXPECT_EQ(store->relationship(fresh->personID, j, A::report, now), std::nullopt);
    ASSERT_TRUE(store->confirmRelationship(fresh->id, {A::report}).ok());
    const auto confirmed = store->relationship(fresh->personID, j, A::report, now);
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->source, F::userConfirmed);
    EXPECT_EQ(confirmed->confidence, 1.0);
}

TEST_F(RelationshipProposalsTest, ACorrectionAboutTheRecipientRejectsThePair)
{
    ASSERT_TRUE(store->upsert(link(QStringLiteral("active"), F::userConfirmed, 1.0)).ok());
    const auto first = store->recordCorrection(correction(QStringLiteral("c1"), RelationshipCorrectionReason::noNeedToReport, std::nullopt));
    ASSERT_TRUE(first.write.ok());
    ASSERT_TRUE(first.rejected);
    EXPECT_EQ(first.rejected->evidence, QStringLiteral("noNeedToReport"));
    EXPECT_EQ(first.rejected->status, S::rejected);
    EXPECT_EQ(first.rejected->relation, QStringLiteral("user_rejected_recipient"));
    const auto second = store->recordCorrection(correction(QStringLiteral("c2"), RelationshipCorrectionReason::wrongPerson, QString()));
    ASSERT_TRUE(second.rejected);
    EXPECT_EQ(second.rejected->evidence, QString());

    const QList<PersonProjectRelationship> links = store->relationships();
    ASSERT_EQ(links.size(), 3);
    EXPECT_EQ(links[0].status, S::invalidated);
    EXPECT_EQ(links[0].updatedAt, relationshipTime(500));
    EXPECT_EQ(store->corrections().size(), 2);

    const auto lowValue = store->recordCorrection(correction(QStringLiteral("c3"), RelationshipCorrectionReason::lowValue, std::nullopt));
    EXPECT_TRUE(lowValue.write.ok());
    EXPECT_FALSE(lowValue.rejected);
    RelationshipCorrection unnamed = correction(QStringLiteral("c4"), RelationshipCorrectionReason::wrongPerson, std::nullopt);
    unnamed.projectID.reset();
    EXPECT_FALSE(store->recordCorrection(unnamed).rejected);
    EXPECT_EQ(store->corrections().size(), 4);
    EXPECT_EQ(store->relationships().size(), 3);
    EXPECT_TRUE(store->invalidations().isEmpty());
}

TEST_F(RelationshipProposalsTest, FailedWritesHandBackNothing)
{
    refuseWrites(QStringLiteral("relationship_links"));
    EXPECT_FALSE(store->proposeRelationship(QStringLiteral("Li Lei"), j, {QStringLiteral("a"), QStringLiteral("b")},
                                            relationshipTime(1)));
    const auto outcome = store->recordCorrection(correction(QStringLiteral("c1"), RelationshipCorrectionReason::wrongPerson, std::nullopt));
    EXPECT_FALSE(outcome.write.ok());
    EXPECT_FALSE(outcome.rejected);
    EXPECT_EQ(store->corrections().size(), 1); // the first transaction stays
    EXPECT_TRUE(store->relationships().isEmpty());

    refuseWrites(QStringLiteral("relationship_corrections"));
    EXPECT_FALSE(store->recordCorrection(correction(QStringLiteral("c2"), RelationshipCorrectionReason::lowValue, std::nullopt)).write.ok());
}

TEST_F(RelationshipProposalsTest, TheContextBlockStatesTheBoundaryAndTheUsableRelations)
{
    EXPECT_FALSE(store->context(std::nullopt));
    EXPECT_FALSE(store->context(QStringLiteral("nope")));
    ASSERT_TRUE(store->upsert(link(QStringLiteral("l1"), F::userConfirmed, 1.0,
                                   {A::send, A::report, A::notify, A::invite, A::reply, A::align})).ok());
    ASSERT_TRUE(store->upsert(relationshipLink(QStringLiteral("l2"), p, j, F::modelInference, S::proposed)).ok());
    EXPECT_EQ(store->context(j),
              u("【当前项目】Atlas（internal）\n【信息边界】私有，不得向第三方同步\n【已确认人物关系】\n"
                "- Li Lei：collaborator；允许动作：align,invite,notify,reply,report,send；来源：userConfirmed"));
    ASSERT_TRUE(store->removePerson(p).ok());
    EXPECT_EQ(store->context(j), u("【当前项目】Atlas（internal）\n【信息边界】私有，不得向第三方同步"));
}

} // namespace
} // namespace vesk::test
