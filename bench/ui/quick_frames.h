#pragma once

// Waiting on a Qt Quick window's frames, for the benchmarks that time the screens.

#include "support/bench_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QQuickWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vesk::bench {

// One turn of the event loop as exec() would take it: deferred deletions included, which
// processEvents() alone leaves waiting (closed sheets and left tabs would pile up).
inline void turnEventLoop(int maxMilliseconds)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, maxMilliseconds);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Waits on the event loop for the window's next frame; false after 30 s. `drawnAt`, when given,
// receives the frame's time on the steady clock in nanoseconds, taken as the frame is swapped
// (work the application posts for after the frame is not counted).
inline bool waitForFrame(QQuickWindow& window, qint64* drawnAt = nullptr)
{
    bool drawn = false;
    const QMetaObject::Connection connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&drawn, drawnAt] {
        if (drawnAt && !drawn)
            *drawnAt = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
        drawn = true;
    });
    window.update();
    QDeadlineTimer until(30000);
    while (!drawn && !until.hasExpired())
        turnEventLoop(20);
    QObject::disconnect(connection);
    return drawn;
}

// The floor of the page benchmarks: an empty Qt Quick window shown to its first frame, the median
// of five; -1 when a frame never came.
inline double emptyPageMs()
{
    std::vector<double> samples;
    for (int i = 0; i < 5; ++i) {
        QQuickWindow window;
        window.resize(1200, 800);
        QElapsedTimer timer;
        timer.start();
        window.show();
        if (!waitForFrame(window))
            return -1;
        samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    return median(samples);
}

// Tells a waiting `perf record` to start or stop sampling, and waits for its acknowledgement;
// nothing without the fifos.
inline void perfControl(const char* command)
{
    static FILE* const control = [] {
        const char* path = std::getenv("VESK_BENCH_PERF_CONTROL");
        return path && *path ? std::fopen(path, "w") : nullptr;
    }();
    static FILE* const ack = [] {
        const char* path = std::getenv("VESK_BENCH_PERF_ACK");
        return control && path && *path ? std::fopen(path, "r") : nullptr;
    }();
    if (!control)
        return;
    std::fprintf(control, "%s\n", command);
    std::fflush(control);
    char reply[16];
    if (ack && !std::fgets(reply, sizeof reply, ack))
        std::clearerr(ack);
}

} // namespace vesk::bench
