// Correcting a suggestion's relationship facts from the inbox, through the application's own
// stores: the correction lands in the relationship memory that the suggestions and the chat read,
// the suggestion is skipped, and the plan drops what the corrected facts no longer allow.
#include "core/agentdb/agent_database.h"
#include "core/analysis/analysis_manager.h"
#include "core/agentdb/agent_schema.h"
#include "core/config/vesk_config.h"
#include "core/engine/conversation_engine.h"
#include "core/relationships/relationship_memory_store.h"
#include "plan_ui/plan_ui_fixture.h"

#include <QDir>
#include <QSignalSpy>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;

class RelationshipCorrectionTest : public test::PlanUiFixture {
protected:
    void SetUp() override
    {
        test::PlanUiFixture::SetUp();
        relationships = &state->relationshipMemory();
        makeModel();
        const QDateTime then = clock.now();
        ASSERT_TRUE(memory().upsert(PersonRecord{u"p1"_s, u"王芳"_s, {u"Fang"_s}, std::nullopt, then, then}).ok());
        ASSERT_TRUE(memory()
                        .upsert(ProjectRecord{u"j1"_s, u"Atlas"_s, {}, u"client_project"_s,
                                              InformationVisibility::namedStakeholders, std::nullopt, then, then})
                        .ok());
        ASSERT_TRUE(memory()
                        .upsert(PersonProjectRelationship::make(
                            {u"r1"_s, u"p1"_s, u"j1"_s, u"owner"_s, {RelationshipAction::report}, RelationshipFactSource::userConfirmed,
                             1.0, RelationshipStatus::active, std::nullopt, std::nullopt, then, then}))
                        .ok());
    }

    RelationshipMemoryStore& memory() { return state->relationshipMemory(); }
    std::optional<PendingAction> stored(const QString& id)
    {
        for (const PendingAction& action : sessions().currentPendingActions())
            if (action.id == id)
                return action;
        return std::nullopt;
    }
    RelationshipStatus statusOf(const QString& id)
    {
        for (const PersonProjectRelationship& relation : memory().relationships())
            if (relation.id == id)
                return relation.status;
        ADD_FAILURE() << id.toStdString();
        return RelationshipStatus::proposed;
    }
    // What the next suggestion is built with: the analysis' relationship memory.
    RecipientPolicyDecision::Kind nextSuggestionVerdict()
    {
        const std::shared_ptr<const RelationshipContext> context = state->analysis().relationshipMemory;
        if (!context) {
            ADD_FAILURE() << "suggestions are built without the relationship memory";
            return RecipientPolicyDecision::Kind::allowed;
        }
        return context->evaluateRecipient(u"王芳"_s, u"j1"_s, RelationshipAction::report).kind;
    }
};

