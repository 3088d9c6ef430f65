#include "engine_test_support.h"

#include "core/agentdb/agent_database.h"
#include "core/gateway/api_key_resolver.h"
#include "core/oplog/operation_undo_service.h"
#include "core/relationships/relationship_delta.h"
#include "core/runner/review_chat_client.h"
#include "core/skills/builtin_skills.h"
#include "core/skills/skill_version_service.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

const QUuid olderSession = QUuid::fromString(QStringLiteral("11111111-1111-1111-1111-111111111111"));
const QUuid newerSession = QUuid::fromString(QStringLiteral("22222222-2222-2222-2222-222222222222"));

class EngineStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<ConversationEngine> open() { return ConversationEngine::fromDataDirectory(dir.path(), clock); }

    TempDir dir;
    ManualClock clock;
};

TEST_F(EngineStoreTest, ConversationsSurviveARestartInTheAgentDatabase)
{
    QUuid id;
    {
        auto engine = open();
        ASSERT_TRUE(engine->agentDatabase());
        id = engine->sessionStore().startNewSession(QStringLiteral("  整理本周的客户反馈并写成周报  ")).id;
        clock.advance(std::chrono::seconds(5));
        engine->sessionStore().startNewSession(QStringLiteral("第二个"));
        engine->sessionStore().renameSession(id, QStringLiteral("反馈\n周报"));
    }
    auto reopened = open();
    ASSERT_EQ(reopened->sessionStore().sessions().size(), 2);
    const ConversationSession first = *reopened->sessionStore().session(id);
    EXPECT_EQ(first.title, QStringLiteral("反馈 周报"));
    ASSERT_EQ(first.messages.size(), 1);
    EXPECT_EQ(first.messages.first().text, QStringLiteral("整理本周的客户反馈并写成周报"));
    EXPECT_EQ(first.messages.first().turn, 1);
    // Newest update first.
    EXPECT_EQ(reopened->sessionStore().sessions().first().title, QStringLiteral("第二个"));
    EXPECT_TRUE(reopened->taskBoard().panelStates().contains(id));
}

TEST_F(EngineStoreTest, AnUnopenableDatabaseKeepsConversationsInMemoryAndLeavesTheLegacyFileAlone)
{
    // A regular file where the database's folder should be.
    writeFile(dir.filePath(QStringLiteral("blocked")), "not a folder");
    const QString legacy = dir.filePath(QStringLiteral("conversations.json"));
    writeFile(legacy, readFixture(QStringLiteral("legacy_panel_selection.json")));
    const QString database = dir.filePath(QStringLiteral("blocked/agent.sqlite"));
    {
        ConversationEngine engine(database, legacy, clock);
        EXPECT_FALSE(engine.agentDatabase());
        EXPECT_FALSE(engine.memoryStore());
        EXPECT_FALSE(engine.operationLog());
        EXPECT_EQ(engine.sessionStore().sessions().size(), 2);
        const QUuid created = engine.sessionStore().startNewSession(QStringLiteral("只在内存")).id;
        EXPECT_TRUE(engine.sessionStore().session(created));
        // Not silently: the chat can say that nothing of this run is kept.
        ASSERT_TRUE(engine.storageFailure().has_value());
        EXPECT_TRUE(engine.storageFailure()->startsWith(QStringLiteral("对话不会被保存：agent.sqlite 打不开（")))
            << engine.storageFailure()->toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(legacy));
    ConversationEngine again(database, std::nullopt, clock);
    EXPECT_TRUE(again.sessionStore().sessions().isEmpty());
}

