#include "core/toolhost/closure_conversation_tool_host.h"

#include "core/tools/conversation_tool_name.h"
#include "core/tools/execution_result_records.h"
#include "execution/execution_test_support.h"
#include "support/manual_clock.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

const QUuid hostSession = QUuid::fromString(QStringLiteral("{6A1D2C3B-0000-4000-8000-00000000000A}"));

ConversationToolCall callOf(const QString& name, const char* arguments,
                            ConversationToolOrigin origin = ConversationToolOrigin::model)
{
    return {QStringLiteral("c1"), name, ConversationJSON::fromJsonText(QByteArray(arguments)), hostSession, origin};
}

WorkItemReference timelineItem(const char* id)
{
    return {WorkItemReference::Source::timeline, QString::fromUtf8(id)};
}

WorkContextItem contextItem(const WorkItemReference& ref, const QString& title)
{
    WorkContextItem item;
    item.ref = ref;
    item.title = title;
    return item;
}

ConversationToolResult doneResult(const ConversationToolExecution& execution)
{
    EXPECT_FALSE(execution.isPending());
    return execution.doneResult().value_or(ConversationToolResult::failed(QString(), QStringLiteral("pending")));
}

class NoPlanItems final : public TaskLifecycleStoring {
public:
    std::optional<TaskLifecycleItem> lifecycleItem(const QString&) override { return std::nullopt; }
    OperationState operationState(const QString&) override { return {}; }
    bool softDelete(const QString&) override { return false; }
    bool markDone(const QString&) override { return false; }
};

const char* const dispatchArguments = R"({"drafts":[{"id":"0B6E1F7A-0000-4000-8000-000000000001","title":"写周报",)"
                                      R"("detail":"","executor":"agent","agentName":"Qoder"}],)"
                                      R"("confirmation":{"acknowledgements":[],"previewRunIDs":{}}})";

} // namespace

TEST(ClosureConversationToolHost, WithNothingSetEveryToolIsUnavailableWithItsReason)
{
    ClosureConversationToolHost host;
    QMap<QString, QString> reasons;
    for (const ConversationToolDescriptor& tool : host.listTools())
        reasons.insert(tool.name, tool.availability.reason().value_or(QStringLiteral("available")));
    const QMap<QString, QString> expected{
        {"query_tasks", "查询暂不可用"},
        {"adopt_tasks", "采纳暂不可用"},
        {"schedule_tasks", "日程暂时不可用"},
        {"edit_tasks", "编辑暂不可用，任务没有改动"},
        {"create_task_instance", "新建暂不可用，任务没有创建"},
        {"dispatch_confirmed_drafts", "派发暂不可用"},
        {"prepare_dispatch", "准备派发暂不可用"},
        {"query_dispatch_status", "查询执行状态暂不可用"},
        {"read_execution_result", "执行记录暂不可用"},
        {"ignore_suggestions", "忽略建议暂不可用，建议没有改动"},
        {"delete_tasks", "删除暂不可用，任务没有改动"},
        {"complete_tasks", "标为完成暂不可用，任务没有改动"},
        {"cancel_review", "核对由对话引擎管理"},
        {"undo_operation", "未知工具"},
    };
    EXPECT_EQ(reasons, expected);

    EXPECT_EQ(doneResult(host.execute(callOf(QStringLiteral("query_tasks"), R"({"scope":"today"})"))),
              ConversationToolResult::failed(QStringLiteral("c1"), QStringLiteral("查询暂不可用")));
    EXPECT_EQ(host.availability(QStringLiteral("cancel_review")).reason(), QStringLiteral("核对由对话引擎管理"));
    EXPECT_EQ(host.availability(QStringLiteral("unschedule_tasks")).reason(), QStringLiteral("没有名为 unschedule_tasks 的工具"));
    EXPECT_EQ(host.calls().size(), 1);
}

