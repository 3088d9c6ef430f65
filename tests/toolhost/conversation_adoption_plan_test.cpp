#include "core/toolhost/conversation_adoption_plan.h"
#include "core/toolhost/conversation_dispatch_records.h"

#include "support/test_helpers.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

const QDateTime planNow(QDate(2025, 3, 6), QTime(23, 10), Qt::UTC);
const QDateTime planDay(QDate(2025, 3, 8), QTime(0, 0), Qt::UTC);
const QDateTime planTime(QDate(2025, 3, 8), QTime(18, 30), Qt::UTC);

} // namespace

TEST(ConversationAdoptionPlan, AlwaysSchedulesOnTheNamedDayElseTheTimeElseNow)
{
    const WorkItemReference ref{WorkItemReference::Source::suggestion, QStringLiteral("s1")};
    struct Case {
        const char* label;
        ConversationAdoptTasksArguments arguments;
        ConversationScheduleRequest planned;
    };
    const Case cases[] = {
        {"nothing given", {}, {{}, planNow, std::nullopt, false}},
        {"only a time", {std::nullopt, std::nullopt, std::nullopt, planTime, std::nullopt}, {{}, planTime, planTime, false}},
        {"day and time", {QList<WorkItemReference>{ref}, QStringLiteral("rs-1"), planDay, planTime, true},
         {{ref}, planDay, planTime, true}},
        {"explicit date false", {std::nullopt, std::nullopt, planDay, std::nullopt, false}, {{}, planDay, std::nullopt, false}},
    };
    for (const Case& c : cases) {
        const ConversationAdoptionPlan plan = ConversationAdoptionPlan::plan(c.arguments, planNow);
        EXPECT_EQ(plan.kind, ConversationAdoptionPlan::Case::schedule) << c.label;
        EXPECT_EQ(plan.request, c.planned) << c.label;
    }
    ConversationScheduleRequest flagged{{}, planNow, std::nullopt, true};
    EXPECT_NE(flagged, (ConversationScheduleRequest{{}, planNow, std::nullopt, false}));
}

TEST(ConversationDispatchRecords, KeysAreFieldNamesAndIdsUpperCase)
{
    EXPECT_THROW(ConversationPrepareDispatchRequest::fromJson(test::jsonObject(R"({"refs":[]})")), DecodeError);
    const auto request = ConversationPrepareDispatchRequest::fromJson(test::jsonObject(R"({"refs":null,"targetAgent":"Qoder"})"));
    EXPECT_FALSE(request.refs);
    EXPECT_EQ(request.toJson(), test::jsonObject(R"({"targetAgent":"Qoder"})"));

    ConversationDraftTask draft;
    draft.id = QUuid::fromString(QStringLiteral("{0b6e1f7a-0000-4000-8000-00000000000c}"));
    draft.title = QStringLiteral("写周报");
    const ConversationToolCall call = ConversationToolCalls::dispatch({draft}, {}, QUuid(), ConversationToolOrigin::panel,
                                                                      QStringLiteral("d1"));
    EXPECT_EQ(call.name, QStringLiteral("dispatch_confirmed_drafts"));
    const auto drafts = call.arguments.objectValue()->value(QStringLiteral("drafts")).arrayValue();
    ASSERT_TRUE(drafts && drafts->size() == 1);
    EXPECT_EQ(drafts->at(0).objectValue()->value(QStringLiteral("id")).stringValue(),
              QStringLiteral("0B6E1F7A-0000-4000-8000-00000000000C"));
    EXPECT_EQ(call.decodeArguments<ConversationDispatchArguments>(), (ConversationDispatchArguments{{draft}, {}}));

    // A lower-case id reads as the same draft.
    const auto lower = ConversationDispatchArguments::fromJson(test::jsonObject(
        R"({"drafts":[{"id":"0b6e1f7a-0000-4000-8000-00000000000c","title":"写周报","detail":"","executor":"me"}],)"
        R"("confirmation":{"acknowledgements":[],"previewRunIDs":{}}})"));
    EXPECT_EQ(lower.drafts.value(0).id, draft.id);

    const ConversationScheduleRequest scheduled{{}, planNow, std::nullopt, false};
    EXPECT_EQ(ConversationToolCalls::schedule(scheduled, QUuid(), ConversationToolOrigin::conversation, QStringLiteral("s"))
                  .decodeArguments<ConversationScheduleRequest>(),
              scheduled);
}
