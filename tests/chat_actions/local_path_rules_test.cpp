#include "../engine/engine_test_support.h"
#include "../relationships/relationship_test_support.h"

#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/chat_actions/local_reply_path.h"
#include "core/execution/operation_receipt_mapping.h"
#include "core/oplog/operation_log.h"
#include "core/oplog/operation_receipt_store.h"
#include "core/toolhost/closure_conversation_tool_host.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

using text::u;
using Source = WorkItemReference::Source;
using Outcome = ConversationCreateInstanceResult::Outcome;

// Any call stays pending: a host whose results come later.
class DeferredHost final : public ConversationToolHost {
public:
    QList<ConversationToolDescriptor> listTools() override
    {
        ConversationToolDescriptor tool;
        tool.name = QStringLiteral("create_task_instance");
        return {tool};
    }
    ConversationToolExecution execute(const ConversationToolCall& call) override
    {
        ++calls;
        const QString callID = call.callID;
        return ConversationToolExecution::pending(
            [callID]() -> QCoro::Task<ConversationToolResult> { co_return ConversationToolResult::failed(callID, u("晚了")); });
    }
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return std::nullopt; }
    QList<AgentTarget> installedAgentTargets() override { return {}; }
    QList<AgentExecutionRun> executionRuns() override { return {}; }
    QString contextBrief(const QUuid&) override { return {}; }
    int calls = 0;
};

AgentExecutionRun run(const QString& id, const std::optional<QString>& veskSession, const std::optional<QString>& headline)
{
    AgentExecutionPackage package;
    package.taskID = QStringLiteral("task-") + id;
    package.createdAt = QDateTime(QDate(2026, 3, 5), QTime(12, 0), QTimeZone::utc());
    package.setRenderedPrompt(QStringLiteral("# 任务"));
    if (headline) {
        DispatchVerification verification;
        verification.taskID = package.taskID;
        verification.headline = *headline;
        package.verification = verification;
    }
    return AgentExecutionRun(id, package.taskID, AgentTarget::qwenWork, std::nullopt, veskSession, package, package.createdAt);
}

class LocalPathRulesTest : public ::testing::Test {
protected:
    LocalReplyPath& local() { return LocalReplyPath::attach(*engine); }

    LocalPathRulesTest()
        : clock(QDateTime(QDate(2026, 3, 5), QTime(15, 0), QTimeZone::utc()))
    {
        engine = ConversationEngine::fromDataDirectory(dir.path(), clock);
        local().setTimeZone(newYork);
        session = engine->sessionStore().startNewSession(QString()).id;
        host = std::make_shared<ClosureConversationToolHost>(clock);
        host->agentTargets = [] { return QList<AgentTarget>{AgentTarget::qwenWork}; };
        host->runs = [this] { return runs; };
    }

    ChatActions& actions() const { return *ChatActions::of(*engine); }
    OperationReceipt receipt(OperationReceipt::Kind kind, const char* title, std::optional<qint64> turn, int minute,
                             std::optional<QString> runID = std::nullopt)
    {
        OperationReceipt r;
        r.id = QUuid::createUuid();
        r.sessionID = session;
        r.kind = kind;
        r.itemTitle = u(title);
        r.itemID = QStringLiteral("id-") + u(title);
        r.turn = turn;
        r.status = kind == OperationReceipt::Kind::dispatch ? OperationReceiptStatus::submitted : OperationReceiptStatus::scheduled;
        r.runID = runID;
        r.createdAt = QDateTime(QDate(2026, 3, 5), QTime(9, minute), QTimeZone::utc());
        return r;
    }

    QTimeZone newYork{"America/New_York"};
    TempDir dir;
    ManualClock clock;
    std::unique_ptr<ConversationEngine> engine;
    QUuid session;
    std::shared_ptr<ClosureConversationToolHost> host;
    QList<AgentExecutionRun> runs;
};

