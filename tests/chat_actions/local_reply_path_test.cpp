// The local reply path as an object of its own: one per engine, and a turn that outlives its
// session while the model answers.
#include "chat_actions_fixture.h"

namespace vesk::test {
namespace {

using LocalReplyPathTest = ChatActionsTest;

TEST_F(LocalReplyPathTest, EachEngineHasOnePathThatKeepsItsCalendar)
{
    // The fixture attached the chat actions, which own the engine's one path.
    LocalReplyPath& first = LocalReplyPath::attach(*engine);
    EXPECT_EQ(&first, &ChatActions::of(*engine)->localReplies());
    first.setTimeZone(QTimeZone("America/New_York"));
    EXPECT_EQ(&LocalReplyPath::attach(*engine), &first);
    EXPECT_EQ(LocalReplyPath::of(*engine), &first);
    EXPECT_EQ(LocalReplyPath::attach(*engine).timeZone(), QTimeZone("America/New_York"));

    const TempDir otherDir;
    const std::unique_ptr<ConversationEngine> other = ConversationEngine::fromDataDirectory(otherDir.path(), clock);
    EXPECT_EQ(LocalReplyPath::of(*other), nullptr);
    EXPECT_NE(&LocalReplyPath::attach(*other), &first);
}

TEST_F(LocalReplyPathTest, ASessionDeletedWhileTheModelAnswersGetsNoPanelBack)
{
    facts.todayItems = {plan(QStringLiteral("t1"), QStringLiteral("写周报"))};
    const auto gate = std::make_shared<TurnLatch>();
    bool asked = false;
    engine->setReplyProvider([gate, &asked](QList<ConversationModelMessage>) -> QCoro::Task<QString> {
        asked = true;
        co_await awaitLatch(gate);
        co_return QStringLiteral(R"({"reply":"先做写周报","recommendations":["timeline:t1"]})");
    });
    engine->setLocalTurnPath(LocalReplyPath::turnPath());

    engine->sessionStore().append(QStringLiteral("今天有哪些任务"), session);
    ASSERT_TRUE(spinUntil([&] { return asked; }));
    engine->sessionStore().deleteSession(session);
    ASSERT_FALSE(engine->taskBoard().panelStates().contains(session));
    gate->open();
    ASSERT_TRUE(spinUntil([&] { return engine->progress().hasNothingInFlight(); }));

    EXPECT_FALSE(engine->taskBoard().panelStates().contains(session)) << "the answer's recommendations have no session to go to";
    EXPECT_FALSE(engine->sessionStore().hasSession(session));
}

} // namespace
} // namespace vesk::test
