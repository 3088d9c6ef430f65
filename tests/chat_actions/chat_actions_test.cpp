#include "chat_actions_fixture.h"

#include <QPointer>

namespace vesk::test {
namespace {

// The aggregate over one engine: made once, owned by the engine, and what hooks the engine's
// local turn path into this layer.
TEST(ChatActionsAttachTest, AttachingOnceHooksTheLocalPathAndTheEngineOwnsTheActions)
{
    TempDir dir;
    ManualClock clock;
    auto engine = ConversationEngine::fromDataDirectory(dir.path(), clock);
    const QUuid session = engine->sessionStore().startNewSession(QString()).id;
    auto replies = [&] {
        int count = 0;
        const QList<ConversationMessage> messages = engine->sessionStore().session(session)->messages;
        for (const ConversationMessage& message : messages)
            count += message.role == ConversationMessage::Role::vesk ? 1 : 0;
        return count;
    };

    EXPECT_EQ(ChatActions::of(*engine), nullptr);
    engine->sessionStore().append(QStringLiteral("今天有什么任务"), session);
    ASSERT_TRUE(spinUntil([&] { return engine->progress().hasNothingInFlight(); }));
    EXPECT_EQ(replies(), 0) << "without the actions a turn that cannot take the agent path ends unanswered";

    ChatActions& actions = ChatActions::attach(*engine);
    EXPECT_EQ(&ChatActions::attach(*engine), &actions);
    EXPECT_EQ(ChatActions::of(*engine), &actions);
    engine->sessionStore().append(QStringLiteral("今天有什么任务"), session);
    ASSERT_TRUE(spinUntil([&] { return engine->progress().hasNothingInFlight(); }));
    EXPECT_EQ(replies(), 1) << "the local path answers";

    const QPointer<ChatActions> watched(&actions);
    engine.reset();
    EXPECT_TRUE(watched.isNull());
}

} // namespace
} // namespace vesk::test