// Each set function makes its tool available and receives the call's session and decoded arguments;
// whatever cannot be decoded or served is a failed result, never an exception, and is recorded.
TEST(ClosureConversationToolHost, RoutesDecodedArgumentsAndRefusesWhatItCannotServe)
{
    ManualClock clock(QDateTime(QDate(2025, 3, 6), QTime(8, 0), Qt::UTC));
    ClosureConversationToolHost host(clock);
    QList<ConversationScheduleRequest> scheduled;
    host.schedule = [&](const QUuid& session, const ConversationScheduleRequest& request) {
        EXPECT_EQ(session, hostSession);
        scheduled.append(request);
        return QList<ConversationScheduleResult>{{request.refs.value(0), ConversationScheduleResult::Outcome::added("p1")}};
    };
    host.query = [](const QUuid&, const ConversationQueryTasksArguments& arguments) {
        ConversationQueryTasksResultData data;
        data.resultSetID = QStringLiteral("rs-1");
        data.scope = arguments.scope;
        return data;
    };
    host.edit = [](const QUuid&, const ConversationEditRequest&) -> QList<ConversationEditResult> {
        throw std::runtime_error("store gone");
    };
    host.unschedule = [](const QUuid&, const ConversationUnscheduleRequest&) { return QList<ConversationScheduleResult>(); };

    // An adoption that names no day lands on the clock's now, without an explicit date.
    const ConversationToolResult adopted =
        doneResult(host.execute(callOf(QStringLiteral("adopt_tasks"), R"({"refs":[{"source":"suggestion","id":"s1"}]})")));
    EXPECT_EQ(adopted.status, ConversationToolStatus::ok);
    ASSERT_EQ(scheduled.size(), 1);
    EXPECT_EQ(scheduled.at(0).targetDate, clock.now());
    EXPECT_FALSE(scheduled.at(0).hasExplicitDate);
    EXPECT_EQ(adopted.entityRefs, QList<WorkItemReference>{timelineItem("p1")});

    const QString undecodable = QStringLiteral("参数无法解析");
    struct Case {
        const char* label;
        ConversationToolCall call;
        QString reason;
    };
    const Case cases[] = {
        {"cursor not an integer", callOf(QStringLiteral("query_tasks"), R"({"scope":"today","cursor":"x"})"), undecodable},
        {"schedule without a date", callOf(QStringLiteral("schedule_tasks"), R"({"refs":[]})"), undecodable},
        {"a throwing function", callOf(QStringLiteral("edit_tasks"), R"({"refs":[],"fields":[]})"),
         QStringLiteral("工具执行出错，本次没有完成")},
        {"a tool the catalog does not list", callOf(QStringLiteral("unschedule_tasks"), R"({"refs":[]})"),
         QStringLiteral("没有名为 unschedule_tasks 的工具")},
        {"a model confirming a dispatch", callOf(QStringLiteral("dispatch_confirmed_drafts"), dispatchArguments),
         QStringLiteral("「dispatch_confirmed_drafts」需要用户在核对页确认，模型不能直接调用")},
    };
    for (const Case& c : cases) {
        ConversationToolExecution execution = ConversationToolExecution::done(ConversationToolResult());
        ASSERT_NO_THROW(execution = host.execute(c.call)) << c.label;
        EXPECT_EQ(doneResult(execution), ConversationToolResult::failed(QStringLiteral("c1"), c.reason)) << c.label;
    }
    EXPECT_EQ(host.calls().size(), 1 + std::size(cases));
    EXPECT_EQ(host.calls().at(1), cases[0].call);

    const ConversationToolResult page = doneResult(host.execute(callOf(QStringLiteral("query_tasks"), R"({"scope":"today"})")));
    EXPECT_EQ(page.status, ConversationToolStatus::ok);
    EXPECT_EQ(page.data->decoded<ConversationQueryTasksResultData>().resultSetID, QStringLiteral("rs-1"));
}

TEST(ClosureConversationToolHost, AdoptionNeedsTheFunctionItsPlanNames)
{
    ClosureConversationToolHost host;
    int unscheduledCalls = 0;
    host.adoptToUnscheduled = [&](const QUuid&, const QList<WorkItemReference>&) {
        ++unscheduledCalls;
        return QList<ConversationScheduleResult>();
    };
    EXPECT_TRUE(host.availability(QStringLiteral("adopt_tasks")).isAvailable);
    EXPECT_EQ(doneResult(host.execute(callOf(QStringLiteral("adopt_tasks"), "{}"))),
              ConversationToolResult::failed(QStringLiteral("c1"), QStringLiteral("日程暂时不可用，任务没有采纳")));
    EXPECT_EQ(unscheduledCalls, 0);
}

