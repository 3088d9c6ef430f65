#include "engine_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

// The task board's own signals: the views redraw on them, so a write that changes nothing stays
// quiet while every real change, and every write of the panels and composer drafts, is heard.
class ConversationTaskBoardTest : public ::testing::Test {
protected:
    ConversationTaskBoardTest()
    {
        engine = ConversationEngine::fromDataDirectory(dir.path(), clock);
        session = engine->sessionStore().startNewSession(QString()).id;
        draft.id = QUuid::createUuid();
        draft.title = QStringLiteral("写周报");
        board().addDrafts({draft}, session);
        board().setReview(session, {draft});
    }
    ConversationTaskBoard& board() const { return engine->taskBoard(); }

    TempDir dir;
    ManualClock clock;
    std::unique_ptr<ConversationEngine> engine;
    QUuid session;
    ConversationDraftTask draft;
};

TEST_F(ConversationTaskBoardTest, EqualWritesStayQuietAndRealChangesAreHeard)
{
    QSignalSpy drafts(&board(), &ConversationTaskBoard::draftsChanged);
    QSignalSpy panels(&board(), &ConversationTaskBoard::panelStatesChanged);
    QSignalSpy reviews(&board(), &ConversationTaskBoard::reviewDraftsBySessionChanged);
    QSignalSpy results(&board(), &ConversationTaskBoard::resultSetRecordsChanged);

    // An edit that changes nothing is no change of the draft, but it still ends the review.
    board().setDraftTitle(draft.id, draft.title);
    EXPECT_EQ(drafts.count(), 0);
    EXPECT_EQ(reviews.count(), 1);
    EXPECT_TRUE(board().reviewDraftsBySession().value(session).isEmpty());
    board().setDraftTitle(draft.id, QStringLiteral("写月报"));
    EXPECT_EQ(drafts.count(), 1);
    EXPECT_EQ(reviews.count(), 1) << "no review left to drop";

    board().togglePanelSelection(QStringLiteral("timeline:absent"), session); // not on the panel
    board().setPanelAgent({WorkItemReference::Source::timeline, QStringLiteral("absent")}, QStringLiteral("Codex"), session);
    EXPECT_EQ(panels.count(), 0);
    const QString key = ConversationPanelState::key(board().draftRefs(session).first());
    board().togglePanelSelection(key, session);
    EXPECT_EQ(panels.count(), 1);

    ConversationResultSetRecord record;
    record.id = QStringLiteral("rs-1");
    board().setResultSets(session, {record});
    board().setResultSets(session, {record});
    EXPECT_EQ(results.count(), 1);
    EXPECT_EQ(board().resultSets(session), (QList<ConversationResultSetRecord>{record}));
}

TEST_F(ConversationTaskBoardTest, DeletingTheSessionTakesItsStateAndTheStoreKeepsTheRest)
{
    const QUuid other = engine->sessionStore().startNewSession(QString()).id;
    ConversationDraftTask kept;
    kept.id = QUuid::createUuid();
    kept.title = QStringLiteral("订机票");
    board().addDrafts({kept}, other);
    board().stageComposerAttachments({}, session);

    engine->sessionStore().deleteSession(session);
    EXPECT_FALSE(board().drafts().contains(draft.id));
    EXPECT_FALSE(board().panelStates().contains(session));
    EXPECT_FALSE(board().reviewDraftsBySession().contains(session));
    EXPECT_FALSE(board().composerDrafts().contains(session));

    engine.reset();
    const auto reopened = ConversationEngine::fromDataDirectory(dir.path(), clock);
    EXPECT_EQ(reopened->taskBoard().drafts(other), (QList<ConversationDraftTask>{kept}));
    EXPECT_EQ(reopened->taskBoard().panelStates().value(other).refs, reopened->taskBoard().draftRefs(other));
    EXPECT_TRUE(reopened->taskBoard().reviewDraftsBySession().isEmpty()) << "reviews live in memory only";
}

} // namespace
} // namespace vesk::test
