#include "core/agentdb/agent_schema.h"
#include "core/agentdb/turn_checkpoint_store.h"
#include "core/config/vesk_language.h"
#include "core/conversation/conversation_agent_protocol.h"
#include "core/conversation/conversation_query_requirement.h"
#include "core/runner/conversation_agent_runner.h"
#include "core/toolhost/closure_conversation_tool_host.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QJsonDocument>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace vesk;
using namespace std::chrono_literals;
using Stop = ConversationAgentStopReason;
using RunResult = ConversationAgentRunner::RunResult;

namespace {

// The model: answers from its script in order; past the script it hangs until its stop token
// fires, like a reply that never comes.
struct ScriptedModel {
    ManualClock* clock = nullptr;
    QList<ConversationModelReply> replies;
    QList<QList<ConversationModelMessage>> requests;
    QList<QStringList> offered;
};

QCoro::Task<ConversationModelReply> scriptedAnswer(ScriptedModel* model, QList<ConversationModelMessage> messages,
                                                   QList<ConversationToolDescriptor> tools, std::stop_token token)
{
    model->requests.append(messages);
    QStringList names;
    for (const ConversationToolDescriptor& tool : tools)
        names.append(tool.name);
    model->offered.append(names);
    const qsizetype index = model->requests.size() - 1;
    if (index >= model->replies.size())
        co_await model->clock->sleep(1h, token);
    co_return model->replies.value(index);
}

ConversationModelReply say(const QString& text)
{
    return ConversationModelReply::make(text, {}, ConversationModelReply::StopReason::Case::stop);
}

ConversationModelReply call(const QList<ConversationModelToolCall>& calls, std::optional<QString> text = std::nullopt,
                            ConversationModelReply::StopReason::Case finish = ConversationModelReply::StopReason::Case::toolCalls)
{
    return ConversationModelReply::make(std::move(text), calls, finish);
}

const ConversationModelToolCall scheduleA{QStringLiteral("c-s"), QStringLiteral("schedule_tasks"),
                                          QStringLiteral(R"({"refs":[{"source":"timeline","id":"a"}]})")};
const ConversationModelToolCall queryToday{QStringLiteral("c-q"), QStringLiteral("query_tasks"),
                                           QStringLiteral(R"({"scope":"today"})")};

// A host chain whose "search_history" calls hang on the clock until an hour passes.
class SlowSearchHost final : public ConversationToolHost {
public:
    SlowSearchHost(ConversationToolHost& inner, ManualClock& clock)
        : inner_(inner)
        , clock_(clock)
    {
    }
    QList<ConversationToolDescriptor> listTools() override
    {
        QList<ConversationToolDescriptor> tools = inner_.listTools();
        ConversationToolDescriptor search;
        search.name = QStringLiteral("search_history");
        search.parameters = ConversationJSON::object({});
        tools.append(search);
        return tools;
    }
    ConversationToolExecution execute(const ConversationToolCall& call) override
    {
        if (call.name != QLatin1String("search_history"))
            return inner_.execute(call);
        searches += 1;
        ManualClock* clock = &clock_;
        const QString id = call.callID;
        return ConversationToolExecution::pending([clock, id]() -> QCoro::Task<ConversationToolResult> {
            return slowResult(clock, id);
        });
    }
    QList<AgentTarget> installedAgentTargets() override { return {}; }
    QList<AgentExecutionRun> executionRuns() override { return {}; }
    QString contextBrief(const QUuid&) override { return {}; }
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return std::nullopt; }

    int searches = 0;

private:
    static QCoro::Task<ConversationToolResult> slowResult(ManualClock* clock, QString id)
    {
        co_await clock->sleep(1h);
        ConversationToolResult result;
        result.callID = id;
        co_return result;
    }

    ConversationToolHost& inner_;
    ManualClock& clock_;
};

class AgentTurnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.clock = &clock;
        host.query = [this](const QUuid&, const ConversationQueryTasksArguments& arguments) {
            queries += 1;
            ConversationQueryTasksResultData data;
            data.resultSetID = QStringLiteral("rs-1");
            data.scope = arguments.scope;
            data.totalCount = 1;
            data.items = {{{WorkItemReference::Source::timeline, QStringLiteral("a")}, QStringLiteral("写周报"), std::nullopt,
                           QStringLiteral("pending"), std::nullopt}};
            return data;
        };
        host.schedule = [this](const QUuid&, const ConversationScheduleRequest& request) {
            QList<ConversationScheduleResult> results;
            for (const WorkItemReference& ref : request.refs)
                results.append({ref, ConversationScheduleResult::Outcome::added(QStringLiteral("item-") + ref.id)});
            schedules += 1;
            return results;
        };
        runner.setCancelWatchInterval(20ms);
    }

    ConversationStructuredProvider provider()
    {
        return [this](QList<ConversationModelMessage> messages, QList<ConversationToolDescriptor> tools, std::stop_token token) {
            return scriptedAnswer(&model, std::move(messages), std::move(tools), std::move(token));
        };
    }

    ConversationTurnHooks hooks()
    {
        ConversationTurnHooks hooks;
        hooks.onEvent = [this](const ConversationTurnEvent& event) { events.append(event); };
        hooks.isCancelled = [this] { return cancel; };
        return hooks;
    }

    QCoro::Task<RunResult> turn(ConversationToolHost& chain, const QString& text = QStringLiteral("把写周报排到今天"),
                                std::shared_ptr<const ConversationQueryVerifying> verification = nullptr)
    {
        ConversationModelMessage user;
        user.role = QStringLiteral("user");
        user.content = text;
        return runner.runTurn(text, session, QStringLiteral("turn-1"), {user}, std::nullopt, std::move(verification), chain,
                              provider(), hooks());
    }

    RunResult run(const QString& text = QStringLiteral("把写周报排到今天"),
                  std::shared_ptr<const ConversationQueryVerifying> verification = nullptr)
    {
        return test::runTask(turn(host, text, std::move(verification)));
    }

    int terminalEvents() const
    {
        return static_cast<int>(std::count_if(events.cbegin(), events.cend(), [](const auto& e) { return e.isTerminal(); }));
    }

    ManualClock clock;
    ClosureConversationToolHost host{clock};
    ConversationAgentRunner runner{{}, clock};
    ScriptedModel model;
    QUuid session = QUuid::createUuid();
    QList<ConversationTurnEvent> events;
    bool cancel = false;
    int queries = 0;
    int schedules = 0;
};

TEST_F(AgentTurnTest, TruncationIsCorrectedOnceAndStopsTheSecondTimeWithoutRunningAnyCall)
{
    const auto truncated = call({scheduleA, queryToday}, std::nullopt, ConversationModelReply::StopReason::Case::length);
    model.replies = {truncated, truncated};

    const RunResult result = run();

    EXPECT_EQ(result.stopReason, Stop::error);
    EXPECT_EQ(result.finalReply,
              QStringLiteral("模型连续两次因为长度上限被截断，本轮已停下；这两次回复里的工具调用一个都没有执行，这不代表任务已经完成。"));
    EXPECT_EQ(result.stopExplanation, QStringLiteral("模型回复因长度上限被截断（finish_reason=length）"));
    EXPECT_EQ(schedules + queries, 0);
    EXPECT_EQ(result.stepsCount, 2);
    // The second request saw every cut-off call answered, then the correction.
    const QList<ConversationModelMessage>& second = model.requests.at(1);
    ASSERT_EQ(second.size(), 5);
    EXPECT_EQ(second.at(1).toolCalls.size(), 2);
    for (int i : {2, 3}) {
        EXPECT_EQ(second.at(i).role, QStringLiteral("tool"));
        EXPECT_TRUE(second.at(i).content.contains(QStringLiteral("模型回复因长度上限被截断，该调用没有执行")));
    }
    EXPECT_EQ(*second.at(2).toolCallID, scheduleA.id);
    EXPECT_TRUE(second.at(4).content.startsWith(QStringLiteral("你上一条回复因为长度上限被截断")));
    EXPECT_EQ(terminalEvents(), 1);
    EXPECT_FALSE(runner.pendingCheckpoint(session));
}

