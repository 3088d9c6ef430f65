// Times the conversation engine: construction over an agent database of 1,000 conversations of 50
// messages until the session list is ready, and the engine's own cost of one agent turn from the
// user's message to the saved reply, with one query call answered by a tool host at once and the
// model on a loopback server on its own thread (its work not counted). Prints the main thread's
// CPU per turn, the rows one turn writes and the peak resident memory.
//
// The database is the one the application leaves behind: its messages were indexed for history
// search as they were written. Its floor is the conversation store's own read of the same rows,
// with no engine built. The one-time build of that index, when an engine first opens a database
// written without it (an upgrade from a version before history search), is printed on its own.

#include "support/bench_support.h"
#include "support/loopback_chat_model.h"
#include "core/agentdb/agent_conversation_store.h"
#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_schema.h"
#include "core/engine/conversation_engine.h"
#include "core/oplog/history_search_index.h"
#include "core/runner/review_chat_client.h"
#include "core/toolhost/conversation_tool_host.h"
#include "core/tools/conversation_query_tasks_result_data.h"
#include "core/tools/conversation_tool_catalog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <vector>

using namespace vesk;

namespace {

constexpr int kSessions = 1000;
constexpr int kMessages = 50;
constexpr int kTurns = 20;

// The model's replies: each turn one query_tasks call, then a text.
QJsonObject turnReply(int n)
{
    QJsonObject message{{"role", "assistant"}};
    if (n % 2 == 0) {
        message.insert("content", QJsonValue::Null);
        message.insert("tool_calls",
                       QJsonArray{QJsonObject{{"id", QStringLiteral("c%1").arg(n)},
                                              {"type", "function"},
                                              {"function", QJsonObject{{"name", "query_tasks"},
                                                                       {"arguments", QStringLiteral("{\"scope\":\"today\"}")}}}}});
    } else {
        message.insert("content", QStringLiteral("今天的三件事都列在上面了。"));
    }
    return message;
}

// Answers query_tasks with three tasks at once; lists the catalog's tools.
class InstantHost final : public ConversationToolHost {
public:
    QList<ConversationToolDescriptor> listTools() override
    {
        return ConversationToolCatalog::descriptors([](const QString&) { return ConversationToolAvailability::available(); });
    }
    ConversationToolExecution execute(const ConversationToolCall& call) override
    {
        ConversationQueryTasksResultData data;
        data.resultSetID = QStringLiteral("rs-%1").arg(++served_);
        data.scope = QStringLiteral("today");
        for (int i = 0; i < 3; ++i)
            data.items.append({{WorkItemReference::Source::timeline, QStringLiteral("t-%1").arg(i)},
                               QStringLiteral("整理第 %1 份周报").arg(i), std::nullopt, QStringLiteral("pending"), std::nullopt});
        data.totalCount = 3;
        return ConversationToolExecution::done(data.toolResult(call.callID));
    }
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return std::nullopt; }
    QList<AgentTarget> installedAgentTargets() override { return {}; }
    QList<AgentExecutionRun> executionRuns() override { return {}; }
    QString contextBrief(const QUuid&) override { return {}; }

private:
    int served_ = 0;
};

