#include "chat_actions_fixture.h"

namespace vesk::test {
namespace {

using Source = WorkItemReference::Source;

class DispatchReviewTest : public ChatActionsTest {
protected:
    DispatchReviewTest()
    {
        facts.todayItems = {plan(QStringLiteral("t1"), QStringLiteral("写周报"), QStringLiteral("周五前")),
                            plan(QStringLiteral("t2"), QStringLiteral("修复登录"))};
        facts.pendingSuggestions = {item(Source::suggestion, QStringLiteral("t1"), QStringLiteral("同号建议"))};
        facts.recentRuns = {item(Source::execution, QStringLiteral("r1"), QStringLiteral("上次执行"))};
    }
    QList<WorkItemReference> refs(std::initializer_list<const char*> ids)
    {
        QList<WorkItemReference> list;
        for (const char* id : ids)
            list.append({Source::timeline, QString::fromUtf8(id)});
        return list;
    }
};

TEST_F(DispatchReviewTest, EveryOutcomeHasItsNoticeAndItsToolText)
{
    const struct {
        const char* name;
        std::function<void()> setUp;
        std::optional<QList<WorkItemReference>> refs;
        std::optional<QString> agent;
        QString notice;
        QString reason;
    } cases[] = {
        {"nothing ticked", [] {}, std::nullopt, std::nullopt, QStringLiteral("先选择要执行的任务，或告诉我是第几项。"),
         QStringLiteral("没有可派发的任务：需要先有明确的任务范围。")},
        {"no tool installed", [this] { installed.clear(); }, refs({"t1"}), std::nullopt,
         QStringLiteral("本机还没有可用的执行 Agent。去「连接器」连接后，回到这段对话继续。"),
         QStringLiteral("本机还没有可用的执行 Agent，请到「连接器」连接后重试。")},
        {"only runs", [] {}, QList<WorkItemReference>{{Source::execution, QStringLiteral("r1")}}, std::nullopt,
         QStringLiteral("这些任务已经处理或不支持派发，请重新选择。"), QStringLiteral("这些任务已经处理或不支持派发。")},
        {"tool not installed", [] {}, refs({"t1"}), QStringLiteral("Qoder"),
         QStringLiteral("Qoder 当前未检测到。这项未派发，请到「连接器」检查或换一个目标。"),
         QStringLiteral("Qoder 当前未检测到，请到「连接器」检查或换一个目标。")},
        {"ready", [] {}, refs({"t1", "t2"}), std::nullopt,
         QStringLiteral("已准备 2 项任务的执行核对。请核对下方的任务内容和目标；确认后才会交接。"),
         QStringLiteral("已准备 2 项任务的执行核对。")},
    };
    for (const auto& c : cases) {
        const QList<AgentTarget> kept = installed;
        c.setUp();
        actions().dispatchReview().prepareDispatch(session, c.refs, c.agent);
        EXPECT_EQ(lastText(), c.notice) << c.name;
        EXPECT_EQ(actions().dispatchReview().prepareDispatchFailureReason(session, c.refs, c.agent), c.reason) << c.name;
        EXPECT_EQ(actions().dispatchReview().prepareDispatchReview(session, c.refs, c.agent).has_value(), QString::fromUtf8(c.name) == "ready")
            << c.name;
        installed = kept;
        engine->taskBoard().cancelReview(session);
    }
}

TEST_F(DispatchReviewTest, AnUninstalledToolDropsAnEarlierReviewButOtherFailuresKeepIt)
{
    actions().dispatchReview().prepareDispatch(session, refs({"t1"}), std::nullopt);
    ASSERT_EQ(review().size(), 1);
    actions().dispatchReview().prepareDispatch(session, QList<WorkItemReference>{}, std::nullopt);
    installed.clear();
    actions().dispatchReview().prepareDispatch(session, refs({"t1"}), std::nullopt);
    EXPECT_EQ(review().size(), 1) << "no scope and no tools leave the review";
    installed = {AgentTarget::qwenWork};
    actions().dispatchReview().prepareDispatch(session, refs({"t1"}), QStringLiteral("WorkBuddy"));
    EXPECT_TRUE(review().isEmpty());
    EXPECT_EQ(engine->taskBoard().reviewSourceItems().value(session).size(), 1) << "the source items stay";
}

TEST_F(DispatchReviewTest, ReviewDraftsStandForDistinctItemsWithTheirChosenTools)
{
    ledger->record(QStringLiteral("old"), QStringLiteral("t1"), QStringLiteral("test"), std::nullopt, std::nullopt, clock.now());
    ConversationDraftTask own = draft(QStringLiteral("整理资料"));
    own.sourceReference = WorkItemReference{Source::timeline, QStringLiteral("t2")};
    engine->taskBoard().addDrafts({own}, session);
    const WorkItemReference ownRef = engine->taskBoard().draftRefs(session).first();
    engine->taskBoard().setPanelAgent({Source::timeline, QStringLiteral("t1")}, QStringLiteral("千问"), session); // not on the panel: ignored
    engine->taskBoard().setPanelAgent(ownRef, QStringLiteral("CodePilot"), session);

    // t1 by its merged id, t1 itself, a suggestion sharing t1's id, then the draft by a lower-case id.
    const QList<WorkItemReference> asked = {{Source::timeline, QStringLiteral("old")},
                                            {Source::timeline, QStringLiteral("t1")},
                                            {Source::suggestion, QStringLiteral("t1")},
                                            {Source::sessionDraft, ownRef.id.toLower()}};
    const std::optional<ConversationPrepareDispatchResultData> data = actions().dispatchReview().prepareDispatchReview(session, asked, std::nullopt);
    ASSERT_TRUE(data);
    const QList<ConversationDraftTask> drafts = review();
    ASSERT_EQ(drafts.size(), 2);
    EXPECT_EQ(drafts[0].title, QStringLiteral("写周报"));
    EXPECT_EQ(drafts[0].agentName, QStringLiteral("千问办公")) << "no choice: the first installed tool";
    EXPECT_EQ(drafts[0].sourceReference, (WorkItemReference{Source::timeline, QStringLiteral("t1")}));
    EXPECT_EQ(drafts[1].id, own.id);
    EXPECT_EQ(drafts[1].agentName, QStringLiteral("CodePilot"));
    EXPECT_EQ(drafts[1].sourceReference, ownRef) << "a draft's review copy refers to the draft itself";
    for (const ConversationDraftTask& d : drafts)
        EXPECT_EQ(d.executor, ConversationDraftTask::Executor::agent);
    EXPECT_EQ(engine->taskBoard().reviewSourceItems().value(session).size(), 2);

    EXPECT_EQ(data->targetAgent, QStringLiteral("CodePilot")) << "the last draft's tool heads the review";
    EXPECT_EQ(data->fullContent, QStringLiteral("【目标 Agent】CodePilot\n【任务列表】\n- 写周报（周五前）\n- 整理资料\n【自动提交】支持"));
    EXPECT_TRUE(data->supportsAutoSubmit);
    EXPECT_EQ(data->tasksCount, 2);
    EXPECT_EQ(data->reviewID, data->reviewID.toUpper());

    actions().dispatchReview().prepareDispatch(session, asked, QString());
    for (const ConversationDraftTask& d : review())
        EXPECT_EQ(d.agentName, QStringLiteral("千问办公")) << "a blank name sends every item to the first installed tool";
}

TEST_F(DispatchReviewTest, TheCardChangesOneDraftsToolOnlyToAnInstalledOne)
{
    actions().dispatchReview().prepareDispatch(session, refs({"t1", "t2"}), std::nullopt);
    const QList<ConversationDraftTask> before = review();
    actions().dispatchReview().setReviewAgent(before[1].id, QStringLiteral("Qoder"), session);
    EXPECT_EQ(review(), before);
    actions().dispatchReview().setReviewAgent(before[1].id, QStringLiteral(" codepilot "), session);
    EXPECT_EQ(review()[0], before[0]);
    EXPECT_EQ(review()[1].agentName, QStringLiteral("CodePilot"));
}

} // namespace
} // namespace vesk::test
