#include "core/engine/execution_result_events.h"

#include "core/agentdb/execution_event_ledger.h"
#include "core/engine/conversation_session_access.h"
#include "core/engine/operation_journal.h"
#include "core/toolhost/conversation_tool_host.h"
#include "core/tools/conversation_tool_catalog.h"
#include "oplog/oplog_test_support.h"

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

// The conversations as a list of known ids; receipts are collected, not stored.
class SessionStandIn final : public ConversationSessionAccess {
public:
    QSet<QUuid> known;
    QStringList receipts;

    bool hasSession(const QUuid& sessionID) const override { return known.contains(sessionID); }
    std::optional<ConversationSession> session(const QUuid&) const override { return std::nullopt; }
    std::optional<QUuid> activeSessionID() const override { return std::nullopt; }
    std::optional<QUuid> activeOrLatestSessionID() const override { return std::nullopt; }
    std::optional<qint64> currentTurn(const QUuid&) const override { return 2; }
    void noteReceipt(const QString& text, const QUuid&, std::optional<ConversationMessage::Origin>, std::optional<QString>) override
    {
        receipts.append(text);
    }
    QDateTime now() const override { return oplogTime(0); }
};

// Answers complete_tasks with a scripted execution; `offered` false lists no tools at all.
class CompletionHost final : public ConversationToolHost {
public:
    std::optional<ConversationToolExecution> answer;
    bool offered = true;
    int calls = 0;

    QList<ConversationToolDescriptor> listTools() override
    {
        if (!offered)
            return {};
        return ConversationToolCatalog::descriptors([](const QString&) { return ConversationToolAvailability::available(); });
    }
    ConversationToolExecution execute(const ConversationToolCall&) override
    {
        ++calls;
        return *answer;
    }
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return std::nullopt; }
    QList<AgentTarget> installedAgentTargets() override { return {}; }
    QList<AgentExecutionRun> executionRuns() override { return {}; }
    QString contextBrief(const QUuid&) override { return {}; }
};

ConversationToolExecution firstItem(const QString& code, std::optional<QString> latestFact = std::nullopt,
                                    std::optional<OperationEffect> effect = std::nullopt)
{
    ConversationToolItemResult item;
    item.code = code;
    item.latestFact = std::move(latestFact);
    item.effect = std::move(effect);
    ConversationToolResult result;
    result.items = {item};
    return ConversationToolExecution::done(result);
}

class ExecutionResultEventsTest : public OplogDatabaseTest {
protected:
    void SetUp() override
    {
        OplogDatabaseTest::SetUp();
        sessions.known.insert(session);
        journal = std::make_unique<OperationJournal>(
            log, std::make_shared<OperationUndoRegistry>(), [] { return oplogTime(0); },
            [this](const QUuid& id) { return sessions.currentTurn(id); });
        events = std::make_unique<ExecutionResultEvents>(sessions, *journal, std::make_unique<ExecutionEventLedger>(nullptr),
                                                         [this] { return host; });
    }
    AutomaticCompletionOutcome complete(const QUuid& sessionID, const std::function<QString(const QString&)>& forTitle = {})
    {
        return events->completeTask(QStringLiteral("task-9"), sessionID, QStringLiteral("written receipt"), forTitle, std::nullopt,
                                    std::nullopt);
    }

    SessionStandIn sessions;
    std::shared_ptr<CompletionHost> host = std::make_shared<CompletionHost>();
    std::unique_ptr<OperationJournal> journal;
    std::unique_ptr<ExecutionResultEvents> events;
};

TEST_F(ExecutionResultEventsTest, ACompletionThatDidNotHappenSaysWhyAndPostsNothing)
{
    using Case = AutomaticCompletionOutcome::Case;
    const struct {
        const char* name;
        bool knownSession;
        bool hostPresent;
        bool offered;
        std::optional<ConversationToolExecution> answer;
        Case expected;
        QString reason;
    } cases[] = {
        {"unknown session", false, true, true, firstItem(QStringLiteral("completed")), Case::failed,
         QStringLiteral("会话不存在，没有标为完成")},
        {"no tool host", true, false, true, std::nullopt, Case::failed, QStringLiteral("任务库暂不可用，没有标为完成")},
        {"tool not offered", true, true, false, std::nullopt, Case::failed, QStringLiteral("没有名为 complete_tasks 的工具")},
        {"deferred", true, true, true, ConversationToolExecution::pending({}), Case::failed, QStringLiteral("没有标为完成")},
        {"refused with the latest fact", true, true, true, firstItem(QStringLiteral("not_found"), QStringLiteral("任务已删除")),
         Case::failed, QStringLiteral("任务已删除")},
        {"already done", true, true, true, firstItem(QStringLiteral("already_done")), Case::alreadyDone, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host = c.hostPresent ? std::make_shared<CompletionHost>() : nullptr;
        if (host) {
            host->offered = c.offered;
            host->answer = c.answer;
        }
        const AutomaticCompletionOutcome outcome = complete(c.knownSession ? session : QUuid::createUuid());
        EXPECT_EQ(outcome.value, c.expected);
        EXPECT_EQ(outcome.reason, c.reason);
    }
    EXPECT_TRUE(sessions.receipts.isEmpty());
    EXPECT_TRUE(log->recordsSessionID(session).isEmpty());
}

TEST_F(ExecutionResultEventsTest, ACompletionIsJournalledAndItsReceiptNamesTheTaskByTheEffectsTitle)
{
    host->answer = firstItem(QStringLiteral("completed"), std::nullopt,
                             titleEdit(QStringLiteral("task-9"), QStringLiteral("写周报"), QStringLiteral("写周报")));
    const AutomaticCompletionOutcome titled = complete(session, [](const QString& title) { return QStringLiteral("done: ") + title; });
    EXPECT_EQ(titled.value, AutomaticCompletionOutcome::Case::completed);
    EXPECT_EQ(titled.title, QStringLiteral("写周报"));
    ASSERT_TRUE(titled.operationID);
    EXPECT_EQ(log->record(*titled.operationID)->turn, 2);
    EXPECT_EQ(log->record(*titled.operationID)->source, OperationSource::auto_);

    host->answer = firstItem(QStringLiteral("completed")); // no effect: nothing to journal, the id stands for the title
    const AutomaticCompletionOutcome bare = complete(session);
    EXPECT_EQ(bare.title, QStringLiteral("task-9"));
    EXPECT_FALSE(bare.operationID);
    EXPECT_EQ(sessions.receipts, (QStringList{QStringLiteral("done: 写周报"), QStringLiteral("written receipt")}));
}

} // namespace
} // namespace vesk::test
