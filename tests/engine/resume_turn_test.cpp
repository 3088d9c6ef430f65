#include "engine_test_support.h"

#include "core/agentdb/turn_checkpoint_store.h"
#include "core/toolhost/closure_conversation_tool_host.h"

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
using Stop = ConversationAgentStopReason;

const QString changedStateLine = QStringLiteral("暂停之后当前状态有变化，已按最新状态继续：\n");

ConversationModelReply queryCall(const QString& id)
{
    return ConversationModelReply::make(
        std::nullopt, {ConversationModelToolCall{id, QStringLiteral("query_tasks"), QStringLiteral(R"({"scope":"today"})")}},
        ConversationModelReply::StopReason::Case::toolCalls);
}

ConversationModelReply say(const QString& text)
{
    return ConversationModelReply::make(text, {}, ConversationModelReply::StopReason::Case::stop);
}

WorkContextSnapshot planWith(const QString& title)
{
    WorkContextItem item;
    item.ref = {WorkItemReference::Source::timeline, QStringLiteral("t1")};
    item.title = title;
    WorkContextSnapshot snapshot;
    snapshot.todayItems = {item};
    return snapshot;
}

// A session whose first turn met the tool-attempt cap on its second query and left a checkpoint.
class ResumeTurnTest : public ::testing::Test {
protected:
    ResumeTurnTest()
    {
        model.clock = &clock;
        host = std::make_shared<ClosureConversationToolHost>(clock);
        host->snapshot = [this] { return std::optional(plan); };
        host->query = [this](const QUuid&, const ConversationQueryTasksArguments& arguments) {
            ConversationQueryTasksResultData data;
            data.resultSetID = QStringLiteral("rs-%1").arg(++queries);
            data.scope = arguments.scope;
            data.items = {{plan.todayItems.first().ref, plan.todayItems.first().title, std::nullopt, QStringLiteral("pending"),
                           std::nullopt}};
            data.totalCount = 1;
            return data;
        };
        engine = std::make_unique<ConversationEngine>(dir.filePath(QStringLiteral("agent.sqlite")), std::nullopt, clock);
        engine->setToolHost(host);
        engine->setStructuredReplyProvider(model.provider());
        engine->setAgentRunnerEnabled(true);
        TurnBudgetPolicy capped;
        capped.maxToolAttempts = 1;
        engine->setTurnBudget(capped);

        model.replies = {queryCall(QStringLiteral("c1")), queryCall(QStringLiteral("c2")), say(QStringLiteral("收尾"))};
        session = engine->sessionStore().startNewSession(QStringLiteral("把今天的事理一理")).id;
        EXPECT_TRUE(spinUntil([&] { return engine->progress().hasNothingInFlight(); }));
        EXPECT_EQ(messages().last().stopReason, Stop::maxStepsReached);
        engine->setTurnBudget(TurnBudgetPolicy{});
    }

    QList<ConversationMessage> messages() const { return engine->sessionStore().session(session)->messages; }

    TempDir dir;
    ManualClock clock;
    ScriptedAgentModel model;
    WorkContextSnapshot plan = planWith(QStringLiteral("写周报"));
    std::shared_ptr<ClosureConversationToolHost> host;
    std::unique_ptr<ConversationEngine> engine;
    QUuid session;
    int queries = 0;
};

TEST_F(ResumeTurnTest, TheTurnContinuesOutsideTheQueueAndItsReplyJoinsTheInterruptedTurn)
{
    const std::optional<ConversationTurnCheckpoint> checkpoint = engine->agentTurns().pendingTurnCheckpoint(session);
    ASSERT_TRUE(checkpoint);
    EXPECT_EQ(checkpoint->request, QStringLiteral("把今天的事理一理"));
    EXPECT_EQ(checkpoint->reason, QStringLiteral("已达到每轮工具调用的紧急熔断上限，未完成的部分保留在检查点里。"));
    ASSERT_EQ(engine->agentTurns().pendingTurnCheckpoints().size(), 1);

    // Nothing to resume with: the checkpoint stays.
    engine->setToolHost(nullptr);
    EXPECT_FALSE(runTask(engine->agentTurns().resumeUnfinishedTurn(session)));
    EXPECT_TRUE(engine->agentTurns().pendingTurnCheckpoint(session));
    engine->setToolHost(host);

    // A stop asked for before the resume does not end it; the plan changed while it was paused.
    engine->agentTurns().cancelAgentTurn(session);
    plan = planWith(QStringLiteral("写周报（改期）"));
    const int queriesBefore = queries;
    model.replies.append({queryCall(QStringLiteral("c3")), say(QStringLiteral("都理好了。"))});
    const qsizetype before = messages().size();
    EXPECT_TRUE(runTask(engine->agentTurns().resumeUnfinishedTurn(session)));

    EXPECT_EQ(queries, queriesBefore + 1);
    ASSERT_EQ(messages().size(), before + 1);
    const ConversationMessage reply = messages().last();
    EXPECT_TRUE(reply.text.startsWith(changedStateLine)) << reply.text.toStdString();
    EXPECT_TRUE(reply.text.endsWith(QStringLiteral("都理好了。"))) << reply.text.toStdString();
    EXPECT_EQ(reply.stopReason, Stop::completed);
    EXPECT_EQ(reply.turn, 1); // the interrupted turn's number: no new turn was queued
    ASSERT_TRUE(reply.recommendedRefs);
    EXPECT_EQ(*reply.recommendedRefs, engine->taskBoard().panelStates().value(session).refs);
    // The query of the resumed run was settled like any other: its result set is kept.
    EXPECT_EQ(engine->taskBoard().resultSets(session).last().id, QStringLiteral("rs-%1").arg(queries));
    EXPECT_TRUE(engine->progress().hasNothingInFlight());
    EXPECT_FALSE(engine->agentTurns().pendingTurnCheckpoint(session));
    EXPECT_FALSE(runTask(engine->agentTurns().resumeUnfinishedTurn(session)));
}

TEST_F(ResumeTurnTest, AStopAskedForWhileTheResumedTurnRunsEndsIt)
{
    const int requestsBefore = model.requests; // the resumed model call never answers
    QCoro::Task<bool> resuming = engine->agentTurns().resumeUnfinishedTurn(session);
    ASSERT_TRUE(spinUntil([&] { return model.requests > requestsBefore; }));
    engine->agentTurns().cancelAgentTurn(session);
    clock.advance(1s); // lets the runner's stop watch look
    EXPECT_TRUE(runTask(std::move(resuming)));

    const ConversationMessage reply = messages().last();
    EXPECT_EQ(reply.stopReason, Stop::cancelled);
    EXPECT_FALSE(reply.text.startsWith(changedStateLine)) << "the plan did not change";
    const std::optional<ConversationTurnCheckpoint> kept = engine->agentTurns().pendingTurnCheckpoint(session);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->reason, QStringLiteral("你暂停了这一轮，未完成的部分保留在检查点里。"));
}

} // namespace
} // namespace vesk::test
