// The application's start and its resident memory, one line of figures per case:
//
//   start <data>     time from process start (the fork of the child) to the status item and to the
//                    popover's model ready (showing the stored sessions), the median of `runs`
//                    starts after one warm-up with their range, each start a process of its own;
//                    with an empty data folder (a first start: the window shows the first-run
//                    wizard) and with the year of data that bench_stores times (the wizard done
//                    long ago: the window shows the dashboard's plan screen), and for the floor: bench_startup_floor, a Qt Quick window and a status item
//                    with the same renderer (the starts of the three cases are taken in turn);
//                    the ratio of each to the floor
//   idle <data>      resident memory of the started application (and of the floor) after 15 s
//                    without a recording, and settled: once the start's background imports have
//                    ended, after 5 s more of idling
//   recording <data> resident memory of the application recording for 60 s at a 2 s interval with
//                    the real X11 capture of a test window (opened after the application, whose
//                    main window is then closed to the status item); the model address is a closed
//                    loopback port, so every model request fails at once (no analysis results are
//                    held); frames= counts the frames stored (unchanged screens are skipped)
//
//   secrets          the settings store's three keyring reads, one after another, in a process of
//                    their own (what the start no longer waits for before its stores load)
//   imports          a first start on a fresh copy of the year (nothing imported yet) and the next
//                    start on the same data, each until it has settled (its background imports
//                    ended and the process idle for 2 s): the process's CPU until then and in the
//                    first 45 s, the main thread's longest stall once the window showed (a 10 ms
//                    timer's late turns), and the threads that used the most CPU with their nice
//                    value and scheduling policy; the floor is bench_startup_floor idling 5 s after its window showed
//                    (its CPU and its longest stall); `runs` rounds, each on a fresh copy
//
//   bench_startup [runs] [start|memory|recording|secrets|imports]    (default 11 starts per case,
//                    every part but imports; the idle memory is measured `runs` times only when
//                    asked for alone)
//
// Every child starts as the application's main() does (VeskApp): the single-instance check, the
// application state with the Linux backends, the shell, the main window's QML, the popover's
// model and the status item. Each gets a home of its own (XDG data, config and cache folders). Run it on an X
// display with the session and accessibility buses, for example
//   tests/desktop-session.sh build/release/bench/startup/bench_startup

#include "app/app_state.h"
#include "app/single_instance_guard.h"
#include "core/base/secret_store.h"
#include "core/capture/recording_manager.h"
#include "core/config/onboarding_preferences.h"
#include "core/config/recording_startup_defaults.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "core/sessions/session_store.h"
#include "main/vesk_app.h"
#include "platform/linux/keychain_secret_store.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/linux_single_instance.h"
#include "support/bench_support.h"
#include "support/year_of_data.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace vesk;

