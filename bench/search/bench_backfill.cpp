// Times the history search back-fill of a first start over the year of data that bench_startup
// starts on (365 recordings of about 700 analysed frames): the pass of
// RecognitionHistoryFeeder::backfillExisting into a fresh agent database, on its worker thread,
// `runs` times, each on a new database. Prints its wall time and CPU (the process's, while this
// thread only waits), the records it wrote, the database's size and what the pass wrote to reach it
// (the bytes the process sent on to the disk and those it handed to write calls, each also as a
// multiple of the size), and beside them the floor: the same analyses read, decoded and turned into
// their records, nothing written. Then one digest of the answers to a set of searches over the
// result, which must be the same whatever the pass's way of writing is, and the time those searches
// take. The bytes are those of the pass: the checkpoint when the database closes after it is not
// among them (about the write-ahead log's last 4 MB).
//
//   bench_backfill [runs]    (default 3)

#include "app/recognition_history_feeder.h"
#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_schema.h"
#include "core/base/json.h"
#include "core/oplog/history_search_index.h"
#include "support/bench_support.h"
#include "support/year_of_data.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace vesk;

namespace {

const QDateTime benchNow = QDateTime(QDate(2026, 6, 1), QTime(9, 0), Qt::UTC);

// The same work as the pass up to the index: every analysis read, decoded and made into its records.
qint64 readAndBuild(const QString& analysisFolder)
{
    qint64 records = 0;
    for (const QFileInfo& entry : QDir(analysisFolder).entryInfoList({QStringLiteral("session_*.json")}, QDir::Files)) {
        const std::optional<QByteArray> bytes = JsonFile::readFile(entry.absoluteFilePath());
        if (!bytes)
            continue;
        records += RecognitionHistoryFeeder::documents(SessionAnalysis::decode(*bytes, DateEncoding::iso8601)).size();
    }
    return records;
}

QByteArray searchDigest(HistorySearchIndex& index)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const char* query : {"预算", "季度预算方案", "第 12 行", "张经理", "Numbers", "汇总结果 财务", "task", "编写季度预算方案第 7 部分"}) {
        HistorySearchRequest request;
        request.query = QString::fromUtf8(query);
        request.sources = {HistorySource::recognition};
        request.limit = HistorySearchIndex::maxLimit;
        const HistorySearchIndex::Result result = index.search(request);
        hash.addData(QByteArray::number(result.hasMore));
        for (const HistorySearchHit& hit : result.hits)
            hash.addData((hit.recordID + hit.containerID + hit.text + hit.origin + hit.occurredAt.toString(Qt::ISODateWithMs)).toUtf8());
    }
    return hash.result().toHex().left(16);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir data;
    bench::writeYearOfSessions(data.path(), benchNow);
    const QString analysisFolder = QDir(data.path()).filePath(QStringLiteral("analysis"));

    std::vector<double> floorCpu;
    qint64 built = 0;
    for (int run = 0; run < runs; ++run) {
        const double start = bench::threadCpuSeconds();
        built = readAndBuild(analysisFolder);
        floorCpu.push_back((bench::threadCpuSeconds() - start) * 1000.0);
    }

    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> stored;
    std::vector<double> handed;
    qint64 records = 0;
    qint64 bytes = 0;
    QByteArray digest;
    double searchMs = 0;
    for (int run = 0; run < runs; ++run) {
        const QString databasePath = QDir(data.path()).filePath(QStringLiteral("agent-%1.sqlite").arg(run));
        QFile::remove(QDir(data.path()).filePath(RecognitionHistoryFeeder::backfillMarkerFileName));
        const auto database = AgentDatabase::open(databasePath, AgentSchema::migrations());
        const auto index = std::make_shared<HistorySearchIndex>(database);
        QElapsedTimer timer;
        timer.start();
        const bench::WrittenBytes writtenBefore = bench::writtenBytes();
        const double cpuStart = bench::processCpuSeconds();
        RecognitionHistoryFeeder::backfillExisting(index, data.path());
        RecognitionHistoryFeeder::waitForPendingWrites();
        cpu.push_back((bench::processCpuSeconds() - cpuStart) * 1000.0);
        wall.push_back(double(timer.elapsed()));
        const bench::WrittenBytes writtenAfter = bench::writtenBytes();
        stored.push_back(double(writtenAfter.stored - writtenBefore.stored));
        handed.push_back(double(writtenAfter.handed - writtenBefore.handed));
        if (!QFile::exists(QDir(data.path()).filePath(RecognitionHistoryFeeder::backfillMarkerFileName))) {
            std::fprintf(stderr, "the back-fill did not finish\n");
            return 1;
        }
        records = database->read([](AgentSQLSession& sql) {
            return sql.query(QStringLiteral("SELECT COUNT(*) AS n FROM recognition_records")).value(0).integer(QStringLiteral("n")).value_or(0);
        });
        bytes = QFileInfo(databasePath).size() + QFileInfo(databasePath + QStringLiteral("-wal")).size();
        digest = searchDigest(*index);
        QElapsedTimer searches;
        searches.start();
        for (int repeat = 0; repeat < 20; ++repeat)
            searchDigest(*index);
        searchMs = double(searches.nsecsElapsed()) / 1e6 / 20;
        std::printf("backfill run %d: wall %.0f ms, CPU %.0f ms, written %.1f MB to the disk (%.1f MB to write calls), database %.1f MB\n",
                    run + 1, wall.back(), cpu.back(), stored.back() / 1e6, handed.back() / 1e6, double(bytes) / 1e6);
        std::fflush(stdout);
    }
    const double figure = bench::median(cpu);
    const double floor = bench::median(floorCpu);
    const double size = std::max(1.0, double(bytes));
    std::printf("backfill year: CPU median %.0f ms (wall %.0f ms), %lld records (%lld built), database %.1f MB, "
                "written %.1f MB to the disk (%.1f× the database) and %.1f MB to write calls (%.1f×); "
                "floor (read, decode, build) %.0f ms, ratio %.2f; search digest %s, its 8 searches %.1f ms\n",
                figure, bench::median(wall), qlonglong(records), qlonglong(built), double(bytes) / 1e6,
                bench::median(stored) / 1e6, bench::median(stored) / size, bench::median(handed) / 1e6,
                bench::median(handed) / size, floor, figure / std::max(1.0, floor), digest.constData(), searchMs);
    return 0;
}
