// The calendar boards, the day list and the item editor of the plan screen over the plan of long
// use (5,000 items on the days of the window, 2,000 archived), one line of figures per case:
//
//   plan board <mode>    time from switching the calendar to the day, week or month board to its
//                        first frame (median of `runs` switches), and the main thread's CPU
//                        time in it (main_thread_cpu_ms; the screen lines below print it too)
//   plan day list        time from switching to the today-tasks tab to its first frame
//   plan editor open     time from opening an item of the anchor day to the editor's first frame
//   plan editor save     time from saving an edit to the next frame
//   plan model <mode>    the same switch in the view model alone: the board's lists, the range's
//                        statistics and the banner built, nothing drawn
//   plan rss             resident memory with the month board shown
//   floor                the plan file read and parsed, nothing built; for the screen's figures
//                        also the empty Qt Quick page shown to its first frame, each ratio beside it
//
//   bench_plan_boards [runs] [day|week|month]   (default 7 runs, every case)
//
// Given a board, only that board's switch is timed (its frame, then the model alone), for a
// profile of the switch by itself. With VESK_BENCH_PERF_CONTROL and VESK_BENCH_PERF_ACK naming
// the control and acknowledgement fifos of `perf record --control fifo:… -D -1`, the profile
// samples only the timed switches (from the change to its frame), not the settling between them:
//   mkfifo /tmp/ctl /tmp/ack
//   VESK_BENCH_PERF_CONTROL=/tmp/ctl VESK_BENCH_PERF_ACK=/tmp/ack perf record -D -1
//       --control fifo:/tmp/ctl,/tmp/ack --call-graph dwarf -- bench_plan_boards 40 week
//
// With VESK_BENCH_SHOTS naming a folder, each board's window is saved there after its figure
// (board-day.png, board-week.png, board-month.png), to compare the boards' looks between builds.
//
// The application starts as main() does (VeskApp) with onboarding completed, in a home of its own.
// Build it with the release preset and run it on a desktop, for example
//   tests/desktop-session.sh build/release/bench/ui/bench_plan_boards

#include "core/capture/recording_manager.h"
#include "core/config/onboarding_preferences.h"
#include "core/config/vesk_config.h"
#include "core/timeline/timeline_store.h"
#include "main/vesk_app.h"
#include "private_desktop.h"
#include "quick_frames.h"
#include "support/bench_support.h"
#include "support/year_of_data.h"
#include "ui/plan/plan_home_model.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vesk;

namespace {

using bench::turnEventLoop;
using bench::emptyPageMs;
using bench::waitForFrame;
using bench::perfControl;

// Lets pending work and animations finish between samples.
void settle(QQuickWindow& window)
{
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < 300)
        turnEventLoop(20);
    waitForFrame(window);
}

// The medians, over `runs` samples, of the time from `change` to the next frame and of the main
// thread's CPU time in it (the steadier figure on a loaded machine); `reset` runs (untimed) before
// each.
struct Frame {
    double ms = -1;
    double cpuMs = -1;
};
Frame frameAfter(QQuickWindow& window, int runs, const std::function<void()>& reset,
                 const std::function<void()>& change)
{
    std::vector<double> samples;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        reset();
        settle(window);
        perfControl("enable");
        const double cpuStart = bench::threadCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        change();
        const bool drawn = waitForFrame(window);
        samples.push_back(timer.nsecsElapsed() / 1e6);
        cpu.push_back((bench::threadCpuSeconds() - cpuStart) * 1e3);
        perfControl("disable");
        if (!drawn)
            return {};
    }
    return {bench::median(samples), bench::median(cpu)};
}

double pageFloorMs = -1;