namespace {

constexpr int startupIdleSeconds = 15;
constexpr int startupSettleSeconds = 5;
constexpr int startupRecordSeconds = 60;
constexpr double startupCaptureInterval = 2;
// A loopback port nobody listens on: model requests are refused at once.
const QUrl startupClosedModel(QStringLiteral("http://127.0.0.1:9/v1/chat/completions"));

// Nanoseconds on the system-wide monotonic clock, comparable between processes.
qint64 monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the calling thread and of the whole process so far, in nanoseconds: on a loaded
// machine the wall time of a start moves with the neighbours, its CPU much less.
qint64 cpuNanoseconds(clockid_t clock)
{
    timespec at{};
    ::clock_gettime(clock, &at);
    return qint64(at.tv_sec) * 1000000000 + at.tv_nsec;
}

void printLine(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// --- the children -----------------------------------------------------------------------------

enum class StartupMode { start, idle, record, settle };

constexpr int settleQuietMs = 2000;        // settled: this long with under settleQuietCpuMs of CPU
constexpr double settleQuietCpuMs = 100;
constexpr int settleLimitSeconds = 300;
constexpr int stallTimerMs = 10;
constexpr qint64 cpuWindowNs = 45'000'000'000; // the first 45 s

// The CPU each thread of this process used so far, read from /proc: name, milliseconds, nice.
struct ThreadCpu {
    QString name;
    double ms = 0;
    int nice = 0;
    int policy = 0; // SCHED_OTHER 0, SCHED_BATCH 3, SCHED_IDLE 5
};

std::map<qint64, ThreadCpu> threadCpu()
{
    std::map<qint64, ThreadCpu> threads;
    const double tick = double(::sysconf(_SC_CLK_TCK));
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // After the name: state (field 3), ..., utime (14), stime (15), ..., nice (19).
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 17)
            continue;
        ThreadCpu thread;
        thread.name = QString::fromUtf8(line.mid(open + 1, close - open - 1));
        thread.ms = (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / tick;
        thread.nice = fields[16].toInt();
        thread.policy = fields.size() > 38 ? fields[38].toInt() : 0;
        threads[tid.toLongLong()] = thread;
    }
    return threads;
}

// Starts as the application's main() does, then: prints the two marks and quits (start), stays
// idle and prints its memory (idle), or records and prints its memory (record).
int runApplication(int argc, char** argv, StartupMode mode, int expectedSessions)
{
    const qint64 entered = monotonicNanoseconds();
    VeskApp::prepareProcess();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vesk"));
    QApplication::setOrganizationName(QStringLiteral("Vesk"));
    std::shared_ptr<TimelineEarlyLoad> earlyPlan = VeskApp::beginReadingPlan();

    LinuxSingleInstanceChannel channel;
    const QString channelName = VeskConfig::buildInfo().bundleIdentifier;
    const SingleInstanceGuard::Launch launch{channelName, qint32(QCoreApplication::applicationPid()),
                                             QCoreApplication::arguments(), false};
    if (SingleInstanceGuard::existingInstance(channel, launch)) {
        std::fprintf(stderr, "bench_startup: another instance holds the channel\n");
        return 1;
    }
    VeskApp::Options options;
    if (mode == StartupMode::record) {
        // A key of the user's own so that the recording's analysis asks the (closed) model.
        options.state.platform = createLinuxPlatformServices();
        options.state.platform->secretStore = std::make_unique<InMemorySecretStore>();
        options.state.modelEndpoint = startupClosedModel;
    }
    options.channel = &channel;
    options.channelName = channelName;
    options.becomePrimary = false;
    options.arguments = launch.arguments;
    options.tag = QStringLiteral("bench_startup");
    options.state.earlyPlan = std::move(earlyPlan);
    qint64 afterState = 0;
    options.stateBuilt = [&afterState] { afterState = monotonicNanoseconds(); };
    const qint64 beforeState = monotonicNanoseconds();
    VeskApp vesk(std::move(options));
    if (!vesk.isLoaded()) {
        std::fprintf(stderr, "bench_startup: the main window did not load\n");
        return 1;
    }
    const qint64 afterWindow = monotonicNanoseconds();
    AppState& state = vesk.state();
    VeskApplication& shell = vesk.shell();
    MenuBarModel& menuBar = vesk.menuBar();

    // The marks are taken on the event loop's turns, where the application first could paint.
    std::optional<qint64> statusReady;
    std::optional<qint64> modelReady;
    qint64 mainCpuAtStatus = 0;
    qint64 processCpuAtStatus = 0;
    QTimer marks;
    marks.setInterval(0);
    QObject::connect(&marks, &QTimer::timeout, &app, [&] {
        const qint64 at = monotonicNanoseconds();
        if (!statusReady && shell.statusBar().statusItem()) {
            statusReady = at;
            mainCpuAtStatus = cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID);
            processCpuAtStatus = cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID);
        }
        // The popover's model has read the index once the store holds every stored session.
        if (!modelReady && int(state.sessions().sessions().size()) == expectedSessions && !menuBar.isRecording())
            modelReady = at;
        if (!statusReady || !modelReady)
            return;
        marks.stop();
        if (mode == StartupMode::settle)
            return;
        if (mode != StartupMode::start) {
            printLine(QStringLiteral("ready"));
            return;
        }
        printLine(QStringLiteral("marks entered=%1 state_begins=%2 state_built=%3 window_loaded=%4 status=%5 model=%6 "
                                 "main_cpu=%7 process_cpu=%8")
                      .arg(entered)
                      .arg(beforeState)
                      .arg(afterState)
                      .arg(afterWindow)
                      .arg(*statusReady)
                      .arg(*modelReady)
                      .arg(mainCpuAtStatus)
                      .arg(processCpuAtStatus));
        QCoreApplication::quit();
    });
    marks.start();

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &app, [&] {
        std::fprintf(stderr, "bench_startup: not ready after 60 s (status item %s, sessions %d of %d, recording %s)\n",
                     shell.statusBar().statusItem() ? "shown" : "missing", int(state.sessions().sessions().size()),
                     expectedSessions, menuBar.isRecording() ? "yes" : "no");
        QCoreApplication::exit(1);
    });
    deadline.start(60000);

    double highestSample = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &app, [&] { highestSample = std::max(highestSample, bench::residentMegabytes()); });
    QElapsedTimer watch;
    QSocketNotifier recordWord(STDIN_FILENO, QSocketNotifier::Read);
    recordWord.setEnabled(mode == StartupMode::record);
    if (mode == StartupMode::idle) {
        QObject::connect(&marks, &QTimer::timeout, &app, [&] {
            if (marks.isActive() || watch.isValid())
                return;
            deadline.stop();
            watch.start();
            QTimer::singleShot(startupIdleSeconds * 1000, &app, [&] {
                const double at15 = bench::residentMegabytes();
                // Settled: the start's background imports (a first start imports the whole
                // history) have ended and the application has been idle a while since.
                state.waitForBackgroundImports();
                QElapsedTimer settle;
                settle.start();
                while (settle.elapsed() < startupSettleSeconds * 1000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
                printLine(QStringLiteral("memory rss_mb=%1 peak_rss_mb=%2 settled_rss_mb=%3")
                              .arg(at15, 0, 'f', 1)
                              .arg(bench::peakResidentMegabytes(), 0, 'f', 1)
                              .arg(bench::residentMegabytes(), 0, 'f', 1));
                // For a profile of the settled process (smaps, gdb, heaptrack killed here): it
                // stays as it is until it is ended.
                if (qEnvironmentVariableIsSet("BENCH_STARTUP_HOLD"))
                    return;
                QCoreApplication::quit();
            });
        });
    } else if (mode == StartupMode::settle) {
        // Once the window is up: a 10 ms timer whose late turns are the main thread's stalls, and
        // a sampler that ends the run once the background imports ended and the process is quiet.
        auto* stallTimer = new QTimer(&app);
        stallTimer->setTimerType(Qt::PreciseTimer);
        stallTimer->setInterval(stallTimerMs);
        auto* settleTimer = new QTimer(&app);
        settleTimer->setInterval(250);
        struct Settle {
            qint64 lastTurn = 0;
            double longestStallMs = 0;
            int stallsOver50 = 0;
            int stallsOver200 = 0;
            std::optional<double> cpuAt45s;
            std::vector<std::pair<qint64, double>> cpuSamples; // monotonic ns, process CPU ms
            std::map<qint64, ThreadCpu> threads;               // every thread seen, at its last reading
        };
        auto settle = std::make_shared<Settle>();
        QObject::connect(stallTimer, &QTimer::timeout, &app, [settle] {
            const qint64 now = monotonicNanoseconds();
            if (settle->lastTurn != 0) {
                const double late = (now - settle->lastTurn) / 1e6 - stallTimerMs;
                settle->longestStallMs = std::max(settle->longestStallMs, late);
                settle->stallsOver50 += late > 50 ? 1 : 0;
                settle->stallsOver200 += late > 200 ? 1 : 0;
            }
            settle->lastTurn = now;
        });
        QObject::connect(settleTimer, &QTimer::timeout, &app, [&, settle] {
            const qint64 now = monotonicNanoseconds();
            const double cpuMs = cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID) / 1e6;
            if (!settle->cpuAt45s && now - entered >= cpuWindowNs)
                settle->cpuAt45s = cpuMs;
            settle->cpuSamples.emplace_back(now, cpuMs);
            for (auto& [tid, thread] : threadCpu())
                settle->threads[tid] = thread;
            // The CPU of the last settleQuietMs, against the sample taken that long ago.
            std::optional<double> quietCpu;
            for (auto it = settle->cpuSamples.rbegin(); it != settle->cpuSamples.rend(); ++it) {
                if (now - it->first >= qint64(settleQuietMs) * 1000000) {
                    quietCpu = cpuMs - it->second;
                    break;
                }
            }
            const bool limit = now - entered >= qint64(settleLimitSeconds) * 1000000000;
            if (!limit && (state.backgroundImportsRunning() || !quietCpu || *quietCpu >= settleQuietCpuMs))
                return;
            settleTimer->stop();
            stallTimer->stop();
            std::vector<std::pair<qint64, ThreadCpu>> busiest(settle->threads.begin(), settle->threads.end());
            std::sort(busiest.begin(), busiest.end(), [](const auto& a, const auto& b) { return a.second.ms > b.second.ms; });
            QStringList threads;
            for (size_t i = 0; i < busiest.size() && i < 8; ++i) {
                const ThreadCpu& thread = busiest[i].second;
                threads.append(QStringLiteral("%1:%2:nice%3:policy%4")
                                   .arg(QString(thread.name).replace(QLatin1Char(' '), QLatin1Char('_')))
                                   .arg(thread.ms, 0, 'f', 0)
                                   .arg(thread.nice)
                                   .arg(thread.policy));
            }
            printLine(QStringLiteral("settle wall_ms=%1 cpu_ms=%2 cpu_45s_ms=%3 main_cpu_ms=%4 longest_stall_ms=%5 "
                                     "stalls_over_50ms=%6 stalls_over_200ms=%7 limit=%8 threads=%9")
                          .arg((now - entered) / 1e6, 0, 'f', 0)
                          .arg(cpuMs, 0, 'f', 0)
                          .arg(settle->cpuAt45s.value_or(cpuMs), 0, 'f', 0)
                          .arg(cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID) / 1e6, 0, 'f', 0)
                          .arg(settle->longestStallMs, 0, 'f', 1)
                          .arg(settle->stallsOver50)
                          .arg(settle->stallsOver200)
                          .arg(limit ? QStringLiteral("yes") : QStringLiteral("no"))
                          .arg(threads.join(QLatin1Char(','))));
            QCoreApplication::quit();
        });
        QObject::connect(&marks, &QTimer::timeout, &app, [&, stallTimer, settleTimer] {
            if (marks.isActive() || stallTimer->isActive() || watch.isValid())
                return;
            deadline.stop();
            watch.start();
            stallTimer->start();
            settleTimer->start();
        });
    } else if (mode == StartupMode::record) {
        // The parent writes a line to standard input once the window to record is in front.
        QObject::connect(&recordWord, &QSocketNotifier::activated, &app, [&] {
            recordWord.setEnabled(false);
            if (watch.isValid())
                return;
            deadline.stop();
            watch.start();
            // The user works in another application; Vesk's own window is closed to the status item.
            vesk.mainWindow()->hide();
            state.settings().setApiKey(QStringLiteral("sk-bench"));
            state.settings().setSmartCapture(false);
            state.settings().setCaptureInterval(startupCaptureInterval);
            state.startRecording(false);
            sampler.start(500);
            QTimer::singleShot(startupRecordSeconds * 1000, &app, [&] {
                sampler.stop();
                printLine(QStringLiteral("memory rss_mb=%1 highest_sampled_rss_mb=%2 peak_rss_mb=%3 recording=%4 frames=%5")
                              .arg(bench::residentMegabytes(), 0, 'f', 1)
                              .arg(highestSample, 0, 'f', 1)
                              .arg(bench::peakResidentMegabytes(), 0, 'f', 1)
                              .arg(state.recording().isRecording() ? QStringLiteral("yes") : QStringLiteral("no"))
                              .arg(state.recording().frameCount()));
                state.stopRecording(false);
                QCoreApplication::quit();
            });
        });
    }

    const int status = QApplication::exec();
    vesk.finish();
    return status;
}

