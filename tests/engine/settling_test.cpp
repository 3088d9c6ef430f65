#include "engine_test_support.h"

#include "core/engine/conversation_summaries.h"
#include "core/oplog/operation_receipt_store.h"
#include "core/toolhost/closure_conversation_tool_host.h"

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

WorkItemReference timelineRef(int n)
{
    return {WorkItemReference::Source::timeline, QStringLiteral("t%1").arg(n)};
}

ConversationQueryTasksResultData page(const QString& id, int from, int to, std::optional<qint64> cursor, qint64 remaining,
                                      std::optional<QList<WorkItemReference>> all = std::nullopt)
{
    ConversationQueryTasksResultData data;
    data.resultSetID = id;
    data.scope = QStringLiteral("today");
    for (int n = from; n < to; ++n)
        data.items.append(ConversationTaskSummary{timelineRef(n), QStringLiteral("任务%1").arg(n), std::nullopt, QString(), std::nullopt});
    data.cursor = cursor;
    data.remainingCount = remaining;
    data.allRefs = std::move(all);
    return data;
}

class SettlingTest : public ::testing::Test {
protected:
    SettlingTest()
    {
        engine = std::make_unique<ConversationEngine>(dir.filePath(QStringLiteral("agent.sqlite")), std::nullopt, clock);
        receipts = std::make_shared<OperationReceiptStore>(dir.filePath(QStringLiteral("operation-receipts.json")));
        engine->setReceiptStore(receipts);
        session = engine->sessionStore().startNewSession(QString()).id;
    }

    TempDir dir;
    ManualClock clock;
    std::unique_ptr<ConversationEngine> engine;
    std::shared_ptr<OperationReceiptStore> receipts;
    QUuid session;
};

TEST_F(SettlingTest, ResultSetsGrowByPageMoveToTheEndAndKeepTheNewestSix)
{
    QList<WorkItemReference> all;
    for (int n = 0; n < 25; ++n)
        all.append(timelineRef(n));
    engine->agentTurns().recordResultSet(page(QStringLiteral("R1"), 0, 10, 10, 15, all), session);
    engine->agentTurns().recordResultSet(page(QStringLiteral("R2"), 0, 3, std::nullopt, 0), session);
    engine->agentTurns().recordResultSet(page(QStringLiteral("R1"), 10, 20, 20, 5), session);
    QList<ConversationResultSetRecord> records = engine->taskBoard().resultSets(session);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.last().id, QStringLiteral("R1"));
    EXPECT_EQ(records.last().shownRefs.size(), 20);
    EXPECT_EQ(records.last().nextCursor, 20);
    EXPECT_EQ(records.last().remainingCount, 5);
    EXPECT_EQ(records.last().allRefs.size(), 25);
    EXPECT_EQ(records.first().allRefs.size(), 3); // no allRefs: the page
    EXPECT_EQ(records.first().nextCursor, 3);     // no cursor: the page size

    for (int n = 3; n <= 7; ++n)
        engine->agentTurns().recordResultSet(page(QStringLiteral("R%1").arg(n), 0, 1, std::nullopt, 0), session);
    records = engine->taskBoard().resultSets(session);
    ASSERT_EQ(records.size(), 6);
    EXPECT_EQ(records.first().id, QStringLiteral("R1")); // R2 was the oldest
}

TEST_F(SettlingTest, AScheduleResultWritesOneReceiptPerItemAndSettlesThePanel)
{
    ConversationToolCall call;
    call.callID = QStringLiteral("c1");
    call.name = QStringLiteral("schedule_tasks");
    call.sessionID = session;
    auto item = [](int n, const char* code, std::optional<QString> entity, std::optional<QString> reason) {
        ConversationToolItemResult result;
        result.ref = timelineRef(n);
        result.code = QString::fromUtf8(code);
        result.status = QString::fromUtf8(code) == QStringLiteral("conflict") ? ConversationToolItemResult::Status::failed
                                                                              : ConversationToolItemResult::Status::ok;
        result.entityID = std::move(entity);
        result.reason = std::move(reason);
        return result;
    };
    ConversationToolResult result;
    result.callID = call.callID;
    result.items = {item(1, "added", QStringLiteral("p1"), std::nullopt), item(2, "source_gone", std::nullopt, std::nullopt),
                    item(3, "conflict", std::nullopt, QStringLiteral("时间冲突"))};
    engine->agentTurns().settleAgentToolResult(call, result, session);

    const QList<OperationReceipt> written = receipts->receipts(session);
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[0].status, OperationReceiptStatus::scheduled);
    EXPECT_EQ(written[0].itemID, QStringLiteral("p1"));
    EXPECT_EQ(written[0].itemTitle, QStringLiteral("t1")); // no snapshot item: the reference's id
    EXPECT_EQ(written[1].status, OperationReceiptStatus::sourceGone);
    EXPECT_EQ(written[1].itemID, QStringLiteral("t2"));
    EXPECT_EQ(written[2].status, OperationReceiptStatus::failed);
    EXPECT_EQ(written[2].failureReason, QStringLiteral("时间冲突"));
    EXPECT_EQ(engine->taskBoard().panelStates().value(session).lastHandledRefs, (QList<WorkItemReference>{{WorkItemReference::Source::timeline, QStringLiteral("p1")}}));
}