TEST_F(LocalPathRulesTest, ClockTimesTakeTheNextTimeInAGapAndTheFirstOfTwo)
{
    const auto at = [&](int month, int day, int hour, int minute) { return QDateTime(QDate(2026, month, day), QTime(hour, minute), newYork); };
    // 8 March: 2:00 jumps to 3:00; 1 November: 1:00 to 2:00 runs twice (first in daylight time).
    EXPECT_EQ(local().timeOfDayOn(QDate(2026, 3, 8), 2, 30), at(3, 8, 3, 0));
    EXPECT_EQ(local().timeOfDayOn(QDate(2026, 11, 1), 1, 30), QDateTime(QDate(2026, 11, 1), QTime(5, 30), QTimeZone::utc()));
    EXPECT_EQ(local().timeOfDayOn(QDate(2026, 3, 5), 15, 0), QDateTime(QDate(2026, 3, 5), QTime(20, 0), QTimeZone::utc()));
    EXPECT_FALSE(local().timeOfDayOn(QDate(2026, 3, 5), 24, 0));
    EXPECT_FALSE(local().timeOfDayOn(QDate(), 9, 0));
}

TEST_F(LocalPathRulesTest, CreatingAnInstanceChecksTitleToolAndHostInThatOrder)
{
    EXPECT_EQ(actions().edits().performCreateInstance(u(" \n "), QString(), std::nullopt, u("nobody"), session).outcome,
              Outcome::failed(u("请说明要新建的任务标题。")));
    EXPECT_EQ(actions().edits().performCreateInstance(u("周报"), QString(), std::nullopt, std::nullopt, session).outcome,
              Outcome::failed(u("新建暂不可用，任务没有创建")));

    engine->setToolHost(host);
    EXPECT_EQ(actions().edits().performCreateInstance(u("周报"), QString(), std::nullopt, u("Qoder"), session).outcome,
              Outcome::failed(u("执行目标「Qoder」当前未检测到，未创建")));
    // Without its function the host offers the tool as unavailable, with a reason of its own.
    EXPECT_EQ(actions().edits().performCreateInstance(u("周报"), QString(), std::nullopt, u("千问办公"), session).outcome,
              Outcome::failed(u("新建暂不可用，任务没有创建")));
    EXPECT_TRUE(host->calls().isEmpty());

    QList<ConversationCreateInstanceRequest> requests;
    host->createInstance = [&](const QUuid&, const ConversationCreateInstanceRequest& request) {
        requests.append(request);
        return ConversationCreateInstanceResult{Outcome::created(QStringLiteral("plan-9"))};
    };
    host->effects = [](const ConversationToolCall&, const ConversationToolItemResult& item) {
        OperationChange change{{QStringLiteral("timelineItem"), item.entityID.value_or(QString())}, OperationState::absent(), {}};
        return std::optional<OperationEffect>(OperationEffect{QStringLiteral("createInstance"), u("周报"), {change}});
    };
    const QDateTime when(QDate(2026, 3, 6), QTime(9, 0), newYork);
    EXPECT_EQ(actions().edits().performCreateInstance(u(" 周报 \n"), u(" 下周用 "), when, u("qwenwork"), session).outcome,
              Outcome::created(QStringLiteral("plan-9")));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0], (ConversationCreateInstanceRequest{u("周报"), u("下周用"), when, u("qwenwork")}));
    ASSERT_EQ(host->calls().size(), 1);
    EXPECT_TRUE(isUUIDString(host->calls()[0].callID));
    EXPECT_EQ(host->calls()[0].callID, host->calls()[0].callID.toUpper());
    EXPECT_EQ(engine->operationLog()->recordsSessionID(session).size(), 1);
}

TEST_F(LocalPathRulesTest, ADeferredCreationCountsAsNoResultAndIsNotJournalled)
{
    auto deferred = std::make_shared<DeferredHost>();
    engine->setToolHost(deferred);
    EXPECT_EQ(actions().edits().performCreateInstance(u("周报"), QString(), std::nullopt, std::nullopt, session).outcome,
              Outcome::failed(u("没有收到操作结果")));
    EXPECT_EQ(deferred->calls, 1);
    EXPECT_TRUE(engine->operationLog()->recordsSessionID(session).isEmpty());
}

