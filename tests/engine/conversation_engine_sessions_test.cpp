#include "engine_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

class EngineSessionsTest : public ::testing::Test {
protected:
    EngineSessionsTest() { engine = ConversationEngine::fromDataDirectory(dir.path(), clock); }

    QUuid newSession(const QString& title = QStringLiteral("会话"))
    {
        const QUuid id = engine->sessionStore().startNewSession(title).id;
        clock.advance(std::chrono::seconds(1));
        return id;
    }

    TempDir dir;
    ManualClock clock;
    std::unique_ptr<ConversationEngine> engine;
};

TEST_F(EngineSessionsTest, LiveAndArchivedListsFollowPinUpdateAndArchiveOrder)
{
    const QUuid a = newSession();
    const QUuid b = newSession();
    const QUuid c = newSession();
    engine->sessionStore().setSessionPinned(a, true);
    auto ids = [](const QList<ConversationSession>& list) {
        QList<QUuid> out;
        for (const ConversationSession& s : list)
            out.append(s.id);
        return out;
    };
    EXPECT_EQ(ids(engine->sessionStore().orderedSessions()), (QList<QUuid>{a, c, b}));
    engine->sessionStore().archiveSession(b);
    clock.advance(std::chrono::seconds(1));
    engine->sessionStore().archiveSession(c);
    EXPECT_EQ(ids(engine->sessionStore().orderedSessions()), QList<QUuid>{a});
    EXPECT_EQ(ids(engine->sessionStore().archivedSessions()), (QList<QUuid>{c, b}));
}

TEST_F(EngineSessionsTest, RenameCleansCutsAndRefusesNoChange)
{
    const QUuid id = newSession(QStringLiteral("原名"));
    const struct {
        QString input;
        bool changed;
        QString stored;
    } cases[] = {
        {QStringLiteral(" \n "), false, QStringLiteral("原名")},
        {QStringLiteral("原名\n"), false, QStringLiteral("原名")},
        {QStringLiteral("第一行\n第二行"), true, QStringLiteral("第一行 第二行")},
        {QString(100, QLatin1Char('x')), true, QString(60, QLatin1Char('x'))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine->sessionStore().renameSession(id, c.input), c.changed) << c.input.toStdString();
        EXPECT_EQ(engine->sessionStore().session(id)->title, c.stored);
    }
    EXPECT_FALSE(engine->sessionStore().renameSession(QUuid::createUuid(), QStringLiteral("x")));
}

TEST_F(EngineSessionsTest, PinArchiveUnreadAndSelectKeepTheirRules)
{
    const QUuid id = newSession();
    engine->sessionStore().setSessionPinned(id, true);
    const QDateTime firstPin = *engine->sessionStore().session(id)->pinnedAt;
    clock.advance(std::chrono::seconds(9));
    engine->sessionStore().setSessionPinned(id, true);
    EXPECT_EQ(engine->sessionStore().session(id)->pinnedAt, firstPin);
    EXPECT_FALSE(engine->sessionStore().toggleSessionPinned(id));

    engine->sessionStore().markSessionUnread(id);
    EXPECT_TRUE(engine->sessionStore().session(id)->isUnread());
    engine->sessionStore().select(id);
    EXPECT_FALSE(engine->sessionStore().session(id)->isUnread());
    EXPECT_EQ(engine->sessionStore().activeSessionID(), id);

    engine->sessionStore().archiveSession(id);
    EXPECT_FALSE(engine->sessionStore().activeSessionID());
    engine->sessionStore().markSessionUnread(id);
    EXPECT_FALSE(engine->sessionStore().session(id)->isUnread());
    engine->sessionStore().unarchiveSession(id);
    EXPECT_FALSE(engine->sessionStore().activeSessionID());
}

TEST_F(EngineSessionsTest, DeletingTheActiveSessionDropsEverythingItOwned)
{
    const QUuid id = newSession(QStringLiteral("要删"));
    ConversationDraftTask draft;
    draft.id = QUuid::createUuid();
    draft.title = QStringLiteral("草案");
    engine->taskBoard().addDrafts({draft}, id);
    engine->taskBoard().stageComposerAttachments({}, id);
    ASSERT_TRUE(engine->taskBoard().drafts().contains(draft.id));
    engine->sessionStore().deleteSession(id);
    EXPECT_FALSE(engine->sessionStore().session(id));
    EXPECT_FALSE(engine->taskBoard().drafts().contains(draft.id));
    EXPECT_FALSE(engine->taskBoard().panelStates().contains(id));
    EXPECT_FALSE(engine->taskBoard().composerDrafts().contains(id));
    EXPECT_FALSE(engine->sessionStore().activeSessionID());
    auto reopened = ConversationEngine::fromDataDirectory(dir.path(), clock);
    EXPECT_FALSE(reopened->sessionStore().session(id));
    EXPECT_TRUE(reopened->taskBoard().drafts().isEmpty());
}

