// Times the knowledge stores over a year of use (one recording a day, about 700 analysed frames
// each). Prints one line per case: the software knowledge launch with nothing new and with one new
// day (main-thread CPU time, and wall time until the catalog is in place), one live frame recorded
// into the catalog that year gives, the knowledge base refresh (the walk that runs off the main
// thread) and one software knowledge query. The floor line is the year's analyses read and parsed,
// nothing built.
//
//   bench_knowledge

#include "core/episodes/knowledge_base_store.h"
#include "core/episodes/software_knowledge_shelf.h"
#include "core/episodes/software_knowledge_query.h"
#include "core/episodes/software_knowledge_store.h"
#include "support/bench_support.h"
#include "support/year_of_data.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace vesk;

namespace {

struct Figures {
    double median = 0;
    double min = 0;
    double max = 0;
};

Figures summarise(const std::vector<double>& samples)
{
    const auto [min, max] = std::minmax_element(samples.begin(), samples.end());
    return {bench::upperMedian(samples), *min, *max};
}

void print(const char* name, const std::vector<double>& samples, const char* unit, double target)
{
    const Figures f = summarise(samples);
    if (target > 0)
        std::printf("%-52s median %9.3f %s  min %9.3f  max %9.3f  target < %g %s\n", name, f.median, unit, f.min, f.max,
                    target, unit);
    else
        std::printf("%-52s median %9.3f %s  min %9.3f  max %9.3f\n", name, f.median, unit, f.min, f.max);
}

double millisecondsSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

struct LaunchFigures {
    double mainThreadCpu = 0;  // ms
    double wall = 0;           // ms
};

// Constructs the store and runs the event loop until its catalog is in place.
std::unique_ptr<SoftwareKnowledgeStore> launch(const QString& data, LaunchFigures& figures)
{
    QElapsedTimer timer;
    const double cpuBefore = bench::threadCpuSeconds();
    timer.start();
    auto store = std::make_unique<SoftwareKnowledgeStore>(data);
    if (!store->isLoaded()) {
        QEventLoop loop;
        QObject::connect(store.get(), &SoftwareKnowledgeStore::loaded, &loop, &QEventLoop::quit);
        loop.exec();
    }
    figures.wall = millisecondsSince(timer);
    figures.mainThreadCpu = (bench::threadCpuSeconds() - cpuBefore) * 1e3;
    return store;
}

// One more recording: an analysis of the year under a new session id, so every frame is new.
void writeNewDay(const QString& analysisFolder, const QByteArray& template_, int day)
{
    QJsonObject object = QJsonDocument::fromJson(template_).object();
    const QString id = QStringLiteral("2099-01-%1_09-00-00").arg(day + 1, 2, 10, QLatin1Char('0'));
    object.insert(QStringLiteral("sessionId"), id);
    QFile file(QDir(analysisFolder).filePath(QStringLiteral("session_") + id + QStringLiteral(".json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0) {
        std::fprintf(stderr, "cannot write the new day\n");
        std::exit(1);
    }
}

FrameAnalysis liveFrame(int index)
{
    FrameAnalysis frame;
    frame.frameIndex = index;
    frame.appName = QStringLiteral("Numbers");
    frame.windowTitle = QStringLiteral("季度预算方案 v3 — Numbers");
    frame.analysis.taskName = QStringLiteral("编写季度预算方案");
    frame.analysis.currentStep = QStringLiteral("核对第 %1 行的公式").arg(index);
    frame.analysis.confidence = 80;
    frame.analysis.stateType = FrameState::activeWork;
    frame.timestamp = QDateTime::currentDateTimeUtc();
    return frame;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString data = tmp.path();
    const QString analysis = QDir(data).filePath(QStringLiteral("analysis"));
    const QList<RecordingSession> sessions = bench::writeYearOfSessions(data, QDateTime::currentDateTimeUtc());
    std::printf("%lld recordings of %d frames\n", static_cast<long long>(sessions.size()), bench::yearOfDataFramesPerSession);

    // Floor: every analysis file read and parsed with simdjson's validating reader, nothing built.
    QStringList names = QDir(analysis).entryList({QStringLiteral("session_*.json")}, QDir::Files);
    {
        QStringList paths;
        for (const QString& name : names)
            paths.append(QDir(analysis).filePath(name));
        QElapsedTimer timer;
        timer.start();
        const qint64 bytes = bench::readAndParseFloor(paths);
        if (bytes < 0)
            std::fprintf(stderr, "an analysis is not JSON\n");
        std::printf("%-52s %9.3f ms  (%.1f MB)\n", "floor: every analysis read and parsed", millisecondsSince(timer),
                    double(bytes) / (1024 * 1024));
    }
    QByteArray dayTemplate;
    {
        QFile file(QDir(analysis).filePath(names.first()));
        file.open(QIODevice::ReadOnly);
        dayTemplate = file.readAll();
    }

    // The first launch reads every analysis and starts the catalog's write once that is in place;
    // quitting then stops the write (the next launch reads the analyses again).
    const QString catalogPath = QDir(data).filePath(QStringLiteral("software-knowledge/catalog.json"));
    {
        // The first launch's own peak, where the kernel lets the high-water mark be reset.
        const bool ownPeak = bench::resetPeakResident();
        LaunchFigures first;
        auto store = launch(data, first);
        std::printf("%-52s %9.3f ms wall, %9.3f ms main-thread CPU, %lld observations, peak resident %.1f MB%s  target <= 150 MB\n",
                    "first launch, every analysis new", first.wall, first.mainThreadCpu,
                    static_cast<long long>(store->observationCount()), bench::peakResidentMegabytes(),
                    ownPeak ? "" : " (of the process)");
        QElapsedTimer timer;
        timer.start();
        store.reset();
        std::printf("%-52s %9.3f ms  target < 16 ms\n", "quit during the catalog's first write (main thread)",
                    millisecondsSince(timer));
    }
    // Launched again and left running until the write ends, as a session longer than a few seconds.
    {
        LaunchFigures again;
        auto store = launch(data, again);
        QElapsedTimer timer;
        timer.start();
        QEventLoop loop;
        QObject::connect(store.get(), &SoftwareKnowledgeStore::written, &loop, &QEventLoop::quit);
        loop.exec();
        std::printf("%-52s %9.3f ms  (%.1f MB, off the main thread)\n", "the catalog's write after the launch",
                    millisecondsSince(timer), double(QFileInfo(catalogPath).size()) / (1024 * 1024));
        // Live frames within the write spacing: held in memory and the change log.
        for (int i = 0; i < 50; ++i)
            store->record(liveFrame(100000 + i), QStringLiteral("quit"), true);
        timer.restart();
        store.reset();
        std::printf("%-52s %9.3f ms  target < 16 ms\n", "quit with 50 live frames unwritten (main thread)",
                    millisecondsSince(timer));
    }
    // The next launch adds the change log and writes the catalog again, here waited for.
    {
        LaunchFigures withLog;
        auto store = launch(data, withLog);
        std::printf("%-52s %9.3f ms wall, %9.3f ms main-thread CPU\n", "launch with a change log", withLog.wall,
                    withLog.mainThreadCpu);
        QEventLoop loop;
        QObject::connect(store.get(), &SoftwareKnowledgeStore::written, &loop, &QEventLoop::quit);
        loop.exec();
    }

    std::vector<double> nothingCpu, nothingWall, newDayCpu, newDayWall;
    for (int round = 0; round < 5; ++round) {
        LaunchFigures f;
        auto store = launch(data, f);
        nothingCpu.push_back(f.mainThreadCpu);
        nothingWall.push_back(f.wall);
    }
    print("back-fill, nothing new: main-thread CPU", nothingCpu, "ms", 100);
    print("back-fill, nothing new: wall until loaded", nothingWall, "ms", 0);
    {
        // The floor of a launch: what it reads, the catalog's index (and the back-fill's), read and
        // parsed with simdjson's validating reader; beside it the whole catalog parsed.
        const QString folder = QDir(data).filePath(SoftwareKnowledgeCatalogFile::folderName);
        const QStringList index{QDir(folder).filePath(SoftwareKnowledgeShelf::indexName),
                                QDir(folder).filePath(SoftwareKnowledgeStore::backfillIndexName)};
        const double indexFloor = bench::timeMs([&] { bench::readAndParseFloor(index); }, 5);
        const double catalogFloor = bench::timeMs([&] { bench::readAndParseFloor({catalogPath}); }, 3);
        const double wall = bench::upperMedian(nothingWall);
        std::printf("%-52s %9.3f ms  floor %9.3f ms (the index, %.1f MB, parsed)  ratio %.2f  target <= 3; the catalog "
                    "parsed: %.1f ms (%.1f MB)\n",
                    "launch, nothing new: wall against its floor", wall, indexFloor,
                    double(QFileInfo(index.first()).size()) / (1024 * 1024), wall / std::max(indexFloor, 1e-6), catalogFloor,
                    double(QFileInfo(catalogPath).size()) / (1024 * 1024));
    }
    {
        // The launch's own read of the index (the shelf's open) as CPU time of the thread that does
        // it, kernel time included, beside the floor's parse of the index timed the same way: the
        // wall times above also wait for the pool's thread, which a loaded machine stretches.
        const QString folder = QDir(data).filePath(SoftwareKnowledgeCatalogFile::folderName);
        const QString index = QDir(folder).filePath(SoftwareKnowledgeShelf::indexName);
        std::vector<double> openCpu, floorCpu;
        bool fromIndex = true;
        for (int round = 0; round < 5; ++round) {
            auto shelf = std::make_unique<SoftwareKnowledgeShelf>();
            double before = bench::threadCpuSeconds();
            fromIndex = shelf->open(folder).fromIndex && fromIndex;
            openCpu.push_back((bench::threadCpuSeconds() - before) * 1e3);
            shelf.reset();
            before = bench::threadCpuSeconds();
            bench::readAndParseFloor({index});
            floorCpu.push_back((bench::threadCpuSeconds() - before) * 1e3);
        }
        if (!fromIndex)
            std::fprintf(stderr, "the shelf did not read its index\n");
        const double open = bench::upperMedian(openCpu);
        const double floor = bench::upperMedian(floorCpu);
        std::printf("%-52s %9.3f ms  floor %9.3f ms (the index parsed, CPU)  ratio %.2f\n",
                    "launch, nothing new: the index read, CPU", open, floor, open / std::max(floor, 1e-6));
    }
    for (int round = 0; round < 5; ++round) {
        writeNewDay(analysis, dayTemplate, round);
        LaunchFigures f;
        auto store = launch(data, f);
        newDayCpu.push_back(f.mainThreadCpu);
        newDayWall.push_back(f.wall);
        // The day's write ends before the next launch, so that each launch finds one new day.
        QEventLoop loop;
        QObject::connect(store.get(), &SoftwareKnowledgeStore::written, &loop, &QEventLoop::quit);
        loop.exec();
    }
    print("back-fill, one new day: main-thread CPU", newDayCpu, "ms", 100);
    print("back-fill, one new day: wall until loaded", newDayWall, "ms", 0);

    LaunchFigures loaded;
    auto store = launch(data, loaded);
    std::vector<double> records;
    for (int i = 0; i < 200; ++i) {
        const FrameAnalysis frame = liveFrame(i);
        QElapsedTimer timer;
        timer.start();
        store->record(frame, QStringLiteral("live"), true);
        records.push_back(millisecondsSince(timer));
        QCoreApplication::processEvents();
    }
    print("record one live frame (year catalog)", records, "ms", 5);

    const QString knowledge = QDir(data).filePath(KnowledgeBaseStore::folderName);
    QDir().mkpath(knowledge);
    for (int i = 0; i < 60; ++i) {
        QFile file(QDir(knowledge).filePath(QStringLiteral("note-%1.md").arg(i)));
        file.open(QIODevice::WriteOnly);
        file.write(QString::fromUtf8("# 预算流程\n\n季度预算由各部门填写后汇总，财务确认口径。\n\n").repeated(40).toUtf8());
    }
    std::vector<double> refreshes;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        const KnowledgeBaseStore::Index index = KnowledgeBaseStore::buildIndex(knowledge, std::nullopt, analysis);
        refreshes.push_back(millisecondsSince(timer));
        if (index.documents.isEmpty())
            std::fprintf(stderr, "the knowledge base indexed nothing\n");
    }
    print("knowledge base refresh (off the main thread)", refreshes, "ms", 300);

    // What the dispatch and the decomposition hand the query: the newest observations it looks at.
    const QList<SoftwareCapabilityProfile> profiles = store->profiles(SoftwareKnowledgeQuery::observationWindow);
    const QStringList queries{QStringLiteral("编写季度预算方案"), QStringLiteral("回复客户反馈邮件 Mail"),
                              QStringLiteral("Xcode build release"), QStringLiteral("张经理 周会纪要")};
    std::vector<double> queryTimes;
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto text = SoftwareKnowledgeQuery::context(profiles, queries[round % queries.size()], 3200);
        queryTimes.push_back(millisecondsSince(timer));
        if (round == 0 && !text)
            std::fprintf(stderr, "the query matched nothing\n");
    }
    print("software knowledge query", queryTimes, "ms", 10);
    std::printf("%-52s %9.1f MB\n", "peak resident memory", bench::peakResidentMegabytes());
    return 0;
}
