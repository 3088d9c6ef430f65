#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_schema.h"
#include "core/engine/conversation_session_store.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

// The drafts and panels of the conversations, as the engine would hand them to a save.
struct SnapshotStandIn final : ConversationSnapshotSource {
    QHash<QUuid, ConversationDraftTask> drafts;
    QHash<QUuid, ConversationPanelState> panels;
    void fillSnapshot(AgentConversationSnapshot& snapshot) const override
    {
        snapshot.drafts = drafts;
        snapshot.panelStates = panels;
    }
};

// Records what the session list told the rest of the chat, in order.
struct EventsStandIn final : ConversationSessionEvents {
    QStringList calls;
    void sessionCreated(const QUuid&) override { calls << QStringLiteral("created"); }
    void sessionStarted(const QUuid&) override { calls << QStringLiteral("started"); }
    void sessionDeleting(const QUuid&) override { calls << QStringLiteral("deleting"); }
    void sessionDeleted(const ConversationSession&) override { calls << QStringLiteral("deleted"); }
    void userMessageAppended(const QUuid&, qint64 turn, const QString& text, const std::optional<QString>&,
                             const std::optional<QUuid>&) override
    {
        calls << QStringLiteral("answer %1 %2").arg(turn).arg(text);
    }
    void messageAppended(const ConversationMessage& message, const QUuid&) override { calls << QStringLiteral("appended ") + message.text; }
    std::optional<qint64> runningTurn(const QUuid&) const override { return std::nullopt; }
};

class SessionStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<AgentDatabase> database()
    {
        if (!database_)
            database_ = AgentDatabase::open(dir.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
        return database_;
    }
    std::unique_ptr<ConversationSessionStore> open()
    {
        return std::make_unique<ConversationSessionStore>(std::make_unique<AgentConversationStore>(database(), clock), std::nullopt,
                                                          source, events, [this] { return clock.now(); });
    }
    // What a later run reads back from the database.
    AgentConversationSnapshot stored() { return AgentConversationStore(database(), clock).load(); }
    void failMessageWrites()
    {
        database()->transaction([](AgentSQLSession& s) {
            s.execute(QStringLiteral("CREATE TRIGGER disk_full BEFORE INSERT ON conversation_messages "
                                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
        });
    }

    TempDir dir;
    ManualClock clock;
    SnapshotStandIn source;
    EventsStandIn events;
    std::shared_ptr<AgentDatabase> database_;
};

TEST_F(SessionStoreTest, ASaveWritesTheSourcesPartsWithTheSessionsAndTheLastOneBeforeQuitIsKept)
{
    QUuid id;
    const QUuid draftID = QUuid::createUuid();
    {
        auto sessions = open();
        id = sessions->startNewSession(QStringLiteral("写周报")).id;
        EXPECT_EQ(events.calls, (QStringList{QStringLiteral("created"), QStringLiteral("started"), QStringLiteral("appended 写周报"),
                                             QStringLiteral("answer 1 写周报")}));
        ConversationDraftTask draft;
        draft.id = draftID;
        draft.title = QStringLiteral("周报草稿");
        source.drafts.insert(draftID, draft);
        source.panels.insert(id, ConversationPanelState{});
        sessions->noteChanged(id);
        // Many saves in a row, the store taken down at once: the last of them is what is kept.
        for (int i = 1; i <= 40; ++i) {
            clock.advance(std::chrono::seconds(1));
            sessions->renameSession(id, QStringLiteral("周报 %1").arg(i));
        }
    }
    const AgentConversationSnapshot kept = stored();
    ASSERT_EQ(kept.sessions.size(), 1);
    EXPECT_EQ(kept.sessions.first().title, QStringLiteral("周报 40"));
    ASSERT_EQ(kept.sessions.first().messages.size(), 1);
    EXPECT_EQ(kept.sessions.first().messages.first().text, QStringLiteral("写周报"));
    EXPECT_EQ(kept.drafts.value(draftID).title, QStringLiteral("周报草稿"));
    EXPECT_TRUE(kept.panelStates.contains(id));
    EXPECT_EQ(kept.activeSessionID, id);
}

} // namespace
} // namespace vesk::test
