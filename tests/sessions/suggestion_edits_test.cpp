#include "sessions/session_store_fixture.h"

namespace vesk {
namespace {

using namespace test;

class SuggestionEditsTest : public SessionStoreFixture {
protected:
    IncrementalSuggestionMerge::Content body(const PendingAction& a, const char* detail)
    {
        auto content = a.mergeableContent<IncrementalSuggestionMerge::Content>();
        content.detail = u(detail);
        return content;
    }
};

TEST_F(SuggestionEditsTest, BodyReplacementsRespectStatusUserEditsAndTheChosenList)
{
    SessionStore& s = makeStore();
    PendingAction inbox = card("a", "整理周报");
    inbox.suspectedCompleteAt = clock.now();
    inbox.suspectedCompleteEvidence = u("已发送");
    PendingAction edited = card("e", "用户改过的建议");
    edited.userEdited = true;
    s.setCurrentPendingActions({inbox, card("done", "已完成的建议", ActionStatus::done), edited});
    s.setLivePendingActionsBySession({{u("s1"), {card("l", "实时建议")}}});

    EXPECT_FALSE(s.updatePendingActionContent(u("a"), body(inbox, "新细节"), u("missing"), true)) << "no such live list";
    EXPECT_FALSE(s.updatePendingActionContent(u("done"), body(inbox, "新细节"), std::nullopt, true));
    EXPECT_FALSE(s.updatePendingActionContent(u("e"), body(edited, "自动改写"), std::nullopt, false));
    EXPECT_FALSE(s.updatePendingActionContent(u("a"), inbox.mergeableContent<IncrementalSuggestionMerge::Content>(),
                                              std::nullopt, true))
        << "an equal body changes nothing";

    clock.advance(std::chrono::minutes(5));
    ASSERT_TRUE(s.updatePendingActionContent(u("a"), body(inbox, "新细节"), std::nullopt, false));
    const PendingAction changed = s.currentPendingActions().first();
    EXPECT_EQ(changed.detail, u("新细节"));
    EXPECT_FALSE(changed.userEdited);
    EXPECT_EQ(changed.lastActivityAt, clock.now());
    EXPECT_FALSE(changed.suspectedCompleteAt);
    EXPECT_EQ(storedInbox().first().detail, u("新细节"));

    ASSERT_TRUE(s.updatePendingActionContent(u("e"), body(edited, "用户再改"), std::nullopt, true));
    EXPECT_TRUE(s.currentPendingActions().at(2).userEdited);
    ASSERT_TRUE(s.updatePendingActionContent(u("l"), body(card("l", "实时建议"), "实时细节"), u("s1"), false));
    EXPECT_EQ(s.livePendingActionsBySession().value(u("s1")).first().detail, u("实时细节"));
}

TEST_F(SuggestionEditsTest, StatusChangesReachTheLiveCopyFirstWhileArchiveAndRestoreReachTheInboxFirst)
{
    SessionStore& s = makeStore();
    s.setCurrentPendingActions({card("same", "两处都有的建议")});
    s.setLivePendingActionsBySession({{u("s1"), {card("same", "两处都有的建议")}}});
    s.updatePendingActionStatus(u("same"), ActionStatus::skipped, std::nullopt);
    EXPECT_EQ(s.livePendingActionsBySession().value(u("s1")).first().status, ActionStatus::skipped);
    EXPECT_EQ(s.livePendingActionsBySession().value(u("s1")).first().resolvedBy, u("user"));
    EXPECT_EQ(s.currentPendingActions().first().status, ActionStatus::pending);

    s.archiveSuggestion(u("same"));
    EXPECT_EQ(s.currentPendingActions().first().archivedAt, clock.now());
    EXPECT_EQ(s.currentPendingActions().first().lastActivityAt, clock.now());
    EXPECT_FALSE(s.livePendingActionsBySession().value(u("s1")).first().archivedAt);

    s.updatePendingActionStatus(u("same"), ActionStatus::pending, u("ignored"));
    EXPECT_FALSE(s.livePendingActionsBySession().value(u("s1")).first().resolvedBy);
}

TEST_F(SuggestionEditsTest, CompletingLogsADecisionEachTimeButOnlyForAVisibleSuggestion)
{
    SessionStore& s = makeStore();
    s.setCurrentPendingActions({card("a", "整理周报"), card("hidden", "实时里也有")});
    s.setLivePendingActionsBySession({{u("s1"), {card("other-id", "实时里也有")}}});
    s.setActiveLiveSessionID(u("s1"));
    EXPECT_FALSE(s.markSuggestionCompleted(u("hidden"), u("report"), std::nullopt));
    EXPECT_TRUE(s.markSuggestionCompleted(u("a"), u("report"), u("me")));
    EXPECT_TRUE(s.markSuggestionCompleted(u("a"), u("report"), u("me")));
    EXPECT_EQ(s.currentPendingActions().first().status, ActionStatus::done);
    EXPECT_EQ(s.currentPendingActions().first().resolvedBy, u("me"));
    ASSERT_EQ(s.todayDecisions().size(), 2);
    EXPECT_EQ(s.todayDecisions().first().decision, DecisionType::completed);
    EXPECT_EQ(s.todayDecisions().first().source, u("report"));
}

} // namespace
} // namespace vesk
