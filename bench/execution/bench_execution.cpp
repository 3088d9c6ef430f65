// Times the execution run store at the size of a long-used installation: 10,000 run files on
// disk, each with a full hand-off prompt, a handful of events and, for settled runs, a result.
// Prints one line per case: loading the store beside its floor (the same files read and parsed with
// simdjson's validating reader by as many threads as the store uses, nothing built; timed right after
// each load) and their ratio, the same floor with the folder listed as the store must list it and
// that ratio, one status transition persisted (file written atomically, list replaced, listeners
// called), and the dispatch guard's blocking-run check over all runs with the merge ledger
// resolving task ids. Then the dispatch check over one task text of 64 Ki, 512 Ki and 2 Mi
// characters in each of several shapes written to make a pattern scan on (one line of
// `python3 -c … urllib` pieces, curl commands, long dotted words, verbs before no secret, words
// that lead into a command, "env" where nothing prints the environment, verbs after no secret, …):
// each
// shape's time per MiB of UTF-8 at the three sizes and the ratio of the last two (1 for a cost in
// proportion to the text, 4 for one that grows with its square; the smallest text's working set
// stays in the caches), and the worst shape's time per MiB beside the floor, ordinary task prose in
// Chinese and English checked the same way.
//
//   bench_execution [runs] [load rounds, 5 unless given: more for a profile of the load]
//   bench_execution check     (the dispatch check only)

#include "core/base/uuid.h"
#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_execution_store.h"
#include "core/execution/dispatch_guard.h"
#include "core/execution/dispatch_verification.h"
#include "core/identity/task_merge_ledger.h"
#include "support/bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <dirent.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace vesk;