// A window for the recording to capture.
int showStartupWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quarterly report.txt - Editor"));
    auto* layout = new QVBoxLayout(&window);
    for (int i = 0; i < 12; ++i)
        layout->addWidget(new QLabel(QStringLiteral("Line %1: revenue by region, 季度报告草稿。").arg(i)));
    window.setGeometry(100, 80, 1200, 800);
    window.show();
    window.activateWindow();
    QTimer::singleShot(1500, [] { printLine(QStringLiteral("ready")); });
    return app.exec();
}

// --- the parent ---------------------------------------------------------------------------------

// Where the children's runtime folders go: a file system in memory when the machine has one.
QString runtimeParent()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    return shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
}

// A child copy of this program in a home of its own; its standard output is collected.
struct StartupChild {
    std::optional<QTemporaryDir> runtime;
    QProcess process;
    QByteArray output;
    qint64 launched = 0;

    void start(const QString& home, const QStringList& arguments, const QString& program = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        if (!home.isEmpty()) {
            environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
            environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
            // A runtime folder of its own: the single-instance channel lives there, and without one
            // it is the machine's shared temporary folder, where any other Vesk running meanwhile
            // (another benchmark, a developer's own) holds it and the child refuses to start. In
            // memory, as a desktop session's runtime folder is (a tmpfs under /run/user): on a disk
            // file system that discards freed blocks, the channel's listen (it makes and removes a
            // folder beside its socket) waited 100 ms and more for the disk.
            runtime.emplace(runtimeParent() + QStringLiteral("/vesk-bench-runtime-XXXXXX"));
            QFile::setPermissions(runtime->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime->path());
        }
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { output += process.readAllStandardOutput(); });
        launched = monotonicNanoseconds();
        process.start(program.isEmpty() ? QCoreApplication::applicationFilePath() : program, arguments);
        process.waitForStarted(5000);
    }
    bool waitFor(const QByteArray& text, int timeoutMs)
    {
        QDeadlineTimer until(timeoutMs);
        while (!output.contains(text) && !until.hasExpired() && process.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return output.contains(text);
    }
    bool finish(int timeoutMs)
    {
        QDeadlineTimer until(timeoutMs);
        while (process.state() != QProcess::NotRunning && !until.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        output += process.readAllStandardOutput();
        return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
    // The value of `key=` on the line that starts with `prefix`.
    QByteArray field(const QByteArray& prefix, const QByteArray& key) const
    {
        for (const QByteArray& line : output.split('\n')) {
            if (!line.startsWith(prefix))
                continue;
            for (const QByteArray& word : line.split(' ')) {
                if (word.startsWith(key + '='))
                    return word.mid(key.size() + 1);
            }
        }
        return {};
    }
    ~StartupChild()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(3000);
        }
    }
};

