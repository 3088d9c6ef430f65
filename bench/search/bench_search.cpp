// Times the history search index on a real agent database in a temporary folder: half the
// documents are chat messages in 5,000 conversations, half are recognition records, seeded with
// Chinese and English text. Prints the one-time index build, a construction on the existing index,
// p50 and p95 of a page of 20 per query class (with and without a turn exclusion) beside its floor
// (the bare query stopping at the page, timed just before it) and the mode that served it, and
// the replacement of one recording's 700 frames. One line of figures per case.
//
//   bench_search [documents] [runs per class]

#include "core/agentdb/agent_schema.h"
#include "core/base/uuid.h"
#include "core/oplog/history_search_index.h"
#include "support/bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace vesk;

namespace {

const char* const englishWords[] = {"meeting", "roadmap", "review", "budget", "design", "release", "customer", "invoice",
                                    "schedule", "draft", "report", "launch", "feedback", "pricing", "contract", "deadline",
                                    "sprint", "backlog", "metrics", "hiring", "onboarding", "security", "migration", "server"};
const char* const chineseWords[] = {"周报", "会议纪要", "季度预算评审", "上线计划", "客户反馈", "设计稿", "合同条款", "招聘",
                                    "需求文档", "迭代", "复盘", "数据看板", "定价方案", "发布说明", "服务器迁移", "安全检查"};

// A sentence of 12 to 30 words, about half Chinese; "meeting" lands in roughly every third one.
QString sentence(std::mt19937& random)
{
    std::uniform_int_distribution<int> length(12, 30);
    std::uniform_int_distribution<int> english(0, std::size(englishWords) - 1);
    std::uniform_int_distribution<int> chinese(0, std::size(chineseWords) - 1);
    QStringList words;
    const int count = length(random);
    for (int i = 0; i < count; ++i) {
        if (random() % 2 == 0)
            words.append(QString::fromUtf8(englishWords[english(random)]));
        else
            words.append(QString::fromUtf8(chineseWords[chinese(random)]));
    }
    return words.join(QLatin1Char(' '));
}

double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const size_t index = std::min(samples.size() - 1, size_t(p * double(samples.size() - 1) + 0.5));
    return samples[index];
}

