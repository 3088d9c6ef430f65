// The chat's task panel and summary bar over the application's chat engine: a conversation's
// drafts listed with their ordinals, selection, titles, times and agents, the actions enabled by
// the selection, the tools and a running reply, the numbers kept when a row leaves, and tomorrow's
// hour across a change of daylight-saving time.
#include "chat_ui/chat_ui_fixture.h"

#include "core/chat_actions/local_reply_path.h"
#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_execution_store.h"

namespace vesk {
namespace {

class ChatTaskPanelTest : public test::ChatUiFixture {
protected:
    ConversationDraftTask draft(const QString& title, ConversationDraftTask::Executor executor = ConversationDraftTask::Executor::me)
    {
        ConversationDraftTask draft;
        draft.id = QUuid::createUuid();
        draft.title = title;
        draft.detail = title + QStringLiteral("的说明");
        draft.executor = executor;
        return draft;
    }
    QVariantMap row(int index) const { return chat->taskPanel()->rows().value(index).toMap(); }
};

TEST_F(ChatTaskPanelTest, DraftsAreListedSelectedEditedAndLeaveWithoutRenumberingTheOthers)
{
    answer(QStringLiteral("好"));
    chat->startFromPrompt(QStringLiteral("拆一下今天的事"));
    ASSERT_TRUE(settled());
    ChatTaskPanelModel& panel = *chat->taskPanel();
    EXPECT_EQ(panel.itemCount(), 0);
    EXPECT_FALSE(panel.canAddToCalendar());

    const QList<ConversationDraftTask> drafts{draft(QStringLiteral("写周报")), draft(QStringLiteral("订会议室")),
                                              draft(QStringLiteral("整理发票"))};
    engine().taskBoard().addDrafts(drafts, *chat->activeSessionID());
    ASSERT_EQ(panel.itemCount(), 3);
    EXPECT_EQ(panel.selectedCount(), 3) << "new items arrive selected";
    EXPECT_TRUE(panel.canAddToCalendar());
    EXPECT_FALSE(panel.canDispatch()) << "no tool is installed";
    EXPECT_FALSE(panel.hasAgentTargets());
    EXPECT_TRUE(row(0).value(QStringLiteral("isDraft")).toBool());
    EXPECT_EQ(row(2).value(QStringLiteral("ordinal")).toInt(), 3);
    EXPECT_EQ(row(0).value(QStringLiteral("status")).toString(), QStringLiteral("草案"));
    EXPECT_TRUE(chat->summaryText().contains(QStringLiteral("本对话草案 3 项"))) << chat->summaryText().toStdString();

    panel.toggleSelection(row(1).value(QStringLiteral("key")).toString());
    EXPECT_EQ(panel.selectedCount(), 2);
    panel.setDraftTitle(row(0).value(QStringLiteral("draftID")).toString(), QStringLiteral("写本周周报"));
    EXPECT_EQ(row(0).value(QStringLiteral("title")).toString(), QStringLiteral("写本周周报"));
    panel.setDraftTomorrow(row(0).value(QStringLiteral("draftID")).toString(), 9);
    const std::optional<QDateTime> nine = engine().taskBoard().drafts().value(drafts.first().id).scheduledAt;
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->toTimeZone(LocalReplyPath::attach(engine()).timeZone()), QDateTime(QDate(2026, 3, 11), QTime(9, 0), LocalReplyPath::attach(engine()).timeZone()));
    EXPECT_EQ(row(0).value(QStringLiteral("date")).toString(), QStringLiteral("3/11 09:00"));
    panel.setDraftTomorrow(row(0).value(QStringLiteral("draftID")).toString(), -1);
    EXPECT_FALSE(engine().taskBoard().drafts().value(drafts.first().id).scheduledAt);

    // The second row leaves: the third keeps its number 3.
    panel.removeFromPanel(row(1).value(QStringLiteral("key")).toString());
    ASSERT_EQ(panel.itemCount(), 2);
    EXPECT_EQ(row(1).value(QStringLiteral("title")).toString(), QStringLiteral("整理发票"));
    EXPECT_EQ(row(1).value(QStringLiteral("ordinal")).toInt(), 3);
    EXPECT_FALSE(engine().taskBoard().drafts().contains(drafts.at(1).id)) << "a draft taken out of the list is gone";

    // With a tool installed the rows offer it and dispatch becomes possible.
    targets = {AgentTarget::qoderWork};
    chat->viewShown();
    EXPECT_TRUE(panel.hasAgentTargets());
    EXPECT_TRUE(panel.canDispatch());
    const QString tool = AgentToolRegistry::adapter(AgentTarget::qoderWork).descriptor().displayName;
    EXPECT_EQ(row(0).value(QStringLiteral("agentName")).toString(), tool) << "the first tool is the default";