struct DataCase {
    const char* name;
    bool year;
    bool floor = false; // the floor program (a Qt Quick window and a status item), not the application
};

const DataCase emptyCase{"empty", false};
const DataCase yearCase{"year", true};
const DataCase floorCase{"floor", false, true};

QString floorProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/bench_startup_floor");
}

// A home holding the data of `dataCase`; empty for an empty data folder.
bool prepareHome(const QString& home, const DataCase& dataCase)
{
    if (!dataCase.year)
        return true;
    StartupChild writer;
    writer.start(home, {QStringLiteral("--write-year")});
    return writer.finish(600000);
}

QString range(const std::vector<double>& samples)
{
    return QStringLiteral("%1 (%2 to %3)")
        .arg(bench::upperMedian(samples), 0, 'f', 1)
        .arg(*std::min_element(samples.begin(), samples.end()), 0, 'f', 1)
        .arg(*std::max_element(samples.begin(), samples.end()), 0, 'f', 1);
}

struct StartFigures {
    std::vector<double> toStatus, toModel, toMain, stateMs, windowMs, mainCpuMs, processCpuMs;
};

// Starts of every case, taken in turn (one start of each case per round), so that the load of the
// shared machine weighs on all of them alike; the first round warms up.
void measureStarts(const std::vector<DataCase>& cases, int runs)
{
    QTemporaryDir yearHome;
    for (const DataCase& dataCase : cases) {
        if (dataCase.year && !prepareHome(yearHome.path(), dataCase)) {
            printLine(QStringLiteral("start %1: the data could not be written").arg(QLatin1String(dataCase.name)));
            return;
        }
    }
    std::vector<StartFigures> figures(cases.size());
    for (int run = 0; run <= runs; ++run) {
        for (size_t c = 0; c < cases.size(); ++c) {
            const DataCase& dataCase = cases[c];
            // An empty data folder is a fresh home for every start; the year's home is reused.
            QTemporaryDir freshHome;
            StartupChild child;
            const QString home = dataCase.year ? yearHome.path() : freshHome.path();
            if (dataCase.floor)
                child.start(home, {QStringLiteral("--start")}, floorProgram());
            else
                child.start(home, {QStringLiteral("--start"), QString::number(dataCase.year ? bench::yearOfDataDays : 0)});
            if (!child.finish(120000)) {
                printLine(QStringLiteral("start %1: the child failed").arg(QLatin1String(dataCase.name)));
                return;
            }
            if (run == 0) // the warm-up: files into the page cache, the year's first-start work
                continue;
            const auto markMs = [&](const QByteArray& key) { return (child.field("marks", key).toLongLong() - child.launched) / 1e6; };
            StartFigures& f = figures[c];
            f.toMain.push_back(markMs("entered"));
            f.toStatus.push_back(markMs("status"));
            f.toModel.push_back(markMs("model"));
            f.stateMs.push_back(markMs("state_built") - markMs("state_begins"));
            f.windowMs.push_back(markMs("window_loaded") - markMs("state_built"));
            f.mainCpuMs.push_back(child.field("marks", "main_cpu").toLongLong() / 1e6);
            f.processCpuMs.push_back(child.field("marks", "process_cpu").toLongLong() / 1e6);
        }
    }
    std::optional<double> floorReady;
    for (size_t c = 0; c < cases.size(); ++c) {
        if (cases[c].floor)
            floorReady = bench::upperMedian(figures[c].toModel);
    }
    for (size_t c = 0; c < cases.size(); ++c) {
        const DataCase& dataCase = cases[c];
        const StartFigures& f = figures[c];
        const double ready = bench::upperMedian(f.toModel);
        printLine(QStringLiteral("start %1 to_status_item_ms=%2 to_popover_model_ms=%3 runs=%4%5")
                      .arg(QLatin1String(dataCase.name), -5)
                      .arg(range(f.toStatus), range(f.toModel))
                      .arg(runs)
                      .arg(floorReady && !dataCase.floor ? QStringLiteral(" ratio_to_floor=%1").arg(ready / *floorReady, 0, 'f', 2)
                                                         : QString()));
        if (dataCase.floor) {
            printLine(QStringLiteral("start %1 of_which before_main_ms=%2").arg(QLatin1String(dataCase.name), -5).arg(range(f.toMain)));
            continue;
        }
        printLine(QStringLiteral("start %1 of_which before_main_ms=%2 app_state_ms=%3 main_window_qml_ms=%4")
                      .arg(QLatin1String(dataCase.name), -5)
                      .arg(range(f.toMain))
                      .arg(bench::upperMedian(f.stateMs), 0, 'f', 1)
                      .arg(bench::upperMedian(f.windowMs), 0, 'f', 1));
        // To the status item: the main thread's own CPU, and every thread's.
        printLine(QStringLiteral("start %1 cpu_to_status_item main_thread_ms=%2 process_ms=%3")
                      .arg(QLatin1String(dataCase.name), -5)
                      .arg(range(f.mainCpuMs), range(f.processCpuMs)));
    }
}