TEST_F(SettlingTest, WithoutADatabaseTracesAreKeptInMemoryByTurnAndBounded)
{
    writeFile(dir.filePath(QStringLiteral("blocked")), "file");
    ConversationEngine memoryOnly(dir.filePath(QStringLiteral("blocked/agent.sqlite")), std::nullopt, clock);
    TurnTraceRecord trace;
    trace.sessionID = session;
    for (int n = 0; n < 51; ++n) {
        trace.turnID = QStringLiteral("turn-%1").arg(n);
        memoryOnly.agentTurns().saveTrace(trace);
    }
    trace.turnID = QStringLiteral("turn-50");
    memoryOnly.agentTurns().saveTrace(trace);
    const QList<TurnTraceRecord> kept = memoryOnly.agentTurns().turnTraces(session);
    ASSERT_EQ(kept.size(), 50);
    EXPECT_EQ(kept.first().turnID, QStringLiteral("turn-1"));
    EXPECT_EQ(kept.last().turnID, QStringLiteral("turn-50"));
    EXPECT_FALSE(memoryOnly.agentTurns().turnTrace(QStringLiteral("turn-0")));
}

TEST(RetrievalSupplementTest, KeyTermsFollowTheFillerAndStopRules)
{
    const struct {
        const char* question;
        QStringList strong;
    } cases[] = {
        {"上次我们讨论的预算是多少", {QStringLiteral("我们讨论"), QStringLiteral("预算是多少")}},
        {"今天有什么安排", {QStringLiteral("今天")}},
        {"我们讨论预算", {QStringLiteral("我们讨论预算")}},
        {"2024 和 +7 不算，2024年算", {QStringLiteral("2024年"), QStringLiteral("不算"), QStringLiteral("年算")}},
        {"这是一段七个字以上的中文", {}},
    };
    for (const auto& c : cases) {
        const QSet<QString> expected(c.strong.cbegin(), c.strong.cend());
        EXPECT_EQ(ConversationSessionSummary::strongCandidates(QString::fromUtf8(c.question)), expected) << c.question;
    }
}

TEST(RetrievalSupplementTest, OlderMatchingTurnsComeBackBestFirstAndCut)
{
    QList<ConversationMessage> messages;
    for (qint64 turn = 1; turn <= 20; ++turn) {
        ConversationMessage user;
        user.id = QUuid::createUuid();
        user.turn = turn;
        user.text = turn == 2 ? QStringLiteral("预算上限") + QString(250, QChar(0x5b57))
                    : turn == 3 ? QStringLiteral("上次的预算上限")
                                : QStringLiteral("闲聊");
        messages.append(user);
    }
    const std::optional<QString> found =
        ConversationSessionSummary::retrievalSupplement(QStringLiteral("上次的预算上限"), messages, 20, 12);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->startsWith(QStringLiteral("—— 第 3 轮 ——\n用户：上次的预算上限\n—— 第 2 轮 ——"))) << found->toStdString();
    EXPECT_TRUE(found->endsWith(QChar(0x2026)));
    EXPECT_FALSE(ConversationSessionSummary::retrievalSupplement(QStringLiteral("上次的预算上限"), messages.mid(10), 20, 12));
}

} // namespace
} // namespace vesk::test

namespace vesk::test {
namespace {

TEST(RollingSummaryTest, ATurnLeavingTheWindowIsSummarisedOnlyWithoutTheAgentPath)
{
    TempDir dir;
    ManualClock clock;
    auto engine = ConversationEngine::fromDataDirectory(dir.path(), clock);
    engine->setLocalTurnPath([](ConversationEngine& e, ConversationEngine::TurnRequest request) -> QCoro::Task<void> {
        e.sessionStore().noteReceipt(QStringLiteral("好"), request.sessionID);
        co_return;
    });
    QList<QList<ConversationModelMessage>> asked;
    engine->setSummaryProvider([&asked](QList<ConversationModelMessage> messages) -> QCoro::Task<QString> {
        asked.append(messages);
        co_return QStringLiteral("  用户在整理周报。  ");
    });
    const QUuid session = engine->sessionStore().startNewSession(QString()).id;
    for (int n = 1; n <= 13; ++n)
        engine->sessionStore().append(QStringLiteral("第%1轮").arg(n), session);
    EXPECT_TRUE(asked.isEmpty()); // turn 1 is still one of the twelve before the current one
    engine->sessionStore().append(QStringLiteral("第14轮"), session);
    ASSERT_TRUE(spinUntil([&] { return engine->summaries().summaries().contains(session); }));
    EXPECT_EQ(engine->summaries().summaries().value(session), (SessionSummaryState{QStringLiteral("用户在整理周报。"), 1}));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().last().content.contains(QStringLiteral("—— 第 1 轮 ——\n用户：第1轮\nVesk：好")));

    // With the agent path available no rolling summary falls due; the long history is compacted
    // before the turn instead.
    engine->setAgentRunnerEnabled(true);
    engine->setStructuredReplyProvider([](QList<ConversationModelMessage>, QList<ConversationToolDescriptor>,
                                          std::stop_token) -> QCoro::Task<ConversationModelReply> {
        co_return ConversationModelReply::make(QStringLiteral("好"), {}, ConversationModelReply::StopReason::Case::stop);
    });
    engine->setToolHost(std::make_shared<ClosureConversationToolHost>(clock));
    engine->sessionStore().append(QStringLiteral("第15轮"), session);
    ASSERT_TRUE(spinUntil([&] { return engine->progress().hasNothingInFlight(); }));
    EXPECT_EQ(engine->summaries().summaries().value(session).coveredThroughTurn, 1);
    ASSERT_TRUE(engine->summaries().compactionRecord(session));
    EXPECT_EQ(engine->summaries().compactionRecord(session)->summary, QStringLiteral("用户在整理周报。"));
}

} // namespace
} // namespace vesk::test
