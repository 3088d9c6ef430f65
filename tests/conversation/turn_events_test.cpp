#include "core/conversation/conversation_scroll_state.h"
#include "core/conversation/conversation_turn_event.h"
#include "core/tools/conversation_tool_name.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vesk;
using State = TurnActivityStep::StepState;
using Kind = TurnActivityStep::StepKind;
using Progress = ConversationTurnProgress;

namespace {

const QUuid session = QUuid::createUuid();

struct StepList {
    QList<TurnActivityStep> steps;
    std::optional<QString> activeTurn;

    StepList& apply(const QString& turn, Progress::Phase phase)
    {
        Progress{session, turn, std::move(phase)}.apply(steps, activeTurn);
        return *this;
    }
    StepList& model(qint64 round, const QString& turn = QStringLiteral("t1")) { return apply(turn, Progress::ModelStarted{round}); }
    StepList& running(const QString& name, const QString& call) { return apply("t1", Progress::ToolRunning{name, call}); }
    StepList& finished(const QString& name, const QString& call, bool ok) { return apply("t1", Progress::ToolFinished{name, call, ok}); }
};

TurnActivityStep step(const QString& id, const QString& title, State state, qint64 count, Kind kind)
{
    return TurnActivityStep(id, title, state, count, kind);
}

} // namespace

TEST(TurnActivitySteps, ModelRoundsAndToolCallsFoldIntoLines)
{
    StepList list;
    list.model(1).model(1);
    EXPECT_EQ(list.steps, QList<TurnActivityStep>{step("model-initial", "思考与理解意图", State::running, 1, Kind::modelThinking)});
    list.model(2).model(3);
    EXPECT_EQ(list.steps, (QList<TurnActivityStep>{step("model-initial", "思考与理解意图", State::succeeded, 1, Kind::modelThinking),
                                                   step("model-reasoning", "综合结果继续推理", State::running, 2, Kind::modelThinking)}));

    list = StepList();
    list.model(1).running("query_tasks", "a");
    EXPECT_EQ(list.steps.at(0).state, State::succeeded) << "a tool start ends the running model line";
    list.running("query_tasks", "a");
    EXPECT_EQ(list.steps.at(1), step("a", "查询任务", State::running, 1, Kind::toolCall)) << "the same call does not count twice";
    list.running("query_tasks", "b");
    EXPECT_EQ(list.steps.at(1), step("b", "查询任务", State::running, 2, Kind::toolCall));
    list.finished("query_tasks", "a", false);
    EXPECT_EQ(list.steps.at(1).state, State::failed) << "found by its title";
    EXPECT_EQ(list.steps.at(1).count, 2);

    list.finished("patch_skill", "z", true);
    EXPECT_EQ(list.steps.last(), step("z", "修补技能", State::succeeded, 1, Kind::toolCall));
    list.running("my_tool", "c");
    EXPECT_EQ(list.steps.last().title, QStringLiteral("my_tool"));
    EXPECT_EQ(list.steps.size(), 4);

    // A progress of a new turn empties the list of the older one.
    list.model(1, "t2");
    EXPECT_EQ(list.activeTurn, QStringLiteral("t2"));
    EXPECT_EQ(list.steps.size(), 1);

    StepList unannounced;
    unannounced.finished("schedule_tasks", "x", false);
    EXPECT_EQ(unannounced.steps, QList<TurnActivityStep>{step("x", "安排日程", State::failed, 1, Kind::toolCall)});
}

