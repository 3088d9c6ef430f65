#include "chat_actions_fixture.h"

namespace vesk::test {
namespace {

using Source = WorkItemReference::Source;

class SelectionEditTest : public ChatActionsTest {
protected:
    SelectionEditTest()
    {
        local().setTimeZone(york);
        // 16:00 in New York on 6 January.
        clock.setNow(QDateTime(QDate(2025, 1, 6), QTime(21, 0), QTimeZone::utc()));
        facts.todayItems = {plan(QStringLiteral("t1"), QStringLiteral("写周报")), plan(QStringLiteral("t2"), QStringLiteral("修复登录"))};
        host->schedule = [this](const QUuid&, const ConversationScheduleRequest& request) {
            scheduled.append(request);
            QList<ConversationScheduleResult> results;
            for (const WorkItemReference& ref : request.refs)
                results.append({ref, ConversationScheduleResult::Outcome::added(ref.id)});
            return results;
        };
    }
    bool edit(const char* text) { return actions().edits().applySelectionEdit(QString::fromUtf8(text), session, engine->taskBoard().scopedSnapshot(session)); }
    QDateTime inYork(int month, int day, int hour, int minute) const { return QDateTime(QDate(2025, month, day), QTime(hour, minute), york); }

    QTimeZone york{QByteArrayLiteral("America/New_York")};
    QList<ConversationScheduleRequest> scheduled;
};

TEST_F(SelectionEditTest, ANamedToolWinsOverATimeAndUnnamedItemsAreAskedFor)
{
    showOnPanel({{Source::timeline, QStringLiteral("t1")}, {Source::timeline, QStringLiteral("t2")}});
    EXPECT_TRUE(edit("第二项交给 Qoder 明天做"));
    EXPECT_EQ(engine->taskBoard().panelStates().value(session).agentNames.value(QStringLiteral("timeline:t2")), QStringLiteral("Qoder"))
        << "a tool that is not installed is still chosen; the review reports it later";
    EXPECT_EQ(lastText(), QStringLiteral("已把所选任务的执行目标改为Qoder，派发前还会核对。"));
    EXPECT_TRUE(scheduled.isEmpty());

    EXPECT_TRUE(edit("第九项改到明天"));
    EXPECT_EQ(lastText(), QStringLiteral("请说明要修改第几项任务。"));

    const qsizetype before = messages().size();
    EXPECT_FALSE(edit("第二项怎么样"));
    EXPECT_EQ(messages().size(), before) << "neither tool nor time: the turn goes on as usual";
}

TEST_F(SelectionEditTest, DraftsMoveTheirOwnTimeAndPlanItemsGoToScheduling)
{
    ConversationDraftTask timed = draft(QStringLiteral("写提纲"));
    timed.scheduledAt = inYork(1, 6, 14, 30);
    const ConversationDraftTask untimed = draft(QStringLiteral("订会议室"));
    const ConversationDraftTask later = draft(QStringLiteral("买咖啡"));
    engine->taskBoard().addDrafts({timed, untimed, later}, session);
    showOnPanel({{Source::timeline, QStringLiteral("t1")}});
    actions().dispatchReview().prepareDispatch(session, engine->taskBoard().draftRefs(session), std::nullopt);
    ASSERT_FALSE(review().isEmpty());

    const struct {
        const char* text;
        QUuid draft;
        QDateTime expected;
    } cases[] = {
        {"第二项改到明天", timed.id, inYork(1, 7, 14, 30)},   // the day changes, the hour stays
        {"第三项改到下午三点", untimed.id, inYork(1, 6, 15, 0)}, // today, although 15:00 has passed
        {"第四项改到后天", later.id, inYork(1, 8, 9, 0)},     // a day alone: 09:00
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(edit(c.text)) << c.text;
        EXPECT_EQ(engine->taskBoard().drafts().value(c.draft).scheduledAt, c.expected) << c.text;
        EXPECT_EQ(lastText(), QStringLiteral("已修改所选草案的时间；告诉我“加入日历”就能安排。")) << c.text;
    }
    EXPECT_TRUE(review().isEmpty()) << "a draft edit drops the pending review";
    EXPECT_TRUE(scheduled.isEmpty());

    const WorkItemReference timedRef = engine->taskBoard().draftRefs(session).first();
    EXPECT_TRUE(edit("第一项和第二项改到明天"));
    ASSERT_EQ(scheduled.size(), 1) << "a plan item among them: everything goes to scheduling";
    EXPECT_EQ(scheduled.first().refs, (QList<WorkItemReference>{{Source::timeline, QStringLiteral("t1")}, timedRef}));
    EXPECT_TRUE(scheduled.first().hasExplicitDate);
}

} // namespace
} // namespace vesk::test
