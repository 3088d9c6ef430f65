#include "../engine/engine_test_support.h"

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

ConversationMessage message(ConversationMessage::Role role, std::optional<qint64> turn, const QString& text = QString())
{
    ConversationMessage m;
    m.id = QUuid::createUuid();
    m.role = role;
    m.turn = turn;
    m.text = text;
    return m;
}

QList<qint64> turnsOf(const QList<ConversationMessage>& messages)
{
    QList<qint64> turns;
    for (const auto& [turn, m] : ConversationSessionSummary::assignedTurns(messages))
        turns.append(turn);
    return turns;
}

TEST(HistoryWindowTest, RecentWindowKeepsTheCurrentTurnAndTheTwelveBeforeIt)
{
    using Role = ConversationMessage::Role;
    QList<ConversationMessage> twenty;
    for (qint64 t = 1; t <= 20; ++t) {
        twenty.append(message(Role::user, t));
        twenty.append(message(Role::vesk, std::nullopt));
    }
    const QList<ConversationMessage> stored = {message(Role::user, 3), message(Role::vesk, 3), message(Role::user, 7)};
    const QList<ConversationMessage> unnumbered = {message(Role::vesk, std::nullopt), message(Role::user, std::nullopt),
                                                   message(Role::user, std::nullopt)};
    const struct {
        const char* name;
        QList<ConversationMessage> messages;
        qint64 current;
        QList<qint64> expectedTurns;
    } cases[] = {
        {"twenty turns", twenty, 20, [] { QList<qint64> t; for (qint64 i = 8; i <= 20; ++i) t << i << i; return t; }()},
        {"stored numbers", stored, 7, {3, 3, 7}},
        {"later turns left out", stored, 3, {3, 3}},
        {"leading notice is turn zero", unnumbered, 2, {0, 1, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(turnsOf(ConversationHistoryWindow::recentWindow(c.messages, c.current)), c.expectedTurns) << c.name;
}

TEST(HistoryWindowTest, RefListAnnotationAndPrefixesReadAsWritten)
{
    WorkContextSnapshot snapshot;
    WorkContextItem item;
    item.ref = {WorkItemReference::Source::timeline, QStringLiteral("t1")};
    item.title = QStringLiteral("写周报");
    snapshot.todayItems = {item};
    QList<WorkItemReference> refs = {item.ref, {WorkItemReference::Source::suggestion, QStringLiteral("s9")}};
    EXPECT_EQ(ConversationHistoryWindow::refList(refs, snapshot, 10),
              QStringLiteral("1.「写周报」(timeline:t1)；2.「已不在清单」(suggestion:s9)"));
    for (int i = 0; i < 10; ++i)
        refs.append({WorkItemReference::Source::timeline, QStringLiteral("x%1").arg(i)});
    EXPECT_TRUE(ConversationHistoryWindow::refList(refs, snapshot, 10).endsWith(QStringLiteral("(timeline:x7)；…共 12 项")));

    ConversationMessage reply = message(ConversationMessage::Role::vesk, 1, QStringLiteral("看这些"));
    reply.recommendedRefs = QList<WorkItemReference>{item.ref};
    reply.origin = ConversationMessage::Origin::externalAgent;
    const ConversationModelMessage model = ConversationHistoryWindow::historyModelMessage(reply, snapshot);
    EXPECT_EQ(model.role, QStringLiteral("assistant"));
    EXPECT_TRUE(model.content.startsWith(QStringLiteral("【以下含外部 Agent 的回复原文")));
    EXPECT_TRUE(model.content.endsWith(QStringLiteral("｜本条展示的任务：1.「写周报」(timeline:t1)〕")));
    reply.recommendedRefs = QList<WorkItemReference>{};
    EXPECT_FALSE(ConversationHistoryWindow::historyAnnotation(reply, snapshot));
    EXPECT_FALSE(ConversationHistoryWindow::quotedSnippetMessage(QString()));
}

class TaskActionsTest : public ::testing::Test {
protected:
    TaskActionsTest()
    {
        engine = ConversationEngine::fromDataDirectory(dir.path(), clock);
        session = engine->sessionStore().startNewSession(QString()).id;
    }

    ConversationDraftTask draft(const QString& title)
    {
        ConversationDraftTask d;
        d.id = QUuid::createUuid();
        d.title = title;
        return d;
    }

    TempDir dir;
    ManualClock clock;
    std::unique_ptr<ConversationEngine> engine;
    QUuid session;
};

TEST_F(TaskActionsTest, DraftsFollowRecommendationsSplitAndLeaveEverySessionHoldingThem)
{
    const ConversationDraftTask first = draft(QStringLiteral("整理"));
    engine->taskBoard().addDrafts({first}, session);
    engine->taskBoard().splitDraft(first.id);
    QList<ConversationDraftTask> drafts = engine->taskBoard().drafts(session);
    ASSERT_EQ(drafts.size(), 2);
    EXPECT_EQ(drafts[1].title, QStringLiteral("整理（拆分项）"));
    EXPECT_EQ(engine->taskBoard().panelStates().value(session).refs, engine->taskBoard().draftRefs(session));

    engine->taskBoard().setDraftExecutor(first.id, ConversationDraftTask::Executor::me, QStringLiteral("Codex"));
    EXPECT_FALSE(engine->taskBoard().drafts().value(first.id).agentName);

    const QUuid other = engine->sessionStore().startNewSession(QString()).id;
    engine->taskBoard().addDrafts({first}, other);
    engine->taskBoard().removeDraft(first.id);
    EXPECT_EQ(engine->taskBoard().drafts(session).size(), 1);
    EXPECT_TRUE(engine->taskBoard().drafts(other).isEmpty());
    EXPECT_FALSE(engine->taskBoard().drafts().contains(first.id));
}

TEST_F(TaskActionsTest, ChoosingAnAgentForADraftItemSetsItsExecutorAndDropsTheReview)
{
    const ConversationDraftTask d = draft(QStringLiteral("发邮件"));
    engine->taskBoard().addDrafts({d}, session);
    const WorkItemReference ref = engine->taskBoard().draftRefs(session).first();
    engine->taskBoard().setPanelAgent(ref, QStringLiteral("Codex"), session);
    EXPECT_EQ(engine->taskBoard().drafts().value(d.id).executor, ConversationDraftTask::Executor::agent);
    EXPECT_EQ(engine->taskBoard().drafts().value(d.id).agentName, QStringLiteral("Codex"));

    const QString key = ConversationPanelState::key(ref);
    engine->taskBoard().togglePanelSelection(QStringLiteral("timeline:absent"), session);
    EXPECT_TRUE(engine->taskBoard().panelStates().value(session).selectedKeys.contains(key));
    engine->taskBoard().togglePanelSelection(key, session);
    EXPECT_FALSE(engine->taskBoard().panelStates().value(session).selectedKeys.contains(key));
}

TEST_F(TaskActionsTest, MissingPanelsAreFilledFromTheLastRecommendationAndTheDrafts)
{
    AgentConversationSnapshot snapshot;
    ConversationSession s;
    s.id = QUuid::createUuid();
    ConversationMessage shown = message(ConversationMessage::Role::vesk, 1);
    shown.recommendedRefs = QList<WorkItemReference>{{WorkItemReference::Source::timeline, QStringLiteral("a")},
                                                     {WorkItemReference::Source::timeline, QStringLiteral("b")},
                                                     {WorkItemReference::Source::suggestion, QStringLiteral("c")}};
    s.messages = {shown, message(ConversationMessage::Role::user, 2)};
    const ConversationDraftTask d = draft(QStringLiteral("草案"));
    s.draftTaskIDs = {d.id, QUuid::createUuid()};
    snapshot.sessions = {s};
    snapshot.drafts.insert(d.id, d);

    AgentConversationSnapshot unselected = snapshot;
    ConversationTaskBoard::fillMissingPanels(unselected, std::nullopt);
    EXPECT_EQ(unselected.panelStates.value(s.id).refs.size(), 4);
    EXPECT_EQ(unselected.panelStates.value(s.id).selectedKeys.size(), 4);

    QHash<QUuid, QSet<QString>> legacy{{s.id, {QStringLiteral("timeline:b"), QStringLiteral("timeline:zz")}}};
    ConversationTaskBoard::fillMissingPanels(snapshot, legacy);
    EXPECT_EQ(snapshot.panelStates.value(s.id).selectedKeys, QSet<QString>{QStringLiteral("timeline:b")});
}

} // namespace
} // namespace vesk::test
