// Capture cost on the real Linux backends, one line of figures per case:
//
//   capture <window> one capture attempt as a recording makes it (frontmost context, accessibility
//                    snapshot and screenshot side by side, frame appended to the manifest): CPU and
//                    wall per attempt, CPU against its floor, the project's own screenshot route
//                    alone (route_floor_cpu_ms, cpu_vs_route), D-Bus method calls per frame on
//                    the accessibility bus (with the most frequent members), and the CPU that the
//                    observed application and the accessibility bus daemon spent per frame; for a
//                    small window and for one of 200 elements
//   day              8,000 real frame records appended to a manifest and flushed as a recording
//                    does it, without and with input events: CPU per flush near 1,000, 4,000 and
//                    8,000 frames, peak resident memory, and the cost of the stop
//
//   bench_capture [frames]                       (default 300 capture attempts per window)
//
// Run it on an X display with the accessibility bus, for example under tests/desktop-session.sh.
// It starts copies of itself for the observed windows (--window small|large) and for each day run
// (--day FRAMES EVENTS RECORD), so that every figure is measured in a process of its own.

#include "core/capture/accessibility_capture.h"
#include "core/capture/ax_snapshot_service.h"
#include "core/capture/frames_manifest.h"
#include "core/capture/screen_capture.h"
#include "platform/linux/linux_accessibility.h"
#include "platform/linux/linux_platform.h"
#include "support/bench_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <unistd.h>
#include <vector>

using namespace vesk;

namespace {

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// User plus system CPU seconds a process has used so far; -1 when it cannot be read.
double cpuSecondsOfProcess(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name may hold spaces; the fields after it are fixed.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds used so far by each thread of this process, summed by thread name.
std::map<QString, double> cpuByThread()
{
    std::map<QString, double> result;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QString name = QString::fromLocal8Bit(text.mid(text.indexOf('(') + 1, text.lastIndexOf(')') - text.indexOf('(') - 1));
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            result[name] += (fields[11].toDouble() + fields[12].toDouble()) / tick;
    }
    return result;
}

// --- the observed windows --------------------------------------------------------------------

int showWindow(int argc, char** argv, const QByteArray& kind)
{
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QGridLayout(&window);
    if (kind == "large") {
        // 200 elements: 20 titled groups of 9 (buttons, labels with text, labels without).
        window.setWindowTitle(QStringLiteral("Inventory - Editor"));
        for (int g = 0; g < 20; ++g) {
            auto* group = new QGroupBox(QStringLiteral("Group %1").arg(g));
            auto* inner = new QGridLayout(group);
            for (int i = 0; i < 9; ++i) {
                QWidget* widget = i % 3 == 0 ? static_cast<QWidget*>(new QPushButton(QStringLiteral("Item %1.%2").arg(g).arg(i)))
                                  : i % 3 == 1 ? new QLabel(QStringLiteral("Label %1.%2").arg(g).arg(i))
                                               : new QLabel;
                inner->addWidget(widget, i / 3, i % 3);
            }
            layout->addWidget(group, g / 4, g % 4);
        }
    } else {
        window.setWindowTitle(QStringLiteral("Quarterly report.txt - Editor"));
        layout->addWidget(new QLabel(QStringLiteral("Search")), 0, 0);
        layout->addWidget(new QLineEdit(QStringLiteral("revenue by region")), 0, 1, 1, 3);
        for (int i = 0; i < 24; ++i)
            layout->addWidget(new QPushButton(QStringLiteral("Action %1").arg(i)), 1 + i / 4, i % 4);
        auto* text = new QTextEdit;
        QString body;
        for (int i = 0; i < 60; ++i)
            body += QStringLiteral("Line %1: the quick brown fox jumps over the lazy dog, 季度报告草稿。\n").arg(i);
        text->setPlainText(body);
        layout->addWidget(text, 8, 0, 1, 4);
    }
    window.setStyleSheet(QStringLiteral("QPushButton { background: #3a7; color: white; } QTextEdit { background: #ffd; }"));
    window.setGeometry(100, 80, 1400, 900);
    window.show();
    window.activateWindow();
    QTimer::singleShot(1500, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}

// A child copy of this program; its standard output is collected.
struct Child {
    QProcess process;
    QByteArray output;

    void start(const QStringList& arguments, bool xcb)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (xcb) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        }
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { output += process.readAllStandardOutput(); });
        process.start(QCoreApplication::applicationFilePath(), arguments);
        process.waitForStarted(5000);
    }
    bool waitFor(const QByteArray& text, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!output.contains(text) && !deadline.hasExpired() && process.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return output.contains(text);
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(3000);
        }
    }
};

