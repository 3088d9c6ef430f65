#include "chat_actions_fixture.h"

#include "core/toolhost/conversation_dispatch_records.h"
#include "core/tools/conversation_tool_name.h"

namespace vesk::test {
namespace {

using Source = WorkItemReference::Source;

class DispatchConfirmationTest : public ChatActionsTest {
protected:
    DispatchConfirmationTest()
    {
        facts.todayItems = {plan(QStringLiteral("t1"), QStringLiteral("写周报")), plan(QStringLiteral("t2"), QStringLiteral("修复登录")),
                            plan(QStringLiteral("t3"), QStringLiteral("整理发票"))};
        // A deferred hand-off that answers with one receipt per draft once the test opens the gate.
        host->dispatch = [this](QUuid sessionID, QList<ConversationDraftTask> drafts,
                                ConversationDispatchConfirmation confirmation) -> QCoro::Task<QList<OperationReceipt>> {
            handedOver.append({drafts, confirmation});
            std::shared_ptr<TurnLatch> wait = gate;
            co_await awaitLatch(wait);
            QList<OperationReceipt> list;
            for (const ConversationDraftTask& d : drafts) {
                OperationReceipt r;
                r.id = QUuid::createUuid();
                r.sessionID = sessionID;
                r.kind = OperationReceipt::Kind::dispatch;
                r.itemTitle = d.title;
                r.status = OperationReceiptStatus::submitted;
                r.failureCode = QStringLiteral("x");
                r.runID = QStringLiteral("RUN-") + d.title;
                r.createdAt = clock.now();
                list.append(r);
            }
            co_return list;
        };
    }
    QList<WorkItemReference> all() const
    {
        return {{Source::timeline, QStringLiteral("t1")}, {Source::timeline, QStringLiteral("t2")}, {Source::timeline, QStringLiteral("t3")}};
    }