// One child's memory line, printed; its figures (the text after "memory ") are returned.
QString measureMemory(const DataCase& dataCase, bool recording)
{
    QTemporaryDir home;
    if (!prepareHome(home.path(), dataCase)) {
        printLine(QStringLiteral("memory %1: the data could not be written").arg(QLatin1String(dataCase.name)));
        return {};
    }
    StartupChild child;
    const QStringList arguments{recording ? QStringLiteral("--record") : QStringLiteral("--idle"),
                                QString::number(dataCase.year ? bench::yearOfDataDays : 0)};
    if (dataCase.floor)
        child.start(home.path(), {QStringLiteral("--idle")}, floorProgram());
    else
        child.start(home.path(), arguments);
    // The window to record opens after the application's own, so that it is the one in front.
    std::optional<StartupChild> window;
    if (recording) {
        if (!child.waitFor("ready", 120000)) {
            printLine(QStringLiteral("recording %1: the application did not start").arg(QLatin1String(dataCase.name)));
            return {};
        }
        window.emplace();
        window->start({}, {QStringLiteral("--window")});
        if (!window->waitFor("ready", 20000)) {
            printLine(QStringLiteral("recording: the window did not start"));
            return {};
        }
        child.process.write("record\n");
    }
    // An idle child waits for the first start's history import, which takes up to a few minutes.
    const bool ok = child.finish((recording ? startupRecordSeconds : startupIdleSeconds) * 1000 + 300000);
    QString figures;
    for (const QByteArray& line : child.output.split('\n')) {
        if (line.startsWith("memory "))
            figures = QString::fromUtf8(line.mid(7));
    }
    printLine(QStringLiteral("%1 %2 %3%4")
                  .arg(recording ? QStringLiteral("recording") : QStringLiteral("idle"))
                  .arg(QLatin1String(dataCase.name), -5)
                  .arg(figures.isEmpty() ? QStringLiteral("no figures") : figures)
                  .arg(ok ? QString() : QStringLiteral(" (the child failed)")));
    return ok ? figures : QString();
}