// --- D-Bus traffic on the accessibility bus --------------------------------------------------

QString accessibilityBusAddress()
{
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS"))
        return qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    return reply.arguments().value(0).toString();
}

// The dbus-daemon serving `address` (its command line names the socket path).
qint64 busDaemonPid(const QString& address)
{
    const QString path = address.section(QLatin1Char(','), 0, 0).section(QLatin1Char('='), 1);
    if (path.isEmpty())
        return -1;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = cmdline.readAll();
        if (text.contains("dbus-daemon") && text.contains(path.toUtf8()))
            return pid;
    }
    return -1;
}

// Counts the method calls on the accessibility bus by member, through dbus-monitor. Marks are
// Ping calls of our own that tell when the monitor has printed everything up to them.
class BusMonitor {
public:
    explicit BusMonitor(const QString& address)
        : bus_(QDBusConnection::connectToBus(address, QStringLiteral("vesk-bench-marks")))
    {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read(); });
        process_.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("dbus-monitor"),
                                                  QStringLiteral("--address"), address, QStringLiteral("--profile"),
                                                  QStringLiteral("type='method_call'")});
        ok_ = process_.waitForStarted(5000) && bus_.isConnected() && sync();
        if (!ok_)
            std::fprintf(stderr, "bench_capture: no bus monitor (started %d, bus %s, output %s)\n",
                         process_.state() == QProcess::Running, qPrintable(bus_.lastError().message()),
                         (buffer_ + process_.readAllStandardError()).left(300).constData());
        reset();
    }
    ~BusMonitor()
    {
        process_.terminate();
        process_.waitForFinished(3000);
    }
    bool ok() const { return ok_; }

    // Sends a mark and waits until the monitor has printed it, so that every call sent before it
    // is counted.
    bool sync()
    {
        // Repeated: a mark sent before the monitor has attached is not seen.
        const int before = marks_;
        QDeadlineTimer deadline(10000);
        while (marks_ == before && !deadline.hasExpired()) {
            bus_.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                     QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
            QDeadlineTimer step(200);
            while (marks_ == before && !step.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return marks_ > before;
    }
    void reset()
    {
        counts_.clear();
        total_ = 0;
    }
    qint64 total() const { return total_; }
    const std::map<QString, qint64>& counts() const { return counts_; }

private:
    void read()
    {
        buffer_ += process_.readAllStandardOutput();
        qsizetype end;
        while ((end = buffer_.indexOf('\n')) >= 0) {
            const QList<QByteArray> fields = buffer_.left(end).split('\t');
            buffer_.remove(0, end + 1);
            // type, time, serial, sender, destination, path, interface, member
            if (fields.size() < 8 || fields.first() != "mc")
                continue;
            const QString member = QString::fromUtf8(fields[7].trimmed());
            if (member == QLatin1String("Ping") && fields[6] == "org.freedesktop.DBus.Peer") {
                ++marks_;
                continue;
            }
            ++counts_[member];
            ++total_;
        }
    }

    QProcess process_;
    QDBusConnection bus_;
    QByteArray buffer_;
    std::map<QString, qint64> counts_;
    qint64 total_ = 0;
    int marks_ = 0;
    bool ok_ = false;
};

// --- floor and capture attempts -----------------------------------------------------------------

QCoro::Task<std::optional<CaptureFrame>> attempt(AccessibilityCapture& axCapture, AXSnapshotService& ax,
                                                 ScreenCapture& capture, FramesManifest& manifest, QString dir,
                                                 AXSnapshotOutcome* lastOutcome)
{
    AXFrontmostContext context = axCapture.frontmostContext();
    QCoro::Task<AXSnapshotOutcome> snapshotTask = ax.snapshot(context, AXSnapshotBudget::frame);
    QCoro::Task<std::optional<ScreenCapture::CaptureResult>> screenshotTask = capture.captureScreen(1280, 0.7);
    const AXSnapshotOutcome outcome = co_await std::move(snapshotTask);
    const auto result = co_await std::move(screenshotTask);
    if (!result)
        co_return std::nullopt;
    *lastOutcome = outcome;
    CaptureFrame frame;
    frame.timestamp = QDateTime::currentDateTimeUtc();
    frame.screenshotPath = result->path;
    frame.accessibility = outcome.snapshot;
    frame.frameIndex = result->index;
    frame.trigger = CaptureTrigger::heartbeat;
    manifest.append(frame);
    manifest.flushIfNeeded(dir);
    co_return frame;
}

// Runs `frames` capture attempts against the window of `kind`; prints one line. Leaves the last
// frame record in `record`.
void measureCaptures(const QByteArray& kind, int frames, const QString& busAddress, CaptureFrame* record)
{
    Child window;
    window.start({QStringLiteral("--window"), QString::fromLatin1(kind)}, true);
    if (!window.waitFor("ready", 20000)) {
        std::printf("capture %s: the window did not start\n", kind.constData());
        return;
    }
    PlatformServices platform = createLinuxPlatformServices();
    QTemporaryDir dir;
    AccessibilityCapture axCapture(*platform.windowSystem, *platform.accessibility, platform.workspace.get());
    AXSnapshotService ax(*platform.accessibility);
    ScreenCapture capture(dir.filePath(QStringLiteral("screenshots")), *platform.screenGrabber,
                          platform.windowSystem.get());
    FramesManifest manifest;
    manifest.reset();
    AXSnapshotOutcome outcome;
    // Two warm-up attempts: the bus connections and the first grab's buffers.
    for (int i = 0; i < 2; ++i)
        QCoro::waitFor(attempt(axCapture, ax, capture, manifest, dir.path(), &outcome));

    // The honest floor of an attempt: the project's own screenshot route alone (grab through shared
    // memory, bilinear scale to 1280 px, TurboJPEG at quality 70, the file written), timed here
    // just before the attempts, in the same process and under the same load. An attempt does this
    // and the frontmost context, the accessibility snapshot and the manifest's append besides.
    const auto routeCpu = [&capture](int runs) {
        std::vector<double> samples;
        for (int i = 0; i < runs; ++i) {
            const double c = bench::processCpuSeconds();
            const auto shot = capture.captureScreenNow(1280, 0.7);
            samples.push_back((bench::processCpuSeconds() - c) * 1000);
            if (shot)
                QFile::remove(shot->path);
        }
        return bench::upperMedian(samples);
    };
    const double route = routeCpu(std::min(frames, 50));

    const qint64 daemon = busDaemonPid(busAddress);
    const double appCpuStart = cpuSecondsOfProcess(window.process.processId());
    const double daemonCpuStart = cpuSecondsOfProcess(daemon);
    const std::map<QString, double> threadsBefore = cpuByThread();
    std::vector<double> wall, cpu;
    int failed = 0;
    for (int i = 0; i < frames; ++i) {
        const double w = wallSeconds();
        const double c = bench::processCpuSeconds();
        const auto frame = QCoro::waitFor(attempt(axCapture, ax, capture, manifest, dir.path(), &outcome));
        cpu.push_back((bench::processCpuSeconds() - c) * 1000);
        wall.push_back((wallSeconds() - w) * 1000);
        if (!frame)
            ++failed;
        else if (record)
            *record = *frame;
        // The JPEGs themselves are not what is measured here; keep the disk from filling up.
        if (frame)
            QFile::remove(frame->screenshotPath);
    }
    QStringList perThread;
    for (const auto& [name, seconds] : cpuByThread()) {
        const auto before = threadsBefore.find(name);
        const double used = seconds - (before == threadsBefore.end() ? 0.0 : before->second);
        if (used * 1000 / frames >= 0.05)
            perThread << QStringLiteral("%1=%2").arg(name).arg(used * 1000 / frames, 0, 'f', 2);
    }
    const double appCpu = cpuSecondsOfProcess(window.process.processId()) - appCpuStart;
    const double daemonCpu = cpuSecondsOfProcess(daemon) - daemonCpuStart;
    QDeadlineTimer settle(30000);
    while (manifest.framesFlushInFlight() && !settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    // The parts on their own: the screenshot (grab, scale, encode, write) and the query of our own
    // windows that it makes to paint them out.
    std::vector<double> shotCpu, windowsCpu;
    for (int i = 0; i < std::min(frames, 50); ++i) {
        double c = bench::processCpuSeconds();
        const auto shot = capture.captureScreenNow(1280, 0.7);
        shotCpu.push_back((bench::processCpuSeconds() - c) * 1000);
        if (shot)
            QFile::remove(shot->path);
        c = bench::processCpuSeconds();
        platform.windowSystem->windowsOf(QCoreApplication::applicationPid());
        windowsCpu.push_back((bench::processCpuSeconds() - c) * 1000);
    }
    const double ourCpu = bench::upperMedian(cpu);
    const double ourWall = bench::upperMedian(wall);
    std::printf("capture %s cpu_ms=%.2f wall_ms=%.2f frames=%d failed=%d visited=%lld collected=%lld degraded=%s\n",
                kind.constData(), ourCpu, ourWall, frames, failed,
                static_cast<long long>(outcome.visited),
                static_cast<long long>(outcome.snapshot.visibleElements.size()),
                outcome.degraded ? qPrintable(toRaw(*outcome.degraded)) : "none");
    std::printf("capture %s route_floor_cpu_ms=%.2f cpu_ms=%.2f cpu_vs_route=%.2f\n", kind.constData(), route, ourCpu,
                ourCpu / route);
    std::printf("capture %s app_cpu_ms_per_frame=%.2f bus_daemon_cpu_ms_per_frame=%.2f\n", kind.constData(),
                appCpu * 1000 / frames, daemon > 0 ? daemonCpu * 1000 / frames : -1.0);
    std::printf("capture %s our_cpu_ms_per_frame_by_thread %s screenshot_alone_cpu_ms=%.2f own_windows_query_cpu_ms=%.2f\n",
                kind.constData(), qPrintable(perThread.join(QLatin1Char(' '))), bench::upperMedian(shotCpu), bench::upperMedian(windowsCpu));
}

// Method calls per frame, counted in a separate pass so that the monitor's own work stays out of
// the CPU figures above.
void measureCalls(const QByteArray& kind, int frames, const QString& busAddress)
{
    Child window;
    window.start({QStringLiteral("--window"), QString::fromLatin1(kind)}, true);
    if (!window.waitFor("ready", 20000))
        return;
    PlatformServices platform = createLinuxPlatformServices();
    QTemporaryDir dir;
    AccessibilityCapture axCapture(*platform.windowSystem, *platform.accessibility, platform.workspace.get());
    AXSnapshotService ax(*platform.accessibility);
    AXFrontmostContext context;
    for (int i = 0; i < 20 && context.pid <= 0; ++i) {
        context = axCapture.frontmostContext();
        QThread::msleep(100);
    }
    QCoro::waitFor(ax.snapshot(context, AXSnapshotBudget::frame));  // warm-up
    BusMonitor monitor(busAddress);
    if (!monitor.ok()) {
        std::printf("capture %s dbus_calls_per_frame=unknown (no monitor)\n", kind.constData());
        return;
    }
    const LinuxAccessibility::Traffic before = LinuxAccessibility::traffic();
    for (int i = 0; i < frames; ++i) {
        context = axCapture.frontmostContext();
        QCoro::waitFor(ax.snapshot(context, AXSnapshotBudget::frame));
    }
    const LinuxAccessibility::Traffic after = LinuxAccessibility::traffic();
    monitor.sync();
    const std::map<QString, qint64> counts = monitor.counts();
    const qint64 total = monitor.total();
    std::vector<std::pair<qint64, QString>> sorted;
    for (const auto& [member, count] : counts)
        sorted.emplace_back(count, member);
    std::sort(sorted.rbegin(), sorted.rend());
    QStringList top;
    for (size_t i = 0; i < sorted.size() && i < 8; ++i)
        top << QStringLiteral("%1=%2").arg(sorted[i].second).arg(double(sorted[i].first) / frames, 0, 'f', 1);
    std::printf("capture %s dbus_calls_per_frame=%.1f (%s) round_trips_per_frame=%.1f\n", kind.constData(),
                double(total) / frames, qPrintable(top.join(QLatin1Char(' '))),
                double(after.waits - before.waits) / frames);
}

// --- the day run --------------------------------------------------------------------------------

void waitForFlush(FramesManifest& manifest)
{
    while (manifest.framesFlushInFlight()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (manifest.framesFlushInFlight())
            QThread::usleep(200);
    }
}

int runDay(int frames, int eventsPerFrame, const QString& recordPath)
{
    QFile recordFile(recordPath);
    if (!recordFile.open(QIODevice::ReadOnly))
        return 1;
    const CaptureFrame record = captureFrameFromJson(QJsonDocument::fromJson(recordFile.readAll()).object(),
                                                     DateEncoding::iso8601);
    QTemporaryDir dir;
    FramesManifest manifest;
    manifest.reset();
    const QDateTime start = QDateTime::currentDateTimeUtc();
    std::map<int, double> flushCpuMs;  // frames on disk after the flush -> CPU of that flush
    std::map<int, double> flushWallMs;
    for (int i = 0; i < frames; ++i) {
        CaptureFrame frame = record;
        frame.frameIndex = i;
        frame.timestamp = start.addSecs(2 * i);
        frame.screenshotPath = dir.filePath(QString::asprintf("screenshots/frame_%06d.jpg", i));
        frame.trigger = i == 0 ? CaptureTrigger::initial : CaptureTrigger::heartbeat;
        frame.inputEvents.clear();
        for (int e = 0; e < eventsPerFrame; ++e) {
            InputEvent event;
            event.type = e % 4 == 0 ? InputEventType::mouseClick : e % 4 == 1 ? InputEventType::mouseMove
                         : e % 4 == 2 ? InputEventType::keyDown : InputEventType::mouseScroll;
            event.timestamp = frame.timestamp.addMSecs(-e * 50);
            if (event.type == InputEventType::keyDown) {
                event.keyCode = 36;
                event.modifiers = QStringList{QStringLiteral("cmd")};
            } else {
                event.x = 100 + e;
                event.y = 200 + e;
            }
            frame.inputEvents.append(event);
        }
        manifest.append(std::move(frame));
        const double c = bench::processCpuSeconds();
        const double w = wallSeconds();
        manifest.flushIfNeeded(dir.path());
        if (manifest.framesFlushInFlight()) {
            // The flush's CPU: the request on this thread plus the write on the pool, without this
            // thread's waiting.
            const double beforeWait = bench::threadCpuSeconds();
            waitForFlush(manifest);
            const double waitCpu = bench::threadCpuSeconds() - beforeWait;
            flushCpuMs[static_cast<int>(manifest.framesPersistedCount())] =
                (bench::processCpuSeconds() - c - waitCpu) * 1000;
            flushWallMs[static_cast<int>(manifest.framesPersistedCount())] = (wallSeconds() - w) * 1000;
        }
    }
    const double peakRecording = bench::peakResidentMegabytes();
    // The median of the seven flushes around each mark: one flush is one sample, easily disturbed.
    const auto around = [&](const std::map<int, double>& figures, int count) {
        std::vector<std::pair<int, double>> all(figures.begin(), figures.end());
        const auto nearest = std::min_element(all.begin(), all.end(), [&](const auto& a, const auto& b) {
            return std::abs(a.first - count) < std::abs(b.first - count);
        });
        const auto first = std::max(all.begin(), nearest - 3);
        const auto last = std::min(all.end(), nearest + 4);
        std::vector<double> values;
        for (auto it = first; it != last; ++it)
            values.push_back(it->second);
        return std::make_pair(nearest->first, bench::upperMedian(values));
    };
    QStringList perFlush;
    for (int count : {1000, 4000, 8000}) {
        if (flushCpuMs.empty())
            break;
        const auto [at, cpuMs] = around(flushCpuMs, count);
        perFlush << QStringLiteral("near_%1=%2ms(wall %3ms)")
                        .arg(at)
                        .arg(cpuMs, 0, 'f', 1)
                        .arg(around(flushWallMs, count).second, 0, 'f', 1);
    }
    double flushTotal = 0;
    for (const auto& [count, ms] : flushCpuMs)
        flushTotal += ms;

    // The stop, as the recording manager makes it: the main thread only starts it; the file is
    // completed and read back on the thread pool.
    const double stopCpu = bench::processCpuSeconds();
    const double stopWall = wallSeconds();
    QCoro::Task<QList<CaptureFrame>> finishing = manifest.finishRecording(dir.path());
    const double stopMainMs = (wallSeconds() - stopWall) * 1000;
    const QList<CaptureFrame> list = QCoro::waitFor(std::move(finishing));
    const double stopDoneMs = (wallSeconds() - stopWall) * 1000;
    const double stopCpuMs = (bench::processCpuSeconds() - stopCpu) * 1000;
    const double peakAfterStop = bench::peakResidentMegabytes();
    const qint64 fileBytes = QFileInfo(dir.filePath(FramesManifest::fileName())).size();

    std::printf("day events=%d frames=%d flushes=%zu flush_cpu %s total_flush_cpu_s=%.1f file_mb=%.1f\n", eventsPerFrame,
                frames, flushCpuMs.size(), qPrintable(perFlush.join(QLatin1Char(' '))), flushTotal / 1000,
                fileBytes / 1048576.0);
    std::printf("day events=%d peak_rss_mb_recording=%.1f peak_rss_mb_after_stop=%.1f stop_main_thread_ms=%.1f "
                "stop_until_frames_ms=%.1f stop_cpu_ms=%.1f frames_back=%lld\n",
                eventsPerFrame, peakRecording, peakAfterStop, stopMainMs, stopDoneMs, stopCpuMs,
                static_cast<long long>(list.size()));
    return list.size() == frames ? 0 : 1;
}

void measureDay(int frames, int eventsPerFrame, const QString& recordPath)
{
    Child day;
    day.start({QStringLiteral("--day"), QString::number(frames), QString::number(eventsPerFrame), recordPath}, false);
    day.process.waitForFinished(-1);
    day.output += day.process.readAllStandardOutput();
    std::fwrite(day.output.constData(), 1, static_cast<size_t>(day.output.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && QByteArray(argv[1]) == "--window")
        return showWindow(argc, argv, argv[2]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 4 && QByteArray(argv[1]) == "--day") {
        QGuiApplication app(argc, argv);
        return runDay(atoi(argv[2]), atoi(argv[3]), QString::fromLocal8Bit(argv[4]));
    }
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
    const QString busAddress = accessibilityBusAddress();

    {
        Child window;
        window.start({QStringLiteral("--window"), QStringLiteral("small")}, true);
        window.waitFor("ready", 20000);
        PlatformServices platform = createLinuxPlatformServices();
        const Availability access = platform.screenGrabber->probe();
        if (!access.available) {
            std::fprintf(stderr, "bench_capture: no screen to grab: %s\n", qPrintable(access.reason));
            return 1;
        }
    }

    CaptureFrame record;
    for (const QByteArray& kind : {QByteArray("small"), QByteArray("large")}) {
        // Each window's floor (the screenshot route alone) is timed just before its attempts.
        measureCaptures(kind, frames, busAddress, kind == "small" ? &record : nullptr);
        measureCalls(kind, std::min(frames, 50), busAddress);
        std::fflush(stdout);
    }

    // The day runs use the small window's last frame record, with this process's data folder.
    QTemporaryDir recordDir;
    const QString recordPath = recordDir.filePath(QStringLiteral("frame.json"));
    {
        QFile file(recordPath);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(QJsonDocument(toJson(record, DateEncoding::iso8601)).toJson(QJsonDocument::Compact));
    }
    if (!qEnvironmentVariableIsEmpty("BENCH_KEEP_RECORD"))
        QFile::copy(recordPath, qEnvironmentVariable("BENCH_KEEP_RECORD"));
    std::printf("day record_bytes=%lld elements=%lld\n",
                static_cast<long long>(QFileInfo(recordPath).size()),
                static_cast<long long>(record.accessibility.visibleElements.size()));
    std::fflush(stdout);
    // BENCH_SKIP_DAY=1 leaves the day runs out (they take minutes).
    if (!qEnvironmentVariableIsSet("BENCH_SKIP_DAY")) {
        for (int events : {0, 20})
            measureDay(8000, events, recordPath);
    }
    return 0;
}
