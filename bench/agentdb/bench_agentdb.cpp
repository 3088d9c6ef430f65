// Times the conversation store on a real agent database of 1,000 conversations of 50 messages
// each, in a temporary folder: the median time of the start's read (every conversation without its
// messages), of opening one conversation (its messages), of reading the whole store, and of a save
// after one new message together with the rows that save wrote, and the peak resident memory of
// the whole read (beside what its result holds) and of what follows it.
// Beside each its floor, timed right after it on a second connection to the same file: the same
// rows stepped and each column read (for the start the conversation tables but the messages; for
// an opening that conversation's message rows by its index; for the whole read every row); for the
// save one new message row inserted in a transaction of its own. The save is timed as the engine
// makes it, naming the one conversation it changed, and again comparing every conversation. One
// line of figures per case.
//
//   bench_agentdb [conversations] [messages per conversation] [runs]

#include "core/agentdb/agent_conversation_store.h"
#include "core/agentdb/agent_schema.h"
#include "core/base/heap.h"
#include "support/bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// A connection of the floors' own to the database file.
class FloorConnection {
public:
    explicit FloorConnection(const QString& path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail("cannot open the database");
        exec("PRAGMA busy_timeout = 5000");
        exec("PRAGMA synchronous = NORMAL");
    }
    ~FloorConnection() { sqlite3_close(db_); }

    // Steps every row of the conversation tables (with the messages or without) and reads each
    // column; returns the rows.
    qint64 stepAll(bool withMessages = true)
    {
        qint64 rows = 0;
        for (const char* table : {"conversation_messages", "conversation_sessions", "conversation_drafts",
                                  "conversation_panel_states", "conversation_summaries", "conversation_result_sets"}) {
            if (!withMessages && QByteArray(table) == "conversation_messages")
                continue;
            rows += stepRows(prepare(QByteArray("SELECT * FROM ") + table));
        }
        return rows;
    }

    // Steps one conversation's message rows in order, through the index the store reads by.
    qint64 stepConversation(const QUuid& sessionID)
    {
        sqlite3_stmt* statement = prepare("SELECT * FROM conversation_messages WHERE session_id = ? ORDER BY seq");
        const QByteArray session = sessionID.toString(QUuid::WithoutBraces).toUpper().toUtf8();
        sqlite3_bind_text(statement, 1, session.constData(), int(session.size()), SQLITE_TRANSIENT);
        return stepRows(statement);
    }

    // One message row of `sessionID` inserted in a transaction of its own, as a save of one new
    // message needs at least.
    void insertMessage(const ConversationMessage& message, const QUuid& sessionID)
    {
        exec("BEGIN IMMEDIATE");
        sqlite3_stmt* statement = prepare("INSERT INTO conversation_messages(id, session_id, role, text, created_at, turn) VALUES (?, ?, ?, ?, ?, ?)");
        const QByteArray id = message.id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
        const QByteArray session = sessionID.toString(QUuid::WithoutBraces).toUpper().toUtf8();
        const QByteArray text = message.text.toUtf8();
        sqlite3_bind_text(statement, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, session.constData(), int(session.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 3, "user", 4, SQLITE_STATIC);
        sqlite3_bind_text(statement, 4, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(statement, 5, double(message.createdAt.toSecsSinceEpoch()));
        sqlite3_bind_int64(statement, 6, message.turn.value_or(0));
        if (sqlite3_step(statement) != SQLITE_DONE)
            fail("floor insert failed");
        sqlite3_finalize(statement);
        exec("COMMIT");
    }

private:
    // Steps and finalises the statement, reading each column of each row.
    static qint64 stepRows(sqlite3_stmt* statement)
    {
        qint64 rows = 0;
        const int columns = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < columns; ++c) {
                if (sqlite3_column_type(statement, c) == SQLITE_TEXT)
                    sqlite3_column_text(statement, c);
                else
                    sqlite3_column_blob(statement, c);
                sqlite3_column_bytes(statement, c);
            }
        }
        sqlite3_finalize(statement);
        return rows;
    }

