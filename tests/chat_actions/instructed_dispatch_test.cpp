#include "chat_actions_fixture.h"

namespace vesk::test {
namespace {

using Source = WorkItemReference::Source;

class InstructedDispatchTest : public ChatActionsTest {
protected:
    InstructedDispatchTest()
    {
        facts.todayItems = {plan(QStringLiteral("t1"), QStringLiteral("把登录修复推送到主分支")),
                            plan(QStringLiteral("t2"), QStringLiteral("整理会议纪要"))};
        host->dispatch = [this](QUuid, QList<ConversationDraftTask> drafts,
                                ConversationDispatchConfirmation confirmation) -> QCoro::Task<QList<OperationReceipt>> {
            handedOver.append({drafts, confirmation});
            co_return QList<OperationReceipt>{};
        };
    }
    bool instructed(const QString& text, const QString& tail = QString())
    {
        return QCoro::waitFor(actions().dispatchReview().autoConfirmInstructedDispatch(session, text, tail));
    }
    static QList<WorkItemReference> refs(std::initializer_list<const char*> ids)
    {
        QList<WorkItemReference> list;
        for (const char* id : ids)
            list.append({Source::timeline, QString::fromUtf8(id)});
        return list;
    }

    QList<ConversationDispatchArguments> handedOver;
};

// The model prepared the review in this turn; the user never saw it. Their words may confirm a
// plain hand-off, never a push to the main branch.
TEST_F(InstructedDispatchTest, WordsNeverTickAHighRiskActionTheUserHasNotSeen)
{
    ASSERT_TRUE(actions().dispatchReview().prepareDispatchReview(session, refs({"t1"}), QStringLiteral("QwenWork")));
    const QList<ConversationDraftTask> risky = review();
    EXPECT_FALSE(instructed(QStringLiteral("把第一项派发给 QwenWork")));
    EXPECT_TRUE(handedOver.isEmpty());
    EXPECT_TRUE(host->calls().isEmpty());
    EXPECT_EQ(review(), risky) << "the review stays on the card for the user's tick";
    EXPECT_TRUE(lastText().contains(QStringLiteral("推送 / 发布 / 部署"))) << lastText().toStdString();

    ASSERT_TRUE(actions().dispatchReview().prepareDispatchReview(session, refs({"t1", "t2"}), QStringLiteral("QwenWork")));
    EXPECT_TRUE(instructed(QStringLiteral("把这两项派发给 QwenWork")));
    ASSERT_EQ(handedOver.size(), 1);
    ASSERT_EQ(handedOver.first().drafts.size(), 1);
    EXPECT_EQ(handedOver.first().drafts.first().title, QStringLiteral("整理会议纪要"));
    EXPECT_TRUE(handedOver.first().confirmation.acknowledgements.isEmpty());
    ASSERT_EQ(review().size(), 1) << "the risky draft waits on the card";
    EXPECT_EQ(review().first().title, risky.first().title);
    EXPECT_TRUE(texts().contains(QStringLiteral("已按你的原话确认 1 项任务，正在交接。")));
}

// CodePilot runs what it receives on its own: words said aloud never stand for the card before it,
// however plain the task.
TEST_F(InstructedDispatchTest, AToolThatExecutesOnItsOwnAlwaysGetsTheCardFirst)
{
    ASSERT_TRUE(actions().dispatchReview().prepareDispatchReview(session, refs({"t2"}), QStringLiteral("CodePilot")));
    const QList<ConversationDraftTask> plain = review();
    ASSERT_EQ(plain.size(), 1);
    EXPECT_FALSE(instructed(QStringLiteral("把这项派发给 CodePilot")));
    EXPECT_TRUE(handedOver.isEmpty());
    EXPECT_TRUE(host->calls().isEmpty());
    EXPECT_EQ(review(), plain) << "the draft waits on the card";
    EXPECT_TRUE(lastText().contains(QStringLiteral("自动执行"))) << lastText().toStdString();
}

TEST_F(InstructedDispatchTest, OnlyAnInstructionWithAReviewAndAToolConfirms)
{
    EXPECT_FALSE(instructed(QStringLiteral("好的"))) << "no review";
    ASSERT_TRUE(actions().dispatchReview().prepareDispatchReview(session, refs({"t2"}), std::nullopt));
    EXPECT_FALSE(instructed(QStringLiteral("先不派发了")));
    host->dispatch = nullptr;
    EXPECT_FALSE(instructed(QStringLiteral("好的")));
    EXPECT_FALSE(review().isEmpty());
    EXPECT_TRUE(host->calls().isEmpty());

    host->dispatch = [this](QUuid, QList<ConversationDraftTask> drafts,
                            ConversationDispatchConfirmation confirmation) -> QCoro::Task<QList<OperationReceipt>> {
        handedOver.append({drafts, confirmation});
        co_return QList<OperationReceipt>{};
    };
    EXPECT_TRUE(instructed(QStringLiteral("好的"), QStringLiteral(" ")));
    const QStringList all = texts();
    ASSERT_GE(all.size(), 2);
    EXPECT_EQ(all[all.size() - 2], QStringLiteral(" ")) << "a tail of white space is posted";
    EXPECT_EQ(all.last(), QStringLiteral("已按你的原话确认 1 项任务，正在交接。"));
    EXPECT_EQ(handedOver.size(), 1);
    EXPECT_TRUE(review().isEmpty());
}

} // namespace
} // namespace vesk::test