// A hand-over whose outcome the host never learns must not reach the model as a success.
TEST(ClosureConversationToolHost, ImmediateDispatchReportsAnUnknownOutcomeNeverOk)
{
    ClosureConversationToolHost host;
    QList<ConversationDraftTask> handedOver;
    host.dispatchImmediate = [&](const QUuid& session, const QList<ConversationDraftTask>& drafts,
                                 const ConversationDispatchConfirmation&) {
        EXPECT_EQ(session, hostSession);
        handedOver += drafts;
    };
    host.effects = [](const ConversationToolCall&, const ConversationToolItemResult&) {
        return std::optional<OperationEffect>(OperationEffect());
    };
    const ConversationToolResult result = doneResult(
        host.execute(callOf(QStringLiteral("dispatch_confirmed_drafts"), dispatchArguments, ConversationToolOrigin::panel)));
    ASSERT_EQ(handedOver.size(), 1);
    EXPECT_EQ(handedOver.at(0).title, QStringLiteral("写周报"));

    EXPECT_EQ(result.status, ConversationToolStatus::partial);
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items.at(0).reason, QStringLiteral("已提交，结果未知"));
    EXPECT_FALSE(result.items.at(0).effect);
    const QJsonObject payload = result.toJson();
    EXPECT_NE(payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    for (const QJsonValue& item : payload.value(QStringLiteral("items")).toArray())
        EXPECT_NE(item.toObject().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
}

TEST(ClosureConversationToolHost, DeferredDispatchRunsNothingUntilAwaited)
{
    ClosureConversationToolHost host;
    int sent = 0;
    host.dispatch = [&](QUuid session, QList<ConversationDraftTask> drafts,
                        ConversationDispatchConfirmation) -> QCoro::Task<QList<OperationReceipt>> {
        ++sent;
        OperationReceipt receipt;
        receipt.sessionID = session;
        receipt.kind = OperationReceipt::Kind::dispatch;
        receipt.itemTitle = drafts.value(0).title;
        receipt.status = OperationReceiptStatus::filledIn;
        co_return QList<OperationReceipt>{receipt};
    };
    host.effects = [](const ConversationToolCall&, const ConversationToolItemResult&) {
        return std::optional<OperationEffect>(OperationEffect());
    };
    const ConversationToolCall call =
        callOf(QStringLiteral("dispatch_confirmed_drafts"), dispatchArguments, ConversationToolOrigin::conversation);
    const ConversationToolExecution execution = host.execute(call);
    EXPECT_TRUE(execution.isPending());
    EXPECT_EQ(sent, 0);

    const ConversationToolResult result = QCoro::waitFor(host.run(call));
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(result.status, ConversationToolStatus::ok);
    ASSERT_EQ(result.receipts.size(), 1);
    EXPECT_EQ(result.items.at(0).code, QStringLiteral("filledIn"));
    EXPECT_FALSE(result.items.at(0).effect); // a deferred result is handed back untouched
}

TEST(ClosureConversationToolHost, EffectsGoOnOkItemsOnlyAndTheStatusStays)
{
    ClosureConversationToolHost host;
    host.schedule = [](const QUuid&, const ConversationScheduleRequest&) {
        return QList<ConversationScheduleResult>{{timelineItem("a"), ConversationScheduleResult::Outcome::added("a")},
                                                 {timelineItem("b"), ConversationScheduleResult::Outcome::failed("满了")}};
    };
    QStringList asked;
    host.effects = [&](const ConversationToolCall& call, const ConversationToolItemResult& item) {
        asked.append(call.callID + QLatin1Char('/') + item.code);
        OperationEffect effect;
        effect.kind = QStringLiteral("schedule");
        return std::optional<OperationEffect>(effect);
    };
    const ConversationToolResult result = doneResult(
        host.execute(callOf(QStringLiteral("schedule_tasks"), R"({"refs":[],"targetDate":0,"hasExplicitDate":false})")));
    EXPECT_EQ(asked, QStringList{QStringLiteral("c1/added")});
    EXPECT_EQ(result.status, ConversationToolStatus::partial);
    ASSERT_EQ(result.items.size(), 2);
    EXPECT_TRUE(result.items.at(0).effect);
    EXPECT_FALSE(result.items.at(1).effect);
}

TEST(ClosureConversationToolHost, LifecycleToolsHandTheWholeCallToTheService)
{
    ClosureConversationToolHost host;
    NoPlanItems store;
    host.lifecycle = &store;
    for (const QString& name : {QStringLiteral("delete_tasks"), QStringLiteral("complete_tasks")}) {
        const ConversationToolCall call = callOf(name, R"({"refs":[{"source":"timeline","id":"gone"}]})");
        EXPECT_EQ(doneResult(host.execute(call)), TaskLifecycleService::execute(call, store)) << name.toStdString();
    }
}

// Run titles come from the plan item the snapshot shows for the run's task; a suggestion with the
// same id, or no snapshot at all, leaves the reader's own fallback.
TEST(ClosureConversationToolHost, SnapshotServesTheHostAndTitlesExecutionResults)
{
    ClosureConversationToolHost host;
    EXPECT_FALSE(host.workContextSnapshot());

    AgentExecutionPackage package;
    package.taskID = QStringLiteral("t1");
    package.createdAt = t0;
    host.runs = [&] {
        return QList<AgentExecutionRun>{AgentExecutionRun(QStringLiteral("r1"), QStringLiteral("t1"), AgentTarget::qoder,
                                                          std::nullopt, std::nullopt, package, t0)};
    };
    const auto readTitle = [&] {
        const ConversationToolResult result =
            doneResult(host.execute(callOf(QStringLiteral("read_execution_result"), R"({"runIDs":["r1"]})")));
        const auto data = result.data->decoded<ConversationExecutionResultData>();
        return data.runs.value(0).taskTitle;
    };
    EXPECT_EQ(readTitle(), QStringLiteral("t1"));

    WorkContextSnapshot facts;
    facts.pendingSuggestions.append(contextItem({WorkItemReference::Source::suggestion, QStringLiteral("t1")}, QStringLiteral("建议标题")));
    host.snapshot = [&] { return std::optional<WorkContextSnapshot>(facts); };
    EXPECT_EQ(readTitle(), QStringLiteral("t1"));

    facts.upcomingItems.append(contextItem(timelineItem("t1"), QStringLiteral("写周报")));
    EXPECT_EQ(readTitle(), QStringLiteral("写周报"));
    EXPECT_EQ(host.workContextSnapshot(), facts);
}

TEST(ConversationToolHost, RunAwaitsAPendingProducer)
{
    class DeferredHost final : public ConversationToolHost {
    public:
        QList<ConversationToolDescriptor> listTools() override { return {}; }
        ConversationToolExecution execute(const ConversationToolCall& call) override
        {
            return ConversationToolExecution::pending([callID = call.callID] {
                return []( QString id) -> QCoro::Task<ConversationToolResult> {
                    co_return ConversationToolResult::failed(id, QStringLiteral("稍后"));
                }(callID);
            });
        }
        std::optional<WorkContextSnapshot> workContextSnapshot() override { return std::nullopt; }
        QList<AgentTarget> installedAgentTargets() override { return {}; }
        QList<AgentExecutionRun> executionRuns() override { return {}; }
        QString contextBrief(const QUuid&) override { return {}; }
    };
    DeferredHost host;
    EXPECT_EQ(QCoro::waitFor(host.run(callOf(QStringLiteral("x"), "{}"))),
              ConversationToolResult::failed(QStringLiteral("c1"), QStringLiteral("稍后")));
    EXPECT_FALSE(host.workContextItems({timelineItem("a")}));
    EXPECT_EQ(host.availability(QStringLiteral("x")).reason(), QStringLiteral("没有名为 x 的工具"));
}