    // While a reply runs neither action is offered.
    auto gate = std::make_shared<ReplyGate>();
    server.setRoute("POST", test::kChatPath, reply(QStringLiteral("好")).heldBy(gate));
    chat->setInputText(QStringLiteral("再想想"));
    chat->send();
    EXPECT_FALSE(panel.canAddToCalendar());
    EXPECT_FALSE(panel.canDispatch());
    gate->open();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(panel.canAddToCalendar());

    // Hiding the panel keeps its items and selection.
    chat->setTaskPanelVisible(false);
    EXPECT_EQ(panel.itemCount(), 2);
    EXPECT_EQ(panel.selectedCount(), 2);
}

TEST_F(ChatTaskPanelTest, TomorrowsHourAcrossADaylightSavingChange)
{
    // São Paulo moved its clocks from 00:00 to 01:00 on 4 November 2018 and from 00:00 back to
    // 23:00 on 16 February 2019.
    const QTimeZone zone("America/Sao_Paulo");
    ASSERT_TRUE(zone.isValid());
    LocalReplyPath::attach(engine()).setTimeZone(zone);
    ChatTaskPanelModel& panel = *chat->taskPanel();
    clock.setNow(QDateTime(QDate(2018, 11, 3), QTime(23, 30), zone));
    EXPECT_EQ(panel.nextDay(0), QDateTime(QDate(2018, 11, 4), QTime(1, 0), zone)) << "a skipped hour gives the next that exists";
    EXPECT_EQ(panel.nextDay(9), QDateTime(QDate(2018, 11, 4), QTime(9, 0), zone));
    clock.setNow(QDateTime(QDate(2019, 2, 15), QTime(8, 0), zone));
    const std::optional<QDateTime> twice = panel.nextDay(23);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->toUTC(), QDateTime(QDate(2019, 2, 17), QTime(1, 0), QTimeZone::utc())) << "the first of the two 23:00";
    clock.setNow(QDateTime(QDate(2026, 3, 10), QTime(23, 59), zone));
    EXPECT_EQ(panel.nextDay(9), QDateTime(QDate(2026, 3, 11), QTime(9, 0), zone)) << "never the same day";
}

// A run prepared for a tool whose preview was closed without sending never reached the tool: the
// bar does not count it as running or awaiting a result; a run handed over is counted.
TEST_F(ChatTaskPanelTest, ARunThatNeverReachedItsToolIsNotCountedAsRunning)
{
    answer(QStringLiteral("好"));
    chat->startFromPrompt(QStringLiteral("今天做什么"));
    ASSERT_TRUE(settled());
    AgentExecutionStore& runs = state->agentExecutions();
    const auto prepared = [&](const QString& task) {
        AgentExecutionPackageInput input;
        input.taskID = task;
        input.title = task;
        // Made awaiting confirmation, as the dispatch preview makes it.
        return runs.create(task, std::nullopt, AgentTarget::qoderWork, std::nullopt, std::nullopt,
                           AgentExecutionPackageBuilder::build(input, clock.now()), clock.now())
            .id();
    };
    prepared(QStringLiteral("dismissed"));
    chat->viewShown();
    EXPECT_TRUE(chat->summaryText().endsWith(QStringLiteral("执行中／待处理结果 0 项"))) << chat->summaryText().toStdString();

    const QString sent = prepared(QStringLiteral("sent"));
    for (const AgentExecutionStatus next : {AgentExecutionStatus::openingTool, AgentExecutionStatus::delivered})
        runs.transition(sent, next, AgentExecutionEvidenceSource::adapter, std::nullopt, std::nullopt, std::nullopt, clock.now());
    chat->viewShown();
    EXPECT_TRUE(chat->summaryText().endsWith(QStringLiteral("执行中／待处理结果 1 项"))) << chat->summaryText().toStdString();
}

TEST(ChatSummaryLineTest, TheLineCountsDraftsAndRelationshipsOnlyWhenThereAreSome)
{
    EXPECT_EQ(ChatPageModel::summaryLine(4, 2, 3, 0, 1), QStringLiteral("今日 4 项 · 待确认 2 项 · 本对话草案 3 项 · 执行中／待处理结果 1 项"));
    EXPECT_EQ(ChatPageModel::summaryLine(0, 0, 0, 0, 0), QStringLiteral("今日 0 项 · 待确认 0 项 · 执行中／待处理结果 0 项"));
    EXPECT_EQ(ChatPageModel::summaryLine(1, 0, 1, 1, 0),
              QStringLiteral("今日 1 项 · 待确认 0 项 · 本对话草案 1 项 · 候选关系 1 项 · 执行中／待处理结果 0 项"));
}

} // namespace
} // namespace vesk
