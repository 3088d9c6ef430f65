#include "chat_actions_fixture.h"

#include "core/config/api_failure.h"

namespace vesk::test {
namespace {

using Source = WorkItemReference::Source;

// The local turn path end to end, with the model unreachable: every answer comes from the task facts.
class LocalTurnTest : public ChatActionsTest {
protected:
    LocalTurnTest()
    {
        local().setTimeZone(york);
        engine->setLocalTurnPath(LocalReplyPath::turnPath());
        engine->setReplyProvider([](QList<ConversationModelMessage>) -> QCoro::Task<QString> {
            throw APIFailure(APIFailureKind::network, QStringLiteral("网络连接失败"), QStringLiteral("unreachable"));
            co_return QString();
        });
        facts.todayItems = {plan(QStringLiteral("t1"), QStringLiteral("把登录修复推送到主分支")),
                            plan(QStringLiteral("t2"), QStringLiteral("整理会议纪要")), plan(QStringLiteral("t3"), QStringLiteral("订机票"))};
        host->schedule = [this](const QUuid&, const ConversationScheduleRequest& request) {
            scheduled.append(request);
            QList<ConversationScheduleResult> results;
            for (const WorkItemReference& ref : request.refs)
                results.append({ref, ConversationScheduleResult::Outcome::added(QStringLiteral("p-") + ref.id)});
            return results;
        };
        host->dispatch = [this](QUuid, QList<ConversationDraftTask> drafts,
                                ConversationDispatchConfirmation) -> QCoro::Task<QList<OperationReceipt>> {
            std::shared_ptr<TurnLatch> wait = gate;
            co_await awaitLatch(wait);
            handedOver.append(drafts);
            co_return QList<OperationReceipt>{};
        };
    }
    void say(const char* text)
    {
        engine->sessionStore().append(QString::fromUtf8(text), session);
        QCoro::waitFor(awaitLatch(engine->turnQueue().tail(session)));
    }

    QTimeZone york{QByteArrayLiteral("America/New_York")};
    QList<ConversationScheduleRequest> scheduled;
    QList<QList<ConversationDraftTask>> handedOver;
    std::shared_ptr<TurnLatch> gate = std::make_shared<TurnLatch>();
};

TEST_F(LocalTurnTest, ListScheduleReviewAndConfirmWithoutAModel)
{
    say("今天有哪些任务？");
    EXPECT_TRUE(lastText().contains(QStringLiteral("订机票"))) << lastText().toStdString();
    ASSERT_EQ(engine->taskBoard().panelStates().value(session).refs.size(), 3);

    say("明天上午10点把第二项加入日历");
    ASSERT_EQ(scheduled.size(), 1) << texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(scheduled.first().refs, (QList<WorkItemReference>{{Source::timeline, QStringLiteral("t2")}}));
    EXPECT_EQ(scheduled.first().explicitTime, QDateTime(QDate(2025, 1, 7), QTime(10, 0), york));
    EXPECT_TRUE(lastText().startsWith(QStringLiteral("「整理会议纪要」已加入日程。"))) << lastText().toStdString();
    const QList<OperationReceipt> recorded = receipts->receipts(session);
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded.first().itemID, QStringLiteral("p-t2"));
    EXPECT_EQ(recorded.first().turn, messages().at(messages().size() - 2).turn) << "the receipt belongs to the turn";

    say("把第一项派发给 CodePilot");
    ASSERT_EQ(review().size(), 1);
    EXPECT_EQ(review().first().agentName, QStringLiteral("CodePilot"));
    EXPECT_EQ(lastText(), QStringLiteral("已准备 1 项任务的执行核对。请核对下方的任务内容和目标；确认后才会交接。"));
    EXPECT_EQ(ChatDispatchReview::highRiskLabels(review()).value(review().first().id),
              QStringList{QStringLiteral("推送 / 发布 / 部署")});

    const QList<ConversationDraftTask> reviewed = review();
    engine->sessionStore().append(QStringLiteral("确认"), session);
    QCoreApplication::processEvents();
    EXPECT_TRUE(review().isEmpty());
    EXPECT_EQ(lastText(), QStringLiteral("已确认 1 项任务，正在交接。"));
    EXPECT_TRUE(engine->progress().isResponding(session)) << "the turn waits for the deferred hand-off";
    gate->open();
    QCoro::waitFor(awaitLatch(engine->turnQueue().tail(session)));
    EXPECT_EQ(handedOver, QList<QList<ConversationDraftTask>>{reviewed});
}

TEST_F(LocalTurnTest, CancellingAndModelRepliesKeepThePanelHonest)
{
    showOnPanel({{Source::timeline, QStringLiteral("t1")}});
    actions().dispatchReview().prepareDispatch(session, std::nullopt, std::nullopt);
    ASSERT_FALSE(review().isEmpty());
    say("取消核对");
    EXPECT_TRUE(review().isEmpty());
    EXPECT_EQ(lastText(), QStringLiteral("取消核对")) << "an outright refusal drops the review without a notice";

    // A model reply that recommends other items replaces the panel's list and drops a new review.
    actions().dispatchReview().prepareDispatch(session, std::nullopt, std::nullopt);
    ASSERT_FALSE(review().isEmpty());
    engine->setReplyProvider([](QList<ConversationModelMessage>) -> QCoro::Task<QString> {
        co_return QStringLiteral(R"({"reply":"先看这一项。","recommendations":["timeline:t3"]})");
    });
    say("随便聊聊");
    EXPECT_EQ(engine->taskBoard().panelStates().value(session).refs, (QList<WorkItemReference>{{Source::timeline, QStringLiteral("t3")}}))
        << lastText().toStdString();
    EXPECT_TRUE(review().isEmpty());
    EXPECT_EQ(lastText(), QStringLiteral("先看这一项。"));
}

} // namespace
} // namespace vesk::test