double millis(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void seed(AgentDatabase& db, int documents, std::mt19937& random, QList<QUuid>& sessions)
{
    const int messages = documents / 2;
    const int records = documents - messages;
    const int conversations = 5000;
    const double start = 1'735'689'600;
    db.transaction([&](AgentSQLSession& sql) {
        for (int s = 0; s < conversations; ++s) {
            sessions.append(QUuid::createUuid());
            sql.execute(QStringLiteral("INSERT INTO conversation_sessions(id, title, created_at, updated_at) VALUES (?, ?, ?, ?)"),
                        {AgentSQLValue::uuid(sessions.last()), QStringLiteral("对话 %1").arg(s), start, start});
        }
        for (int m = 0; m < messages; ++m) {
            QString text = sentence(random);
            if (m % 25'000 == 7)
                text += QStringLiteral(" xylophonic 罕见词条");
            sql.execute(QStringLiteral("INSERT INTO conversation_messages(id, session_id, role, text, created_at, turn) "
                                       "VALUES (?, ?, ?, ?, ?, ?)"),
                        {newUUIDString(), AgentSQLValue::uuid(sessions[m % conversations]),
                         m % 2 == 0 ? QStringLiteral("user") : QStringLiteral("vesk"), text, start + m * 20.0,
                         qint64(m / conversations / 2 + 1)});
        }
        for (int r = 0; r < records; ++r) {
            QString text = sentence(random);
            if (r % 25'000 == 11)
                text += QStringLiteral(" xylophonic");
            sql.execute(QStringLiteral("INSERT INTO recognition_records(session_key, record_key, kind, title, text, occurred_at) "
                                       "VALUES (?, ?, 'frame', ?, ?, ?)"),
                        {QStringLiteral("R%1").arg(r / 700), QStringLiteral("R%1#f%2").arg(r / 700).arg(r % 700),
                         QStringLiteral("浏览器 · 文档 %1").arg(r % 97), text, start + r * 20.0 + 7});
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int documents = argc > 1 ? std::max(2000, atoi(argv[1])) : 1'000'000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 40;

    QTemporaryDir dir;
    auto db = AgentDatabase::open(dir.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
    std::mt19937 random(20260317);
    QList<QUuid> sessions;
    QElapsedTimer timer;
    timer.start();
    seed(*db, documents, random, sessions);
    std::printf("seed: %d documents in %.0f ms (sqlite %s)\n", documents, millis(timer),
                qPrintable(HistorySearchIndex::sqliteVersion()));

    timer.restart();
    auto index = std::make_shared<HistorySearchIndex>(db);
    std::printf("index build (first construction): %.0f ms, mode %s\n", millis(timer),
                index->mode() == HistorySearchIndex::Mode::trigram ? "trigram" : "like");
    std::vector<double> constructions;
    for (int i = 0; i < 10; ++i) {
        timer.restart();
        HistorySearchIndex again(db);
        constructions.push_back(millis(timer));
    }
    std::printf("construction on existing index: p50 %.2f ms, max %.2f ms\n", percentile(constructions, 0.5),
                percentile(constructions, 1.0));

    struct QueryClass {
        const char* name;
        QString query;
    };
    const QueryClass classes[] = {
        {"rare term", QStringLiteral("xylophonic")},
        {"common term", QStringLiteral("meeting")},
        {"two terms", QStringLiteral("roadmap pricing")},
        {"Chinese phrase", QStringLiteral("季度预算评审")},
        {"two-character term (scan)", QStringLiteral("周报")},
    };
    const QSet<HistorySource> both{HistorySource::conversation, HistorySource::recognition};
    // The floor of a class: the bare query over both sources, stopping at the page (21 rows each, the
    // 20 shown and one to know there are more), nothing read but the row ids: the full-text index
    // newest stored row first for terms of three or more characters, else a LIKE scan.
    const auto floorQuery = [&](const QString& query) {
        const QStringList terms = HistorySearchIndex::terms(query);
        QStringList quoted;
        for (QString term : terms)
            quoted.append(QLatin1Char('"') + term.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'));
        const bool indexed = terms.first().toUcs4().size() >= 3;
        qint64 rows = 0;
        db->read([&](AgentSQLSession& sql) {
            const auto count = [&](const QString& statement, const QList<AgentSQLValue>& values) {
                sql.forEachRow(statement, values, [&](const AgentSQLRow&) { ++rows; });
            };
            if (indexed) {
                count(QStringLiteral("SELECT rowid FROM conversation_messages_fts WHERE conversation_messages_fts MATCH ? "
                                     "ORDER BY rowid DESC LIMIT 21"),
                      {quoted.join(QLatin1Char(' '))});
                count(QStringLiteral("SELECT rowid FROM recognition_records_fts WHERE recognition_records_fts MATCH ? "
                                     "ORDER BY rowid DESC LIMIT 21"),
                      {quoted.join(QLatin1Char(' '))});
            } else {
                const QString pattern = QLatin1Char('%') + terms.first() + QLatin1Char('%');
                count(QStringLiteral("SELECT seq FROM conversation_messages WHERE text LIKE ? ORDER BY seq DESC LIMIT 21"), {pattern});
                count(QStringLiteral("SELECT id FROM recognition_records WHERE title LIKE ? OR text LIKE ? ORDER BY id DESC LIMIT 21"),
                      {pattern, pattern});
            }
        });
        return rows;
    };
    for (const QueryClass& c : classes) {
        for (const bool excluding : {false, true}) {
            std::vector<double> samples;
            std::vector<double> floors;
            HistorySearchIndex::Result result;
            for (int run = 0; run < runs; ++run) {
                HistorySearchRequest request{c.query, both, 20, std::nullopt};
                if (excluding)
                    request.excluding = HistorySearchRequest::TurnExclusion{sessions[run % sessions.size()], 3};
                timer.restart();
                floorQuery(c.query);
                floors.push_back(millis(timer));
                timer.restart();
                result = index->search(request);
                samples.push_back(millis(timer));
            }
            const double figure = percentile(samples, 0.5);
            const double floor = percentile(floors, 0.5);
            std::printf("%-28s %-10s p50 %8.2f ms  p95 %8.2f ms  floor p50 %7.2f ms  ratio %6.1f  mode %-7s hits %lld%s\n", c.name,
                        excluding ? "excluding" : "plain", figure, percentile(samples, 0.95), floor, figure / std::max(floor, 1e-6),
                        result.mode == HistorySearchIndex::Mode::trigram ? "trigram" : "like",
                        qlonglong(result.hits.size()), result.hasMore ? "+" : "");
        }
    }

    QList<HistoryRecognitionDocument> frames;
    for (int f = 0; f < 700; ++f)
        frames.append({QStringLiteral("BENCH#f%1").arg(f), HistoryRecognitionDocument::Kind::frame, QStringLiteral("编辑器 · main.cpp"),
                       sentence(random), QDateTime::fromSecsSinceEpoch(1'800'000'000 + f, Qt::UTC)});
    std::vector<double> replaces;
    for (int i = 0; i < 5; ++i) {
        timer.restart();
        index->replaceRecognition(QStringLiteral("BENCH"), frames);
        replaces.push_back(millis(timer));
    }
    std::printf("replaceRecognition of 700 frames: p50 %.1f ms, max %.1f ms\n", percentile(replaces, 0.5),
                percentile(replaces, 1.0));
    std::printf("peak resident memory: %.0f MB\n", bench::peakResidentMegabytes());
    return 0;
}
