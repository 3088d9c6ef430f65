// An agent turn whose model prepares a dispatch review: when the user's own words of the turn asked
// for the dispatch, the review is handed over at once and the turn ends once the hand-off is
// recorded, without the review reply; otherwise the reply is posted and the review waits. (A tool
// that runs what it receives on its own always gets the card first: chat_actions tests it.)

#include "engine_test_support.h"

#include "core/chat_actions/chat_actions.h"
#include "core/chat_actions/chat_dispatch_review.h"
#include "core/runner/conversation_agent_runner.h"
#include "core/toolhost/closure_conversation_tool_host.h"
#include "core/toolhost/conversation_dispatch_records.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

ConversationModelReply prepareDispatchCall()
{
    ConversationPrepareDispatchRequest request;
    request.refs = QList<WorkItemReference>{{WorkItemReference::Source::timeline, QStringLiteral("t1")}};
    request.targetAgent = QStringLiteral("QwenWork");
    const QString arguments = QString::fromUtf8(QJsonDocument(request.toJson()).toJson(QJsonDocument::Compact));
    return ConversationModelReply::make(
        std::nullopt, {ConversationModelToolCall{QStringLiteral("c1"), QStringLiteral("prepare_dispatch"), arguments}},
        ConversationModelReply::StopReason::Case::toolCalls);
}

class AgentReviewStopTest : public ::testing::Test {
protected:
    AgentReviewStopTest()
    {
        model.clock = &clock;
        model.replies = {prepareDispatchCall()};
        WorkContextItem item;
        item.ref = {WorkItemReference::Source::timeline, QStringLiteral("t1")};
        item.title = QStringLiteral("整理会议纪要");
        item.statusText = QStringLiteral("待开始");
        plan.todayItems = {item};

        host = std::make_shared<ClosureConversationToolHost>(clock);
        host->snapshot = [this] { return std::optional(plan); };
        host->agentTargets = [] { return QList<AgentTarget>{AgentTarget::qwenWork}; };
        host->prepareDispatch = [this](const QUuid& sessionID, const ConversationPrepareDispatchRequest& request) {
            return *ChatActions::of(*engine)->dispatchReview().prepareDispatchReview(sessionID, request.refs, request.targetAgent);
        };
        host->dispatch = [this](QUuid, QList<ConversationDraftTask> drafts,
                                ConversationDispatchConfirmation) -> QCoro::Task<QList<OperationReceipt>> {
            handedOver.append(drafts);
            QCoro::Task<void> held = awaitLatch(dispatchGate);
            co_await std::move(held);
            co_return QList<OperationReceipt>{};
        };
        engine = std::make_unique<ConversationEngine>(dir.filePath(QStringLiteral("agent.sqlite")), std::nullopt, clock);
        ChatActions::attach(*engine);
        engine->setToolHost(host);
        engine->setStructuredReplyProvider(model.provider());
        engine->setAgentRunnerEnabled(true);
        engine->setInstructedDispatchHook([this](QUuid sessionID, QString userText, QString ledgerTail) {
            return ChatActions::attach(*engine).dispatchReview().autoConfirmInstructedDispatch(sessionID, std::move(userText),
                                                                                      std::move(ledgerTail));
        });
    }

    QStringList texts(const QUuid& session) const
    {
        QStringList list;
        const std::optional<ConversationSession> current = engine->sessionStore().session(session);
        for (const ConversationMessage& message : current->messages)
            list.append(message.text);
        return list;
    }

    TempDir dir;
    ManualClock clock;
    ScriptedAgentModel model;
    WorkContextSnapshot plan;
    std::shared_ptr<ClosureConversationToolHost> host;
    std::unique_ptr<ConversationEngine> engine;
    QList<QList<ConversationDraftTask>> handedOver;
    std::shared_ptr<TurnLatch> dispatchGate = std::make_shared<TurnLatch>();
};

TEST_F(AgentReviewStopTest, TheUsersInstructionHandsTheReviewOverAndTheTurnWaitsForIt)
{
    const QUuid session = engine->sessionStore().startNewSession(QStringLiteral("把第一项派发给 QwenWork")).id;
    ASSERT_TRUE(spinUntil([&] { return handedOver.size() == 1; }));
    EXPECT_FALSE(engine->progress().hasNothingInFlight()) << "the turn ends only once the hand-off is recorded";
    dispatchGate->open();
    ASSERT_TRUE(spinUntil([&] { return engine->progress().hasNothingInFlight(); }));

    ASSERT_EQ(handedOver.first().size(), 1);
    EXPECT_EQ(handedOver.first().first().title, QStringLiteral("整理会议纪要"));
    EXPECT_TRUE(engine->taskBoard().reviewDraftsBySession().value(session).isEmpty());
    const QStringList shown = texts(session);
    EXPECT_EQ(shown.size(), 2) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(shown.last(), QStringLiteral("已按你的原话确认 1 项任务，正在交接。"));
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains(ConversationAgentRunner::awaitingReviewReply())) << text.toStdString();
    EXPECT_EQ(engine->agentTurns().turnTraces(session).size(), 1) << "the turn's trace is kept all the same";
}

TEST_F(AgentReviewStopTest, WithoutTheUsersInstructionTheReplyIsPostedAndTheReviewWaits)
{
    const QUuid session = engine->sessionStore().startNewSession(QStringLiteral("今天有什么安排")).id;
    ASSERT_TRUE(spinUntil([&] { return engine->progress().hasNothingInFlight(); }));

    EXPECT_TRUE(handedOver.isEmpty());
    EXPECT_EQ(engine->taskBoard().reviewDraftsBySession().value(session).size(), 1);
    const ConversationMessage reply = engine->sessionStore().session(session)->messages.last();
    EXPECT_EQ(reply.role, ConversationMessage::Role::vesk);
    EXPECT_EQ(reply.stopReason, ConversationAgentStopReason::awaitingReview);
    EXPECT_TRUE(reply.text.contains(ConversationAgentRunner::awaitingReviewReply())) << reply.text.toStdString();
}

TEST_F(AgentReviewStopTest, WithoutTheInstructedDispatchHookTheReviewWaitsForItsCard)
{
    engine->setInstructedDispatchHook(nullptr);
    const QUuid session = engine->sessionStore().startNewSession(QStringLiteral("把第一项派发给 QwenWork")).id;
    ASSERT_TRUE(spinUntil([&] { return engine->progress().hasNothingInFlight(); }));

    EXPECT_TRUE(handedOver.isEmpty());
    EXPECT_EQ(engine->taskBoard().reviewDraftsBySession().value(session).size(), 1);
    EXPECT_EQ(engine->sessionStore().session(session)->messages.last().stopReason, ConversationAgentStopReason::awaitingReview);
}

} // namespace
} // namespace vesk::test
