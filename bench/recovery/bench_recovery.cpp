// Times result recovery at the size of long use: each tool's store reader on a store of 50,000
// messages (WorkBuddy: 200 session transcripts of 500 lines), the answer parser on a 200 KB
// answer, and the launch pass over 1,000 runs of which 500 are unfinished, with the longest
// stretch the main thread spent without returning to its event loop. Prints one line per case,
// the readers beside their floor (the same file opened read-only and the search statement stepped,
// nothing built).
//
//   bench_recovery [workbuddy]   (with the argument, the WorkBuddy case alone)

#include "core/agentdb/agent_database.h"
#include "core/agentdb/read_only_sqlite.h"
#include "core/base/clock.h"
#include "core/execution/agent_execution_store.h"
#include "core/recovery/agent_execution_recovery_coordinator.h"
#include "core/recovery/agents_database_execution_recovery.h"
#include "core/recovery/code_pilot_execution_recovery.h"
#include "core/recovery/qoder_database_execution_recovery.h"
#include "core/recovery/work_buddy_execution_recovery.h"
#include "support/bench_support.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace vesk;

namespace {

const QDateTime runStart = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
constexpr int messages = 50'000;

std::shared_ptr<AgentDatabase> store(const QString& path, const QString& schema)
{
    return AgentDatabase::open(path, {AgentMigration::sql(1, QStringLiteral("tool"), schema)});
}

double floorOf(const QString& path, const QString& sql, const QList<AgentSQLValue>& values)
{
    return bench::timeMs([&] {
        auto db = ReadOnlySQLite::open(path, 1500);
        qint64 rows = 0;
        db->session().forEachRow(sql, values, [&](const AgentSQLRow&) { ++rows; });
    });
}

QString filler(int i)
{
    return QStringLiteral("第 %1 条消息：整理周报、核对数据、更新文档 docs/report-%1.md，并回复评论。").arg(i);
}

void agentsDatabase(const QString& folder)
{
    const QString path = folder + QStringLiteral("/agents.db");
    auto db = store(path, QStringLiteral("CREATE TABLE messages (chat_id TEXT, sequence INTEGER, role TEXT, created_at INTEGER, "
                                         "searchable_text TEXT, parts TEXT, metadata TEXT);"
                                         "CREATE INDEX messages_chat ON messages(chat_id, sequence);"));
    db->transaction([&](AgentSQLSession& s) {
        for (int i = 0; i < messages; ++i) {
            const bool user = i % 2 == 0;
            const QString text = i == messages - 2 ? QStringLiteral("【Vesk 回执标记】task=t run=r1\n") + filler(i) : filler(i);
            s.execute(QStringLiteral("INSERT INTO messages VALUES (?, ?, ?, ?, ?, ?, ?)"),
                      {AgentSQLValue(QStringLiteral("chat-%1").arg(i / 100)), AgentSQLValue(qint64(i)),
                       AgentSQLValue(user ? QStringLiteral("user") : QStringLiteral("assistant")),
                       AgentSQLValue(runStart.toSecsSinceEpoch() - 86400 + i * 2), AgentSQLValue(text),
                       AgentSQLValue(QStringLiteral("[{\"type\":\"text\",\"text\":\"%1\"}]").arg(filler(i))),
                       AgentSQLValue(QStringLiteral("{\"taskStatus\":\"completed\"}"))});
        }
    });
    db.reset();
    const QDateTime since = runStart.addSecs(-86400 + (messages - 2) * 2);
    const double ms = bench::timeMs([&] { AgentsDatabaseExecutionRecovery::snapshot(QStringLiteral("t"), QStringLiteral("r1"), since, path); });
    const double floor = floorOf(path,
                                 QStringLiteral("SELECT chat_id FROM messages WHERE role='user' AND created_at>=?1 AND "
                                                "(searchable_text LIKE ?2 OR parts LIKE ?2)"),
                                 {AgentSQLValue(since.toSecsSinceEpoch() - 5), AgentSQLValue(QStringLiteral("%run=r1%"))});
    bench::printFigure("agents database snapshot (50,000 messages)", ms, floor, 30);
    const double wide = bench::timeMs([&] {
        AgentsDatabaseExecutionRecovery::snapshot(QStringLiteral("t"), QStringLiteral("r1"), runStart.addSecs(-86400), path);
    });
    bench::printFigure("  the same, run a day old (all rows scanned)", wide, -1, 30);
}

void codePilot(const QString& folder)
{
    const QString path = folder + QStringLiteral("/codepilot.db");
    auto db = store(path, QStringLiteral("CREATE TABLE messages (session_id TEXT, role TEXT, created_at TEXT, content TEXT, stream_status TEXT);"
                                         "CREATE TABLE chat_sessions (id TEXT, runtime_status TEXT, runtime_error TEXT);"
                                         "CREATE INDEX messages_session ON messages(session_id);"));
    db->transaction([&](AgentSQLSession& s) {
        for (int i = 0; i < messages; ++i) {
            const bool user = i % 2 == 0;
            const QString text = i == messages - 2 ? QStringLiteral("run=r1 ") + filler(i) : filler(i);
            s.execute(QStringLiteral("INSERT INTO messages VALUES (?, ?, ?, ?, ?)"),
                      {AgentSQLValue(QStringLiteral("s%1").arg(i / 100)), AgentSQLValue(user ? QStringLiteral("user") : QStringLiteral("assistant")),
                       AgentSQLValue(CodePilotExecutionRecovery::sqliteDate(runStart.addSecs(-86400 + i))), AgentSQLValue(text),
                       AgentSQLValue(QStringLiteral("completed"))});
        }
        for (int i = 0; i < messages / 100; ++i)
            s.execute(QStringLiteral("INSERT INTO chat_sessions VALUES (?, 'idle', '')"), {AgentSQLValue(QStringLiteral("s%1").arg(i))});
    });
    db.reset();
    const QDateTime since = runStart.addSecs(-86400 + messages - 2);
    const double ms = bench::timeMs([&] { CodePilotExecutionRecovery::snapshot(QStringLiteral("r1"), since, std::nullopt, path); });
    const double floor = floorOf(path, QStringLiteral("SELECT session_id,rowid,content FROM messages WHERE role='user' AND created_at>=?1"),
                                 {AgentSQLValue(CodePilotExecutionRecovery::sqliteDate(since.addSecs(-5)))});
    bench::printFigure("CodePilot snapshot (50,000 messages)", ms, floor, 30);
    const double wide = bench::timeMs([&] { CodePilotExecutionRecovery::snapshot(QStringLiteral("r1"), runStart.addSecs(-86400), std::nullopt, path); });
    bench::printFigure("  the same, run a day old (every user message)", wide, -1, 30);
}

void qoder(const QString& folder)
{
    const QString path = folder + QStringLiteral("/main.sqlite");
    auto db = store(path, QStringLiteral("CREATE TABLE chat_session_messages (session_id TEXT, turn_id TEXT, sequence INTEGER, "
                                         "payload_json TEXT, status TEXT, role TEXT);"
                                         "CREATE TABLE chat_session_turn_states (session_id TEXT, turn_id TEXT, status TEXT, revision INTEGER);"
                                         "CREATE INDEX messages_turn ON chat_session_messages(session_id, turn_id, sequence);"));
    db->transaction([&](AgentSQLSession& s) {
        for (int i = 0; i < messages; ++i) {
            const bool user = i % 2 == 0;
            const QString text = i == messages - 2 ? QStringLiteral("run=r1 ") + filler(i) : filler(i);
            QJsonObject payload{{"role", user ? "user" : "assistant"}, {"text", text}, {"completedAt", "x"}, {"resultUuid", "y"}};
            s.execute(QStringLiteral("INSERT INTO chat_session_messages VALUES (?, ?, ?, ?, 'completed', ?)"),
                      {AgentSQLValue(QStringLiteral("s%1").arg(i / 100)), AgentSQLValue(QStringLiteral("t%1").arg(i / 2)), AgentSQLValue(qint64(i)),
                       AgentSQLValue(QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))),
                       AgentSQLValue(user ? QStringLiteral("user") : QStringLiteral("assistant"))});
        }
    });
    db.reset();
    const double ms = bench::timeMs([&] { QoderDatabaseExecutionRecovery::snapshot(QStringLiteral("r1"), path); });
    const double floor = floorOf(path, QStringLiteral("SELECT session_id FROM chat_session_messages WHERE payload_json LIKE ?1"),
                                 {AgentSQLValue(QStringLiteral("%run=r1%"))});
    bench::printFigure("Qoder snapshot (50,000 messages)", ms, floor, 30);
}