TEST_F(LocalPathRulesTest, CompletionQuestionsAndReceiptLines)
{
    for (const char* text : {"周报完成了吗？", "发出去了吗", "提交成功了吗", "那个加进去了吗"})
        EXPECT_TRUE(LocalReplyText::isCompletionQuestion(u(text))) << text;
    for (const char* text : {"进展如何", "完成了 吗", "周报做好没有"})
        EXPECT_FALSE(LocalReplyText::isCompletionQuestion(u(text))) << text;

    runs = {run(QStringLiteral("R1"), std::nullopt, std::nullopt)};
    const OperationReceipt scheduled = receipt(OperationReceipt::Kind::schedule, "周报", 1, 0);
    EXPECT_EQ(LocalReplyText::completionReceiptLine(scheduled, {}), scheduled.text());
    const OperationReceipt known = receipt(OperationReceipt::Kind::dispatch, "发票", 1, 1, QStringLiteral("R1"));
    EXPECT_EQ(LocalReplyText::completionReceiptLine(known, runs), known.text());
    const QString unverifiable = u("「发票」没有可核验的执行记录，无法确认执行完成。");
    EXPECT_EQ(LocalReplyText::completionReceiptLine(known, {}), unverifiable);
    const OperationReceipt noRun = receipt(OperationReceipt::Kind::dispatch, "发票", 1, 1);
    EXPECT_EQ(LocalReplyText::completionReceiptLine(noRun, runs), unverifiable);
}

TEST_F(LocalPathRulesTest, CountsSeeOnlyTheSessionsOwnDraftsAndFactLinesSayWhatIsMissing)
{
    ConversationDraftTask mine;
    mine.id = QUuid::createUuid();
    mine.title = u("我的草案");
    ConversationDraftTask theirs = mine;
    theirs.id = QUuid::createUuid();
    engine->taskBoard().addDrafts({mine}, session);
    engine->taskBoard().addDrafts({theirs}, engine->sessionStore().startNewSession(QString()).id);

    WorkContextItem suggestion;
    suggestion.ref = {Source::suggestion, QStringLiteral("s1")};
    suggestion.title = u("回邮件");
    WorkContextSnapshot snapshot;
    snapshot.pendingSuggestions = {suggestion, suggestion};
    snapshot.sessionDrafts = {workContextItem(theirs)};
    EXPECT_EQ(local().queryCounts(session, snapshot), (TaskQueryCounts{1, 0, 0, 1}));
    EXPECT_EQ(local().queryCounts(session), (TaskQueryCounts{0, 0, 0, 1}));

    // Relations the assistant proposed and the user has not confirmed count, confirmed ones do not.
    const qsizetype before = local().queryCounts(session).candidateRelationships;
    engine->relationshipStore()->upsert(relationshipLink(QStringLiteral("r1"), QStringLiteral("p1"), QStringLiteral("j1"),
                                                         RelationshipFactSource::modelInference, RelationshipStatus::proposed));
    engine->relationshipStore()->upsert(relationshipLink(QStringLiteral("r2"), QStringLiteral("p2"), QStringLiteral("j1"),
                                                         RelationshipFactSource::modelInference, RelationshipStatus::active));
    EXPECT_EQ(local().queryCounts(session).candidateRelationships, before + 1);

    WorkContextItem bare;
    bare.ref = {Source::timeline, QStringLiteral("t1")};
    bare.title = u("写周报");
    bare.statusText = u("待办");
    EXPECT_EQ(LocalReplyText::factLine(bare),
              u("[timeline:t1] 标题=写周报；状态=待办；说明=无；安排时间=未安排；优先级=未标注；优先级来源=无"));
    WorkContextItem full = bare;
    full.detail = u("给老板");
    full.date = QDateTime(QDate(2026, 3, 6), QTime(7, 5), QTimeZone::utc());
    full.priority = 2;
    full.prioritySource = u("用户");
    EXPECT_EQ(LocalReplyText::factLine(full), u("[timeline:t1] 标题=写周报；状态=待办；说明=给老板；安排时间=")
                                                      + LocalReplyText::dateText(*full.date) + u("；优先级=2；优先级来源=用户"));
}

