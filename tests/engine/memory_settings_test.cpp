#include "engine_test_support.h"

#include "core/config/vesk_language.h"
#include "core/engine/memory_settings_model.h"
#include "core/memory/memory_store.h"
#include "core/oplog/operation_log.h"

#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

using Status = MemoryEditOutcome::Status;
using Kind = MemoryRejection::Kind;

const QString noJournalNote = QStringLiteral("（没有对话可以记录这一步，所以无法撤销）");

// Blocks every text that contains the marker, as the safety screen does with hostile texts.
class MarkerScreening final : public MemoryContentScreening {
public:
    MemoryScreeningVerdict screen(const QString& text, std::optional<MemoryBlock>, MemorySource) const override
    {
        return text.contains(QStringLiteral("【屏蔽】")) ? MemoryScreeningVerdict::reject(QStringLiteral("含有屏蔽标记"))
                                                          : MemoryScreeningVerdict::allow();
    }
};

class MemorySettingsTest : public ::testing::Test {
protected:
    MemorySettingsTest() { engine = ConversationEngine::fromDataDirectory(dir.path(), clock); }

    QUuid added(MemoryBlock block, const QString& text)
    {
        const MemoryEditOutcome outcome = engine->memory().edit(MemoryEdit::add(block, text));
        EXPECT_EQ(outcome.status, Status::saved) << outcome.message.toStdString();
        return outcome.entryID.value_or(QUuid());
    }

    QList<ConversationMessage> messages(const QUuid& session) const { return engine->sessionStore().session(session)->messages; }

    TempDir dir;
    ManualClock clock;
    std::unique_ptr<ConversationEngine> engine;
};

TEST_F(MemorySettingsTest, TheOverviewListsBothBlocksWithTheirUsageAndBlockedRows)
{
    const QUuid first = added(MemoryBlock::profile, QStringLiteral("喜欢喝茶"));
    added(MemoryBlock::profile, QStringLiteral("上午写代码"));
    added(MemoryBlock::notes, QStringLiteral("【屏蔽】周报发给组长"));

    engine->memoryStore()->setScreening(std::make_shared<MarkerScreening>());
    const std::optional<MemorySettingsOverview> overview = engine->memory().overview();
    ASSERT_TRUE(overview);
    ASSERT_EQ(overview->profile.rows.size(), 2);
    const MemorySettingsRow& row = overview->profile.rows.first();
    EXPECT_EQ(row.id, first);
    EXPECT_EQ(row.text, QStringLiteral("喜欢喝茶"));
    EXPECT_EQ(row.source, MemorySource::conversation);
    EXPECT_EQ(row.sourceLabel, QStringLiteral("你告诉 Vesk 的"));
    EXPECT_EQ(row.createdAt, clock.now());
    EXPECT_FALSE(row.blockedNote());
    EXPECT_EQ(overview->profile.used, 4 + 1 + 5);
    EXPECT_EQ(overview->profile.usageText(), QStringLiteral("已用 10 / 1500 字"));
    EXPECT_EQ(overview->notes.limit, 2500);
    ASSERT_EQ(overview->notes.rows.size(), 1);
    EXPECT_EQ(overview->notes.rows.first().blockedNote(), QStringLiteral("已屏蔽，不会发送给模型"));
    EXPECT_EQ(overview->blockedCount(), 1);
    EXPECT_EQ(&overview->block(MemoryBlock::notes), &overview->notes);

    EXPECT_EQ(settingsLabel(MemorySource::screen), QStringLiteral("屏幕识别"));
    EXPECT_EQ(settingsLabel(MemorySource::inferred), QStringLiteral("Vesk 推断"));
    const struct {
        MemoryBlock block;
        int used;
        bool near;
    } limits[] = {{MemoryBlock::profile, 1349, false}, {MemoryBlock::profile, 1350, true}, {MemoryBlock::notes, 2249, false},
                  {MemoryBlock::notes, 2250, true}, {MemoryBlock::notes, 0, false}};
    for (const auto& c : limits) {
        const MemorySettingsBlock card{c.block, {}, c.used, characterLimit(c.block)};
        EXPECT_EQ(card.isNearLimit(), c.near) << c.used;
    }
}