// The value of `key=` among a memory line's figures, or none.
std::optional<double> memoryFigure(const QString& figures, const QString& key)
{
    for (const QString& word : figures.split(QLatin1Char(' '))) {
        if (word.startsWith(key + QLatin1Char('=')))
            return word.mid(key.size() + 1).toDouble();
    }
    return std::nullopt;
}

// Each round: a fresh copy of the year, its first start and the next, each until settled, and
// the floor program idling; every child's line, then each figure's median and range.
void measureImports(int runs)
{
    const QStringList keys{QStringLiteral("wall_ms"), QStringLiteral("cpu_ms"), QStringLiteral("cpu_45s_ms"),
                           QStringLiteral("main_cpu_ms"), QStringLiteral("longest_stall_ms")};
    std::map<QString, std::map<QString, std::vector<double>>> samples; // case -> key -> samples
    const auto collect = [&](const QString& name, const StartupChild& child) {
        printLine(QStringLiteral("imports %1 %2").arg(name, -6).arg(QString::fromUtf8(child.output.trimmed())));
        for (const QString& key : keys) {
            const QByteArray value = child.field("settle", key.toLatin1());
            if (!value.isEmpty())
                samples[name][key].push_back(value.toDouble());
        }
    };
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir home;
        if (!prepareHome(home.path(), yearCase)) {
            printLine(QStringLiteral("imports: the data could not be written"));
            return;
        }
        for (const QString& name : {QStringLiteral("first"), QStringLiteral("second")}) {
            StartupChild child;
            child.start(home.path(), {QStringLiteral("--settle"), QString::number(bench::yearOfDataDays)});
            if (!child.finish((settleLimitSeconds + 60) * 1000)) {
                printLine(QStringLiteral("imports %1: the child failed").arg(name));
                return;
            }
            collect(name, child);
        }
        QTemporaryDir floorHome;
        StartupChild floor;
        floor.start(floorHome.path(), {QStringLiteral("--settle")}, floorProgram());
        if (!floor.finish(120000)) {
            printLine(QStringLiteral("imports floor: the child failed"));
            return;
        }
        collect(QStringLiteral("floor"), floor);
    }
    const auto median = [&](const QString& name, const QString& key) { return bench::upperMedian(samples[name][key]); };
    for (const QString& name : {QStringLiteral("first"), QStringLiteral("second")}) {
        QString line = QStringLiteral("imports year %1 runs=%2").arg(name).arg(runs);
        for (const QString& key : keys) {
            if (!samples[name][key].empty())
                line += QStringLiteral(" %1=%2").arg(key, range(samples[name][key]));
        }
        line += QStringLiteral(" floor_cpu_ms=%1 cpu_ratio=%2 floor_stall_ms=%3 stall_ratio=%4")
                    .arg(median(QStringLiteral("floor"), QStringLiteral("cpu_ms")), 0, 'f', 0)
                    .arg(median(name, QStringLiteral("cpu_ms")) / std::max(1.0, median(QStringLiteral("floor"), QStringLiteral("cpu_ms"))), 0, 'f', 2)
                    .arg(median(QStringLiteral("floor"), QStringLiteral("longest_stall_ms")), 0, 'f', 1)
                    .arg(median(name, QStringLiteral("longest_stall_ms")) / std::max(1.0, median(QStringLiteral("floor"), QStringLiteral("longest_stall_ms"))), 0, 'f', 2);
        line += name == QStringLiteral("second") ? QStringLiteral(" target: cpu < 2000 ms") : QStringLiteral(" target: the window responsive");
        printLine(line);
    }
}