    std::shared_ptr<TurnLatch> gate = std::make_shared<TurnLatch>();
    QList<ConversationDispatchArguments> handedOver;
};

TEST_F(DispatchConfirmationTest, ConfirmingHandsTheReviewOverAndRecordsTheDeferredReceiptsForTheSession)
{
    actions().dispatchReview().prepareDispatch(session, all(), std::nullopt);
    const QList<ConversationDraftTask> reviewed = review();
    ConversationDispatchConfirmation ticked;
    ticked.acknowledgements = {QStringLiteral("push:推送")};
    actions().dispatchReview().confirmDispatch(session, reviewed, ticked, ConversationToolOrigin::panel, std::nullopt);

    EXPECT_TRUE(review().isEmpty());
    EXPECT_EQ(lastText(), QStringLiteral("已确认 3 项任务，正在交接。"));
    ASSERT_EQ(host->calls().size(), 1);
    EXPECT_EQ(host->calls().first().origin, ConversationToolOrigin::panel);
    EXPECT_TRUE(receipts->receipts(session).isEmpty()) << "nothing recorded before the hand-off answers";

    // The session's next turn waits for the hand-off.
    GatedLocalPath local;
    engine->setLocalTurnPath(local.path());
    engine->sessionStore().append(QStringLiteral("下一句"), session);
    QCoreApplication::processEvents();
    ASSERT_EQ(handedOver.size(), 1);
    EXPECT_EQ(handedOver.first().drafts, reviewed);
    EXPECT_EQ(handedOver.first().confirmation, ticked);
    EXPECT_TRUE(local.started.empty());

    gate->open();
    QCoreApplication::processEvents();
    ASSERT_EQ(local.started.size(), 1u);
    const QList<OperationReceipt> recorded = receipts->receipts(session);
    ASSERT_EQ(recorded.size(), 3);
    for (const OperationReceipt& r : recorded) {
        EXPECT_EQ(r.sessionID, session);
        EXPECT_FALSE(r.turn) << "no user message had a turn when the review was confirmed";
        EXPECT_FALSE(r.failureCode);
    }
    local.gate(local.started.front().turn)->open();
    QCoro::waitFor(awaitLatch(engine->turnQueue().tail(session)));
}

TEST_F(DispatchConfirmationTest, ADifferentListOrNoToolLeavesTheCardWithoutAWord)
{
    actions().dispatchReview().prepareDispatch(session, all(), std::nullopt);
    const QList<ConversationDraftTask> reviewed = review();
    const qsizetype notices = messages().size();
    QList<ConversationDraftTask> changed = reviewed;
    changed[1].agentName = QStringLiteral("CodePilot");
    actions().dispatchReview().confirmDispatch(session, changed, {}, ConversationToolOrigin::panel, std::nullopt);
    actions().dispatchReview().confirmDispatch(session, {}, {}, ConversationToolOrigin::panel, std::nullopt);
    host->dispatch = nullptr;
    actions().dispatchReview().confirmDispatch(session, reviewed, {}, ConversationToolOrigin::panel, std::nullopt);
    EXPECT_EQ(review(), reviewed);
    EXPECT_EQ(messages().size(), notices);
    EXPECT_TRUE(host->calls().isEmpty());
}

TEST_F(DispatchConfirmationTest, AChangedSourceItemMakesTheReviewStale)
{
    actions().dispatchReview().prepareDispatch(session, QList<WorkItemReference>{{Source::timeline, QStringLiteral("t1")}}, std::nullopt);
    const QList<ConversationDraftTask> reviewed = review();
    facts.todayItems[0].statusText = QStringLiteral("已完成");
    actions().dispatchReview().confirmDispatch(session, reviewed, {}, ConversationToolOrigin::conversation, std::nullopt);
    EXPECT_EQ(lastText(), QStringLiteral("任务状态已变化，请重新选择并核对后再派发。"));
    EXPECT_TRUE(review().isEmpty());
    EXPECT_EQ(engine->taskBoard().reviewSourceItems().value(session).size(), 1) << "the source items stay";
    EXPECT_TRUE(host->calls().isEmpty());
}

TEST_F(DispatchConfirmationTest, AnImmediateRefusalWithoutReceiptsIsToldWithItsReason)
{
    engine->setToolHost(std::make_shared<OverridingHost>(host, ConversationToolName::dispatchConfirmedDrafts,
                                                         [](const ConversationToolCall& call) {
                                                             return ConversationToolExecution::done(ConversationToolResult::failed(
                                                                 call.callID, QStringLiteral("目标应用没有响应")));
                                                         }));
    actions().dispatchReview().prepareDispatch(session, all(), std::nullopt);
    actions().dispatchReview().confirmDispatch(session, review(), {}, ConversationToolOrigin::conversation, QStringLiteral("开始交接"));
    const QStringList all = texts();
    ASSERT_GE(all.size(), 2);
    EXPECT_EQ(all[all.size() - 2], QStringLiteral("开始交接"));
    EXPECT_EQ(all.last(), QStringLiteral("交接没有发出：目标应用没有响应"));
    EXPECT_TRUE(review().isEmpty()) << "a review is never put back";
}

TEST_F(DispatchConfirmationTest, ImplicitApprovalAcknowledgesEveryRiskAndNamesEachKindOnce)
{
    ConversationDraftTask clean = draft(QStringLiteral("删除旧日志"), QStringLiteral("CodePilot"));
    ConversationDraftTask branch = draft(QStringLiteral("删除临时分支并推送"), QStringLiteral("CodePilot"));
    ConversationDraftTask mine = draft(QStringLiteral("回电话"));
    const ChatDispatchReview::DispatchApproval approval = ChatDispatchReview::implicitDispatchApproval({clean, branch, mine});
    EXPECT_EQ(approval.headline,
              QStringLiteral("已按你的原话确认 3 项任务（含高风险动作：删除数据、推送 / 发布 / 部署，已随原话一并确认），正在交接。"));
    EXPECT_EQ(approval.confirmation.acknowledgements.size(), 3) << "both deletions and the push";
    EXPECT_EQ(approval.confirmation.previewRunIDs.size(), 2) << "only the agent drafts";
    for (const QString& runID : approval.confirmation.previewRunIDs)
        EXPECT_EQ(runID, runID.toUpper());
    EXPECT_EQ(ChatDispatchReview::implicitDispatchApproval({mine}).headline, QStringLiteral("已按你的原话确认 1 项任务，正在交接。"));
    const QHash<QUuid, QStringList> labels = ChatDispatchReview::highRiskLabels({clean, branch, mine});
    EXPECT_EQ(labels.size(), 2);
    EXPECT_EQ(labels.value(branch.id), (QStringList{QStringLiteral("删除数据"), QStringLiteral("推送 / 发布 / 部署")}));
}

} // namespace
} // namespace vesk::test