TEST_F(MemorySettingsTest, EditsThatNeverReachTheStoreOrChangeNothing)
{
    const QUuid kept = added(MemoryBlock::profile, QStringLiteral("喜欢喝茶"));
    const QUuid other = added(MemoryBlock::profile, QStringLiteral("上午写代码"));
    const QUuid gone = added(MemoryBlock::notes, QStringLiteral("周报发给组长"));
    engine->memory().edit(MemoryEdit::remove(gone));
    QSignalSpy revision(&engine->journal(), &OperationJournal::revisionChanged);

    const struct {
        MemoryEdit edit;
        MemoryEditOutcome expected;
    } cases[] = {
        {MemoryEdit::add(MemoryBlock::notes, QStringLiteral("   ")),
         {Status::rejected, QStringLiteral("没有保存：内容不能为空"), std::nullopt, std::nullopt, Kind::invalid, QStringLiteral("   ")}},
        {MemoryEdit::replace(kept, QStringLiteral(" \n")),
         {Status::rejected, QStringLiteral("没有保存：内容不能为空；要去掉这条请用删除"), std::nullopt, std::nullopt, Kind::invalid,
          QStringLiteral(" \n")}},
        {MemoryEdit::replace(kept, QStringLiteral("  喜欢喝茶 ")),
         {Status::unchanged, QStringLiteral("内容没有变化"), std::nullopt, kept, std::nullopt, std::nullopt}},
        {MemoryEdit::add(MemoryBlock::profile, QStringLiteral("喜欢喝茶")),
         {Status::unchanged, QStringLiteral("没有变化：「喜欢喝茶」已在用户档案里，没有重复添加"), std::nullopt, std::nullopt,
          std::nullopt, std::nullopt}},
        {MemoryEdit::replace(gone, QStringLiteral("周报发给经理")),
         {Status::rejected, QStringLiteral("没有保存：这条记忆已经不存在（可能刚被删除或撤销）"), std::nullopt, std::nullopt,
          Kind::notFound, QStringLiteral("周报发给经理")}},
        {MemoryEdit::replace(kept, QStringLiteral("上午写代码")),
         {Status::rejected, QStringLiteral("没有保存：和同一块里已有的另一条完全重复；请直接删除其中一条。"), std::nullopt,
          std::nullopt, Kind::invalid, QStringLiteral("上午写代码")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine->memory().edit(c.edit), c.expected) << c.expected.message.toStdString();
    EXPECT_EQ(revision.count(), 0);
    EXPECT_EQ(engine->memoryStore()->entry(other)->text, QStringLiteral("上午写代码"));

    // A replace names no block: the message names the entry's.
    const QUuid note = added(MemoryBlock::notes, QStringLiteral("周会改到周二"));
    added(MemoryBlock::notes, QString(2480, QChar(u'记')));
    const MemoryEditOutcome over = engine->memory().edit(MemoryEdit::replace(note, QString(30, QChar(u'长'))));
    EXPECT_EQ(over.message,
              QStringLiteral("没有保存：「工作笔记」上限 2500 字，这次保存会超出。请先精简或删除一些旧条目，再保存。"));
    EXPECT_EQ(over.rejectionKind, Kind::overLimit);
    EXPECT_EQ(over.retainedText, QString(30, QChar(u'长')));
}

TEST_F(MemorySettingsTest, WithoutAnySessionAnEditIsSavedButCannotBeUndone)
{
    const MemoryEditOutcome outcome = engine->memory().edit(MemoryEdit::add(MemoryBlock::notes, QStringLiteral("  周报发给组长 ")));
    EXPECT_EQ(outcome.status, Status::saved);
    EXPECT_FALSE(outcome.operationID);
    EXPECT_TRUE(outcome.message.startsWith(QStringLiteral("已保存：")));
    EXPECT_TRUE(outcome.message.endsWith(noJournalNote));
    ASSERT_TRUE(outcome.entryID);
    EXPECT_EQ(engine->memoryStore()->entry(*outcome.entryID)->text, QStringLiteral("周报发给组长"));
}

TEST_F(MemorySettingsTest, AnEditInTheActiveSessionIsUndoneFromItsReceiptOrFromThePage)
{
    const QUuid session = engine->sessionStore().startNewSession(QString()).id;
    QSignalSpy revision(&engine->journal(), &OperationJournal::revisionChanged);
    const MemoryEditOutcome saved = engine->memory().edit(MemoryEdit::add(MemoryBlock::profile, QStringLiteral("喜欢喝茶")));
    ASSERT_EQ(saved.status, Status::saved);
    ASSERT_TRUE(saved.operationID);
    EXPECT_FALSE(saved.message.endsWith(noJournalNote));
    const QString lines = saved.message.mid(QStringLiteral("已保存：").size());
    const ConversationMessage receipt = messages(session).last();
    EXPECT_EQ(receipt.text, QStringLiteral("你在设置页更新了记忆：") + lines);
    const QList<OperationRecord> linked = engine->operationLog()->recordsMessageID(receipt.id);
    ASSERT_EQ(linked.size(), 1);
    EXPECT_EQ(linked.first().id, *saved.operationID);
    EXPECT_EQ(linked.first().source, OperationSource::user);
    EXPECT_FALSE(linked.first().turn);
    EXPECT_GE(revision.count(), 1);
    EXPECT_EQ(engine->memory().undoAvailability(*saved.operationID).value, OperationUndoAvailability::Case::undoable);

    // From the chat: the receipt's undo removes the entry.
    engine->undoOperations(receipt.id, session);
    EXPECT_TRUE(engine->memoryStore()->entries().isEmpty());
    EXPECT_EQ(engine->memory().undoAvailability(*saved.operationID).value, OperationUndoAvailability::Case::undone);

    // From the page: the first undo succeeds and says so in the chat, the second is refused.
    const MemoryEditOutcome again = engine->memory().edit(MemoryEdit::add(MemoryBlock::profile, QStringLiteral("上午写代码")));
    const qsizetype before = messages(session).size();
    const int revisions = int(revision.count());
    const MemoryEditUndoOutcome undone = engine->memory().undo(*again.operationID);
    EXPECT_TRUE(undone.isSuccess);
    EXPECT_EQ(messages(session).size(), before + 1);
    EXPECT_EQ(messages(session).last().text, QStringLiteral("你在设置页撤销了一步：") + undone.message);
    EXPECT_TRUE(engine->memoryStore()->entries().isEmpty());
    const MemoryEditUndoOutcome twice = engine->memory().undo(*again.operationID);
    EXPECT_FALSE(twice.isSuccess);
    EXPECT_TRUE(twice.message.endsWith(QStringLiteral("这一步已经撤销过了"))) << twice.message.toStdString();
    EXPECT_EQ(messages(session).size(), before + 1);
    EXPECT_GE(revision.count(), revisions + 2); // every undo attempt raises it
    EXPECT_EQ(engine->memory().undoAvailability(*again.operationID).value, OperationUndoAvailability::Case::undone);

    const QUuid unknown = QUuid::createUuid();
    EXPECT_EQ(engine->memory().undo(unknown), (MemoryEditUndoOutcome{false, QStringLiteral("没有找到这条操作，或操作日志暂不可用")}));
    const OperationUndoAvailability missing = engine->memory().undoAvailability(unknown);
    EXPECT_EQ(missing.value, OperationUndoAvailability::Case::unsupported);
    EXPECT_EQ(missing.reason, QStringLiteral("没有找到这条操作"));
}

TEST_F(MemorySettingsTest, WithoutAnActiveSessionTheEditIsJournalledInTheLatestOneWithoutAReceipt)
{
    const QUuid older = engine->sessionStore().startNewSession(QString()).id;
    clock.advance(std::chrono::minutes(1));
    const QUuid latest = engine->sessionStore().startNewSession(QString()).id;
    engine->sessionStore().clearActive();
    const qsizetype before = messages(latest).size();
    const MemoryEditOutcome saved = engine->memory().edit(MemoryEdit::add(MemoryBlock::notes, QStringLiteral("周会改到周二")));
    ASSERT_TRUE(saved.operationID);
    EXPECT_EQ(engine->operationLog()->record(*saved.operationID)->sessionID, latest);
    EXPECT_EQ(messages(latest).size(), before);
    EXPECT_EQ(messages(older).size(), 0);
    // Not waiting for that session's next reply either: the edit stays the page's to undo.
    engine->sessionStore().noteReceipt(QStringLiteral("下一条回复"), latest);
    EXPECT_TRUE(engine->operationLog()->recordsMessageID(messages(latest).last().id).isEmpty());
    EXPECT_TRUE(engine->memory().undo(*saved.operationID).isSuccess);
    EXPECT_EQ(messages(latest).size(), before + 1); // the reply above, and no undo receipt
}

TEST_F(MemorySettingsTest, TheReceiptLeavesARunningTurnsOperationsToItsOwnReply)
{
    const QUuid session = engine->sessionStore().startNewSession(QString()).id;
    // A turn of the session journalled a memory write of its own and has not replied yet.
    const MemoryBatch batch{{MemoryOperation::add(MemoryBlock::profile, QStringLiteral("用户叫小王"))}, MemorySource::conversation};
    const MemoryApplyResult turnWrite = engine->memoryStore()->apply(batch, {MemorySource::conversation}, DerivableFactPolicy::exempt());
    ASSERT_TRUE(turnWrite.effect);
    const std::optional<OperationRecord> turnRecord =
        engine->journal().record(*turnWrite.effect, session, OperationSource::model, QStringLiteral("turn-batch"));
    ASSERT_TRUE(turnRecord);

    const MemoryEditOutcome saved = engine->memory().edit(MemoryEdit::add(MemoryBlock::notes, QStringLiteral("周会改到周二")));
    const QList<OperationRecord> onReceipt = engine->operationLog()->recordsMessageID(messages(session).last().id);
    ASSERT_EQ(onReceipt.size(), 1);
    EXPECT_EQ(onReceipt.first().id, *saved.operationID);
    // Nor does the receipt of an undo from the page take them.
    ASSERT_TRUE(engine->memory().undo(*saved.operationID).isSuccess);
    EXPECT_TRUE(messages(session).last().text.startsWith(QStringLiteral("你在设置页撤销了一步：")));
    EXPECT_TRUE(engine->operationLog()->recordsMessageID(messages(session).last().id).isEmpty());
    engine->sessionStore().noteReceipt(QStringLiteral("这一轮的回复"), session);
    const QList<OperationRecord> onReply = engine->operationLog()->recordsMessageID(messages(session).last().id);
    ASSERT_EQ(onReply.size(), 1);
    EXPECT_EQ(onReply.first().id, turnRecord->id);
}

TEST_F(MemorySettingsTest, ThePageModelFollowsEditsAndUndoesFromTheChatAndEmitsOnlyOnChange)
{
    const QUuid session = engine->sessionStore().startNewSession(QString()).id;
    MemorySettingsModel model{QPointer<ConversationEngine>(engine.get())};
    ASSERT_TRUE(model.isAvailable());
    EXPECT_TRUE(model.overview()->profile.rows.isEmpty());
    QSignalSpy overviewSpy(&model, &MemorySettingsModel::overviewChanged);
    QSignalSpy outcomeSpy(&model, &MemorySettingsModel::lastOutcomeChanged);

    const MemoryEditOutcome saved = model.edit(MemoryEdit::add(MemoryBlock::profile, QStringLiteral("喜欢喝茶")));
    EXPECT_EQ(model.lastOutcome(), saved);
    EXPECT_TRUE(model.canUndoLastEdit());
    EXPECT_EQ(model.overview()->profile.rows.size(), 1);
    EXPECT_EQ(overviewSpy.count(), 1);
    model.reload();
    EXPECT_EQ(overviewSpy.count(), 1);
    const qsizetype outcomes = outcomeSpy.count();

    // Undone from its receipt in the chat: the page sees it without being told.
    engine->undoOperations(engine->sessionStore().session(session)->messages.last().id, session);
    EXPECT_TRUE(model.overview()->profile.rows.isEmpty());
    EXPECT_FALSE(model.canUndoLastEdit());
    EXPECT_EQ(outcomeSpy.count(), outcomes + 1);

    // An undo of what is already undone shows as a refusal.
    const MemoryEditUndoOutcome again = model.undoLastEdit();
    EXPECT_FALSE(again.isSuccess);
    EXPECT_EQ(model.lastOutcome()->status, Status::rejected);
    EXPECT_EQ(model.lastOutcome()->message, again.message);

    // A refused edit keeps the page as it was.
    const int shown = int(overviewSpy.count());
    EXPECT_EQ(model.edit(MemoryEdit::add(MemoryBlock::notes, QStringLiteral(" "))).status, Status::rejected);
    EXPECT_EQ(overviewSpy.count(), shown);
    EXPECT_FALSE(model.canUndoLastEdit());
}

// A full disk refuses the edit with a reason in the window's language, and no SQL statement.
TEST_F(MemorySettingsTest, AnEditTheFullDiskRefusesSaysSoInTheRunningLanguage)
{
    added(MemoryBlock::profile, QStringLiteral("喜欢喝茶"));
    // The file may not grow by a page: what a full disk does to SQLite.
    engine->agentDatabase()->transaction([](AgentSQLSession& s) { s.execute(QStringLiteral("PRAGMA max_page_count = 1")); });
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    const QString large(1500, QChar(0x5b57));
    for (const auto& [language, expected] :
         {std::pair{VeskLanguage::zhHans, QStringLiteral("没有保存：记忆写入失败：磁盘已满")},
          std::pair{VeskLanguage::en, QStringLiteral("Not saved: The memory could not be written: The disk is full")}}) {
        VeskLanguage::setCurrent(language);
        const MemoryEditOutcome outcome = engine->memory().edit(MemoryEdit::add(MemoryBlock::notes, large));
        EXPECT_EQ(outcome.status, Status::rejected);
        EXPECT_EQ(outcome.rejectionKind, Kind::storage);
        EXPECT_EQ(outcome.message, expected);
    }
}

TEST(MemorySettingsWithoutDatabaseTest, NothingIsShownSavedOrUndone)
{
    TempDir dir;
    ManualClock clock;
    writeFile(dir.filePath(QStringLiteral("blocked")), "not a folder");
    ConversationEngine engine(dir.filePath(QStringLiteral("blocked/agent.sqlite")), std::nullopt, clock);
    engine.sessionStore().startNewSession(QString());
    EXPECT_FALSE(engine.memory().overview());
    EXPECT_EQ(engine.memory().edit(MemoryEdit::add(MemoryBlock::profile, QStringLiteral("喜欢喝茶"))),
              (MemoryEditOutcome{Status::rejected, QStringLiteral("没有保存：记忆暂不可用（本机数据库打不开）"), std::nullopt,
                                 std::nullopt, Kind::storage, std::nullopt}));
    EXPECT_FALSE(engine.memory().undo(QUuid::createUuid()).isSuccess);
    EXPECT_EQ(engine.memory().undoAvailability(QUuid::createUuid()).value, OperationUndoAvailability::Case::unsupported);
}

} // namespace
} // namespace vesk::test