// Idle memory of `runs` starts of each case, each in a fresh home: every child's line, then the
// median and range of each figure.
void measureIdleMemory(const std::vector<DataCase>& cases, int runs)
{
    for (const DataCase& dataCase : cases) {
        std::map<QString, std::vector<double>> samples;
        const QStringList keys{QStringLiteral("rss_mb"), QStringLiteral("peak_rss_mb"), QStringLiteral("settled_rss_mb")};
        for (int run = 0; run < runs; ++run) {
            const QString figures = measureMemory(dataCase, false);
            for (const QString& key : keys) {
                if (const std::optional<double> value = memoryFigure(figures, key))
                    samples[key].push_back(*value);
            }
        }
        if (runs < 2)
            continue;
        QString line = QStringLiteral("idle %1 runs=%2").arg(QLatin1String(dataCase.name), -5).arg(runs);
        for (const QString& key : keys) {
            if (!samples[key].empty())
                line += QStringLiteral(" %1=%2").arg(key, range(samples[key]));
        }
        printLine(line);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const int expected = argc > 2 ? std::atoi(argv[2]) : 0;
    if (mode == "--start")
        return runApplication(argc, argv, StartupMode::start, expected);
    if (mode == "--idle")
        return runApplication(argc, argv, StartupMode::idle, expected);
    if (mode == "--record")
        return runApplication(argc, argv, StartupMode::record, expected);
    if (mode == "--settle")
        return runApplication(argc, argv, StartupMode::settle, expected);
    if (mode == "--window")
        return showStartupWindow(argc, argv);
    if (mode == "--secrets") {
        // What the settings store's three secret reads cost the thread that makes them, one after
        // another, as the start made them on the main thread (the first includes the keyring
        // library's own start).
        QCoreApplication app(argc, argv);
        KeychainSecretStore keyring;
        const QString service = VeskConfig::buildInfo().bundleIdentifier;
        QElapsedTimer watch;
        watch.start();
        for (const char* account : {"vesk_api_key", "vesk_dingtalk_mcp_endpoint_url", "vesk_wechat_inbox_token"})
            keyring.read(service, QString::fromLatin1(account));
        printLine(QStringLiteral("secrets three_reads_ms=%1").arg(watch.nsecsElapsed() / 1e6, 0, 'f', 2));
        return 0;
    }
    if (mode == "--write-year") {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Vesk"));
        QCoreApplication::setOrganizationName(QStringLiteral("Vesk"));
        const QString folder = VeskConfig::appDataDirectory();
        QDir().mkpath(folder);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        bench::writeYearOfSessions(folder, now);
        bench::writePlanOfLongUse(folder, now, QTimeZone::systemTimeZone());
        // Whoever has a year of recordings finished the first-run wizard long ago: the window
        // opens on the dashboard and its plan screen, as theirs does.
        OnboardingPreferences(VeskConfig::preferences()).write(true);
        // With the wizard done, the automatic start (on unless turned off) begins a recording
        // once the screen probe answers, which under load can be before the first marks: the
        // start then never reads as settled and the idle figures hold a running capture. The
        // starts and the idle memory are taken without a recording; the recording case starts
        // its own.
        VeskConfig::preferences().setBool(RecordingStartupDefaults::autoStartKey, false);
        return 0;
    }

    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_startup: no X display; run it under tests/desktop-session.sh\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    // "start" or "memory" alone: only those cases.
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    if (only.isEmpty() || only == "start")
        measureStarts({floorCase, emptyCase, yearCase}, runs);
    if (only.isEmpty() || only == "start" || only == "secrets") {
        std::vector<double> reads;
        for (int run = 0; run < runs; ++run) {
            QTemporaryDir home;
            StartupChild child;
            child.start(home.path(), {QStringLiteral("--secrets")});
            if (child.finish(60000))
                reads.push_back(child.field("secrets", "three_reads_ms").toDouble());
        }
        if (!reads.empty())
            printLine(QStringLiteral("start secrets three_keyring_reads_ms=%1 runs=%2 (now read beside the stores' loads)")
                          .arg(range(reads))
                          .arg(reads.size()));
    }
    if (only.isEmpty() || only == "memory")
        measureIdleMemory({floorCase, emptyCase, yearCase}, only == "memory" ? runs : 1);
    if (only.isEmpty() || only == "recording") {
        for (const DataCase& dataCase : {emptyCase, yearCase})
            measureMemory(dataCase, true);
    }
    if (only == "imports")
        measureImports(runs);
    return 0;
}
