// Times the agent turn runner: 100 turns, each of ten model rounds with two tool calls and a final
// answer, through the real chat client and model transport to a loopback server that answers at
// once (on a thread of its own, so its work is not counted), a tool host that answers at once, a
// checkpoint store on a migrated database, and a history of 32 messages and about 60,000 bytes.
// Prints the main thread's CPU per round beside its floor (the last turn's requests encoded whole
// and their replies decoded, timed right after), per turn, and resident memory after 10 and 100 turns.

#include "support/bench_support.h"
#include "support/loopback_chat_model.h"
#include "core/agentdb/agent_schema.h"
#include "core/agentdb/conversation_model_wire.h"
#include "core/agentdb/turn_checkpoint_store.h"
#include "core/runner/conversation_agent_runner.h"
#include "core/runner/review_chat_client.h"
#include "core/tools/conversation_query_tasks_result_data.h"
#include "core/tools/conversation_tool_catalog.h"
#include "core/toolhost/conversation_tool_host.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vesk;

namespace {

constexpr int kTurns = 100;
constexpr int kToolRounds = 10;

// The model's replies in the order of a turn: ten replies with two tool calls, then a text reply,
// over and over.
QJsonObject turnReply(int n)
{
    QJsonObject message{{"role", "assistant"}};
    if (n % (kToolRounds + 1) < kToolRounds) {
        const QString id = QStringLiteral("c%1").arg(n);
        message.insert("content", QJsonValue::Null);
        message.insert("tool_calls",
                       QJsonArray{QJsonObject{{"id", id + "a"},
                                              {"type", "function"},
                                              {"function", QJsonObject{{"name", "query_tasks"},
                                                                       {"arguments", QStringLiteral("{\"scope\":\"today\",\"cursor\":%1}").arg(n)}}}},
                                  QJsonObject{{"id", id + "b"},
                                              {"type", "function"},
                                              {"function", QJsonObject{{"name", "search_history"},
                                                                       {"arguments", QStringLiteral("{\"query\":\"周报 %1\"}").arg(n)}}}}});
    } else {
        message.insert("content", QStringLiteral("今天的安排都查好了，共有十项任务，按时间排列如上。"));
    }
    return message;
}

// Answers query_tasks with a page of three fresh tasks and search_history with three hits, at once.
class InstantHost final : public ConversationToolHost {
public:
    InstantHost()
    {
        tools_ = ConversationToolCatalog::descriptors([](const QString&) { return ConversationToolAvailability::available(); });
        ConversationToolDescriptor search;
        search.name = QStringLiteral("search_history");
        search.purpose = QStringLiteral("搜索历史记录");
        search.parameters = ConversationJSON::object({{QStringLiteral("type"), QStringLiteral("object")}});
        tools_.append(search);
    }
    QList<ConversationToolDescriptor> listTools() override { return tools_; }
    ConversationToolExecution execute(const ConversationToolCall& call) override
    {
        ++served_;
        if (call.name == QLatin1String("query_tasks")) {
            ConversationQueryTasksResultData data;
            data.resultSetID = QStringLiteral("rs-%1").arg(served_);
            data.scope = QStringLiteral("today");
            for (int i = 0; i < 3; ++i)
                data.items.append({{WorkItemReference::Source::timeline, QStringLiteral("t-%1-%2").arg(served_).arg(i)},
                                   QStringLiteral("整理第 %1 份周报").arg(i),
                                   QDateTime::currentDateTimeUtc(),
                                   QStringLiteral("pending"),
                                   std::nullopt});
            data.totalCount = 3;
            return ConversationToolExecution::done(data.toolResult(call.callID));
        }
        ConversationToolResult result;
        result.callID = call.callID;
        for (int i = 0; i < 3; ++i) {
            ConversationToolItemResult item;
            item.code = QStringLiteral("found");
            item.entityID = QStringLiteral("h-%1-%2").arg(served_).arg(i);
            result.items.append(item);
        }
        return ConversationToolExecution::done(result);
    }
    QList<AgentTarget> installedAgentTargets() override { return {}; }
    QList<AgentExecutionRun> executionRuns() override { return {}; }
    QString contextBrief(const QUuid&) override { return {}; }
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return std::nullopt; }

private:
    QList<ConversationToolDescriptor> tools_;
    int served_ = 0;
};

QList<ConversationModelMessage> historyAtTheLimit()
{
    QList<ConversationModelMessage> messages;
    ConversationModelMessage system;
    system.role = QStringLiteral("system");
    system.content = QString(600, u'规');
    messages.append(system);
    for (int i = 0; i < 30; ++i) {
        ConversationModelMessage message;
        message.role = i % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant");
        message.content = QString(630, u'记'); // 1,890 bytes each
        messages.append(message);
    }
    ConversationModelMessage user;
    user.role = QStringLiteral("user");
    user.content = QStringLiteral("今天有哪些任务？帮我把周报相关的都找出来。");
    messages.append(user);
    return messages;
}