TEST_F(LocalPathRulesTest, MentionsReadTheSessionsPanelAndItsSelection)
{
    ConversationDraftTask first;
    first.id = QUuid::createUuid();
    first.title = u("写提纲");
    ConversationDraftTask second = first;
    second.id = QUuid::createUuid();
    second.title = u("订会议室");
    engine->taskBoard().addDrafts({first, second}, session);
    const WorkContextSnapshot snapshot = engine->taskBoard().scopedSnapshot(session);
    const QList<WorkItemReference> refs = engine->taskBoard().draftRefs(session);
    EXPECT_EQ(local().resolveMention(u("第二项"), session, snapshot), QList<WorkItemReference>{refs[1]});
    EXPECT_EQ(local().resolveMention(u("把订会议室安排到明天"), session, snapshot), QList<WorkItemReference>{refs[1]});
    // New drafts come selected; the selection answers when the words name nothing.
    EXPECT_EQ(local().resolveMention(u("安排到明天"), session, snapshot), refs);
    EXPECT_TRUE(local().resolveMention(u("第二项"), QUuid::createUuid(), snapshot).isEmpty());
}

TEST_F(LocalPathRulesTest, CompletionAnswersComeFromTheLastOperationOfTheChosenReceipts)
{
    auto store = std::make_shared<OperationReceiptStore>(dir.filePath(QStringLiteral("operation-receipts.json")));
    engine->setReceiptStore(store);
    engine->setToolHost(host);
    EXPECT_FALSE(local().answerCompletionQuestion(u("进展如何"), session));
    EXPECT_EQ(local().answerCompletionQuestion(u("完成了吗"), session),
              u("这段对话没有执行记录，尚未执行；加入日程也不代表任务执行完成。"));

    const QString upper = uuidString(session);
    runs = {run(QStringLiteral("R1"), upper.toLower(), u("写周报")), run(QStringLiteral("R2"), QStringLiteral("other"), u("别的")),
            run(QStringLiteral("R3"), upper, std::nullopt)};
    const QString status = displayName(OperationReceiptMapping::dispatchStatus(runs[0]));
    EXPECT_EQ(local().answerCompletionQuestion(u("派发了吗"), session),
              u("「写周报」") + status + u("。\n「派发任务」") + status + u("。"));

    store->record({receipt(OperationReceipt::Kind::schedule, "旧事", 1, 0),
                   receipt(OperationReceipt::Kind::schedule, "周报", 2, 1),
                   receipt(OperationReceipt::Kind::dispatch, "发票", 2, 2, QStringLiteral("gone")),
                   receipt(OperationReceipt::Kind::schedule, "周报", 2, 3),
                   receipt(OperationReceipt::Kind::schedule, "会议", 2, 4)});
    QList<OperationReceipt> stored = store->receipts(session);
    const QString weekly = stored[3].text();
    // The last turn, one line per item and kind (the newer one), oldest first; no run, no proof.
    EXPECT_EQ(local().answerCompletionQuestion(u("都完成了吗"), session),
              u("「发票」没有可核验的执行记录，无法确认执行完成。\n") + weekly + u("\n") + stored[4].text());
    EXPECT_EQ(local().answerCompletionQuestion(u("旧事完成了吗"), session), stored[0].text());
    EXPECT_EQ(local().answerCompletionQuestion(u("周报和旧事完成了吗"), session), weekly);

    // A receipt without a title is never named by the words.
    store->record(receipt(OperationReceipt::Kind::schedule, "", 3, 5));
    EXPECT_EQ(local().answerCompletionQuestion(u("旧事完成了吗"), session), stored[0].text());
}

} // namespace
} // namespace vesk::test
