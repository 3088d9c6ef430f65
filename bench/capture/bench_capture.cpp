// Times one capture attempt as a recording makes it: the frontmost application's context, the
// accessibility snapshot and the screenshot (scaled to 1280 px, JPEG quality 0.7) side by side, and
// the frame appended to the frames manifest. Prints the median wall and CPU milliseconds per frame
// and the resident memory after the run, one line each.
//
//   bench_capture [frames]
//
// It first starts a copy of itself that shows a window of text, fields and buttons (on the xcb
// platform, with accessibility on), so that the snapshot has a real tree to walk.
// Diagnostics: BENCH_NO_AX=1 skips the snapshot walk, BENCH_GRAB_ONLY=1 times the bare grab,
// BENCH_ENCODE_ONLY=1 times scaling, encoding and writing one grabbed image.

#include "core/capture/accessibility_capture.h"
#include "core/capture/ax_snapshot_service.h"
#include "core/capture/frames_manifest.h"
#include "core/capture/screen_capture.h"
#include "platform/linux/linux_platform.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QFile>
#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace vesk;

namespace {

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QCoro::Task<bool> attempt(AccessibilityCapture& axCapture, AXSnapshotService& ax, ScreenCapture& capture,
                          FramesManifest& manifest, QString dir)
{
    AXFrontmostContext context = axCapture.frontmostContext();
    if (qEnvironmentVariableIsSet("BENCH_NO_AX"))
        context.isSelf = true;
    QCoro::Task<AXSnapshotOutcome> snapshotTask = ax.snapshot(context, AXSnapshotBudget::frame);
    QCoro::Task<std::optional<ScreenCapture::CaptureResult>> screenshotTask = capture.captureScreen(1280, 0.7);
    const AXSnapshotOutcome outcome = co_await std::move(snapshotTask);
    const auto result = co_await std::move(screenshotTask);
    if (!result)
        co_return false;
    CaptureFrame frame;
    frame.timestamp = QDateTime::currentDateTimeUtc();
    frame.screenshotPath = result->path;
    frame.accessibility = outcome.snapshot;
    frame.frameIndex = result->index;
    frame.trigger = CaptureTrigger::heartbeat;
    manifest.append(frame);
    manifest.flushIfNeeded(dir);
    co_return true;
}

int showWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quarterly report.txt - Editor"));
    auto* layout = new QGridLayout(&window);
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
    window.setStyleSheet(QStringLiteral("QPushButton { background: #3a7; color: white; } QTextEdit { background: #ffd; }"));
    window.setGeometry(100, 80, 1400, 900);
    window.show();
    window.activateWindow();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--window")
        return showWindow(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    window.setProcessEnvironment(environment);
    window.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--window")});
    window.waitForStarted(5000);
    QThread::msleep(2000);

    PlatformServices platform = createLinuxPlatformServices();
    const Availability access = platform.screenGrabber->probe();
    if (!access.available) {
        std::fprintf(stderr, "bench_capture: no screen to grab: %s\n", qPrintable(access.reason));
        return 1;
    }
    QTemporaryDir dir;
    AccessibilityCapture axCapture(*platform.windowSystem, *platform.accessibility, platform.workspace.get());
    AXSnapshotService ax(*platform.accessibility);
    ScreenCapture capture(dir.filePath(QStringLiteral("screenshots")), *platform.screenGrabber,
                          platform.windowSystem.get());
    FramesManifest manifest;
    manifest.reset();

    std::vector<double> wall;
    std::vector<double> cpu;
    double rssAfter100 = 0;
    double rssAfter500 = 0;
    int failed = 0;
    for (int i = 0; i < frames; ++i) {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = cpuSeconds();
        if (qEnvironmentVariableIsSet("BENCH_GRAB_ONLY")) {
            if (!platform.screenGrabber->captureMainScreen({}))
                ++failed;
        } else if (qEnvironmentVariableIsSet("BENCH_ENCODE_ONLY")) {
            static const QImage image = *platform.screenGrabber->captureMainScreen({});
            if (!capture.processAndSave(image, i, 1280, 0.7))
                ++failed;
        } else if (!QCoro::waitFor(attempt(axCapture, ax, capture, manifest, dir.path())))
            ++failed;
        cpu.push_back((cpuSeconds() - cpuStart) * 1000);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count());
        // The JPEGs themselves are not what is measured here; keep the disk from filling up.
        QFile::remove(dir.filePath(QStringLiteral("screenshots/frame_%1.jpg").arg(i, 6, 10, QLatin1Char('0'))));
        if (i == std::min(frames, 100) - 1)
            rssAfter100 = residentMegabytes();
        if (i == std::min(frames, 500) - 1)
            rssAfter500 = residentMegabytes();
    }
    QDeadlineTimer settle(10000);
    while (manifest.framesFlushInFlight() && !settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    std::printf("capture_attempt median_wall_ms=%.2f (frames=%d failed=%d screen=%dx%d)\n", median(wall), frames,
                failed, platform.screenGrabber->mainScreenSize().width(), platform.screenGrabber->mainScreenSize().height());
    std::printf("capture_attempt median_cpu_ms=%.2f\n", median(cpu));
    std::printf("capture_attempt rss_mb_after_%d_frames=%.1f (after 100: %.1f, after 500: %.1f, frames in memory: %lld)\n",
                frames, residentMegabytes(), rssAfter100, rssAfter500, static_cast<long long>(manifest.frames().size()));
    if (window.state() != QProcess::NotRunning) {
        window.terminate();
        window.waitForFinished(3000);
    }
    return failed == frames ? 1 : 0;
}