void workBuddy(const QString& folder)
{
    const QString root = folder + QStringLiteral("/workbuddy");
    QDir().mkpath(root + QStringLiteral("/projects/p1"));
    auto db = store(root + QStringLiteral("/workbuddy.db"),
                    QStringLiteral("CREATE TABLE sessions (id TEXT, cwd TEXT, status TEXT, transport TEXT, updated_at REAL, created_at REAL, deleted_at REAL);"));
    const double startMs = static_cast<double>(runStart.toMSecsSinceEpoch());
    QStringList files;
    db->transaction([&](AgentSQLSession& s) {
        for (int session = 0; session < 200; ++session) {
            const QString id = QStringLiteral("s%1").arg(session);
            s.execute(QStringLiteral("INSERT INTO sessions VALUES (?, '/work', 'completed', 'local', ?, ?, NULL)"),
                      {AgentSQLValue(id), AgentSQLValue(startMs + 1e7), AgentSQLValue(startMs)});
            QFile file(root + QStringLiteral("/projects/p1/") + id + QStringLiteral(".jsonl"));
            file.open(QIODevice::WriteOnly);
            files.append(file.fileName());
            for (int i = 0; i < 500; ++i) {
                const bool user = i % 2 == 0;
                const QString text = session == 199 && i == 498 ? QStringLiteral("run=r1 ") + filler(i) : filler(i);
                QJsonObject record{{"type", "message"}, {"sessionId", id}, {"id", QStringLiteral("m%1").arg(i)},
                                   {"role", user ? "user" : "assistant"}, {"timestamp", startMs + i}, {"content", text}};
                if (!user)
                    record.insert("parentId", QStringLiteral("m%1").arg(i - 1));
                file.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
            }
        }
    });
    db.reset();
    const double ms = bench::timeMs([&] { WorkBuddyExecutionRecovery::snapshot(QStringLiteral("r1"), runStart, root, std::nullopt, std::nullopt); });
    // The floor: every transcript read and searched for the run's token (no reader can know which
    // holds it without; the C library's search), and the lines of the one that does parsed with
    // simdjson, nothing built.
    const double floor = bench::timeMs([&] {
        qint64 lines = 0;
        for (const QString& name : files) {
            QFile file(name);
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            if (::memmem(bytes.constData(), size_t(bytes.size()), "run=r1", 6))
                lines += bench::parseLinesFloor(bytes);
        }
        if (lines <= 0)
            std::printf("no transcript lines\n");
    });
    bench::printFigure("WorkBuddy snapshot (200 transcripts x 500)", ms, floor, 60);
}

