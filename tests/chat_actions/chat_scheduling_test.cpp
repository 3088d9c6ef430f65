#include "chat_actions_fixture.h"

#include "core/tools/conversation_tool_name.h"

namespace vesk::test {
namespace {

using Source = WorkItemReference::Source;
using ScheduleOutcome = ConversationScheduleResult::Outcome;

class ChatSchedulingTest : public ChatActionsTest {
protected:
    ChatSchedulingTest()
    {
        host->schedule = [this](const QUuid&, const ConversationScheduleRequest& request) {
            requests.append(request);
            return answers;
        };
    }
    static WorkItemReference ref(const char* id, Source source = Source::timeline) { return {source, QString::fromUtf8(id)}; }

    QList<ConversationScheduleRequest> requests;
    QList<ConversationScheduleResult> answers;
};

TEST_F(ChatSchedulingTest, EachOutcomeGetsItsLineReceiptAndPanelSettlement)
{
    facts.todayItems = {plan(QStringLiteral("t1"), QStringLiteral("写周报")), plan(QStringLiteral("t2"), QStringLiteral("修复登录")),
                        plan(QStringLiteral("t4"), QStringLiteral("订机票"))};
    facts.pendingSuggestions = {item(Source::suggestion, QStringLiteral("s1"), QStringLiteral("回邮件")),
                                item(Source::suggestion, QStringLiteral("s2"), QStringLiteral("约会议"))};
    const ConversationDraftTask own = draft(QStringLiteral("整理资料"));
    engine->taskBoard().addDrafts({own}, session);
    const WorkItemReference ownRef = engine->taskBoard().draftRefs(session).first();
    actions().dispatchReview().prepareDispatch(session, QList<WorkItemReference>{ref("t1")}, std::nullopt);
    ASSERT_FALSE(review().isEmpty());

    answers = {{ref("t1"), ScheduleOutcome::added(QStringLiteral("p1"))},
               {ref("t1"), ScheduleOutcome::failed(QStringLiteral("重复"))},
               {ref("t2"), ScheduleOutcome::alreadyScheduled(QStringLiteral("p2"))},
               {ref("s1", Source::suggestion), ScheduleOutcome::unscheduled(QStringLiteral("p3"))},
               {ref("t4"), ScheduleOutcome::failed(QStringLiteral("时间冲突"))},
               {ref("s2", Source::suggestion), ScheduleOutcome::sourceGone()},
               {ownRef, ScheduleOutcome::added(QStringLiteral("p5"))}};
    const QList<WorkItemReference> asked = {ref("t1"), ref("t2"), ref("s1", Source::suggestion), ref("t4"),
                                            ref("s2", Source::suggestion), ref("gone"), ownRef};
    actions().scheduling().schedule(session, QStringLiteral("加入日历"), asked, ConversationToolOrigin::conversation);

    EXPECT_EQ(lastText(), QStringLiteral("「写周报」已加入日程。\n"
                                         "「修复登录」已有安排，没有重复添加。\n"
                                         "「回邮件」在待排期里，还没有排日期。\n"
                                         "「订机票」未加入：时间冲突。\n"
                                         "「约会议」已在其他位置处理，已从待处理清单移除。\n"
                                         "「该任务」未加入，请重试。\n"
                                         "「整理资料」已加入日程。\n"
                                         "可在「任务」和「日历」查看；也可以继续告诉我把这些任务交给哪个 Agent。"));
    EXPECT_EQ(host->calls().last().origin, ConversationToolOrigin::conversation);

    const QList<OperationReceipt> recorded = receipts->receipts(session);
    ASSERT_EQ(recorded.size(), 6) << "no receipt for the item without an outcome";
    const struct {
        OperationReceiptStatus status;
        std::optional<QString> itemID;
        std::optional<QString> reason;
    } expected[] = {{OperationReceiptStatus::scheduled, QStringLiteral("p1"), std::nullopt},
                    {OperationReceiptStatus::scheduled, QStringLiteral("p2"), std::nullopt},
                    {OperationReceiptStatus::unscheduled, QStringLiteral("p3"), std::nullopt},
                    {OperationReceiptStatus::failed, std::nullopt, QStringLiteral("时间冲突")},
                    {OperationReceiptStatus::sourceGone, QStringLiteral("s2"), std::nullopt},
                    {OperationReceiptStatus::scheduled, QStringLiteral("p5"), std::nullopt}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(recorded[i].kind, OperationReceipt::Kind::schedule);
        EXPECT_EQ(recorded[i].status, expected[i].status) << i;
        EXPECT_EQ(recorded[i].itemID, expected[i].itemID) << i;
        EXPECT_EQ(recorded[i].failureReason, expected[i].reason) << i;
        EXPECT_FALSE(recorded[i].turn) << "no turn in progress";
    }

    const ConversationPanelState panel = engine->taskBoard().panelStates().value(session);
    EXPECT_EQ(panel.lastHandledRefs, (QList<WorkItemReference>{ref("p1"), ref("p2"), ref("p3"), ref("p5")}));
    EXPECT_TRUE(engine->taskBoard().drafts(session).isEmpty()) << "a scheduled draft leaves the session";
    EXPECT_TRUE(review().isEmpty());
}

TEST_F(ChatSchedulingTest, NothingToScheduleNoToolOrNoAnswerIsToldWithoutPlanChanges)
{
    facts.todayItems = {plan(QStringLiteral("t1"), QStringLiteral("写周报"))};
    actions().scheduling().schedule(session, QStringLiteral("安排"), {}, ConversationToolOrigin::panel);
    EXPECT_EQ(lastText(), QStringLiteral("先选择要安排的任务，或告诉我是第几项。"));
    actions().scheduling().addSelectedToSchedule(session, QStringLiteral("安排"));
    EXPECT_EQ(lastText(), QStringLiteral("先选择要安排的任务，或告诉我是第几项。"));
    EXPECT_TRUE(host->calls().isEmpty());

    engine->setToolHost(std::make_shared<OverridingHost>(host, ConversationToolName::scheduleTasks, [](const ConversationToolCall&) {
        return ConversationToolExecution::pending(
            []() -> QCoro::Task<ConversationToolResult> { co_return ConversationToolResult::failed({}, QString()); });
    }));
    actions().scheduling().schedule(session, QStringLiteral("安排"), {ref("t1")}, ConversationToolOrigin::conversation);
    EXPECT_EQ(lastText(), QStringLiteral("「写周报」未加入，请重试。")) << "a deferred answer is not awaited";
    EXPECT_TRUE(receipts->receipts(session).isEmpty());

    host->schedule = nullptr;
    engine->setToolHost(host);
    actions().scheduling().schedule(session, QStringLiteral("安排"), {ref("t1")}, ConversationToolOrigin::conversation);
    EXPECT_EQ(lastText(), QStringLiteral("日程暂时不可用，任务仍保留在待处理清单。"));
}

TEST_F(ChatSchedulingTest, TheRequestTakesTheDayAndTimeOfTheWordsInTheUsersZone)
{
    local().setTimeZone(QTimeZone(QByteArrayLiteral("America/New_York")));
    const auto utc = [](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc()); };
    const struct {
        const char* text;
        QDateTime now;
        std::optional<QDateTime> explicitTime;
        bool hasDate;
    } cases[] = {
        // 15:00 in New York on 6 January is 20:00 UTC.
        {"明天下午3点安排", utc(2025, 1, 6, 20, 0), utc(2025, 1, 7, 20, 0), true},
        {"上午10点安排", utc(2025, 1, 6, 20, 0), utc(2025, 1, 6, 15, 0), false}, // already past: still today
        {"明天安排", utc(2025, 1, 6, 20, 0), std::nullopt, true},
        {"安排一下", utc(2025, 1, 6, 20, 0), std::nullopt, false},
        {"明天2:30am", utc(2026, 3, 7, 17, 0), utc(2026, 3, 8, 7, 0), true},   // skipped: 03:00 EDT
        {"明天1:30am", utc(2026, 10, 31, 16, 0), utc(2026, 11, 1, 5, 30), true}, // repeated: the first, EDT
    };
    facts.todayItems = {plan(QStringLiteral("t1"), QStringLiteral("写周报"))};
    for (const auto& c : cases) {
        clock.setNow(c.now);
        actions().scheduling().schedule(session, QString::fromUtf8(c.text), {ref("t1")}, ConversationToolOrigin::conversation);
        ASSERT_FALSE(requests.isEmpty());
        const ConversationScheduleRequest request = requests.takeLast();
        EXPECT_EQ(request.explicitTime, c.explicitTime) << c.text;
        EXPECT_EQ(request.hasExplicitDate, c.hasDate) << c.text;
        if (!c.hasDate) {
            EXPECT_EQ(request.targetDate, c.now) << c.text;
        }
    }
}

} // namespace
} // namespace vesk::test