TEST_F(AgentTurnTest, MalformedRepliesGetOneCorrectionAndTheSecondInARowStops)
{
    const ConversationModelReply textCall = say(QStringLiteral("schedule_tasks({\"refs\":[]})"));
    const ConversationModelReply badArguments = call({{QStringLiteral("c1"), QStringLiteral("query_tasks"), QStringLiteral("{\"scope\":")}});
    const ConversationModelReply truncated = call({}, QStringLiteral("半句"), ConversationModelReply::StopReason::Case::length);
    struct Case {
        QList<ConversationModelReply> replies;
        Stop reason;
        QString reply;
    };
    const QList<Case> cases{
        {{textCall, textCall}, Stop::error, QStringLiteral("模型没有按工具协议回复，连续两次把工具调用写成了文字，本轮没有执行任何操作。")},
        {{badArguments, truncated}, Stop::error,
         QStringLiteral("模型没有返回可解析或可执行的回复，本轮已停下；这两次回复里的工具调用一个都没有执行，这不代表任务已经完成。")},
        {{truncated, textCall}, Stop::error, QStringLiteral("模型没有按工具协议回复，本轮已停下，本轮没有执行任何操作。")},
        {{badArguments, badArguments}, Stop::error,
         QStringLiteral("模型连续两次返回了无法解析的内容（工具 query_tasks 的参数不是合法 JSON），本轮已停下，没有执行这两次回复里的任何操作。")},
        // A valid reply in between ends the strike sequence.
        {{textCall, say(QStringLiteral("好的"))}, Stop::completed, QStringLiteral("好的")},
    };
    for (const Case& c : cases) {
        model.requests.clear();
        model.replies = c.replies;
        const RunResult result = run(QStringLiteral("你好"));
        EXPECT_EQ(result.stopReason, c.reason) << c.reply.toStdString();
        EXPECT_EQ(result.finalReply, c.reply);
        EXPECT_EQ(queries, 0);
    }
    // The correction of a text call tells the model what went wrong; no call of it was recorded.
    const QList<ConversationModelMessage>& second = model.requests.at(1);
    EXPECT_EQ(second.at(1).content, textCall.text);
    EXPECT_TRUE(second.at(1).toolCalls.isEmpty());
    EXPECT_TRUE(second.at(2).content.startsWith(QStringLiteral("你上一条回复把工具调用写在了正文里")));
}