void answerParse()
{
    QString answer;
    int i = 0;
    qsizetype bytes = 0;
    while (bytes < 200 * 1024) {
        const QString piece = filler(i) + (i % 7 == 0 ? QStringLiteral(" 测试通过 tests/unit_%1.cpp\n").arg(i) : QStringLiteral("\n"));
        bytes += piece.toUtf8().size();
        answer += piece;
        ++i;
    }
    answer += QStringLiteral("〔Vesk 回填〕\n结果：完成\n产物：docs/report.md\n未完成：无\n〔/Vesk 回填〕\n");
    const double ms = bench::timeMs([&] { AgentExecutionResult::fromAssistantText(answer, std::nullopt); });
    std::printf("%-44s %9.3f ms  (%lld KB UTF-8)  target < 5 ms\n", "fromAssistantText (200 KB)", ms,
                static_cast<long long>(answer.toUtf8().size() / 1024));
}

void launchPass(const QString& folder)
{
    const QString agentsPath = folder + QStringLiteral("/pass-agents.db");
    store(agentsPath, QStringLiteral("CREATE TABLE messages (chat_id TEXT, sequence INTEGER, role TEXT, created_at INTEGER, "
                                     "searchable_text TEXT, parts TEXT, metadata TEXT);"));
    AgentExecutionStore runs(folder + QStringLiteral("/runs"));
    using S = AgentExecutionStatus;
    for (int i = 0; i < 1000; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        AgentExecutionPackage package;
        package.taskID = QStringLiteral("task-%1").arg(i);
        package.runID = id;
        package.createdAt = runStart;
        package.setRenderedPrompt(filler(i));
        runs.create(package.taskID, id, AgentTarget::qoderWork, std::nullopt, std::nullopt, package, runStart);
        const QList<S> path = i % 2 == 0 ? QList<S>{S::openingTool, S::delivered, S::running} : QList<S>{S::openingTool, S::delivered, S::completed};
        for (S status : path)
            runs.transition(id, status, AgentExecutionEvidenceSource::adapter, std::nullopt, std::nullopt, std::nullopt, runStart);
    }
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    auto coordinator = std::make_unique<AgentExecutionRecoveryCoordinator>(AgentExecutionRecoveryCoordinator::Dependencies{
        &runs, &systemClock(), &pool, [&](AgentTarget) { return agentsPath; }, [] { return true; }});

    // The main thread's longest stretch away from its event loop: a 1 ms timer's late arrivals.
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    bool done = false;
    QElapsedTimer total;
    total.start();
    sinceTick.start();
    tick.start(1);
    auto passBody = [&]() -> QCoro::Task<void> {
        co_await coordinator->recoverUnfinishedRuns();
        done = true;
    };
    auto pass = passBody();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    tick.stop();
    const double totalMs = static_cast<double>(total.nsecsElapsed()) / 1e6;
    coordinator.reset();
    pool.waitForDone();
    std::printf("%-44s %9.1f ms total  longest main-thread stretch %6.2f ms  target < 16 ms\n",
                "launch pass (1,000 runs, 500 unfinished)", totalMs, longest);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (argc > 1 && QByteArray(argv[1]) == "workbuddy") {
        workBuddy(folder.path());
        return 0;
    }
    agentsDatabase(folder.path());
    codePilot(folder.path());
    qoder(folder.path());
    workBuddy(folder.path());
    answerParse();
    launchPass(folder.path());
    return 0;
}
