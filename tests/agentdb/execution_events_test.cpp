#include "core/agentdb/agent_schema.h"
#include "core/agentdb/execution_event_ledger.h"
#include "core/agentdb/execution_result_event_text.h"
#include "core/base/log.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

QDateTime eventAt(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, Qt::UTC);
}

class LedgerTest : public ::testing::Test {
protected:
    std::shared_ptr<AgentDatabase> open() { return AgentDatabase::open(dir.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations()); }
    test::TempDir dir;
};

ConversationExecutionResultItem item()
{
    ConversationExecutionResultItem i;
    i.runID = QStringLiteral("run-1");
    i.ref = {WorkItemReference::Source::timeline, QStringLiteral("t1")};
    i.taskTitle = QStringLiteral("写周报");
    i.targetAgent = QStringLiteral("Qoder");
    i.statusText = QStringLiteral("执行完成");
    i.updatedAt = eventAt(0);
    return i;
}

} // namespace

TEST_F(LedgerTest, EachRunStateIsClaimedOnceAcrossRestarts)
{
    const QUuid session = QUuid::createUuid();
    {
        ExecutionEventLedger ledger(open());
        EXPECT_TRUE(ledger.claim(QStringLiteral("run"), ExecutionResultState::awaitingUser, session, eventAt(1)));
        EXPECT_TRUE(ledger.claim(QStringLiteral("run"), ExecutionResultState::completed, std::nullopt, eventAt(2)));
        EXPECT_FALSE(ledger.claim(QStringLiteral("run"), ExecutionResultState::completed, session, eventAt(3)));
        ledger.setOutcome(QStringLiteral("auto_completed"), QStringLiteral("run"), ExecutionResultState::completed);
        ledger.setOutcome(QStringLiteral("notified"), QStringLiteral("nothing"), ExecutionResultState::failed);
        const auto entries = ledger.entries();
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries[0], (ExecutionEventEntry{QStringLiteral("run"), ExecutionResultState::awaitingUser, session, QStringLiteral("claimed"), eventAt(1)}));
        EXPECT_EQ(entries[1], (ExecutionEventEntry{QStringLiteral("run"), ExecutionResultState::completed, std::nullopt, QStringLiteral("auto_completed"), eventAt(2)}));
    }
    // After a restart the stored rows decide, whatever their outcome.
    ExecutionEventLedger restarted(open());
    EXPECT_FALSE(restarted.claim(QStringLiteral("run"), ExecutionResultState::awaitingUser, session, eventAt(4)));
    EXPECT_TRUE(restarted.claim(QStringLiteral("run"), ExecutionResultState::failed, session, eventAt(4)));
    EXPECT_EQ(restarted.entry(QStringLiteral("run"), ExecutionResultState::awaitingUser)->outcome, QStringLiteral("claimed"));
}

TEST_F(LedgerTest, AFailedWriteStillClaimsOncePerProcess)
{
    auto db = open();
    db->read([](AgentSQLSession& s) { s.execute(QStringLiteral("ALTER TABLE execution_result_events RENAME TO gone")); });
    LogCapture log;
    {
        ExecutionEventLedger ledger(db);
        EXPECT_TRUE(ledger.claim(QStringLiteral("run"), ExecutionResultState::failed, std::nullopt, eventAt(1)));
        EXPECT_FALSE(ledger.claim(QStringLiteral("run"), ExecutionResultState::failed, std::nullopt, eventAt(2)));
        EXPECT_TRUE(ledger.entries().isEmpty());
    }
    EXPECT_TRUE(log.contains(QStringLiteral("[ExecutionEvents] 去重记录写入失败，本次运行内仍去重：SQL 失败（1）：no such table")));
    db->read([](AgentSQLSession& s) { s.execute(QStringLiteral("ALTER TABLE gone RENAME TO execution_result_events")); });
    ExecutionEventLedger restarted(db);
    EXPECT_TRUE(restarted.claim(QStringLiteral("run"), ExecutionResultState::failed, std::nullopt, eventAt(3)));
}

TEST_F(LedgerTest, WithoutADatabaseClaimsLiveInMemory)
{
    ExecutionEventLedger ledger(nullptr);
    EXPECT_TRUE(ledger.claim(QStringLiteral("run"), ExecutionResultState::cancelled, std::nullopt, eventAt(1)));
    EXPECT_FALSE(ledger.claim(QStringLiteral("run"), ExecutionResultState::cancelled, std::nullopt, eventAt(1)));
    ledger.setOutcome(QStringLiteral("notified"), QStringLiteral("run"), ExecutionResultState::cancelled);
    EXPECT_TRUE(ledger.entries().isEmpty());
}

TEST_F(LedgerTest, RowsWithAnUnknownStateAreLeftOut)
{
    auto db = open();
    db->read([](AgentSQLSession& s) {
        s.execute(QStringLiteral("INSERT INTO execution_result_events(run_id, state, handled_at) VALUES ('a', 'partial', 1), ('b', 'failed', 2)"));
    });
    ExecutionEventLedger ledger(db);
    ASSERT_EQ(ledger.entries().size(), 1);
    EXPECT_EQ(ledger.entries()[0].runID, QStringLiteral("b"));
}

