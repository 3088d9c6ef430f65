// Times the conversation store on a real agent database of 1,000 conversations of 50 messages
// each, in a temporary folder: the median time to load the whole store, the median time to save
// after one new message together with the rows that save wrote, and the peak resident memory.
// One line of figures per case.
//
//   bench_agentdb [conversations] [messages per conversation] [runs]

#include "core/agentdb/agent_conversation_store.h"
#include "core/agentdb/agent_schema.h"
#include "support/bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vesk;

namespace {

ConversationMessage message(int session, int index, const QDateTime& at)
{
    ConversationMessage m;
    m.id = QUuid::createUuid();
    m.role = index % 2 == 0 ? ConversationMessage::Role::user : ConversationMessage::Role::vesk;
    m.text = QStringLiteral("第 %1 个对话的第 %2 条消息：把周三下午的评审挪到周四上午，顺便整理一下上周的 roadmap 文档和会议纪要。")
                 .arg(session)
                 .arg(index)
                 .repeated(index % 2 == 0 ? 1 : 3);
    m.createdAt = at.addSecs(index * 30);
    m.turn = index / 2 + 1;
    if (index % 10 == 1) {
        m.recommendedRefs = QList<WorkItemReference>{{WorkItemReference::Source::timeline, QStringLiteral("plan-%1").arg(index)},
                                                     {WorkItemReference::Source::suggestion, QStringLiteral("s-%1").arg(session)}};
    }
    return m;
}

AgentConversationSnapshot buildSnapshot(int conversations, int messagesEach)
{
    AgentConversationSnapshot snapshot;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'735'689'600, Qt::UTC);
    for (int s = 0; s < conversations; ++s) {
        ConversationSession session;
        session.id = QUuid::createUuid();
        session.title = QStringLiteral("对话 %1").arg(s);
        session.createdAt = start.addSecs(s * 3600);
        session.updatedAt = session.createdAt.addSecs(messagesEach * 30);
        for (int i = 0; i < messagesEach; ++i)
            session.messages.append(message(s, i, session.createdAt));
        ConversationPanelState panel;
        panel.replaceRecommendations({{WorkItemReference::Source::timeline, QStringLiteral("plan-%1").arg(s)}}, {});
        snapshot.panelStates.insert(session.id, panel);
        snapshot.summaries.insert(session.id, SessionSummaryState{QStringLiteral("摘要 %1").arg(s), 10});
        snapshot.sessions.append(session);
    }
    snapshot.activeSessionID = snapshot.sessions.first().id;
    return snapshot;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int conversations = args.value(1, QStringLiteral("1000")).toInt();
    const int messagesEach = args.value(2, QStringLiteral("50")).toInt();
    const int runs = args.value(3, QStringLiteral("15")).toInt();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("agent.sqlite"));
    auto database = AgentDatabase::open(path, AgentSchema::migrations());
    {
        QElapsedTimer timer;
        timer.start();
        AgentConversationStore(database).save(buildSnapshot(conversations, messagesEach));
        std::printf("bench_agentdb build: %d conversations x %d messages written in %.0f ms, file %.1f MB\n", conversations,
                    messagesEach, timer.nsecsElapsed() / 1e6, QFileInfo(path).size() / 1048576.0);
    }

    std::vector<double> loads;
    AgentConversationSnapshot snapshot;
    AgentConversationStore store(database);
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        snapshot = store.load();
        loads.push_back(timer.nsecsElapsed() / 1e6);
    }
    qsizetype loadedMessages = 0;
    for (const ConversationSession& s : snapshot.sessions)
        loadedMessages += s.messages.size();
    std::printf("bench_agentdb load: median %.1f ms over %d runs (%lld sessions, %lld messages)\n", bench::upperMedian(loads), runs,
                static_cast<long long>(snapshot.sessions.size()), static_cast<long long>(loadedMessages));

    std::vector<double> saves;
    std::vector<double> rows;
    for (int r = 0; r < runs; ++r) {
        ConversationSession& session = snapshot.sessions[(r * 37) % snapshot.sessions.size()];
        session.messages.append(message(r, session.messages.size(), session.updatedAt));
        const qint64 before = database->totalChanges();
        QElapsedTimer timer;
        timer.start();
        store.save(snapshot);
        saves.push_back(timer.nsecsElapsed() / 1e6);
        rows.push_back(static_cast<double>(database->totalChanges() - before));
    }
    std::printf("bench_agentdb save one new message: median %.2f ms over %d runs, rows written %.0f (max %.0f)\n",
                bench::upperMedian(saves), runs, bench::upperMedian(rows), *std::max_element(rows.begin(), rows.end()));

    std::printf("bench_agentdb memory: peak resident %.1f MB\n", bench::peakResidentMegabytes());
    return 0;
}