QCoro::Task<void> runTurns(ConversationAgentRunner& runner, InstantHost& host, ConversationStructuredProvider provider,
                           QUuid session, std::vector<double>& turnSeconds, std::vector<qint64>& rounds, double& rssAt10,
                           bool& failed)
{
    const QList<ConversationModelMessage> history = historyAtTheLimit();
    for (int turn = 0; turn < kTurns; ++turn) {
        const double before = bench::threadCpuSeconds();
        const ConversationTurnHooks noHooks;
        const ConversationAgentRunner::RunResult result =
            co_await runner.runTurn(history.last().content, session, QStringLiteral("turn-%1").arg(turn), history, std::nullopt,
                                    nullptr, host, provider, noHooks);
        turnSeconds.push_back(bench::threadCpuSeconds() - before);
        rounds.push_back(result.stepsCount);
        if (result.stopReason != ConversationAgentStopReason::completed || result.toolCallsCount != 2 * kToolRounds) {
            std::fprintf(stderr, "turn %d stopped: %s %s\n", turn, qPrintable(toRaw(result.stopReason)),
                         qPrintable(result.finalReply.left(200)));
            failed = true;
            co_return;
        }
        if (turn == 9)
            rssAt10 = bench::residentMegabytes();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QThread serverThread;
    auto* model = new bench::LoopbackChatModel(turnReply);
    model->moveToThread(&serverThread);
    QObject::connect(&serverThread, &QThread::finished, model, &QObject::deleteLater);
    serverThread.start();
    QMetaObject::invokeMethod(model, [model] { model->start(); }, Qt::BlockingQueuedConnection);

    QTemporaryDir dir;
    auto db = AgentDatabase::open(dir.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
    const QUuid session = QUuid::createUuid();
    db->read([&](AgentSQLSession& s) {
        s.execute(QStringLiteral("INSERT INTO conversation_sessions(id, title, created_at, updated_at) VALUES (?, 'b', 0, 0)"),
                  {AgentSQLValue::uuid(session)});
    });
    ConversationAgentRunner runner({});
    runner.setCheckpointStore(std::make_shared<TurnCheckpointStore>(db));
    InstantHost host;
    const QString endpoint = QStringLiteral("http://127.0.0.1:%1/compatible-mode/v1/chat/completions").arg(model->port());
    // As the application's providers do: one request encoder for the conversation's rounds. The
    // requests of the last turn are kept for the floor.
    // `bench_agent whole` encodes every request whole, as a client without an encoder does.
    const bool whole = argc > 1 && QByteArray(argv[1]) == "whole";
    auto encoder = whole ? nullptr : std::make_shared<ConversationRequestEncoder>();
    struct SentRequest {
        QList<ConversationModelMessage> messages;
        QList<ConversationToolDescriptor> tools;
    };
    std::vector<SentRequest> sent;
    const ConversationStructuredProvider provider = [endpoint, encoder, &sent](QList<ConversationModelMessage> messages,
                                                                                QList<ConversationToolDescriptor> tools,
                                                                                std::stop_token stop) {
        if (sent.size() == size_t(kToolRounds + 1))
            sent.clear();
        sent.push_back({messages, tools});
        return ReviewChatClient(QStringLiteral("sk-bench"), endpoint, QStringLiteral("qwen-max"), encoder)
            .completeStructured(std::move(messages), std::move(tools), 0.2, 1800, std::move(stop));
    };

    std::vector<double> turnSeconds;
    std::vector<qint64> rounds;
    double rssAt10 = -1;
    bool failed = false;
    bool done = false;
    auto task = [](ConversationAgentRunner& r, InstantHost& h, ConversationStructuredProvider p, QUuid s, std::vector<double>& t,
                   std::vector<qint64>& n, double& rss, bool& f, bool& finished) -> QCoro::Task<void> {
        co_await runTurns(r, h, std::move(p), s, t, n, rss, f);
        finished = true;
        QCoreApplication::quit();
    }(runner, host, provider, session, turnSeconds, rounds, rssAt10, failed, done);
    if (!done)
        app.exec();

    serverThread.quit();
    serverThread.wait();
    if (failed || turnSeconds.empty())
        return 1;
    const double turnMs = bench::median(turnSeconds) * 1000;
    std::vector<double> perRound;
    for (size_t i = 0; i < turnSeconds.size(); ++i)
        perRound.push_back(turnSeconds[i] * 1000 / static_cast<double>(rounds[i]));
    // The floor of a round, right after: the writer encodes the round's whole request once and the
    // reader decodes its reply, for each round of the last turn.
    std::vector<QByteArray> replies;
    for (size_t n = 0; n < sent.size(); ++n) {
        const QJsonObject message = turnReply(int(n));
        const QString finish = message.contains(QStringLiteral("tool_calls")) ? QStringLiteral("tool_calls") : QStringLiteral("stop");
        replies.push_back(QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{
                                                                      {"index", 0}, {"message", message}, {"finish_reason", finish}}}}})
                              .toJson(QJsonDocument::Compact));
    }
    std::vector<double> floorRounds;
    for (int repeat = 0; repeat < 5; ++repeat) {
        const double before = bench::threadCpuSeconds();
        qsizetype bytes = 0;
        for (size_t n = 0; n < sent.size(); ++n) {
            bytes += ConversationModelWire::requestBody(QStringLiteral("qwen-max"), sent[n].messages, sent[n].tools, 0.2, 1800).size();
            bytes += ConversationModelWire::decodeReply(replies[n]).toolCalls.size();
        }
        floorRounds.push_back((bench::threadCpuSeconds() - before) * 1000 / double(std::max<size_t>(1, sent.size())));
        if (bytes == 0)
            return 1;
    }
    const double floorMs = bench::median(floorRounds);
    std::printf("agent round: runner CPU %.2f ms per round, floor (encode request + decode reply) %.2f ms, ratio %.1f\n",
                bench::median(perRound), floorMs, bench::median(perRound) / std::max(floorMs, 1e-6));
    std::printf("agent turn: %d turns, %lld model rounds each (%d with 2 tool calls + the answer), history 32 messages / ~60 KB: "
                "runner CPU %.2f ms per round, %.1f ms per turn (median; server excluded); "
                "resident %.1f MB after 10 turns, %.1f MB after %d; peak %.1f MB\n",
                kTurns, static_cast<long long>(rounds.front()), kToolRounds, bench::median(perRound), turnMs, rssAt10,
                bench::residentMegabytes(), kTurns, bench::peakResidentMegabytes());
    return 0;
}