void print(const char* name, const Frame& frame, double targetMs)
{
    std::printf("%s ms=%.1f target_ms=%.0f floor_ms=%.1f ratio=%.2f main_thread_cpu_ms=%.1f\n", name, frame.ms,
                targetMs, pageFloorMs, pageFloorMs > 0 ? frame.ms / pageFloorMs : 0.0, frame.cpuMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTemporaryDir home;
    if (!bench::preparePrivateDesktop("bench_plan_boards", home))
        return 1;
    QApplication app(argc, argv);
    bench::nameApplication();

    const QString folder = VeskConfig::appDataDirectory();
    QDir().mkpath(folder);
    bench::writePlanOfLongUse(folder, QDateTime::currentDateTimeUtc(), QTimeZone::systemTimeZone());
    {
        QStringList files;
        for (const QString& name : QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files))
            files.append(QDir(folder).filePath(name));
        const double floorMs = bench::timeMs([&] { bench::readAndParseFloor(files); }, 5);
        std::printf("floor plan_read_parse_ms=%.1f files=%lld\n", floorMs, qint64(files.size()));
    }

    pageFloorMs = emptyPageMs();
    std::printf("floor empty_quick_page_first_frame_ms=%.1f\n", pageFloorMs);

    OnboardingPreferences(VeskConfig::preferences()).write(true);
    VeskApp::Options options;
    options.becomePrimary = false;
    options.tag = QStringLiteral("bench_plan_boards");
    VeskApp vesk(std::move(options));
    QQuickWindow* window = vesk.mainWindow();
    if (!vesk.isLoaded() || !window || !waitForFrame(*window)) {
        std::fprintf(stderr, "bench_plan_boards: the window did not load\n");
        return 1;
    }
    if (vesk.state().recording().isRecording())
        vesk.state().stopRecording(false);
    window->requestActivate();
    PlanHomeModel& plan = vesk.planPage();
    CalendarPaneModel& calendar = *plan.calendar();
    NavigationRouter& router = vesk.router();
    std::printf("plan items_in_window=%lld\n", qint64([&] {
                    qsizetype count = 0;
                    for (const TimelineDay& day : vesk.state().timeline().days())
                        count += day.items.size();
                    return count;
                }()));

    // The first start's imports end before anything is timed: the figures are the boards' own.
    vesk.state().waitForBackgroundImports();
    router.navigate(NavigationRouter::Page::calendar);
    settle(*window);
    const struct {
        const char* name;
        const char* mode;
        const char* from;
        double target;
    } boards[] = {{"plan board day", "day", "week", 60},
                  {"plan board week", "week", "day", 60},
                  {"plan board month", "month", "week", 120}};
    const auto skipped = [&](const char* mode) { return !only.isEmpty() && only != QLatin1String(mode); };
    for (const auto& board : boards) {
        if (skipped(board.mode))
            continue;
        print(board.name,
              frameAfter(*window, runs, [&] { calendar.setMode(QString::fromLatin1(board.from)); },
                         [&] { calendar.setMode(QString::fromLatin1(board.mode)); }),
              board.target);
        if (const QString shots = qEnvironmentVariable("VESK_BENCH_SHOTS"); !shots.isEmpty()) {
            settle(*window);
            const QString path = QDir(shots).filePath(QStringLiteral("board-%1.png").arg(QLatin1String(board.mode)));
            if (!window->grabWindow().save(path))
                std::fprintf(stderr, "bench_plan_boards: could not save %s\n", qPrintable(path));
        }
    }
    for (const auto& board : boards) {
        if (skipped(board.mode))
            continue;
        std::vector<double> samples;
        for (int i = 0; i < runs; ++i) {
            calendar.setMode(QString::fromLatin1(board.from));
            perfControl("enable");
            QElapsedTimer timer;
            timer.start();
            calendar.setMode(QString::fromLatin1(board.mode));
            const qsizetype built = calendar.dayRows().size() + calendar.weekColumns().size()
                + calendar.monthRows().size() + calendar.stats().size() + calendar.bannerText().size();
            samples.push_back(timer.nsecsElapsed() / 1e6);
            perfControl("disable");
            if (built < 0)
                return 1;
        }
        std::printf("plan model %s ms=%.1f\n", board.mode, bench::median(samples));
    }
    if (!only.isEmpty())
        return 0;
    settle(*window);
    std::printf("plan rss_mb=%.1f target_mb=120\n", bench::residentMegabytes());

    router.navigate(NavigationRouter::Page::tasks);
    print("plan day list",
          frameAfter(*window, runs,
                     [&] { router.switchTasksSubmodule(NavigationRouter::TasksSubmodule::pending); },
                     [&] { router.switchTasksSubmodule(NavigationRouter::TasksSubmodule::todayTasks); }),
          80);

    router.navigate(NavigationRouter::Page::calendar);
    calendar.setMode(QStringLiteral("day"));
    const QList<TimelineItem> day = plan.items(plan.anchorDate());
    if (day.isEmpty()) {
        std::fprintf(stderr, "bench_plan_boards: the anchor day is empty\n");
        return 1;
    }
    const QString id = day.constFirst().id;
    print("plan editor open",
          frameAfter(*window, runs, [&] { plan.editor()->cancel(); }, [&] { calendar.openDayItem(id); }), 80);
    int edit = 0;
    print("plan editor save",
          frameAfter(*window, runs,
                     [&] {
                         calendar.openDayItem(id);
                         plan.editor()->setTitle(QStringLiteral("Edited %1").arg(++edit));
                     },
                     [&] { plan.editor()->save(); }),
          50);
    return 0;
}