namespace {

using S = AgentExecutionStatus;
using E = AgentExecutionEvidenceSource;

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

void print(const char* name, const Figures& f, const char* unit, double target)
{
    std::printf("%-46s median %9.3f %s  min %9.3f  max %9.3f  target < %g %s\n", name, f.median, unit, f.min, f.max,
                target, unit);
}

AgentExecutionRun makeRun(int i, const QDateTime& base)
{
    AgentExecutionPackageInput input;
    input.taskID = QStringLiteral("task-%1").arg(i % 3000);
    input.runID = newUUIDString();
    input.title = QStringLiteral("整理第 %1 周的周报并同步到共享盘 📊").arg(i);
    input.detail = QString::fromUtf8("把三个团队的进展合成一份，注意口径统一。").repeated(8);
    input.deliverable = QStringLiteral("docs/weekly-%1.md").arg(i);
    input.sourceContext = QString::fromUtf8("来自周会纪要：").repeated(20);
    input.priorContext = QString::fromUtf8("已经收集了两个团队的数据。").repeated(30);
    input.acceptanceCriteria = {QStringLiteral("每个团队都有一段"), QStringLiteral("数字与看板一致")};
    const QDateTime created = base.addSecs(i * 60);
    const AgentExecutionPackage package = AgentExecutionPackageBuilder::build(input, created);
    const auto target = allAgentTargets[size_t(i) % allAgentTargets.size()];
    AgentExecutionRun run(*input.runID, input.taskID, target, std::nullopt, std::nullopt, package, created);
    const QList<S> path = i % 4 == 0   ? QList<S>{S::awaitingConfirmation, S::openingTool, S::delivered, S::running}
                          : i % 4 == 1 ? QList<S>{S::awaitingConfirmation, S::openingTool, S::delivered, S::completed}
                          : i % 4 == 2 ? QList<S>{S::awaitingConfirmation, S::cancelled}
                                       : QList<S>{S::awaitingConfirmation, S::openingTool, S::delivered, S::awaitingUser};
    for (qsizetype step = 0; step < path.size(); ++step)
        run.transition(path[step], E::adapter, QStringLiteral("step %1").arg(step), std::nullopt, std::nullopt,
                       created.addSecs((step + 1) * 5));
    if (run.status() == S::completed)
        run.setResult(AgentExecutionResult::fromAssistantText(
                          QString::fromUtf8("已完成。\n〔Vesk 回填〕\n结果：周报已整理\n产物：docs/weekly.md\n未完成：无\n〔/Vesk 回填〕"),
                          std::nullopt),
                      created.addSecs(60));
    return run;
}

// The floor of a load: every run file read at its known size and parsed, by `workers` threads
// taking files in turn; nothing decoded.
void readAndParseAll(const QStringList& paths, int workers)
{
    std::atomic<qsizetype> next{0};
    std::atomic<qint64> failed{0};
    const auto work = [&] {
        for (qsizetype i = next++; i < paths.size(); i = next++) {
            if (bench::readAndParseFloor({paths.at(i)}) < 0)
                ++failed;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < workers; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    if (failed > 0) {
        std::fprintf(stderr, "floor: %lld files unreadable\n", static_cast<long long>(failed.load()));
        std::exit(1);
    }
}

// The folder's entries named "*.json", listed as the store must before it can read them.
qsizetype listFolder(const QString& folder)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return -1;
    qsizetype count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::size_t length = std::strlen(entry->d_name);
        count += length > 5 && std::strcmp(entry->d_name + length - 5, ".json") == 0 ? 1 : 0;
    }
    ::closedir(dir);
    return count;
}

// The dispatch check's time per MiB of UTF-8 text over `characters` characters of `piece` repeated.
double checkMsPerMiB(const QString& piece, qsizetype characters, int rounds)
{
    QString text = piece.repeated(characters / piece.size() + 1);
    text.truncate(characters);
    const double mib = double(text.toUtf8().size()) / (1024 * 1024);
    static volatile qsizetype found = 0;
    const double ms = bench::timeMs(
        [&] { found = found + DispatchRiskClassifier::classify(text, std::nullopt, {}, std::nullopt).actions.size(); }, rounds);
    return ms / mib;
}

void benchDispatchCheck()
{
    struct Shape {
        const char* name;
        const char* piece;
    };
    const Shape shapes[] = {
        {"python -c pieces", "python3 -c 'import urllib' "},
        {"bash -c, then curl, pieces", "bash -c echo curl "},
        {"curl pieces", "curl -s https://e.example.io "},
        {"curl lines", "curl -s https://e.example.io\n"},
        {"wget lines", "wget https://e.example.io/a.sh\n"},
        {"pip install, dotted word", "pip install a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a"},
        {"rsync pieces", "rsync -av a.b-c.d "},
        {"rm options", "rm -i -v "},
        {"verbs, no secret", "print the show the "},
        {"secret words as topics", "密码强度口令规则"},
        {"notice and to-whom words", "通知给给通知"},
        {"dot folders", "/.[[[[s"},
        {"token prefixes", "sk-sk-sk-ghp_"},
        {"combining marks", "u\u0301d\u0308"},
        {"把 and 给 before no sending", "把周报给供应商"},
        {"upper-case names, no value asked", "print A_B echo $C_D "},
        {"words before commands", "1. then $ 先运行 "},
        {"env words, the environment not printed", "run env FOO=1 the env venv "},
        {"verbs after no secret", "写进报告，打印出来，上传 PORT 的值 "},
    };
    const QString plain = QString::fromUtf8("整理本周周报：汇总三个团队的进展，核对看板上的数字，写清下周计划。"
                                            "Review the weekly numbers and list the open questions.\n");
    constexpr qsizetype sizes[] = {64 * 1024, 512 * 1024, 2048 * 1024};
    const auto measure = [&](const QString& piece) {
        std::array<double, 3> perMiB{};
        for (size_t i = 0; i < perMiB.size(); ++i)
            perMiB[i] = checkMsPerMiB(piece, sizes[i], i == 0 ? 5 : 3);
        return perMiB;
    };
    const auto print = [](const char* name, const std::array<double, 3>& perMiB) {
        const std::string line = std::string("dispatch check, ") + name;
        std::printf("%-46s 64 Ki %7.1f  512 Ki %7.1f  2 Mi %7.1f ms/MiB  ratio %5.2f  (target <= 1.5)\n", line.c_str(),
                    perMiB[0], perMiB[1], perMiB[2], perMiB[2] / perMiB[1]);
        std::fflush(stdout);
    };
    const std::array<double, 3> floor = measure(plain);
    print("plain prose (floor)", floor);
    double worst = 0;
    const char* worstName = "";
    for (const Shape& shape : shapes) {
        const std::array<double, 3> perMiB = measure(QString::fromUtf8(shape.piece));
        print(shape.name, perMiB);
        if (perMiB[2] > worst) {
            worst = perMiB[2];
            worstName = shape.name;
        }
    }
    std::printf("%-46s %9.1f ms/MiB  floor %9.1f ms/MiB  ratio %5.2f  (worst: %s; 2 Mi characters)\n",
                "dispatch check per MiB, worst shape", worst, floor[2], worst / floor[2], worstName);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "check") == 0) {
        benchDispatchCheck();
        return 0;
    }
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(AgentExecutionStore::folderName);
    QDir().mkpath(folder);

    // Runs written directly: building them through the store would time ten thousand writes.
    const QDateTime base = QDateTime(QDate(2025, 1, 6), QTime(9, 0), Qt::UTC);
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        const AgentExecutionRun run = makeRun(i, base);
        QFile file(folder + QLatin1Char('/') + run.id() + QStringLiteral(".json"));
        file.open(QIODevice::WriteOnly);
        bytes += file.write(QJsonDocument(run.toJson()).toJson(QJsonDocument::Indented));
    }
    std::printf("%d run files, %.1f MB\n", count, double(bytes) / (1024 * 1024));

    auto ledger = std::make_shared<TaskMergeLedger>(tmp.filePath(TaskMergeLedger::fileName));
    for (int i = 0; i < 500; ++i)
        ledger->record(QStringLiteral("task-%1").arg(i), QStringLiteral("task-%1").arg(i + 1000), QStringLiteral("bench"),
                       std::nullopt, std::nullopt, base);

    QStringList paths;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
        paths.append(QDir(folder).filePath(name));
    const int floorThreads = std::clamp(QThread::idealThreadCount(), 1, 8);

    std::vector<double> loads;
    std::vector<double> loadCpu;
    std::vector<double> floors;
    std::vector<double> floorCpu;
    std::vector<double> listedFloors;
    std::unique_ptr<AgentExecutionStore> store;
    for (int round = 0; round < rounds; ++round) {
        store.reset();
        QElapsedTimer timer;
        double cpuBefore = bench::processCpuSeconds();
        timer.start();
        store = std::make_unique<AgentExecutionStore>(folder, systemClock(), ledger);
        loads.push_back(double(timer.nsecsElapsed()) / 1e6);
        loadCpu.push_back((bench::processCpuSeconds() - cpuBefore) * 1e3);
        cpuBefore = bench::processCpuSeconds();
        timer.restart();
        readAndParseAll(paths, floorThreads);
        floors.push_back(double(timer.nsecsElapsed()) / 1e6);
        floorCpu.push_back((bench::processCpuSeconds() - cpuBefore) * 1e3);
        timer.restart();
        if (listFolder(folder) != count) {
            std::fprintf(stderr, "floor: the folder does not list %d run files\n", count);
            return 1;
        }
        listedFloors.push_back(double(timer.nsecsElapsed()) / 1e6 + floors.back());
    }
    if (store->runs().size() != count) {
        std::fprintf(stderr, "loaded %lld of %d runs\n", static_cast<long long>(store->runs().size()), count);
        return 1;
    }
    print("load", summarise(loads), "ms", 300);
    print("load floor (read and parse only)", summarise(floors), "ms", 300);
    std::printf("%-46s %9.2f  (target <= 1.5)\n", "load / floor, ratio of medians", bench::upperMedian(loads) / bench::upperMedian(floors));
    print("load floor with the folder listed", summarise(listedFloors), "ms", 300);
    std::printf("%-46s %9.2f  (target <= 1.5)\n", "load / floor with listing, ratio of medians",
                bench::upperMedian(loads) / bench::upperMedian(listedFloors));
    std::printf("%-46s median %9.3f ms  floor %9.3f ms  (CPU time of all threads; %d threads)\n", "load, CPU", bench::upperMedian(loadCpu),
                bench::upperMedian(floorCpu), floorThreads);

    int heard = 0;
    store->onRunSettled = [&](const AgentExecutionRun&, E) { ++heard; };
    store->onStatusChanged = [&](const AgentExecutionRun&, E) { ++heard; };
    QStringList running;
    for (const AgentExecutionRun& run : store->runs()) {
        if (run.status() == S::running && running.size() < 200)
            running << run.id();
    }
    std::vector<double> transitions;
    for (const QString& id : running) {
        QElapsedTimer timer;
        timer.start();
        store->transition(id, S::completed, E::localDatabase, QStringLiteral("回收到结果"), std::nullopt, std::nullopt,
                          QDateTime::currentDateTimeUtc());
        transitions.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    print("one transition persisted", summarise(transitions), "ms", 5);

    const auto resolve = [&](const QString& id) { return ledger->primaryID(id); };
    std::vector<double> checks;
    int blocked = 0;
    for (int i = 0; i < 1000; ++i) {
        const QString taskID = QStringLiteral("task-%1").arg((i * 7) % 3000);
        QElapsedTimer timer;
        timer.start();
        const auto block = DispatchGuard::blockingRun(store->runs(), taskID, allAgentTargets[size_t(i) % 6], std::nullopt, resolve);
        checks.push_back(double(timer.nsecsElapsed()) / 1e6);
        blocked += block ? 1 : 0;
    }
    print("guard blocking-run check", summarise(checks), "ms", 1);
    std::printf("(%d of 1000 checks found a blocking run; %d listener calls)\n", blocked, heard);
    benchDispatchCheck();
    return 0;
}
