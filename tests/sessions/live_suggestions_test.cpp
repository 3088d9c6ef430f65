#include "sessions/session_store_fixture.h"

namespace vesk {
namespace {

using namespace test;

class LiveSuggestionsTest : public SessionStoreFixture {};

TEST_F(LiveSuggestionsTest, TheVisibleListPutsTheInboxFirstAndLetsLiveCopiesHideOlderOnes)
{
    SessionStore& s = makeStore();
    s.setCurrentPendingActions({card("i1", "send the weekly report!"), card("i2", "预约评审会议"), card("i3", "预约评审会议"),
                                card("i4", "回复客户邮件")});
    s.setLivePendingActionsBySession({{u("s1"), {card("l1", "回复客户邮件"), card("l2", "共享的标题")}},
                                      {u("s2"), {card("l3", "共享的标题")}},
                                      {u("s3"), {card("a1", "Send the weekly report")}}});
    EXPECT_EQ(ids(s.visiblePendingActions()), (QStringList{"i1", "i2", "i3", "i4"})) << "no active session: the inbox alone";

    s.setActiveLiveSessionID(u("s3"));
    EXPECT_EQ(ids(s.visiblePendingActions()), (QStringList{"i2", "i3", "l3", "l1", "l2", "a1"}));

    s.setActiveLiveSessionID(u("gone"));
    EXPECT_EQ(ids(s.visiblePendingActions()), (QStringList{"i2", "i3", "a1", "l3", "l1", "l2"}))
        << "no list under the active id: the other live lists, latest first, still hide inbox copies";
}

TEST_F(LiveSuggestionsTest, AppendingNeedsAnOpenListAndStampsMissingDatesWithOneTime)
{
    SessionStore& s = makeStore();
    s.appendLivePendingActions({card("x", "没有打开的列表")}, u("s1"));
    EXPECT_TRUE(s.livePendingActionsBySession().isEmpty());

    s.setLivePendingActionsBySession({{u("s1"), {}}});
    PendingAction dated = card("d", "已有日期的建议");
    dated.createdAt = clock.now().addDays(-1);
    s.appendLivePendingActions({card("n", "没有日期的建议"), dated}, u("s1"));
    const auto live = s.livePendingActionsBySession().value(u("s1"));
    ASSERT_EQ(live.size(), 2);
    EXPECT_EQ(live.at(0).createdAt, clock.now());
    EXPECT_EQ(live.at(0).lastActivityAt, clock.now());
    EXPECT_EQ(live.at(1).createdAt, clock.now().addDays(-1));
    EXPECT_EQ(live.at(1).lastActivityAt, clock.now());
    EXPECT_EQ(s.liveLocation(u("d")), std::make_pair(u("s1"), qsizetype(1)));
    EXPECT_FALSE(s.liveLocation(u("nowhere")));
}

TEST_F(LiveSuggestionsTest, EndingASessionClearsTheActiveIdOnlyWhenItWasActive)
{
    SessionStore& s = makeStore();
    s.setLivePendingActionsBySession({{u("s1"), {}}, {u("s2"), {}}});
    s.setActiveLiveSessionID(u("s2"));
    s.endLiveSession(u("s1"));
    EXPECT_EQ(s.activeLiveSessionID(), u("s2"));
    EXPECT_FALSE(s.livePendingActionsBySession().contains(u("s1")));
    s.endLiveSession(u("s2"));
    EXPECT_FALSE(s.activeLiveSessionID());
}

TEST_F(LiveSuggestionsTest, StoredItemsConvertToCardsTolerantlyAndBack)
{
    PendingActionsSnapshotItem item;
    item.id = u("i");
    item.title = u("标题");
    item.actionType = u("followUp");
    item.status = u("archived?");
    item.confidence = 1.7;
    PendingAction converted = SessionStore::pendingActions({item}).first();
    EXPECT_EQ(converted.actionType, ActionType::communication);
    EXPECT_EQ(converted.status, ActionStatus::pending);
    EXPECT_FALSE(converted.userEdited);
    EXPECT_DOUBLE_EQ(converted.confidence, 1.0);
    item.actionType = u("unknownKind");
    item.confidence = -0.2;
    converted = SessionStore::pendingActions({item}).first();
    EXPECT_EQ(converted.actionType, ActionType::action);
    EXPECT_DOUBLE_EQ(converted.confidence, 0.0);

    PendingAction full = card("f", "完整的建议卡片");
    full.actionType = ActionType::meeting;
    full.status = ActionStatus::skipped;
    full.userEdited = true;
    full.createdAt = QDateTime(QDate(2025, 1, 1), QTime(1, 2, 3), Qt::UTC);
    full.groupID = u("g");
    full.suspectedCompleteEvidence = u("已发送");
    const auto items = SessionStore::snapshotItems({full});
    EXPECT_EQ(items.first().actionType, u("meeting"));
    EXPECT_EQ(items.first().status, u("skipped"));
    EXPECT_EQ(items.first().userEdited, std::optional<bool>(true));
    EXPECT_EQ(SessionStore::pendingActions(items), QList<PendingAction>{full});
}

} // namespace
} // namespace vesk