// A turn's stop reply is shown in the chat: in English it is English, Vesk's own reason inside it
// too; why it stopped stays as the trace keeps it, and what went to the model is as it was.
TEST_F(AgentTurnTest, AStoppedTurnsReplySpeaksTheRunningLanguage)
{
    const ConversationModelReply textCall = say(QStringLiteral("schedule_tasks({\"refs\":[]})"));
    const ConversationModelReply badArguments = call({{QStringLiteral("c1"), QStringLiteral("query_tasks"), QStringLiteral("{\"scope\":")}});
    const ConversationModelReply truncated = call({}, QStringLiteral("半句"), ConversationModelReply::StopReason::Case::length);
    QList<ConversationModelReply> repeats;
    for (int round = 0; round < 4; ++round) {
        ConversationModelToolCall again = queryToday;
        again.id = QStringLiteral("c-q%1").arg(round);
        repeats.append(call({again}));
    }
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    const struct {
        QList<ConversationModelReply> replies;
        const char* reply;  // how the reply begins
        const char* explanation;
        const char* request = "你好";
    } cases[] = {
        {{textCall, textCall},
         "The model did not answer by the tool protocol: twice in a row it wrote its tool calls as text, and nothing was done "
         "this turn.",
         "模型没有按工具协议回复：把工具调用写在了正文里"},
        {{truncated, textCall}, "The model did not answer by the tool protocol, so this turn stopped; nothing was done this turn.",
         "模型没有按工具协议回复：把工具调用写在了正文里"},
        {{badArguments, badArguments},
         "The model returned something that could not be read twice in a row (The arguments for the tool query_tasks are not "
         "valid JSON), so this turn stopped; nothing in those two replies was done.",
         "工具 query_tasks 的参数不是合法 JSON"},
        {repeats, "3 requests in a row brought nothing new", "连续 3 次请求无进展", "今天有什么任务？"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        model.requests.clear();
        model.replies = c.replies;
        const RunResult result = run(QString::fromUtf8(c.request));
        EXPECT_TRUE(result.finalReply.startsWith(QString::fromUtf8(c.reply))) << result.finalReply.toStdString();
        EXPECT_EQ(result.stopExplanation.value_or(QString()).toStdString(), c.explanation);
    }
    // The correction the model read is as it was written.
    model.requests.clear();
    model.replies = {textCall, say(QStringLiteral("好的"))};
    run(QStringLiteral("你好"));
    ASSERT_EQ(model.requests.size(), 2);
    EXPECT_TRUE(model.requests.at(1).at(2).content.startsWith(QStringLiteral("你上一条回复把工具调用写在了正文里")));
    EXPECT_EQ(ConversationAgentRunner::awaitingReviewReply(), QStringLiteral("The check is ready for you; confirm it on the check card."));
}

TEST_F(AgentTurnTest, WriteCompletedBeforeTheStopIsReplayedFromTheStoreAfterARestart)
{
    test::TempDir dir;
    auto db = AgentDatabase::open(dir.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
    db->read([&](AgentSQLSession& s) {
        s.execute(QStringLiteral("INSERT INTO conversation_sessions(id, title, created_at, updated_at) VALUES (?, 't', 0, 0)"),
                  {AgentSQLValue::uuid(session)});
    });
    auto store = std::make_shared<TurnCheckpointStore>(db, clock);
    ConversationAgentRunner::Config config;
    config.budget.maxToolAttempts = 1;
    runner.setConfig(config);
    runner.setCheckpointStore(store);
    // The write runs; the next call meets the cap; the wrap-up text comes after the runner's account.
    model.replies = {call({scheduleA}), call({queryToday}), say(QStringLiteral("已排好写周报。"))};

    const RunResult stopped = run();

    EXPECT_EQ(stopped.stopReason, Stop::maxStepsReached);
    EXPECT_EQ(schedules, 1);
    EXPECT_TRUE(stopped.finalReply.startsWith(QStringLiteral("已达到每轮工具调用的紧急熔断上限（1 次）")));
    EXPECT_TRUE(stopped.finalReply.contains(QStringLiteral("未完成的部分：还有 1 个工具调用没有执行（query_tasks）。")));
    EXPECT_TRUE(stopped.finalReply.contains(QStringLiteral("\n模型的收尾说明（未经核对，这不代表任务已经完成）：\n已排好写周报。")));
    EXPECT_TRUE(model.offered.at(2).isEmpty());
    const std::optional<ConversationTurnCheckpoint> info = store->record(session).value().info;
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pending.size(), 1);
    EXPECT_EQ(info->reason, QStringLiteral("已达到每轮工具调用的紧急熔断上限，未完成的部分保留在检查点里。"));

    // A new runner (the program restarted) finds the turn in the store and continues it.
    ConversationAgentRunner restarted(config, clock);
    restarted.setCheckpointStore(store);
    restarted.setCancelWatchInterval(20ms);
    EXPECT_EQ(restarted.pendingCheckpoint(session)->turnID, QStringLiteral("turn-1"));
    ConversationModelToolCall again = scheduleA;
    again.id = QStringLiteral("c-s2");
    model.replies.append({call({again}), say(QStringLiteral("完成"))});
    const std::optional<RunResult> resumed =
        test::runTask(restarted.resumeTurn(session, std::nullopt, nullptr, host, provider(), hooks()));

    ASSERT_TRUE(resumed);
    EXPECT_EQ(schedules, 1) << "the completed write ran again";
    EXPECT_EQ(resumed->stopReason, Stop::completed);
    EXPECT_EQ(resumed->trace->toolCalls.last().status, QStringLiteral("replayed"));
    EXPECT_EQ(resumed->toolCallsCount, 2);
    EXPECT_EQ(resumed->stepsCount, 5);
    EXPECT_TRUE(resumed->finalReply.startsWith(QStringLiteral("本轮实际结果：")));
    const QList<ConversationModelMessage>& continued = model.requests.at(3);
    EXPECT_EQ(continued.last().content, ConversationAgentRunner::resumeInstruction());
    EXPECT_FALSE(std::any_of(continued.cbegin(), continued.cend(), [](const ConversationModelMessage& m) {
        return m.content == ConversationAgentRunner::wrapUpInstruction();
    }));
    EXPECT_FALSE(test::runTask(restarted.resumeTurn(session, std::nullopt, nullptr, host, provider(), hooks())));
}

TEST_F(AgentTurnTest, AFailingCheckpointStoreNeverStopsATurn)
{
    test::TempDir dir;
    auto db = AgentDatabase::open(dir.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
    db->read([](AgentSQLSession& s) {
        s.execute(QStringLiteral("DROP TABLE turn_write_steps"));
        s.execute(QStringLiteral("DROP TABLE turn_checkpoints"));
    });
    runner.setCheckpointStore(std::make_shared<TurnCheckpointStore>(db, clock));
    ConversationAgentRunner::Config config;
    config.budget.maxToolAttempts = 1;
    runner.setConfig(config);
    model.replies = {call({scheduleA}), call({queryToday}), say(QStringLiteral("收尾"))};

    const RunResult stopped = run();

    EXPECT_EQ(stopped.stopReason, Stop::maxStepsReached);
    EXPECT_EQ(schedules, 1);
    ASSERT_TRUE(runner.pendingCheckpoint(session)); // kept in memory although the store refused it
    model.replies.append(say(QStringLiteral("完成")));
    const std::optional<RunResult> resumed =
        test::runTask(runner.resumeTurn(session, std::nullopt, nullptr, host, provider(), hooks()));
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->stopReason, Stop::completed);
}

TEST_F(AgentTurnTest, RepeatingAQueryWithoutNewResultsStopsAsALoopAndKeepsWhatWasEstablished)
{
    for (int round = 0; round < 4; ++round) {
        ConversationModelToolCall again = queryToday;
        again.id = QStringLiteral("c-q%1").arg(round);
        model.replies.append(call({again}));
    }

    const RunResult result = run(QStringLiteral("今天有什么任务？"));

    EXPECT_EQ(result.stopReason, Stop::loopDetected);
    EXPECT_EQ(queries, 4);
    EXPECT_TRUE(result.finalReply.startsWith(QStringLiteral("连续 3 次请求都没有带来新的进展")));
    EXPECT_TRUE(result.finalReply.contains(QStringLiteral("写周报")));
    EXPECT_EQ(result.stopExplanation, QStringLiteral("连续 3 次请求无进展"));
    EXPECT_FALSE(runner.pendingCheckpoint(session));
    EXPECT_EQ(terminalEvents(), 1);
}

TEST_F(AgentTurnTest, CancelWhileTheHostWorksStopsAndKeepsTheRestPending)
{
    SlowSearchHost chain(host, clock);
    const ConversationModelToolCall search{QStringLiteral("c-h"), QStringLiteral("search_history"), QStringLiteral("{}")};
    model.replies = {call({queryToday, search, scheduleA})};
    auto outcome = std::make_shared<std::optional<RunResult>>();
    auto running = [](QCoro::Task<RunResult> task, std::shared_ptr<std::optional<RunResult>> out) -> QCoro::Task<void> {
        out->emplace(co_await std::move(task));
    }(turn(chain), outcome);
    ASSERT_TRUE(test::spinUntil([&] { return chain.searches == 1; }));

    cancel = true;
    clock.advance(20ms);
    ASSERT_TRUE(test::spinUntil([&] { return outcome->has_value(); }));

    const RunResult& result = **outcome;
    EXPECT_EQ(result.stopReason, Stop::cancelled);
    EXPECT_EQ(result.finalReply, QStringLiteral("操作已取消\n取消前没有改动任何任务或日程。"));
    EXPECT_EQ(schedules, 0);
    const ConversationTurnCheckpoint info = runner.pendingCheckpoint(session).value();
    ASSERT_EQ(info.pending.size(), 2);
    EXPECT_EQ(info.pending.at(0).callID, search.id);
    EXPECT_EQ(info.pending.at(1).callID, scheduleA.id);
    ASSERT_EQ(info.completed.size(), 1);
    EXPECT_EQ(info.completed.at(0).name, QStringLiteral("query_tasks"));
    EXPECT_EQ(info.reason, QStringLiteral("你暂停了这一轮，未完成的部分保留在检查点里。"));
    clock.advance(1h); // the abandoned host call ends; nobody reads it
    QCoreApplication::sendPostedEvents();
}

TEST_F(AgentTurnTest, CancelWhileTheModelThinksStopsWithoutItsReply)
{
    auto outcome = std::make_shared<std::optional<RunResult>>();
    auto running = [](QCoro::Task<RunResult> task, std::shared_ptr<std::optional<RunResult>> out) -> QCoro::Task<void> {
        out->emplace(co_await std::move(task));
    }(turn(host), outcome);
    ASSERT_TRUE(test::spinUntil([&] { return model.requests.size() == 1; }));
    clock.advance(20ms); // not cancelled yet: the watch goes on
    EXPECT_FALSE(outcome->has_value());

    cancel = true;
    clock.advance(20ms);
    ASSERT_TRUE(test::spinUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ((*outcome)->stopReason, Stop::cancelled);
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST_F(AgentTurnTest, FinalAnswerJoinsInterimTextsAndAnswersAChangeQuestionFromTheRecord)
{
    model.replies = {call({queryToday}, QStringLiteral("我先查一下。")), say(QStringLiteral("今天只有写周报。"))};

    const RunResult result = run(QStringLiteral("今天改了什么吗"));

    EXPECT_EQ(result.stopReason, Stop::completed);
    EXPECT_TRUE(result.finalReply.endsWith(
        QStringLiteral("我先查一下。\n\n今天只有写周报。\n本轮记录：没有改动任何任务或日程。")))
        << result.finalReply.toStdString();
    ASSERT_EQ(events.size(), 5); // model, tool started, tool finished, model, final
    EXPECT_TRUE(std::holds_alternative<ConversationTurnEvent::Final>(events.last().value));
}

TEST_F(AgentTurnTest, AnAnswerWithoutTheRequiredQueryIsCorrectedOncePerTurn)
{
    auto requirement = std::make_shared<ConversationQueryRequirement>(
        ConversationQueryRequirement::required(QStringLiteral("今天有什么任务？")).value());
    model.replies = {say(QStringLiteral("今天没有任务。")), say(QStringLiteral("今天确实没有任务。"))};

    const RunResult result = run(QStringLiteral("今天有什么任务？"), requirement);

    EXPECT_EQ(result.stopReason, Stop::completed);
    EXPECT_EQ(result.stopExplanation, QStringLiteral("required_query_uncovered"));
    EXPECT_TRUE(result.finalReply.endsWith(QStringLiteral("，这里没有可信的数量。")));
    ASSERT_EQ(model.requests.size(), 2);
    EXPECT_EQ(model.requests.at(1).last().content, requirement->correction());

    // A correction already in the conversation (a resumed turn) is not sent again.
    model.requests.clear();
    model.replies = {say(QStringLiteral("没有。"))};
    ConversationModelMessage earlier;
    earlier.role = QStringLiteral("user");
    earlier.content = requirement->correction();
    ConversationModelMessage user;
    user.role = QStringLiteral("user");
    user.content = QStringLiteral("今天有什么任务？");
    const RunResult again = test::runTask(runner.runTurn(user.content, session, QStringLiteral("turn-2"), {earlier, user},
                                                         std::nullopt, requirement, host, provider(), hooks()));
    EXPECT_EQ(again.stopExplanation, QStringLiteral("required_query_uncovered"));
    EXPECT_EQ(model.requests.size(), 1);
}

TEST_F(AgentTurnTest, AnEmptyAnswerSaysSo)
{
    model.replies = {say(QString())};
    EXPECT_EQ(run(QStringLiteral("你好")).finalReply, QStringLiteral("模型这次没有返回内容。"));
}

TEST_F(AgentTurnTest, ContextDropsOldHistoryFirstAndStopsWhenOnlyTheRequestIsLeft)
{
    ConversationAgentRunner::Config config;
    config.maxMessages = 3;
    runner.setConfig(config);
    const auto message = [](const QString& role, const QString& text) {
        ConversationModelMessage m;
        m.role = role;
        m.content = text;
        return m;
    };
    model.replies = {say(QStringLiteral("好"))};
    const QList<ConversationModelMessage> history{message(QStringLiteral("system"), QStringLiteral("提示")),
                                                  message(QStringLiteral("user"), QStringLiteral("旧问题")),
                                                  message(QStringLiteral("assistant"), QStringLiteral("旧回答")),
                                                  message(QStringLiteral("user"), QStringLiteral("新问题"))};
    const RunResult fitted = test::runTask(runner.runTurn(QStringLiteral("新问题"), session, QStringLiteral("t"), history,
                                                          std::nullopt, nullptr, host, provider(), hooks()));
    EXPECT_EQ(fitted.stopReason, Stop::completed);
    ASSERT_EQ(model.requests.at(0).size(), 3);
    EXPECT_EQ(model.requests.at(0).at(0).role, QStringLiteral("system"));
    EXPECT_EQ(model.requests.at(0).at(1).content, QStringLiteral("旧回答"));

    config.maxMessages = 1;
    runner.setConfig(config);
    const RunResult over = test::runTask(runner.runTurn(QStringLiteral("新问题"), session, QStringLiteral("t2"),
                                                        {history.at(0), history.at(3)}, std::nullopt, nullptr, host,
                                                        provider(), hooks()));
    EXPECT_EQ(over.stopReason, Stop::budgetExceeded);
    EXPECT_EQ(over.stopExplanation, QStringLiteral("超出网关预算约束"));
    EXPECT_EQ(model.requests.size(), 1);
    EXPECT_TRUE(runner.pendingCheckpoint(session));
}

} // namespace