// `indexed`: with the history-search index in place before the messages are written, as every
// database the engine has opened has it.
void writeConversations(const QString& path, bool indexed)
{
    auto database = AgentDatabase::open(path, AgentSchema::migrations());
    if (indexed) {
        const HistorySearchIndex index(database); // installs the index and its triggers
    }
    AgentConversationStore store(database);
    AgentConversationSnapshot snapshot;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int s = 0; s < kSessions; ++s) {
        ConversationSession session;
        session.id = QUuid::createUuid();
        session.title = QStringLiteral("对话 %1").arg(s);
        session.createdAt = start.addSecs(s * 60);
        session.updatedAt = session.createdAt.addSecs(kMessages);
        for (int m = 0; m < kMessages; ++m) {
            ConversationMessage message;
            message.id = QUuid::createUuid();
            message.role = m % 2 == 0 ? ConversationMessage::Role::user : ConversationMessage::Role::vesk;
            message.text = QStringLiteral("第 %1 条消息：今天要把客户反馈整理成周报，再和设计评审一次。").arg(m);
            message.createdAt = session.createdAt.addSecs(m);
            message.turn = m / 2 + 1;
            session.messages.append(message);
        }
        snapshot.sessions.append(session);
    }
    store.save(snapshot);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("agent.sqlite"));
    writeConversations(path, true);

    qsizetype read = 0;
    const double floorMs = bench::timeMs(
        [&] { read = AgentConversationStore(AgentDatabase::open(path, AgentSchema::migrations())).load().sessions.size(); }, 5);

    std::unique_ptr<ConversationEngine> engine;
    qsizetype listed = 0;
    std::vector<double> construction;
    for (int round = 0; round < 5; ++round) {
        engine.reset();
        bench::resetPeakResident();
        QElapsedTimer timer;
        timer.start();
        engine = std::make_unique<ConversationEngine>(path, std::nullopt);
        listed = engine->sessionStore().orderedSessions().size();
        construction.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("construction: %lld sessions listed (%lld read by the floor)\n", static_cast<long long>(listed),
                static_cast<long long>(read));
    bench::printFigure("construction until the list is ready", bench::upperMedian(construction), floorMs, 400);

    auto* model = new bench::LoopbackChatModel(turnReply);
    QThread modelThread;
    model->moveToThread(&modelThread);
    modelThread.start();
    QMetaObject::invokeMethod(model, [model] { model->start(); }, Qt::BlockingQueuedConnection);
    const ReviewChatClient client(QStringLiteral("sk-bench"),
                                  QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(model->port()),
                                  QStringLiteral("qwen-max"));
    engine->setToolHost(std::make_shared<InstantHost>());
    engine->setStructuredReplyProvider(
        [client](QList<ConversationModelMessage> messages, QList<ConversationToolDescriptor> tools, std::stop_token stop) {
            return client.completeStructured(std::move(messages), std::move(tools), 0.2, 1800, std::move(stop));
        });
    engine->setAgentRunnerEnabled(true);

    const QUuid session = engine->sessionStore().orderedSessions().last().id;
    std::vector<double> cpu;
    std::vector<double> rows;
    for (int t = 0; t < kTurns; ++t) {
        const qint64 before = engine->agentDatabase()->totalChanges();
        const double start = bench::threadCpuSeconds();
        engine->sessionStore().append(QStringLiteral("今天还有哪些任务？"), session);
        while (!engine->progress().hasNothingInFlight())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        cpu.push_back((bench::threadCpuSeconds() - start) * 1000.0);
        rows.push_back(static_cast<double>(engine->agentDatabase()->totalChanges() - before));
    }
    std::printf("turn: median %.2f ms main-thread CPU from append to saved reply, %.0f rows written per turn\n",
                bench::median(cpu), bench::median(rows));
    std::printf("memory: peak resident %.1f MB\n", bench::peakResidentMegabytes());
    engine.reset();

    // Each round opens its own copy: the index is built once per database.
    const QString unindexed = folder.filePath(QStringLiteral("unindexed.sqlite"));
    writeConversations(unindexed, false);
    std::vector<double> firstOpen;
    for (int round = 0; round < 3; ++round) {
        const QString copy = folder.filePath(QStringLiteral("first-open-%1.sqlite").arg(round));
        QFile::copy(unindexed, copy);
        QElapsedTimer timer;
        timer.start();
        ConversationEngine opened(copy, std::nullopt);
        listed = opened.sessionStore().orderedSessions().size();
        firstOpen.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("first open of a database without the search index (indexes its %d messages once): %.1f ms\n",
                kSessions * kMessages, bench::upperMedian(firstOpen));
    QMetaObject::invokeMethod(model, [model] { delete model; }, Qt::BlockingQueuedConnection);
    modelThread.quit();
    modelThread.wait();
    return 0;
}
