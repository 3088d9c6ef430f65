// The today page's conversation starter over the application's chat engine: a typed start and a
// prompt card each open a new conversation on the chat page with the right first message, a blank
// text starts nothing, and the product event names its source.
#include "chat_ui/chat_ui_fixture.h"

#include "ui/plan/plan_home_model.h"

#include <QSignalSpy>

namespace vesk {
namespace {

class TodayStarterTest : public test::ChatUiFixture {};

TEST_F(TodayStarterTest, ATypedStartOrAPromptCardOpensTheChatWithItsText)
{
    answer(QStringLiteral("好"));
    QStringList events;
    PlanHomeModel::Dependencies d;
    d.sessions = &state->sessions();
    d.timeline = &state->timeline();
    d.recording = &state->recording();
    d.analysis = &state->analysis();
    d.router = &router;
    d.clock = &clock;
    d.actions.startConversation = [this](const QString& text) { engine().sessionStore().startNewSession(text); };
    d.actions.track = [&](const QString& event, const QMap<QString, QString>& properties) {
        events.append(event + u':' + properties.value(QStringLiteral("source")));
    };
    PlanHomeModel plan(std::move(d));
    ASSERT_TRUE(plan.hasConversations());
    ASSERT_EQ(plan.promptCards().size(), 4);

    plan.setConversationInput(QStringLiteral(" \n "));
    EXPECT_FALSE(plan.canStartConversation());
    plan.startConversation();
    EXPECT_TRUE(engine().sessionStore().sessions().isEmpty());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(plan.conversationInput(), QStringLiteral(" \n "));

    QSignalSpy started(&plan, &PlanHomeModel::conversationStarted);
    plan.setConversationInput(QStringLiteral("  刚写完周报\n"));
    plan.startConversation();
    EXPECT_TRUE(plan.conversationInput().isEmpty());
    EXPECT_EQ(router.selectedPage(), NavigationRouter::Page::chats);
    ASSERT_TRUE(engine().sessionStore().activeSession());
    EXPECT_EQ(active().messages.first().text, QStringLiteral("刚写完周报"));
    ASSERT_TRUE(settled());

    // A card sends what it says, in the running language, so the conversation it opens is named
    // in that language too; the half-typed text stays in the field.
    VeskLanguage::setCurrent(VeskLanguage::en);
    router.navigate(NavigationRouter::Page::today);
    plan.setConversationInput(QStringLiteral("写到一半"));
    plan.startConversation(plan.promptCards().at(2).toMap().value(QStringLiteral("prompt")).toString());
    EXPECT_EQ(active().messages.first().text, QStringLiteral("What awaits confirmation"));
    EXPECT_TRUE(active().title.startsWith(QStringLiteral("What awaits"))) << active().title.toStdString();
    EXPECT_EQ(plan.conversationInput(), QStringLiteral("写到一半"));
    EXPECT_EQ(router.selectedPage(), NavigationRouter::Page::chats);
    EXPECT_EQ(started.count(), 2);
    EXPECT_EQ(engine().sessionStore().sessions().size(), 2);
    EXPECT_EQ(events, (QStringList{QStringLiteral("conversation_started:home_input"), QStringLiteral("conversation_started:home_input")}));
    ASSERT_TRUE(settled());
}

} // namespace
} // namespace vesk