TEST(TurnActivitySteps, KindsAndTheArchiveOfAFinishedTurn)
{
    EXPECT_EQ(TurnActivityStep("model-x", "t", State::running, 5).kind, Kind::modelThinking);
    EXPECT_EQ(TurnActivityStep("xmodel-", "t", State::running, 5).kind, Kind::toolCall);
    EXPECT_EQ(TurnActivityStep("xmodel-", "t", State::running, 5).count, 5);

    const TurnActivityStep thinking = step("model-initial", "思考与理解意图", State::succeeded, 1, Kind::modelThinking);
    EXPECT_TRUE(TurnActivityStep::finalizedArchive({}, State::failed).isEmpty());
    EXPECT_TRUE(TurnActivityStep::finalizedArchive({thinking}, State::failed).isEmpty());
    const TurnActivityStep tool = step("c", "查询任务", State::running, 1, Kind::toolCall);
    EXPECT_EQ(TurnActivityStep::finalizedArchive({tool}, State::succeeded).at(0).state, State::succeeded);
    const auto archived = TurnActivityStep::finalizedArchive({thinking, tool}, State::failed);
    EXPECT_EQ(archived, (QList<TurnActivityStep>{thinking, step("c", "查询任务", State::failed, 1, Kind::toolCall)}));
}

TEST(ConversationTurnEvent, ProgressAndTerminalEvents)
{
    using Event = ConversationTurnEvent;
    const Event started{Event::ToolStarted{session, "t", "c1", "query_tasks"}};
    EXPECT_EQ(started.sessionID(), session);
    EXPECT_EQ(started.turnID(), QStringLiteral("t"));
    EXPECT_FALSE(started.isTerminal());
    EXPECT_EQ(started.progress(), (Progress{session, "t", Progress::ToolRunning{"query_tasks", "c1"}}));
    EXPECT_EQ((Event{Event::ModelStarted{session, "t", 3}}.progress()), (Progress{session, "t", Progress::ModelStarted{3}}));
    EXPECT_EQ((Event{Event::ToolFinished{session, "t", "c1", "x", true}}.progress()),
              (Progress{session, "t", Progress::ToolFinished{"x", "c1", true}}));

    const Event stopped{Event::Stopped{session, "t", ConversationAgentStopReason::cancelled, QStringLiteral("用户暂停")}};
    EXPECT_TRUE(stopped.isTerminal());
    EXPECT_FALSE(stopped.progress());
    EXPECT_NE(stopped, (Event{Event::Stopped{session, "t", ConversationAgentStopReason::cancelled, std::nullopt}}));
    EXPECT_TRUE((Event{Event::Final{session, "t", "好的"}}.isTerminal()));

    EXPECT_EQ(ConversationToolName::displayName("dispatch_confirmed_drafts"), QStringLiteral("派发"));
    EXPECT_EQ(Progress::toolDisplayName("read_execution_result"), QStringLiteral("读取执行结果"));
}

TEST(ConversationScroll, FollowingAndTheProgressThrottle)
{
    ConversationScrollState state;
    struct Case {
        double distance;
        bool following;
    };
    for (const Case& c : {Case{50.0, true}, Case{50.0001, false}, Case{-200, true},
                          Case{std::numeric_limits<double>::infinity(), true}, Case{std::nan(""), true}, Case{51, false}}) {
        state.update(c.distance);
        EXPECT_EQ(state.isFollowingLatest, c.following) << c.distance;
    }
    EXPECT_TRUE(state.shouldShowScrollToBottomButton(1));
    EXPECT_FALSE(state.shouldShowScrollToBottomButton(0));
    state.resumeFollowingLatest();
    EXPECT_TRUE(state.shouldAutoScrollOnUpdate());
    EXPECT_FALSE(state.shouldShowScrollToBottomButton(3));

    ConversationAutoScrollPolicy fresh;
    EXPECT_TRUE(fresh.shouldScroll(-1e300, false, true)) << "the first progress scroll is always allowed";

    ConversationAutoScrollPolicy policy;
    EXPECT_TRUE(policy.shouldScroll(10.0, true, false));
    EXPECT_FALSE(policy.shouldScroll(10.3, false, true));
    EXPECT_TRUE(policy.shouldScroll(10.4, false, true)) << "the interval is inclusive, and a refusal did not move it";
    EXPECT_TRUE(policy.shouldScroll(10.5, true, true)) << "content always scrolls";
    EXPECT_FALSE(policy.shouldScroll(1000.0, false, false));
}
