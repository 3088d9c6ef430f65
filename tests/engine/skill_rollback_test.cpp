#include "engine_test_support.h"

#include "core/memory/memory_store.h"
#include "core/oplog/operation_log.h"

#include <QDir>

#include <gtest/gtest.h>

#include <variant>

namespace vesk::test {
namespace {

const QString weeklyFirst = QStringLiteral("---\nname: weekly\ndescription: 周报\n---\n1. 查询任务\n");

class SkillRollbackTest : public ::testing::Test {
protected:
    SkillRollbackTest()
    {
        const QString skills = dir.filePath(QStringLiteral("skills"));
        QDir().mkpath(skills + QStringLiteral("/weekly"));
        writeFile(skills + QStringLiteral("/weekly/SKILL.md"), weeklyFirst.toUtf8());
        engine = ConversationEngine::fromDataDirectory(dir.path(), clock);
        engine->skills().setLibrary(SkillLibrary(skills));
        // Version 1 is the file as it was, version 2 the patch.
        const SkillChangeOutcome patched = engine->skills().versionService()->patch(
            QStringLiteral("weekly"), QStringLiteral("查询任务"), QStringLiteral("查询并核对任务"), std::nullopt, std::nullopt);
        EXPECT_TRUE(std::holds_alternative<SkillChangeApplied>(patched));
        patchedText = *engine->skills().versionService()->rawText(QStringLiteral("weekly"));
        session = engine->sessionStore().startNewSession(QString()).id;
    }

    QString fileText() const { return *engine->skills().versionService()->rawText(QStringLiteral("weekly")); }
    QList<ConversationMessage> messages() const { return engine->sessionStore().session(session)->messages; }

    TempDir dir;
    ManualClock clock;
    std::unique_ptr<ConversationEngine> engine;
    QString patchedText;
    QUuid session;
};

TEST_F(SkillRollbackTest, ARollbackInASessionIsJournalledAndItsReceiptUndoesIt)
{
    const SkillRollbackOutcome outcome = engine->skills().rollback(QStringLiteral("weekly"), 1, session);
    ASSERT_EQ(outcome.value, SkillRollbackOutcome::Case::rolledBack) << outcome.message.toStdString();
    EXPECT_EQ(outcome.version.number, 3);
    EXPECT_EQ(outcome.version.restoredFrom, 1);
    EXPECT_EQ(fileText(), weeklyFirst);

    const ConversationMessage receipt = messages().last();
    EXPECT_EQ(receipt.text, QStringLiteral("已回滚技能：weekly 回到第 1 版的内容（现为第 3 版）"));
    const QList<OperationRecord> records = engine->operationLog()->recordsMessageID(receipt.id);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().source, OperationSource::user);
    EXPECT_EQ(records.first().effect.changes.first().object.kind, SkillVersionService::objectKind);

    engine->undoOperations(receipt.id, session);
    EXPECT_EQ(fileText(), patchedText);
}

TEST_F(SkillRollbackTest, WithoutAnExistingSessionTheRollbackStandsUnjournalled)
{
    const QUuid deleted = engine->sessionStore().startNewSession(QString()).id;
    engine->sessionStore().deleteSession(deleted);
    const std::optional<QUuid> targets[] = {std::nullopt, deleted};
    int version = 1;
    for (const std::optional<QUuid>& target : targets) {
        const SkillRollbackOutcome outcome = engine->skills().rollback(QStringLiteral("weekly"), version, target);
        EXPECT_EQ(outcome.value, SkillRollbackOutcome::Case::rolledBack) << outcome.message.toStdString();
        version = 2; // back and forth between the two texts
    }
    EXPECT_EQ(fileText(), patchedText);
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_TRUE(engine->operationLog()->recordsSessionID(session).isEmpty());
}

TEST_F(SkillRollbackTest, FailuresCarryTheirMessageAndRecordNothing)
{
    const SkillRollbackOutcome missing = engine->skills().rollback(QStringLiteral("weekly"), 9, session);
    EXPECT_EQ(missing, SkillRollbackOutcome::failed(QStringLiteral("技能「weekly」没有第 9 版。")));
    const SkillRollbackOutcome current = engine->skills().rollback(QStringLiteral("weekly"), 2, session);
    EXPECT_EQ(current.value, SkillRollbackOutcome::Case::failed);
    EXPECT_TRUE(current.message.contains(QStringLiteral("不需要回滚"))) << current.message.toStdString();
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_TRUE(engine->operationLog()->recordsSessionID(session).isEmpty());

    engine->skills().setLibrary(std::nullopt);
    EXPECT_EQ(engine->skills().rollback(QStringLiteral("weekly"), 1, session),
              SkillRollbackOutcome::failed(QStringLiteral("技能目录或数据库暂不可用")));
}

TEST_F(SkillRollbackTest, TheReceiptLeavesARunningTurnsOperationsToItsOwnReply)
{
    const MemoryBatch batch{{MemoryOperation::add(MemoryBlock::profile, QStringLiteral("用户叫小王"))}, MemorySource::conversation};
    const MemoryApplyResult turnWrite = engine->memoryStore()->apply(batch, {MemorySource::conversation}, DerivableFactPolicy::exempt());
    ASSERT_TRUE(turnWrite.effect);
    const std::optional<OperationRecord> turnRecord =
        engine->journal().record(*turnWrite.effect, session, OperationSource::model, QStringLiteral("turn-batch"));
    ASSERT_TRUE(turnRecord);

    ASSERT_EQ(engine->skills().rollback(QStringLiteral("weekly"), 1, session).value, SkillRollbackOutcome::Case::rolledBack);
    const QList<OperationRecord> onReceipt = engine->operationLog()->recordsMessageID(messages().last().id);
    ASSERT_EQ(onReceipt.size(), 1);
    EXPECT_EQ(onReceipt.first().effect.changes.first().object.kind, SkillVersionService::objectKind);
    engine->sessionStore().noteReceipt(QStringLiteral("这一轮的回复"), session);
    const QList<OperationRecord> onReply = engine->operationLog()->recordsMessageID(messages().last().id);
    ASSERT_EQ(onReply.size(), 1);
    EXPECT_EQ(onReply.first().id, turnRecord->id);
}

} // namespace
} // namespace vesk::test