    [[noreturn]] void fail(const char* what)
    {
        std::fprintf(stderr, "bench_agentdb floor: %s (%s)\n", what, db_ ? sqlite3_errmsg(db_) : "");
        std::exit(1);
    }
    void exec(const char* sql)
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }
    sqlite3_stmt* prepare(const QByteArray& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
            fail(sql.constData());
        return statement;
    }

    sqlite3* db_ = nullptr;
};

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

    FloorConnection floor(path);
    const auto line = [runs](const char* what, const std::vector<double>& figures, const std::vector<double>& floors,
                             const QString& extra) {
        std::printf("bench_agentdb %s: median %.2f ms (min %.2f, max %.2f) over %d runs, floor %.2f ms, ratio %.2f%s\n", what,
                    bench::upperMedian(figures), *std::min_element(figures.begin(), figures.end()),
                    *std::max_element(figures.begin(), figures.end()), runs, bench::upperMedian(floors),
                    bench::upperMedian(figures) / bench::upperMedian(floors), qPrintable(extra));
    };
    {
        // What a start reads: the list without any message, each run a fresh store as at launch.
        std::vector<double> starts;
        std::vector<double> startFloors;
        AgentConversationSnapshot listed;
        for (int r = 0; r < runs; ++r) {
            // The previous run's list goes first: a start has none to free.
            listed = {};
            QElapsedTimer timer;
            timer.start();
            AgentConversationStore fresh(database);
            listed = fresh.loadSessions();
            starts.push_back(timer.nsecsElapsed() / 1e6);
            timer.restart();
            floor.stepAll(false);
            startFloors.push_back(timer.nsecsElapsed() / 1e6);
        }
        line("start (conversations without messages)", starts, startFloors,
             QStringLiteral(" (%1 sessions)").arg(listed.sessions.size()));

        // Opening a conversation: its messages, a different one each run.
        std::vector<double> opens;
        std::vector<double> openFloors;
        AgentConversationStore store(database);
        store.loadSessions();
        qsizetype opened = 0;
        for (int r = 0; r < runs; ++r) {
            const QUuid id = listed.sessions.at((r * 37) % listed.sessions.size()).id;
            QElapsedTimer timer;
            timer.start();
            opened = store.loadMessages(id).size();
            opens.push_back(timer.nsecsElapsed() / 1e6);
            timer.restart();
            floor.stepConversation(id);
            openFloors.push_back(timer.nsecsElapsed() / 1e6);
        }
        line("open one conversation", opens, openFloors, QStringLiteral(" (%1 messages)").arg(opened));
    }
    {
        // The whole read's own memory: a fresh store reads everything once, with the build's freed
        // heap handed back first, so the peak is of the read alone. Its floor is what the messages
        // are made of: each one's record and the UTF-16 of its text, with nothing to spare.
        releaseFreedHeap();
        const double before = bench::residentMegabytes();
        bench::resetPeakResident();
        AgentConversationStore fresh(database);
        AgentConversationSnapshot whole = fresh.load();
        const double peak = bench::peakResidentMegabytes();
        releaseFreedHeap();
        const double held = bench::residentMegabytes();
        double floorBytes = 0;
        for (const ConversationSession& s : whole.sessions) {
            for (const ConversationMessage& m : s.messages)
                floorBytes += double(sizeof(ConversationMessage)) + double(m.text.size()) * double(sizeof(QChar));
        }
        const double floorMegabytes = floorBytes / 1048576.0;
        std::printf("bench_agentdb whole read memory: peak resident %.1f MB (%.1f MB before, %.1f MB held after), growth %.1f MB, "
                    "floor %.1f MB (the messages' records and texts), ratio %.2f\n",
                    peak, before, held, peak - before, floorMegabytes, (peak - before) / std::max(floorMegabytes, 0.1));
    }
    releaseFreedHeap();

    std::vector<double> loads;
    std::vector<double> loadFloors;
    AgentConversationSnapshot snapshot;
    AgentConversationStore store(database);
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        snapshot = store.load();
        loads.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        floor.stepAll();
        loadFloors.push_back(timer.nsecsElapsed() / 1e6);
    }
    qsizetype loadedMessages = 0;
    for (const ConversationSession& s : snapshot.sessions)
        loadedMessages += s.messages.size();
    std::printf("bench_agentdb load: median %.1f ms (min %.1f, max %.1f) over %d runs, floor %.1f ms, ratio %.2f (%lld sessions, %lld messages)\n",
                bench::upperMedian(loads), *std::min_element(loads.begin(), loads.end()),
                *std::max_element(loads.begin(), loads.end()), runs, bench::upperMedian(loadFloors),
                bench::upperMedian(loads) / bench::upperMedian(loadFloors), static_cast<long long>(snapshot.sessions.size()),
                static_cast<long long>(loadedMessages));

    // A save after one new message, as the engine makes it: the conversation moves to the top of
    // the list and the save names it. Then saves comparing every conversation, as a caller that
    // names none gets, with the list left in its order as such a caller keeps it. Each beside a
    // floor of one message row inserted.
    const auto saveRuns = [&](bool named, std::vector<double>& saves, std::vector<double>& floors, std::vector<double>& rows) {
        for (int r = 0; r < runs; ++r) {
            const qsizetype picked = (r * 37) % snapshot.sessions.size();
            if (named)
                snapshot.sessions.move(picked, 0);
            ConversationSession& session = snapshot.sessions[named ? 0 : picked];
            session.messages.append(message(r, session.messages.size(), session.updatedAt));
            const qint64 before = database->totalChanges();
            QElapsedTimer timer;
            timer.start();
            if (named)
                store.save(snapshot, {session.id});
            else
                store.save(snapshot);
            saves.push_back(timer.nsecsElapsed() / 1e6);
            rows.push_back(static_cast<double>(database->totalChanges() - before));
            // The floor's rows are not in the snapshot, so the store's next save never sees them.
            const ConversationMessage extra = message(r, 1000 + r + (named ? 0 : runs), session.updatedAt);
            timer.restart();
            floor.insertMessage(extra, session.id);
            floors.push_back(timer.nsecsElapsed() / 1e6);
        }
    };
    std::vector<double> saves;
    std::vector<double> saveFloors;
    std::vector<double> rows;
    saveRuns(true, saves, saveFloors, rows);
    std::printf("bench_agentdb save one new message: median %.2f ms (min %.2f, max %.2f) over %d runs, floor %.2f ms, ratio %.2f, "
                "rows written %.0f (max %.0f), target <= 2 ms, flat in conversations\n",
                bench::upperMedian(saves), *std::min_element(saves.begin(), saves.end()),
                *std::max_element(saves.begin(), saves.end()), runs, bench::upperMedian(saveFloors),
                bench::upperMedian(saves) / bench::upperMedian(saveFloors), bench::upperMedian(rows),
                *std::max_element(rows.begin(), rows.end()));
    std::vector<double> fullSaves;
    std::vector<double> fullFloors;
    std::vector<double> fullRows;
    saveRuns(false, fullSaves, fullFloors, fullRows);
    line("save one new message, every conversation compared", fullSaves, fullFloors,
         QStringLiteral(", rows written %1").arg(bench::upperMedian(fullRows)));

    std::printf("bench_agentdb memory: peak resident from the whole read on %.1f MB\n", bench::peakResidentMegabytes());
    return 0;
}