TEST_F(EngineSessionsTest, AppendNumbersTurnsQuotesAndIgnoresBlankInput)
{
    const QUuid id = newSession(QString());
    engine->sessionStore().append(QStringLiteral("  \n "), id);
    EXPECT_TRUE(engine->sessionStore().session(id)->messages.isEmpty());

    engine->sessionStore().append(QStringLiteral("第一句"), id);
    const QString longReply = QStringLiteral("行\n") + QString(200, QChar(0x5b57));
    engine->sessionStore().noteReceipt(longReply, id);
    const ConversationMessage reply = engine->sessionStore().session(id)->messages.last();
    EXPECT_EQ(reply.turn, 1); // a notice takes the turn of the last user message
    engine->sessionStore().append(QStringLiteral("追问"), id, reply.id);
    const ConversationMessage follow = engine->sessionStore().session(id)->messages.last();
    EXPECT_EQ(follow.turn, 2);
    EXPECT_EQ(follow.quotedMessageID, reply.id);
    EXPECT_EQ(follow.quotedSnippet, QStringLiteral("行 ") + QString(118, QChar(0x5b57)) + QChar(0x2026));

    // Quoting the user's own message is dropped silently.
    engine->sessionStore().append(QStringLiteral("再问"), id, follow.id);
    EXPECT_FALSE(engine->sessionStore().session(id)->messages.last().quotedMessageID);
}

TEST_F(EngineSessionsTest, TitlesAndSnippetsCutInUserPerceivedCharacters)
{
    EXPECT_EQ(ConversationSessionStore::deriveTitle(QStringLiteral(" \n "), 18), QStringLiteral("新对话"));
    EXPECT_EQ(ConversationSessionStore::deriveTitle(QString(30, QChar(0x4e00)), 18), QString(18, QChar(0x4e00)) + QChar(0x2026));
    EXPECT_EQ(ConversationSessionStore::snippet(QString(120, QLatin1Char('a')), 120), QString(120, QLatin1Char('a')));
    EXPECT_EQ(ConversationSessionStore::snippet(QString(), 120), QString());
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    EXPECT_EQ(ConversationSessionStore::snippet(family + family, 1), family + QChar(0x2026));
}

TEST_F(EngineSessionsTest, BlankPromptMakesAnEmptyActiveSessionWithoutATurn)
{
    const ConversationSession created = engine->sessionStore().startNewSession(QStringLiteral(" \n"));
    EXPECT_EQ(created.title, QStringLiteral("新对话"));
    EXPECT_TRUE(created.messages.isEmpty());
    EXPECT_EQ(engine->sessionStore().activeSessionID(), created.id);
    EXPECT_EQ(engine->progress().inFlightCount(created.id), 0);
}

TEST_F(EngineSessionsTest, AppendingMovesTheSessionToTheFront)
{
    const QUuid a = newSession();
    newSession();
    ASSERT_NE(engine->sessionStore().sessions().first().id, a);
    engine->sessionStore().noteReceipt(QStringLiteral("提醒"), a);
    EXPECT_EQ(engine->sessionStore().sessions().first().id, a);
}

TEST_F(EngineSessionsTest, ObservedPropertiesEmitOnlyOnChange)
{
    const QUuid id = newSession();
    QSignalSpy active(&engine->sessionStore(), &ConversationSessionStore::activeSessionIDChanged);
    QSignalSpy sessions(&engine->sessionStore(), &ConversationSessionStore::sessionsChanged);
    QSignalSpy expanded(&engine->progress(), &LiveTurnProgress::turnStepsExpandedBySessionChanged);
    QSignalSpy completed(&engine->progress(), &LiveTurnProgress::expandedCompletedTurnMessageIDsChanged);
    QSignalSpy composer(&engine->taskBoard(), &ConversationTaskBoard::composerDraftsChanged);

    engine->sessionStore().setActiveSessionID(id); // already active
    engine->sessionStore().select(id);             // active and read already
    engine->sessionStore().setSessionPinned(id, false);
    engine->sessionStore().renameSession(id, engine->sessionStore().session(id)->title);
    engine->progress().setCompletedTurnStepsExpanded(false, QUuid::createUuid());
    engine->taskBoard().clearComposerAttachments(id);
    EXPECT_EQ(active.count(), 0);
    EXPECT_EQ(sessions.count(), 0);
    EXPECT_EQ(completed.count(), 0);
    EXPECT_EQ(composer.count(), 0);

    engine->progress().setTurnStepsExpanded(false, id);
    engine->progress().setTurnStepsExpanded(false, id);
    EXPECT_EQ(expanded.count(), 1);
    engine->sessionStore().clearActive();
    engine->sessionStore().clearActive();
    EXPECT_EQ(active.count(), 1);
    engine->taskBoard().stageComposerAttachments({}, id); // every write of composer drafts notifies
    EXPECT_EQ(composer.count(), 1);
}

} // namespace
} // namespace vesk::test