TEST_F(RelationshipCorrectionTest, ACorrectionChangesWhatTheNextSuggestionAndChatAnswerUse)
{
    // The chat's relationship tools and undo work on this same graph.
    ASSERT_EQ(state->conversations().relationshipStore().get(), &memory());
    EXPECT_EQ(nextSuggestionVerdict(), RecipientPolicyDecision::Kind::allowed);
    TimelineItem planned = item(u"made"_s, at(0, 15), TimelineItemStatus::planned, TimelineItemSource::aiInferred);
    planned.title = u"向王芳汇报 Atlas 进度"_s;
    planned.recipientName = u"王芳"_s;
    planned.projectID = u"j1"_s;
    place(planned);

    PendingAction low = suggestion(u"low"_s, u"给 Fang 发 Atlas 周报"_s);
    PendingAction wrong = suggestion(u"wrong"_s, u"给王芳发 Atlas 周报"_s);
    wrong.recipientName = u"王 芳"_s;
    sessions().setCurrentPendingActions({low, wrong});

    // Cancelled: nothing recorded, the suggestion still waits.
    QSignalSpy sheet(model.get(), &PlanHomeModel::correctionChanged);
    model->ignoreCandidate(u"low"_s);
    EXPECT_TRUE(model->showCorrectionSheet());
    EXPECT_EQ(model->correctionTitle(), low.title);
    model->cancelCorrection();
    EXPECT_FALSE(model->showCorrectionSheet());
    EXPECT_EQ(sheet.count(), 2);
    EXPECT_EQ(stored(u"low"_s)->status, ActionStatus::pending);
    EXPECT_TRUE(memory().corrections().isEmpty());

    // A reason that does not concern the recipient stores the correction only.
    model->ignoreCandidate(u"low"_s);
    model->submitCorrection(5, u" \n "_s);
    ASSERT_EQ(memory().corrections().size(), 1);
    EXPECT_EQ(memory().corrections().at(0).reason, RelationshipCorrectionReason::lowValue);
    EXPECT_EQ(memory().corrections().at(0).personID, u"p1"_s); // by the alias in the title
    EXPECT_EQ(memory().corrections().at(0).note, std::nullopt);
    EXPECT_EQ(stored(u"low"_s)->status, ActionStatus::skipped);
    EXPECT_TRUE(model->acceptNoticeText().isEmpty()) << "the card goes without a notice of its own";
    EXPECT_EQ(statusOf(u"r1"_s), RelationshipStatus::active);
    EXPECT_EQ(nextSuggestionVerdict(), RecipientPolicyDecision::Kind::allowed);
    EXPECT_TRUE(model->timelineItem(u"made"_s));

    // The information must not be shared: the pair is invalidated and rejected, at once for the
    // suggestions, the chat and the plan.
    model->ignoreCandidate(u"wrong"_s);
    model->submitCorrection(3, u"\n 只在内部说\n明天再议 \n"_s);
    ASSERT_EQ(memory().corrections().size(), 2);
    const RelationshipCorrection correction = memory().corrections().at(1);
    EXPECT_EQ(correction.actionID, u"wrong"_s);
    EXPECT_EQ(correction.originalTitle, wrong.title);
    EXPECT_EQ(correction.reason, RelationshipCorrectionReason::informationNotShareable);
    EXPECT_EQ(correction.personID, u"p1"_s);
    EXPECT_EQ(correction.projectID, u"j1"_s);
    EXPECT_EQ(correction.note, u"只在内部说\n明天再议"_s);
    EXPECT_EQ(correction.id, correction.id.toUpper());
    EXPECT_EQ(stored(u"wrong"_s)->status, ActionStatus::skipped);
    EXPECT_EQ(sessions().todayDecisions().constLast().decision, DecisionType::skipped);
    EXPECT_EQ(statusOf(u"r1"_s), RelationshipStatus::invalidated);
    EXPECT_NE(nextSuggestionVerdict(), RecipientPolicyDecision::Kind::allowed);
    EXPECT_FALSE(state->conversations().relationshipStore()->relationship(u"p1"_s, u"j1"_s, RelationshipAction::report,
                                                                          clock.now()));
    EXPECT_FALSE(model->timelineItem(u"made"_s));
}

// A correction the store could not keep is said, and the suggestion waits to be corrected again.
TEST_F(RelationshipCorrectionTest, AFailedCorrectionIsShownAndKeepsTheSuggestion)
{
    sessions().setCurrentPendingActions({suggestion(u"s"_s, u"给王芳发 Atlas 周报"_s)});
    // Storing a correction fails from now on, as on a full disk (a trigger set through a second
    // connection to the same file).
    const std::shared_ptr<AgentDatabase> second = AgentDatabase::open(
        QDir(VeskConfig::appDataDirectory()).filePath(u"agent.sqlite"_s), AgentSchema::migrations());
    second->read([](AgentSQLSession& session) {
        session.execute(u"CREATE TRIGGER refuse_corrections BEFORE INSERT ON relationship_corrections "
                        "BEGIN SELECT RAISE(ABORT, 'disk refused'); END"_s,
                        {});
    });
    model->ignoreCandidate(u"s"_s);
    model->submitCorrection(0, QString());
    EXPECT_TRUE(model->acceptNoticeIsError());
    EXPECT_TRUE(model->acceptNoticeText().startsWith(u"没有记录这次纠正"_s)) << model->acceptNoticeText().toStdString();
    EXPECT_EQ(stored(u"s"_s)->status, ActionStatus::pending);
    EXPECT_TRUE(memory().corrections().isEmpty());
}

} // namespace
} // namespace vesk
