// The floor of bench_startup: the least a desktop application with a Qt Quick window and a status
// item does to start, with the renderer Vesk uses (Qt Quick's software renderer, no OpenGL in
// Qt's X11 layer) and one heap for every thread; its window is of the kind of Vesk's main window
// (Qt Quick Controls and Layouts). It links Qt Widgets (the status item), Qt Quick and Qt QML
// only, nothing of Vesk. bench_startup starts it as it starts the application:
//
//   bench_startup_floor --start   prints "marks entered=<ns> status=<ns> model=<ns>" (the monotonic
//                                 clock on entering main(), and on the first turn of the event loop
//                                 with the window shown and the status item visible) and quits
//   bench_startup_floor --idle    prints "ready", then after 15 s idle
//                                 "memory rss_mb=<MB> peak_rss_mb=<MB>" and quits
//   bench_startup_floor --settle  once the window shows, idles 5 s with a 10 ms timer and prints
//                                 "settle wall_ms=… cpu_ms=… main_cpu_ms=… longest_stall_ms=…" (the
//                                 timer's latest turn) and quits

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <memory>
#include <time.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr int floorIdleSeconds = 15;
constexpr int floorSettleSeconds = 5;

qint64 monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuMs(clockid_t clock)
{
    timespec at{};
    ::clock_gettime(clock, &at);
    return at.tv_sec * 1e3 + at.tv_nsec / 1e6;
}

// One memory figure of /proc/self/status ("VmHWM", "VmRSS"), in megabytes.
double statusMegabytes(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    const qint64 entered = monotonicNanoseconds();
    const bool idle = argc > 1 && QByteArray(argv[1]) == "--idle";
    const bool settle = argc > 1 && QByteArray(argv[1]) == "--settle";
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);

    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The kind of window Vesk's main window is: Qt Quick Controls and Layouts, two labels.
    component.setData("import QtQuick\n"
                      "import QtQuick.Controls\n"
                      "import QtQuick.Layouts\n"
                      "ApplicationWindow {\n"
                      "    width: 800; height: 600; visible: true; title: \"Floor\"\n"
                      "    ColumnLayout {\n"
                      "        anchors.fill: parent\n"
                      "        Item { Layout.fillHeight: true }\n"
                      "        Label { Layout.alignment: Qt.AlignHCenter; text: \"Floor\"; font.pixelSize: 40 }\n"
                      "        Label { Layout.alignment: Qt.AlignHCenter; text: \"工作助手 · Work assistant\"; font.pixelSize: 16 }\n"
                      "        Item { Layout.fillHeight: true }\n"
                      "    }\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> window(component.create());
    if (!window) {
        std::fprintf(stderr, "bench_startup_floor: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkGray);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();

    QTimer marks;
    marks.setInterval(0);
    QObject::connect(&marks, &QTimer::timeout, &app, [&] {
        const auto* quick = qobject_cast<QQuickWindow*>(window.get());
        if (!quick || !quick->isVisible() || !tray.isVisible())
            return;
        const qint64 at = monotonicNanoseconds();
        marks.stop();
        if (settle) {
            auto* stallTimer = new QTimer(&app);
            stallTimer->setTimerType(Qt::PreciseTimer);
            stallTimer->setInterval(10);
            auto lastTurn = std::make_shared<qint64>(0);
            auto longest = std::make_shared<double>(0);
            QObject::connect(stallTimer, &QTimer::timeout, &app, [lastTurn, longest] {
                const qint64 now = monotonicNanoseconds();
                if (*lastTurn != 0)
                    *longest = std::max(*longest, (now - *lastTurn) / 1e6 - 10);
                *lastTurn = now;
            });
            stallTimer->start();
            QTimer::singleShot(floorSettleSeconds * 1000, &app, [entered, longest] {
                std::printf("settle wall_ms=%.0f cpu_ms=%.0f main_cpu_ms=%.0f longest_stall_ms=%.1f\n",
                            (monotonicNanoseconds() - entered) / 1e6, cpuMs(CLOCK_PROCESS_CPUTIME_ID),
                            cpuMs(CLOCK_THREAD_CPUTIME_ID), *longest);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
            return;
        }
        if (!idle) {
            std::printf("marks entered=%lld state_begins=%lld state_built=%lld window_loaded=%lld status=%lld model=%lld\n",
                        static_cast<long long>(entered), static_cast<long long>(at), static_cast<long long>(at),
                        static_cast<long long>(at), static_cast<long long>(at), static_cast<long long>(at));
            std::fflush(stdout);
            QCoreApplication::quit();
            return;
        }
        std::printf("ready\n");
        std::fflush(stdout);
        QTimer::singleShot(floorIdleSeconds * 1000, &app, [] {
            std::printf("memory rss_mb=%.1f peak_rss_mb=%.1f\n", statusMegabytes("VmRSS"), statusMegabytes("VmHWM"));
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    });
    marks.start();
    return app.exec();
}
