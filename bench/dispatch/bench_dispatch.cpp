// Times the work-item side of dispatch at the size of long use: the prior-session search over an
// agents database of 5,000 chats of 40 messages (with its full-text index) and a CodePilot store
// of 2,000 sessions, for one text and for a task's 12 texts; and scheduling 100 suggestions onto a
// plan of 5,000 items in one request (each store writing its file once, when the request's batch
// closes). Prints one line per case, the search beside its floor (the stores opened read-only and
// one title and one full-text statement stepped per segment, nothing built).
//
//   bench_dispatch

#include "core/agentdb/agent_database.h"
#include "core/agentdb/read_only_sqlite.h"
#include "core/dispatch/agent_session_context.h"
#include "core/dispatch/work_item_action_coordinator.h"
#include "core/identity/task_merge_ledger.h"
#include "core/segmentation/app_colors.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_persistence.h"
#include "core/timeline/timeline_store.h"
#include "support/bench_support.h"
#include "support/year_of_data.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <vector>

using namespace vesk;

namespace {

constexpr int agentChats = 5000;
constexpr int messagesPerChat = 40;
constexpr int pilotSessions = 2000;
constexpr int suggestions = 100;
const qint64 epoch = 1'750'000'000;

const char* const verbs[] = {"整理", "回复", "提交", "更新", "确认", "准备", "审阅", "汇总"};
const char* const objects[] = {"季度汇报材料", "客户反馈邮件", "预算调整表", "上线检查清单", "周会纪要", "招聘面试安排",
                               "合同条款", "竞品分析"};

QString topic(int i)
{
    return QString::fromUtf8(verbs[i % 8]) + QString::fromUtf8(objects[(i / 8) % 8]);
}

QString messageText(int chat, int m)
{
    return QStringLiteral("第 %1 轮：关于%2，先看一下上周的结论，再把第 %3 项补充进文档，标注负责人和截止时间。\n下一步等确认。")
        .arg(m)
        .arg(topic(chat + m))
        .arg(chat % 97);
}

void writeAgentsDatabase(const QString& path)
{
    const auto db = AgentDatabase::open(
        path, {AgentMigration::sql(
                  1, QStringLiteral("tool"),
                  QStringLiteral("CREATE TABLE chats (id TEXT PRIMARY KEY, name TEXT, updated_at INTEGER, deleted_at INTEGER);"
                                 "CREATE TABLE messages (chat_id TEXT, role TEXT, parts TEXT, searchable_text TEXT, "
                                 "created_at INTEGER, sequence INTEGER);"
                                 "CREATE INDEX messages_chat ON messages(chat_id, created_at);"
                                 "CREATE VIRTUAL TABLE messages_fts USING fts5(searchable_text, content='messages', "
                                 "tokenize='trigram');"))});
    db->transaction([&](AgentSQLSession& s) {
        for (int c = 0; c < agentChats; ++c) {
            const QString id = QStringLiteral("chat-%1").arg(c);
            s.execute(QStringLiteral("INSERT INTO chats VALUES (?1, ?2, ?3, NULL)"),
                      {id, topic(c) + QString::number(c), epoch + c * 60LL});
            for (int m = 0; m < messagesPerChat; ++m) {
                const QString text = messageText(c, m);
                const QString parts = QString::fromUtf8(
                    QJsonDocument(QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}).toJson(QJsonDocument::Compact));
                s.execute(QStringLiteral("INSERT INTO messages VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
                          {id, m % 2 ? QStringLiteral("assistant") : QStringLiteral("user"), parts, text,
                           epoch + c * 60LL + m, qint64(m)});
            }
        }
        s.execute(QStringLiteral("INSERT INTO messages_fts(messages_fts) VALUES ('rebuild')"));
    });
}

void writeCodePilotDatabase(const QString& path)
{
    const auto db = AgentDatabase::open(
        path, {AgentMigration::sql(1, QStringLiteral("tool"),
                                   QStringLiteral("CREATE TABLE chat_sessions (id TEXT PRIMARY KEY, title TEXT, updated_at TEXT, "
                                                  "runtime_binding_state TEXT, runtime_pin TEXT);"
                                                  "CREATE TABLE messages (session_id TEXT, content TEXT);"
                                                  "CREATE INDEX messages_session ON messages(session_id);"))});
    db->transaction([&](AgentSQLSession& s) {
        for (int i = 0; i < pilotSessions; ++i) {
            const QString id = QStringLiteral("s-%1").arg(i);
            s.execute(QStringLiteral("INSERT INTO chat_sessions VALUES (?1, ?2, ?3, 'bound', 'pin')"),
                      {id, topic(i) + QString::number(i),
                       QDateTime::fromSecsSinceEpoch(epoch + i * 60LL, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
            for (int m = 0; m < 10; ++m)
                s.execute(QStringLiteral("INSERT INTO messages VALUES (?1, ?2)"), {id, messageText(i, m)});
        }
    });
}

// The stores opened and one title and one full-text statement stepped per segment.
double searchFloor(const QString& agents, const QStringList& texts)
{
    return bench::timeMs([&] {
        for (const QString& text : texts) {
            auto db = ReadOnlySQLite::open(agents, 1500);
            for (const QString& segment : AgentSessionContext::segments(text)) {
                qint64 rows = 0;
                db->session().forEachRow(QStringLiteral("SELECT c.id FROM chats c WHERE replace(c.name, ' ', '') LIKE ?1 "
                                                        "ESCAPE '\\' LIMIT 12"),
                                         {AgentSessionContext::likePattern(segment)}, [&](const AgentSQLRow&) { ++rows; });
                db->session().forEachRow(QStringLiteral("SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?1 LIMIT 12"),
                                         {QLatin1Char('"') + segment + QLatin1Char('"')},
                                         [&](const AgentSQLRow&) { ++rows; });
            }
        }
    });
}

void search(const QString& folder)
{
    const QString agents = QDir(folder).filePath(QStringLiteral("agents.db"));
    const QString pilot = QDir(folder).filePath(QStringLiteral("codepilot.db"));
    QElapsedTimer setup;
    setup.start();
    writeAgentsDatabase(agents);
    writeCodePilotDatabase(pilot);
    std::printf("(stores written in %.1f s: %d chats x %d messages, %d CodePilot sessions)\n", setup.elapsed() / 1000.0,
                agentChats, messagesPerChat, pilotSessions);
    const AgentSessionContext reader(
        [agents, pilot](AgentTarget target) { return target == AgentTarget::codePilot ? pilot : agents; });

    const QString one = QStringLiteral("整理季度汇报材料，确认预算调整表");
    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve.append(topic(i * 5) + QStringLiteral("，") + topic(i * 7 + 3));

    qsizetype found = 0;
    const double single = bench::timeMs([&] { found = reader.recollections(QStringList{one}, AgentTarget::qoderWork, 6).size(); });
    bench::printFigure("search agents.db, one text", single, searchFloor(agents, {one}), 50);
    const double many = bench::timeMs([&] { found += reader.recollections(twelve, AgentTarget::qoderWork, 6).size(); });
    bench::printFigure("search agents.db, 12 texts", many, searchFloor(agents, twelve), 500);
    const double pilotOne = bench::timeMs([&] { found += reader.recollections(QStringList{one}, AgentTarget::codePilot, 6).size(); });
    bench::printFigure("search codepilot.db, one text", pilotOne, -1, 50);
    const double pilotMany = bench::timeMs([&] { found += reader.recollections(twelve, AgentTarget::codePilot, 6).size(); });
    bench::printFigure("search codepilot.db, 12 texts", pilotMany, -1, 500);
    if (found == 0)
        std::printf("(no session found: the fixture does not match the texts)\n");
}

void scheduleBatch(const QString& folder)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    bench::writePlanOfLongUse(folder, now, zone);
    auto ledger = std::make_shared<TaskMergeLedger>(QDir(folder).filePath(TaskMergeLedger::fileName));
    TimelineStore::Dependencies deps;
    deps.folder = folder;
    deps.timeZone = zone;
    deps.ledger = ledger;
    TimelineStore plan(nullptr, nullptr, deps);

    QThreadPool pool;
    AppColors colors;
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("analysis")));
    SessionStore::Dependencies sessionDeps;
    sessionDeps.dataDirectory = folder;
    sessionDeps.ledger = ledger;
    sessionDeps.pool = &pool;
    sessionDeps.colors = &colors;
    sessionDeps.moveToTrash = [](const QString&, QString*) { return false; };
    SessionStore sessions(sessionDeps);
    while (!sessions.decisionCacheComplete())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    const QString planFile = QDir(folder).filePath(TimelinePersistence::fileName);
    int round = 0;
    int planWrites = 0;
    std::vector<double> samples;
    for (int r = 0; r < 9; ++r) {
        QList<PendingAction> cards;
        ConversationScheduleRequest request;
        for (int i = 0; i < suggestions; ++i) {
            PendingAction card;
            card.id = QStringLiteral("suggestion-%1-%2").arg(round).arg(i);
            card.title = topic(i) + QStringLiteral(" 第 %1 批 %2").arg(round).arg(i);
            card.actionType = ActionType::documentation;
            card.status = ActionStatus::pending;
            cards.append(card);
            request.refs.append(WorkItemReference{WorkItemReference::Source::suggestion, card.id});
        }
        ++round;
        sessions.setCurrentPendingActions(cards);
        request.targetDate = now.addDays(1);
        const QDateTime before = QFileInfo(planFile).lastModified();
        QElapsedTimer timer;
        timer.start();
        const auto results = WorkItemActionCoordinator::schedule(request, {}, plan, sessions, now, zone);
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (QFileInfo(planFile).lastModified() != before)
            ++planWrites;
        if (results.size() != suggestions)
            std::printf("(unexpected result count %lld)\n", static_cast<long long>(results.size()));
    }
    bench::printFigure("schedule 100 suggestions, plan of 5,000", bench::upperMedian(samples), -1, 100);
    std::printf("(plan file written in %d of 9 requests)\n", planWrites);
    pool.waitForDone();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    search(folder.path());
    scheduleBatch(folder.path());
    return 0;
}