TEST(ExecutionResultEventText, ExcerptKeepsWholeLinesWithinTheLimits)
{
    using ExecutionResultEventText::Excerpt;
    using ExecutionResultEventText::excerptLines;
    struct Case {
        QString text;
        int lines;
        int characters;
        Excerpt expected;
    };
    const QString long500(500, u'长');
    const Case cases[] = {
        {QStringLiteral("  \n\t\n"), 6, 400, {{}, false}},
        {QStringLiteral("a\r\nb\n\nc"), 3, 400, {{"a", "b", "c"}, false}},
        {QStringLiteral("a\nb\nc\nd"), 3, 400, {{"a", "b", "c"}, true}},
        {long500, 6, 400, {{QString(400, u'长') + QStringLiteral("…")}, true}},
        {QStringLiteral("%1\n%2").arg(QString(380, u'x'), QString(40, u'y')), 6, 400, {{QString(380, u'x')}, true}},
        {QStringLiteral("%1\n%2").arg(QString(370, u'x'), QString(40, u'y')), 6, 400,
         {{QString(370, u'x'), QString(30, u'y') + QStringLiteral("…")}, true}},
        {QStringLiteral("👩‍💻👩‍💻👩‍💻"), 6, 2, {{QStringLiteral("👩‍💻👩‍💻…")}, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(excerptLines(c.text, c.lines, c.characters), c.expected) << c.text.left(20).toStdString();
    }
}

TEST(ExecutionResultEventText, ProactiveMessagesByState)
{
    ConversationExecutionResultItem failed = item();
    failed.error = QStringLiteral("编译失败");
    failed.finalResponse = QString(2000, u'字');
    failed.finalResponseLength = 2000;
    failed.selfReported = ExecutionSelfReport::make({QStringLiteral("a.swift"), QStringLiteral("b.swift")}, {QStringLiteral("unit")});
    EXPECT_EQ(ExecutionResultEventText::proactive(failed, ExecutionResultState::failed),
              QStringLiteral("Qoder 执行「写周报」失败了。\n对方自述（Vesk 未核实）：\n· 改动文件：a.swift；b.swift\n· 测试：unit\n"
                             "对方报告的错误：编译失败\n对方回复摘录（完整原文在执行记录的这条派发里）：\n> ")
                  + QString(400, u'字') + QStringLiteral("…\n（原文共 2000 字，这里只显示开头。）\n任务本身的状态没有改动。"));

    ConversationExecutionResultItem waiting = item();
    EXPECT_EQ(ExecutionResultEventText::proactive(waiting, ExecutionResultState::awaitingUser),
              QStringLiteral("Qoder 在等你：「写周报」需要你回到 Qoder 里处理后才能继续。\n"
                             "暂时无法得知结果：没有读到对方在等你做什么，请回到 Qoder 里看。\n任务本身的状态没有改动。"));

    ConversationExecutionResultItem unknown = item();
    unknown.note = QStringLiteral("没有读到结果");
    unknown.finalResponse = QStringLiteral("short");
    unknown.finalResponseTruncated = true;
    unknown.finalResponseLength = 9000;
    EXPECT_EQ(ExecutionResultEventText::proactive(unknown, ExecutionResultState::unknown),
              QStringLiteral("Qoder 的「写周报」状态：执行完成。\n对方回复摘录（完整原文在执行记录的这条派发里）：\n> short\n"
                             "（原文共 9000 字，这里只显示开头。）\n任务本身的状态没有改动。"));
}

TEST(ExecutionResultEventText, ReceiptsAndFailedCompletion)
{
    EXPECT_EQ(ExecutionResultEventText::autoCompleteReceipt(QStringLiteral("写周报"), QStringLiteral("Qoder"), std::nullopt),
              QStringLiteral("Qoder 报告「写周报」已完成（依据对方的执行状态，Vesk 没有核实内容），已自动把它标为完成。如果不对，可以撤销。"));

    ConversationExecutionResultItem withItems = item();
    withItems.incompleteItems = {QStringLiteral("补测试")};
    withItems.note = QStringLiteral("没有最终回复");
    // The unfinished items are shown once, although the summary that stands for the missing
    // excerpt would open with them again.
    EXPECT_EQ(ExecutionResultEventText::autoCompleteReceipt(QStringLiteral("写周报"), QStringLiteral("Qoder"), withItems),
              QStringLiteral("Qoder 报告「写周报」已完成（依据对方的执行状态，Vesk 没有核实内容），已自动把它标为完成。如果不对，可以撤销。\n"
                             "未完成项（摘自对方回复）：\n· 补测试"));

    ConversationExecutionResultItem plain = item();
    plain.note = QStringLiteral("没有最终回复");
    EXPECT_EQ(ExecutionResultEventText::autoCompleteFailed(plain, QStringLiteral("任务库不可用：任务不存在或已删除")),
              QStringLiteral("Qoder 报告「写周报」已完成，但 Vesk 没能自动把它标为完成：这条任务已经不在 Vesk 的任务库里了。\n"
                             "任务没有改动；可以到执行记录里手动标为完成。\n没有最终回复"));
    EXPECT_EQ(ExecutionResultEventText::userFacingReason(QStringLiteral("存储不可用")), QStringLiteral("Vesk 的任务库暂时不可用"));
    EXPECT_EQ(ExecutionResultEventText::userFacingReason(QStringLiteral("其他")), QStringLiteral("其他"));
}

TEST(ExecutionResultEventText, UntrustedContentTaintOnlyEverTurnsOn)
{
    UntrustedContentTaint taint;
    EXPECT_FALSE(taint.sawScreenContent());
    taint.markScreenContent();
    taint.markScreenContent();
    EXPECT_TRUE(taint.sawScreenContent());
    EXPECT_TRUE(ExternalContentNotice::historyPrefix().endsWith(u'\n'));
}
