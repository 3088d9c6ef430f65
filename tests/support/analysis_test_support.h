#pragma once

#include "core/base/worker_pool.h"
#include "core/config/vesk_config.h"
#include "core/segmentation/frame_analysis.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace vesk::test {

// Points the application-data folder at a fresh temp folder for the life of the fixture.
class AnalysisDataFolderFixture : public ::testing::Test {
protected:
    AnalysisDataFolderFixture()
    {
        ProcessFacts facts;
        facts.build.bundleIdentifier = QStringLiteral("com.tandrel.vesk");
        facts.applicationSupportFolder = home.path();
        facts.preferencesFolder = home.path();
        VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));
    }
    ~AnalysisDataFolderFixture() override { VeskConfig::replaceContextForTesting(nullptr); }

    // Creates and returns the recording folder of `sessionID` under captures.
    QString recordingFolder(const QString& sessionID)
    {
        const QString folder = QDir(VeskConfig::capturesDirectory()).filePath(sessionID);
        QDir().mkpath(folder);
        return folder;
    }

    TempDir home;
};

inline const QDateTime kAnalysisEpoch = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
inline QDateTime secondsAfterEpoch(double seconds)
{
    return kAnalysisEpoch.addMSecs(static_cast<qint64>(seconds * 1000));
}

inline FrameAnalysis frameAnalysisAt(qint64 frameIndex, double seconds)
{
    FrameAnalysis frame;
    frame.frameIndex = frameIndex;
    frame.screenshotPath = QStringLiteral("/tmp/frame_%1.jpg").arg(frameIndex);
    frame.appName = QStringLiteral("Editor");
    frame.windowTitle = QStringLiteral("doc");
    frame.analysis.taskName = QStringLiteral("写文档");
    frame.analysis.currentStep = QStringLiteral("编辑");
    frame.timestamp = secondsAfterEpoch(seconds);
    return frame;
}

// Whether `done` holds, asked only while no task runs or waits on any of the application's pools
// (WorkerPool::anyBusy): a file the application writes on a pool is read once it is written, never
// while a write changes it under the reader.
template <class Done>
bool holdsWhileNoPoolWorks(Done& done)
{
    return !WorkerPool::anyBusy() && done();
}

// Lets the loopback exchanges and file work run, moving `clock` a quarter second per turn of the
// event loop, until `done` holds (holdsWhileNoPoolWorks). The clock stands still while a task runs
// or waits on one of the application's pools, before or after the turn: the application's file
// work takes no time of its day, however slow the machine. The bound only keeps a broken run from
// hanging the suite.
template <class Done>
bool driveWithClock(ManualClock& clock, Done done)
{
    using namespace std::chrono_literals;
    QDeadlineTimer bound(30s);
    while (!holdsWhileNoPoolWorks(done)) {
        if (bound.hasExpired())
            return false;
        const bool working = WorkerPool::anyBusy();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        if (!working && !WorkerPool::anyBusy())
            clock.advance(250ms);
    }
    return true;
}

// Lets the application run until `done` holds (holdsWhileNoPoolWorks), moving `clock` by `step`
// only when a turn of the event loop brought nothing but the tick of a short idle timer (no timer
// of its own, no socket, no result from a worker thread) and no task ran or waited on any of the
// application's pools before or after it. Its time passes while it waits for time, and not while
// it works, so a busy machine does not stretch the application's day. The bound only keeps a
// broken run from hanging the suite.
template <class Done>
bool driveWhenIdle(ManualClock& clock, Done done, std::chrono::milliseconds step = std::chrono::milliseconds(100))
{
    QTimer tick;
    struct EventCount final : QObject {
        explicit EventCount(const QObject* ignored) : ignored(ignored) {}
        bool eventFilter(QObject* receiver, QEvent*) override
        {
            if (receiver != ignored)
                ++delivered;
            return false;
        }
        const QObject* ignored;
        quint64 delivered = 0;
    } count(&tick);
    QCoreApplication::instance()->installEventFilter(&count);
    tick.start(5);
    QDeadlineTimer bound(std::chrono::seconds(60));
    bool held = false;
    while (!(held = holdsWhileNoPoolWorks(done)) && !bound.hasExpired()) {
        const quint64 before = count.delivered;
        // Asked before the turn as well: a task that ends during it may leave its result to the next.
        const bool working = WorkerPool::anyBusy();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (count.delivered == before && !working && !WorkerPool::anyBusy())
            clock.advance(step);
    }
    QCoreApplication::instance()->removeEventFilter(&count);
    return held;
}

} // namespace vesk::test