// A save the database refuses (a full disk) marks the messages it could not keep as not saved and
// says why; the next save that succeeds stores them and clears both.
TEST_F(EngineStoreTest, AFailedSaveMarksItsMessagesNotSavedUntilALaterSaveKeepsThem)
{
    QUuid kept;
    QUuid refused;
    {
        auto engine = open();
        kept = engine->sessionStore().startNewSession(QStringLiteral("已经保存的")).id;
        engine->agentDatabase()->transaction([](AgentSQLSession& s) {
            s.execute(QStringLiteral("CREATE TRIGGER disk_full BEFORE INSERT ON conversation_messages "
                                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
        });
        QSignalSpy failureSpy(engine.get(), &ConversationEngine::storageFailureChanged);
        QSignalSpy unsavedSpy(&engine->sessionStore(), &ConversationSessionStore::unsavedMessageIDsChanged);
        refused = engine->sessionStore().startNewSession(QStringLiteral("磁盘满时发的")).id;
        ASSERT_TRUE(engine->storageFailure().has_value());
        EXPECT_TRUE(engine->storageFailure()->startsWith(QStringLiteral("消息未保存：")));
        EXPECT_TRUE(engine->storageFailure()->contains(QStringLiteral("database or disk is full")));
        const QUuid refusedMessage = engine->sessionStore().session(refused)->messages.first().id;
        EXPECT_EQ(engine->sessionStore().unsavedMessageIDs(), QSet<QUuid>{refusedMessage});
        EXPECT_EQ(failureSpy.count(), 1);
        EXPECT_EQ(unsavedSpy.count(), 1);

        engine->agentDatabase()->transaction([](AgentSQLSession& s) { s.execute(QStringLiteral("DROP TRIGGER disk_full")); });
        EXPECT_TRUE(engine->sessionStore().save());
        EXPECT_EQ(engine->storageFailure(), std::nullopt);
        EXPECT_TRUE(engine->sessionStore().unsavedMessageIDs().isEmpty());
        EXPECT_EQ(failureSpy.count(), 2);
    }
    auto reopened = open();
    EXPECT_TRUE(reopened->sessionStore().session(kept));
    ASSERT_TRUE(reopened->sessionStore().session(refused));
    EXPECT_EQ(reopened->sessionStore().session(refused)->messages.size(), 1);
}

TEST_F(EngineStoreTest, LegacyFileImportsOnceWithItsPanelSelectionAndIsSetAside)
{
    const QString legacy = dir.filePath(QStringLiteral("conversations.json"));
    writeFile(legacy, readFixture(QStringLiteral("legacy_panel_selection.json")));
    writeFile(legacy + QStringLiteral(".pre-agent-db.bak"), "taken");
    writeFile(legacy + QStringLiteral(".pre-agent-db.bak.1"), "taken");
    {
        auto engine = open();
        ASSERT_EQ(engine->sessionStore().sessions().size(), 2);
        EXPECT_EQ(engine->sessionStore().sessions().first().id, newerSession);
        EXPECT_EQ(engine->sessionStore().activeSessionID(), olderSession);
        const ConversationPanelState panel = engine->taskBoard().panelStates().value(olderSession);
        // Three recommendations and the session's draft; the legacy selection keeps only listed keys.
        ASSERT_EQ(panel.refs.size(), 4);
        EXPECT_EQ(panel.refs.last().source, WorkItemReference::Source::sessionDraft);
        EXPECT_EQ(panel.selectedKeys, QSet<QString>{QStringLiteral("timeline:t2")});
        EXPECT_EQ(engine->taskBoard().drafts(olderSession).size(), 1);
    }
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_TRUE(QFileInfo::exists(legacy + QStringLiteral(".pre-agent-db.bak.2")));
    // The same bytes again (as after a failed rename) import nothing twice.
    writeFile(legacy, readFixture(QStringLiteral("legacy_panel_selection.json")));
    auto engine = open();
    EXPECT_EQ(engine->sessionStore().sessions().size(), 2);
}

TEST_F(EngineStoreTest, ALegacyFileWithoutDraftsStaysWhereItIs)
{
    const QString legacy = dir.filePath(QStringLiteral("conversations.json"));
    writeFile(legacy, readFixture(QStringLiteral("legacy_without_drafts.json")));
    auto engine = open();
    EXPECT_TRUE(engine->sessionStore().sessions().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(legacy));
    EXPECT_FALSE(ConversationEngine::decodeLegacy(readFixture(QStringLiteral("legacy_without_drafts.json"))));
}

TEST_F(EngineStoreTest, StoreURLNamesTheDatabaseBesideTheLegacyFile)
{
    const QString legacy = dir.filePath(QStringLiteral("conversations.json"));
    writeFile(legacy, readFixture(QStringLiteral("legacy_panel_selection.json")));
    auto engine = ConversationEngine::fromStoreURL(legacy, clock);
    ASSERT_TRUE(engine->agentDatabase());
    EXPECT_EQ(engine->agentDatabase()->url(), dir.filePath(QStringLiteral("conversations.agent.sqlite")));
    EXPECT_EQ(engine->sessionStore().sessions().size(), 2);
}

TEST_F(EngineStoreTest, OnlyChangedRowsAreWrittenPerSave)
{
    auto engine = open();
    for (int i = 0; i < 20; ++i)
        engine->sessionStore().startNewSession(QStringLiteral("会话 %1").arg(i));
    const QUuid target = engine->sessionStore().sessions().last().id;
    const qint64 before = engine->agentDatabase()->totalChanges();
    engine->sessionStore().noteReceipt(QStringLiteral("好的"), target);
    // The message row and its session row, not every session.
    EXPECT_LE(engine->agentDatabase()->totalChanges() - before, 4);
}

// Each change made through the engine is saved with the conversation it touched named: after a
// restart every conversation reads as the engine held it, and one left alone is not written again.
TEST_F(EngineStoreTest, EveryKindOfChangeThroughTheEngineSurvivesARestart)
{
    QList<ConversationSession> expected;
    QHash<QUuid, ConversationPanelState> panels;
    QUuid untouched;
    {
        auto engine = open();
        untouched = engine->sessionStore().startNewSession(QStringLiteral("不动的")).id;
        QList<QUuid> ids;
        for (int i = 0; i < 5; ++i) {
            clock.advance(std::chrono::seconds(1));
            ids.append(engine->sessionStore().startNewSession(QStringLiteral("会话 %1").arg(i)).id);
        }
        const qint64 before = engine->agentDatabase()->totalChanges();
        engine->sessionStore().noteReceipt(QStringLiteral("回执"), ids[0]);
        engine->sessionStore().renameSession(ids[1], QStringLiteral("改过名"));
        engine->sessionStore().setSessionPinned(ids[2], true);
        engine->sessionStore().archiveSession(ids[3]);
        engine->sessionStore().markSessionUnread(ids[4]);
        engine->sessionStore().select(ids[4]);
        engine->sessionStore().deleteSession(ids[2]);
        EXPECT_GT(engine->agentDatabase()->totalChanges(), before);
        const qint64 settled = engine->agentDatabase()->totalChanges();
        engine->sessionStore().renameSession(ids[1], QStringLiteral("再改"));
        EXPECT_LE(engine->agentDatabase()->totalChanges() - settled, 1);
        for (const ConversationSession& session : engine->sessionStore().sessions())
            expected.append(*engine->sessionStore().session(session.id));
        panels = engine->taskBoard().panelStates();
    }
    auto reopened = open();
    ASSERT_EQ(reopened->sessionStore().sessions().size(), expected.size());
    for (const ConversationSession& session : expected) {
        const std::optional<ConversationSession> read = reopened->sessionStore().session(session.id);
        ASSERT_TRUE(read) << session.title.toStdString();
        EXPECT_EQ(*read, session) << session.title.toStdString();
        EXPECT_EQ(reopened->taskBoard().panelStates().value(session.id).toJson(), panels.value(session.id).toJson());
    }
    EXPECT_TRUE(reopened->sessionStore().session(untouched));
}

// The files attached to a message are there after a restart, a text file and an image alike, so
// the message shows its cards as it did.
TEST_F(EngineStoreTest, AMessagesAttachmentsSurviveARestart)
{
    ConversationAttachment note;
    note.id = QUuid::createUuid();
    note.fileName = QStringLiteral("会议纪要.md");
    note.text = QStringLiteral("# 周会\n- 预算评审延期");
    note.byteCount = note.text.toUtf8().size();
    note.mimeType = QStringLiteral("text/markdown");
    ConversationAttachment picture;
    picture.id = QUuid::createUuid();
    picture.fileName = QStringLiteral("截图.jpg");
    picture.imageData = QByteArray("\xff\xd8\xff\xe0 not really a jpeg");
    picture.byteCount = picture.imageData->size();
    picture.mimeType = QStringLiteral("image/jpeg");
    picture.imageWidth = 4;
    picture.imageHeight = 3;
    QUuid id;
    ConversationMessage sent;
    {
        auto engine = open();
        id = engine->sessionStore().startNewSession(QString()).id;
        engine->sessionStore().append(QStringLiteral("看看这两个附件"), id, std::nullopt, QList<ConversationAttachment>{note, picture});
        ASSERT_TRUE(spinUntil([&] { return !engine->progress().isResponding(id); }));
        const std::optional<ConversationSession> session = engine->sessionStore().session(id);
        ASSERT_TRUE(session && !session->messages.isEmpty());
        sent = session->messages.constFirst();
        ASSERT_TRUE(sent.attachments);
    }
    auto reopened = open();
    const std::optional<ConversationSession> read = reopened->sessionStore().session(id);
    ASSERT_TRUE(read && !read->messages.isEmpty());
    EXPECT_EQ(read->messages.constFirst(), sent);
    ASSERT_TRUE(read->messages.constFirst().attachments);
    EXPECT_EQ(*read->messages.constFirst().attachments, (QList<ConversationAttachment>{note, picture}));
}

// At start only the list is read; a conversation's messages are read when it is first asked for.
// A reply that lands in a conversation nobody opened yet goes after its stored messages.
TEST_F(EngineStoreTest, AConversationsMessagesAreReadWhenItIsFirstAskedFor)
{
    QUuid quiet;
    QUuid other;
    {
        auto engine = open();
        quiet = engine->sessionStore().startNewSession(QStringLiteral("第一条")).id;
        engine->sessionStore().noteReceipt(QStringLiteral("第二条"), quiet);
        clock.advance(std::chrono::seconds(5));
        other = engine->sessionStore().startNewSession(QStringLiteral("另一个")).id;
    }
    {
        auto engine = open();
        ASSERT_EQ(engine->sessionStore().sessions().size(), 2);
        for (const ConversationSession& session : engine->sessionStore().sessions())
            EXPECT_TRUE(session.messages.isEmpty()) << "read at start: " << session.title.toStdString();
        engine->sessionStore().noteReceipt(QStringLiteral("第三条"), quiet);
        QStringList texts;
        const ConversationSession opened = *engine->sessionStore().session(quiet);
        for (const ConversationMessage& message : opened.messages)
            texts.append(message.text);
        EXPECT_EQ(texts, (QStringList{QStringLiteral("第一条"), QStringLiteral("第二条"), QStringLiteral("第三条")}));
        // Renaming the other one before it was opened keeps its messages.
        engine->sessionStore().renameSession(other, QStringLiteral("改名"));
    }
    auto reopened = open();
    EXPECT_EQ(reopened->sessionStore().session(quiet)->messages.size(), 3);
    ASSERT_EQ(reopened->sessionStore().session(other)->messages.size(), 1);
    EXPECT_EQ(reopened->sessionStore().session(other)->title, QStringLiteral("改名"));
}

TEST_F(EngineStoreTest, TheApplicationsEngineHasItsSkillsAndTakesTheAgentPathOnlyWithProviders)
{
    auto engine = ConversationEngine::forApplication(dir.path(), nullptr, QString(), clock);
    ASSERT_TRUE(engine->skills().library());
    EXPECT_EQ(engine->skills().library()->directory(), dir.filePath(QStringLiteral("skills")));
    EXPECT_FALSE(engine->skills().library()->load().skills.isEmpty());
    EXPECT_FALSE(engine->agentRunnerEnabled());
    EXPECT_FALSE(engine->toolHost());
    // Relationship and skill changes journalled by a turn can be undone.
    for (const QString& kind : RelationshipObjectKind::all)
        EXPECT_TRUE(engine->journal().handlers().handler(kind)) << kind.toStdString();
    const std::shared_ptr<OperationUndoHandler> skills = engine->journal().handlers().handler(SkillVersionService::objectKind);
    ASSERT_TRUE(skills);
    const QString builtin = BuiltinSkills::all().constFirst().name;
    const OperationState state = skills->currentState({SkillVersionService::objectKind, builtin}, {QStringLiteral("content")});
    EXPECT_TRUE(state.exists && state.fields.contains(QStringLiteral("content"))) << "the handler reads the engine's library";

    ConversationModelProviders providers;
    providers.text = [](QList<ConversationModelMessage>) -> QCoro::Task<QString> { co_return QString(); };
    providers.structured = [](QList<ConversationModelMessage>, QList<ConversationToolDescriptor>, std::stop_token)
        -> QCoro::Task<ConversationModelReply> { co_return ConversationModelReply(); };
    engine->attachModelProviders(providers);
    EXPECT_TRUE(engine->agentRunnerEnabled());
    EXPECT_TRUE(engine->replyProvider() && engine->summaryProvider() && engine->structuredReplyProvider());
    EXPECT_TRUE(engine->backgroundMemoryReview().state().provider);
}

} // namespace
} // namespace vesk::test
