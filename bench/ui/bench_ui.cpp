// The main window over a year of data, one line of figures per case:
//
//   dashboard year     time from process start (the fork of the child) to the first frame the
//                      main window draws with the dashboard on screen; median of `runs` starts
//                      after one warm-up, each a process of its own
//   page <name> year   time from the router's change of page to the first frame drawn after it,
//                      median over the starts, and the main thread's processor time in it (the
//                      rest it waited: for the heap's lock, for a processor)
//   plan pending year  time from the switch to the pending tab to its first frame, over the
//                      year's undecided suggestions and the plan of long use
//   plan accept year   time from one accept to the next frame (median of `planAccepts` accepts
//                      in each start), beside its floor: a frame of the same screen asked for
//                      with nothing changed; and the main thread's processor time in it
//   plan scroll year   the longest frame while the pending list scrolls through every row
//   history <case>     the recording history page over the year: the switch to the page on
//                      "本周", the change to "全部", one search keystroke, each to its next frame;
//                      the time until every card of "全部" shows its title (read on a worker);
//                      the longest frame while the page scrolls with every period expanded; the
//                      resident memory after the search
//   floor page year    the floor of the page switches: a plain page of forty controls made in
//                      the same window, to its first frame (each page line prints its ratio)
//   idle year          resident memory with the window shown and nothing recording, 5 s after
//                      the last page switch, median over the starts
//   idle year settled  the same once the start's background imports have ended (the walk, the
//                      settings window and its pages done, the window on its last page), after
//                      5 s more of idling
//   floor year         the same year read and parsed (the session index), nothing built
//   settings window    time from asking for the settings window to its first frame, with the
//                      year of data and `clientWindows` client applications on the desktop
//   settings page <p>  time from choosing a settings page to the window's first frame after it
//   settings apps      time to list the running applications again on the capture page and draw
//                      the list (the rows listed are printed beside it)
//
//   plan accept settled  (with "plan" only) the same accepts once the start-up's background work
//                      is over (the other threads idle for a second), at the top of the list
//   page <p> settled   (with "plan" only) then the main thread's processor time of the tasks and
//                      today pages' showings, each made anew from another page, again and again
//   plan run           (with "plan" only) each start's main-thread figures
//
//   bench_ui [runs] [plan]   (default 7 runs; "plan": the page switches and the plan screen's
//                            cases, without the client applications)
//
// For a profile of the tasks page's settled showings alone: VESK_BENCH_SETTLED_SWITCHES sets how
// many there are (8 unless given), and with VESK_BENCH_PERF_CONTROL and VESK_BENCH_PERF_ACK naming
// the fifos of `perf record -D -1 --control fifo:<control>,<ack>` only those showings are sampled,
// each from the change of page to its frame:
//   mkfifo /tmp/ctl /tmp/ack
//   VESK_BENCH_SETTLED_SWITCHES=100 VESK_BENCH_PERF_CONTROL=/tmp/ctl VESK_BENCH_PERF_ACK=/tmp/ack
//       perf record -D -1 --control fifo:/tmp/ctl,/tmp/ack -- bench_ui 1 plan
// Compare builds of the same kind: the release preset links the project's libraries statically,
// a build with the tests makes them shared objects.
//
// Every child starts as the application's main() does (VeskApp) with onboarding completed and the
// year of data that bench_stores times, in a home of its own; `clientWindows` small windows of
// distinct classes, each a process of its own, stand for the user's applications. Run it on an X display with the session and
// accessibility buses, for example
//   tests/desktop-session.sh build/release/bench/ui/bench_ui

#include "core/capture/recording_manager.h"
#include "core/config/onboarding_preferences.h"
#include "core/config/vesk_config.h"
#include "core/sessions/session_store.h"
#include "main/vesk_app.h"
#include "ui/history/history_page_model.h"
#include "ui/settings/settings_view_model.h"
#include "quick_frames.h"
#include "support/bench_support.h"
#include "support/year_of_data.h"

#include <QApplication>
#include <algorithm>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <vector>

using namespace vesk;

namespace {

using bench::waitForFrame;

using Page = NavigationRouter::Page;

struct BenchPage {
    const char* name;
    Page page;
};
// Each switch goes to another position of the detail area, so each makes its page view anew.
const BenchPage benchPages[] = {{"tasks", Page::tasks},         {"insights", Page::insights},
                                {"history", Page::history},     {"connectors", Page::connectors},
                                {"settings", Page::settings},   {"today", Page::today}};

// The settings pages switched to in the settings window, in this order.
const char* const settingsPages[] = {"capture", "privacy", "notifications", "memory", "system"};
constexpr int clientWindows = 60;
constexpr int planAccepts = 5;
// How many times each page is shown once the start has settled.
int settledSwitches()
{
    static const int count = [] {
        const int given = qEnvironmentVariableIntValue("VESK_BENCH_SETTLED_SWITCHES");
        return given > 0 ? given : 8;
    }();
    return count;
}

qint64 monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The calling thread's processor time.
qint64 mainThreadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void printLine(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// --- the child ----------------------------------------------------------------------------------

// The item named `name` in the window.
QQuickItem* findItem(QQuickWindow& window, const char* name)
{
    QList<QQuickItem*> pending{window.contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (item->objectName() == QLatin1String(name))
            return item;
        pending += item->childItems();
    }
    return nullptr;
}

// Several accepts of the first row, each to its next frame, and the floor: a frame of the same
// screen asked for with nothing changed. Prints "<label> ms=<median> floor=<ms> each=<ms>/...".
bool measureAccepts(VeskApp& vesk, QQuickWindow& window, const QString& label)
{
    const auto settleFade = [] {
        QElapsedTimer fade;
        fade.start();
        while (fade.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    qint64 before = 0;
    std::vector<double> accepts;
    std::vector<double> acceptCpu;
    std::vector<double> frameFloors;
    for (int accept = 0; accept < planAccepts; ++accept) {
        const QModelIndex first = vesk.planPage().pendingList()->index(0);
        if (!first.isValid() || first.data(PendingListModel::KindRole).toString() != QLatin1String("row"))
            break;
        before = monotonicNanoseconds();
        const qint64 cpuBefore = mainThreadCpuNanoseconds();
        vesk.planPage().acceptCandidate(first.data(PendingListModel::KeyRole).toString());
        if (!waitForFrame(window))
            return false;
        accepts.push_back((monotonicNanoseconds() - before) / 1e6);
        acceptCpu.push_back((mainThreadCpuNanoseconds() - cpuBefore) / 1e6);
        // The accept's span on the monotonic clock lets a profile of the child find its samples.
        printLine(QStringLiteral("%1 span from=%2 to=%3").arg(label).arg(before).arg(monotonicNanoseconds()));
        settleFade();
        before = monotonicNanoseconds();
        window.requestUpdate();
        if (!waitForFrame(window))
            return false;
        frameFloors.push_back((monotonicNanoseconds() - before) / 1e6);
    }
    if (!accepts.empty()) {
        QStringList each;
        for (const double accept : accepts)
            each.append(QString::number(accept, 'f', 1));
        printLine(QStringLiteral("%1 ms=%2 floor=%3 cpu_ms=%4 each=%5")
                      .arg(label)
                      .arg(bench::median(accepts), 0, 'f', 1)
                      .arg(bench::median(frameFloors), 0, 'f', 1)
                      .arg(bench::median(acceptCpu), 0, 'f', 1)
                      .arg(each.join(QLatin1Char('/'))));
    }
    return true;
}

// The processor time the process's threads other than the main one have used, in clock ticks.
qint64 backgroundTicks()
{
    qint64 ticks = 0;
    const QString mainThread = QString::number(QCoreApplication::applicationPid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& thread : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (thread == mainThread)
            continue;
        QFile stat(tasks.filePath(thread + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // After the name: state is the third field; utime and stime are the 14th and 15th.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        ticks += fields.value(11).toLongLong() + fields.value(12).toLongLong();
    }
    return ticks;
}

// Waits until the start-up's background work is over: the other threads used almost no processor
// time for a second. False when that did not happen within `limitMs`.
bool waitForQuietBackground(int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    qint64 last = backgroundTicks();
    int quietSeconds = 0;
    while (waited.elapsed() < limitMs) {
        QElapsedTimer second;
        second.start();
        while (second.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        const qint64 now = backgroundTicks();
        quietSeconds = now - last <= 2 ? quietSeconds + 1 : 0;
        last = now;
        if (quietSeconds >= 1)
            return true;
    }
    return false;
}

// The plan screen over the year's inbox and plan: the pending list after a tab switch, one accept
// to the next frame, and the longest frame while the list scrolls through every row. Prints
// "plan pending ms=<ms> rows=<n>", "plan accept ms=<ms>" and "plan scroll worst_ms=<ms> frames=<n>".
bool measurePlan(VeskApp& vesk, QQuickWindow& window)
{
    const auto settleFade = [] {
        QElapsedTimer fade;
        fade.start();
        while (fade.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    vesk.router().navigate(NavigationRouter::Page::tasks);
    vesk.router().switchTasksSubmodule(NavigationRouter::TasksSubmodule::todayTasks);
    waitForFrame(window);
    settleFade();
    qint64 before = monotonicNanoseconds();
    vesk.router().switchTasksSubmodule(NavigationRouter::TasksSubmodule::pending);
    if (!waitForFrame(window))
        return false;
    const int rows = vesk.planPage().pendingBadge();
    printLine(QStringLiteral("plan pending ms=%1 rows=%2").arg((monotonicNanoseconds() - before) / 1e6, 0, 'f', 1).arg(rows));
    settleFade();

    if (!measureAccepts(vesk, window, QStringLiteral("plan accept")))
        return false;

    QQuickItem* list = findItem(window, "pendingList");
    if (!list) {
        std::fprintf(stderr, "bench_ui: no pending list\n");
        return false;
    }
    double worst = 0;
    int frames = 0;
    for (;;) {
        const qreal contentY = list->property("contentY").toReal();
        const qreal end = list->property("contentHeight").toReal() - list->height() + list->property("originY").toReal();
        if (contentY >= end - 1 || frames > 20000)
            break;
        before = monotonicNanoseconds();
        list->setProperty("contentY", std::min(end, contentY + 120));
        if (!waitForFrame(window))
            return false;
        worst = std::max(worst, (monotonicNanoseconds() - before) / 1e6);
        ++frames;
    }
    printLine(QStringLiteral("plan scroll worst_ms=%1 frames=%2").arg(worst, 0, 'f', 1).arg(frames));
    return true;
}

// The recording history over the year: prints "history week ms=<ms> periods=<n>", "history all
// ms=<ms> periods=<n>", "history search ms=<ms>", "history scroll worst_ms=<ms> frames=<n>" and
// "history memory rss=<MB>".
bool measureHistory(VeskApp& vesk, QQuickWindow& window)
{
    const auto elapsed = [](qint64 since) { return (monotonicNanoseconds() - since) / 1e6; };
    HistoryPageModel& history = vesk.historyPage();
    history.setShowingRecordings(true);
    history.setRangeFilter(QStringLiteral("本周"));
    vesk.router().navigate(NavigationRouter::Page::today);
    waitForFrame(window);
    qint64 before = monotonicNanoseconds();
    vesk.router().navigate(NavigationRouter::Page::history);
    if (!waitForFrame(window))
        return false;
    printLine(QStringLiteral("history week ms=%1 periods=%2").arg(elapsed(before), 0, 'f', 1).arg(history.periodCount()));

    before = monotonicNanoseconds();
    history.setRangeFilter(QStringLiteral("全部"));
    if (!waitForFrame(window))
        return false;
    printLine(QStringLiteral("history all ms=%1 periods=%2").arg(elapsed(before), 0, 'f', 1).arg(history.periodCount()));
    // The cards' titles fill in as the worker reads the year's summaries, newest first: the first
    // of them on screen (the newest card still without its title when the page changed).
    QDeadlineTimer readLimit(60000);
    std::optional<QString> firstAwaited;
    for (const RecordingSession& session : vesk.state().sessions().sessions()) {
        if (history.summaryPending(session.sessionId) && (!firstAwaited || session.sessionId > *firstAwaited))
            firstAwaited = session.sessionId;
    }
    if (firstAwaited) {
        while (history.summaryPending(*firstAwaited) && !readLimit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        waitForFrame(window);
    }
    printLine(QStringLiteral("history first ms=%1").arg(elapsed(before), 0, 'f', 1));
    while (history.readingSummaries() && !readLimit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    waitForFrame(window);
    printLine(QStringLiteral("history filled ms=%1").arg(elapsed(before), 0, 'f', 1));

    // One keystroke of a search that matches a part of the year ("0" of the times shown).
    before = monotonicNanoseconds();
    history.setSearchText(QStringLiteral("0"));
    if (!waitForFrame(window))
        return false;
    printLine(QStringLiteral("history search ms=%1 periods=%2").arg(elapsed(before), 0, 'f', 1).arg(history.periodCount()));
    printLine(QStringLiteral("history memory rss=%1").arg(bench::residentMegabytes(), 0, 'f', 1));
    history.setSearchText(QString());

    for (const QVariant& group : history.groups())
        for (const QVariant& period : group.toMap().value(QStringLiteral("periods")).toList())
            history.togglePeriod(period.toMap().value(QStringLiteral("id")).toString());
    waitForFrame(window);
    QQuickItem* flick = findItem(window, "recordingScroll");
    if (!flick) {
        std::fprintf(stderr, "bench_ui: no history scroll area\n");
        return false;
    }
    double worst = 0;
    int frames = 0;
    for (;;) {
        const qreal contentY = flick->property("contentY").toReal();
        const qreal end = flick->property("contentHeight").toReal() - flick->height() + flick->property("originY").toReal();
        if (contentY >= end - 1 || frames > 20000)
            break;
        before = monotonicNanoseconds();
        flick->setProperty("contentY", std::min(end, contentY + 120));
        if (!waitForFrame(window))
            return false;
        worst = std::max(worst, elapsed(before));
        ++frames;
    }
    printLine(QStringLiteral("history scroll worst_ms=%1 frames=%2").arg(worst, 0, 'f', 1).arg(frames));
    history.setRangeFilter(QStringLiteral("本周"));
    return true;
}

// The floor of a page switch: a plain page of forty controls (twenty labels, twenty buttons, the
// texts Chinese as the application's are) made in the same window and engine, from its creation to
// its first frame; the median of five showings, each removed before the next. Prints
// "floor page ms=<ms> cpu_ms=<ms>".
bool measurePageFloor(QQuickWindow& window)
{
    QQmlEngine* engine = qmlEngine(window.contentItem());
    if (!engine && !window.contentItem()->childItems().isEmpty())
        engine = qmlEngine(window.contentItem()->childItems().first());
    if (!engine) {
        std::fprintf(stderr, "bench_ui: the window has no QML engine for the floor page\n");
        return false;
    }
    QQmlComponent component(engine);
    component.setData(QByteArrayLiteral(
                          "import QtQuick\nimport QtQuick.Controls\n"
                          "Rectangle { color: \"white\"; z: 1000\n"
                          "  Flow { anchors.fill: parent; anchors.margins: 24; spacing: 12\n"
                          "    Repeater { model: 20; Label { text: \"任务 \" + index + \" 的说明文字\" } }\n"
                          "    Repeater { model: 20; Button { text: \"操作 \" + index } } } }\n"),
                      QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("FloorPage.qml"))));
    if (!component.isReady()) {
        std::fprintf(stderr, "bench_ui: the floor page: %s\n", qPrintable(component.errorString()));
        return false;
    }
    std::vector<double> times;
    std::vector<double> cpu;
    for (int showing = 0; showing < 5; ++showing) {
        const qint64 before = monotonicNanoseconds();
        const qint64 cpuBefore = mainThreadCpuNanoseconds();
        auto* page = qobject_cast<QQuickItem*>(component.create());
        if (!page) {
            std::fprintf(stderr, "bench_ui: the floor page: %s\n", qPrintable(component.errorString()));
            return false;
        }
        page->setParentItem(window.contentItem());
        page->setSize(window.contentItem()->size());
        if (!waitForFrame(window))
            return false;
        times.push_back((monotonicNanoseconds() - before) / 1e6);
        cpu.push_back((mainThreadCpuNanoseconds() - cpuBefore) / 1e6);
        delete page;
        waitForFrame(window);
    }
    printLine(QStringLiteral("floor page ms=%1 cpu_ms=%2").arg(bench::median(times), 0, 'f', 1).arg(bench::median(cpu), 0, 'f', 1));
    return true;
}

// The tasks and today pages shown again and again once the start-up's background work is over,
// each time from the connectors page, so each showing makes the page's view anew: the main
// thread's processor time from the change to the first frame, with no other thread of the
// process competing. Prints "page <name> settled cpu_ms=<median> min=<ms>".
bool measureSettledSwitches(VeskApp& vesk, QQuickWindow& window)
{
    const auto settleFade = [] {
        QElapsedTimer fade;
        fade.start();
        while (fade.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    const BenchPage shown[] = {{"tasks", Page::tasks}, {"today", Page::today}};
    std::map<std::string, std::vector<double>> cpu;
    for (int round = 0; round < settledSwitches(); ++round) {
        for (const BenchPage& page : shown) {
            vesk.router().navigate(Page::connectors);
            if (!waitForFrame(window))
                return false;
            settleFade();
            const bool sampled = page.page == Page::tasks;
            if (sampled)
                bench::perfControl("enable");
            const qint64 cpuBefore = mainThreadCpuNanoseconds();
            vesk.router().navigate(page.page);
            const bool drawn = waitForFrame(window);
            const qint64 cpuAfter = mainThreadCpuNanoseconds();
            if (sampled)
                bench::perfControl("disable");
            if (!drawn)
                return false;
            cpu[page.name].push_back((cpuAfter - cpuBefore) / 1e6);
            settleFade();
        }
    }
    for (const BenchPage& page : shown) {
        const std::vector<double>& samples = cpu[page.name];
        printLine(QStringLiteral("page %1 settled cpu_ms=%2 min=%3")
                      .arg(QLatin1String(page.name))
                      .arg(bench::median(samples), 0, 'f', 1)
                      .arg(*std::min_element(samples.begin(), samples.end()), 0, 'f', 1));
    }
    return true;
}

// Starts as main() does and prints "dashboard at=<ns>", one "page <name> ms=<ms>" per switch and
// "idle rss=<MB>".
int runChild(int argc, char** argv)
{
    VeskApp::prepareProcess();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vesk"));
    QApplication::setOrganizationName(QStringLiteral("Vesk"));
    OnboardingPreferences(VeskConfig::preferences()).write(true);

    VeskApp::Options options;
    options.becomePrimary = false;
    options.tag = QStringLiteral("bench_ui");
    VeskApp vesk(std::move(options));
    QQuickWindow* window = vesk.mainWindow();
    if (!vesk.isLoaded() || !window || vesk.shellModel().screen() != ShellModel::Screen::dashboard) {
        std::fprintf(stderr, "bench_ui: the dashboard did not load\n");
        return 1;
    }
    qint64 firstFrame = 0;
    if (!waitForFrame(*window, &firstFrame)) {
        std::fprintf(stderr, "bench_ui: the window drew no frame\n");
        return 1;
    }
    printLine(QStringLiteral("dashboard at=%1").arg(firstFrame));
    // The start-up task may begin observing; the figures are of the window alone.
    if (vesk.state().recording().isRecording())
        vesk.state().stopRecording(false);

    for (const BenchPage& page : benchPages) {
        const qint64 before = monotonicNanoseconds();
        const qint64 cpuBefore = mainThreadCpuNanoseconds();
        vesk.router().navigate(page.page);
        if (!waitForFrame(*window)) {
            std::fprintf(stderr, "bench_ui: no frame after the switch to %s\n", page.name);
            return 1;
        }
        // The switch's start on the monotonic clock lets a profile of the child find its samples.
        // Beside it, the main thread's own time on a processor: the rest of the switch waited (on
        // a lock, for a processor).
        const qint64 cpu = mainThreadCpuNanoseconds() - cpuBefore;
        printLine(QStringLiteral("page %1 ms=%2 from=%3 cpu_ms=%4")
                      .arg(QLatin1String(page.name))
                      .arg((monotonicNanoseconds() - before) / 1e6, 0, 'f', 1)
                      .arg(before)
                      .arg(cpu / 1e6, 0, 'f', 1));
        // The fade of the switch ends before the next one.
        QElapsedTimer fade;
        fade.start();
        while (fade.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (!measurePageFloor(*window))
        return 1;
    if (!measurePlan(vesk, *window))
        return 1;
    // The plan's cases alone come at the same point of the start as in a whole run; then the
    // accepts once more, at the top of the list, after the start-up's background work.
    if (argc > 2 && QByteArray(argv[2]) == "plan") {
        const bool quiet = waitForQuietBackground(90000);
        if (QQuickItem* list = findItem(*window, "pendingList"))
            list->setProperty("contentY", list->property("originY"));
        waitForFrame(*window);
        if (!measureAccepts(vesk, *window, QStringLiteral("plan accept settled")))
            return 1;
        if (!measureSettledSwitches(vesk, *window))
            return 1;
        printLine(QStringLiteral("plan settled quiet=%1").arg(quiet ? 1 : 0));
        vesk.finish();
        return 0;
    }
    if (!measureHistory(vesk, *window))
        return 1;

    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    printLine(QStringLiteral("idle rss=%1").arg(bench::residentMegabytes(), 0, 'f', 1));

    // After the idle reading: the settings window over the same year, with the client applications listed.
    const qint64 asked = monotonicNanoseconds();
    QQuickWindow* settingsWindow = vesk.openSettingsWindow();
    if (!settingsWindow || !waitForFrame(*settingsWindow)) {
        std::fprintf(stderr, "bench_ui: the settings window drew no frame\n");
        return 1;
    }
    printLine(QStringLiteral("settings window ms=%1").arg((monotonicNanoseconds() - asked) / 1e6, 0, 'f', 1));
    auto* settings = settingsWindow->property("model").value<SettingsViewModel*>();
    if (!settings) {
        std::fprintf(stderr, "bench_ui: the settings window has no model\n");
        return 1;
    }
    for (const char* name : settingsPages) {
        const qint64 chosen = monotonicNanoseconds();
        settings->selectPage(QLatin1String(name));
        if (!waitForFrame(*settingsWindow))
            return 1;
        printLine(QStringLiteral("settings page %1 ms=%2").arg(QLatin1String(name)).arg((monotonicNanoseconds() - chosen) / 1e6, 0, 'f', 1));
    }
    settings->selectPage(QStringLiteral("capture"));
    waitForFrame(*settingsWindow);
    const qint64 listing = monotonicNanoseconds();
    settings->reloadCaptureApps();
    if (!waitForFrame(*settingsWindow))
        return 1;
    printLine(QStringLiteral("settings apps ms=%1 rows=%2")
                  .arg((monotonicNanoseconds() - listing) / 1e6, 0, 'f', 1)
                  .arg(settings->captureAppOptions().size()));
    settingsWindow->close();
    // Settled: what stays of the walk once the start's imports (the history's first import and
    // back-fill) no longer hold their working sets.
    vesk.state().waitForBackgroundImports();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    printLine(QStringLiteral("idle settled rss=%1").arg(bench::residentMegabytes(), 0, 'f', 1));
    // For a profile of the settled process (smaps, gdb, heaptrack killed here): it stays as it is
    // until it is ended.
    if (qEnvironmentVariableIsSet("BENCH_UI_HOLD"))
        return QApplication::exec();
    vesk.finish();
    return 0;
}

// --- the parent ---------------------------------------------------------------------------------

struct Child {
    QProcess process;
    QByteArray output;
    qint64 launched = 0;

    bool run(const QString& home, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        launched = monotonicNanoseconds();
        process.start(QCoreApplication::applicationFilePath(), arguments);
        // A first start waits for the whole history's import before its settled figure.
        if (!process.waitForFinished(600000))
            return false;
        output = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    // The value of `key=` on the line that starts with `prefix`.
    QByteArray field(const QByteArray& prefix, const QByteArray& key) const
    {
        for (const QByteArray& line : output.split('\n')) {
            if (!line.startsWith(prefix + ' '))
                continue;
            for (const QByteArray& word : line.split(' ')) {
                if (word.startsWith(key + '='))
                    return word.mid(key.size() + 1);
            }
        }
        return {};
    }
};

// The session index of the year read and parsed with simdjson, as the floor of the dashboard's start.
double indexFloorMilliseconds(const QString& dataFolder)
{
    QElapsedTimer timer;
    timer.start();
    const bool parsed = bench::readAndParseFloor({QDir(dataFolder).filePath(QStringLiteral("sessions.json"))}) > 0;
    return parsed ? timer.nsecsElapsed() / 1e6 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--child")
        return runChild(argc, argv);
    if (mode == "--client-window") {
        // One of the user's applications: a small window whose class names it.
        QGuiApplication app(argc, argv);
        QGuiApplication::setApplicationName(QStringLiteral("BenchClient") + QString::fromLatin1(argc > 2 ? argv[2] : "0"));
        QRasterWindow window;
        window.resize(160, 60);
        window.setTitle(QGuiApplication::applicationName());
        window.show();
        std::printf("shown\n");
        std::fflush(stdout);
        return QGuiApplication::exec();
    }
    if (mode == "--write-year") {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Vesk"));
        QCoreApplication::setOrganizationName(QStringLiteral("Vesk"));
        const QString folder = VeskConfig::appDataDirectory();
        QDir().mkpath(folder);
        bench::writeYearOfSessions(folder, QDateTime::currentDateTimeUtc());
        bench::writePlanOfLongUse(folder, QDateTime::currentDateTimeUtc(), QTimeZone::systemTimeZone());
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_ui: no X display; run it under tests/desktop-session.sh\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const bool planOnly = argc > 2 && QByteArray(argv[2]) == "plan";
    QTemporaryDir home;
    {
        Child writer;
        if (!writer.run(home.path(), {QStringLiteral("--write-year")})) {
            std::fprintf(stderr, "bench_ui: the year of data could not be written\n");
            return 1;
        }
    }
    // The user's applications: small windows of distinct window classes, one process each.
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < (planOnly ? 0 : clientWindows); ++i) {
        auto client = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        client->setProcessEnvironment(environment);
        client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--client-window"), QString::number(i)});
        if (!client->waitForReadyRead(20000)) {
            std::fprintf(stderr, "bench_ui: a client window did not come up\n");
            return 1;
        }
        clients.push_back(std::move(client));
    }
    const auto endClients = [&clients] {
        for (auto& client : clients) {
            client->terminate();
            client->waitForFinished(3000);
        }
    };
    std::vector<double> settingsWindowTimes;
    std::map<std::string, std::vector<double>> settingsPageTimes;
    std::vector<double> appListTimes;
    QByteArray appRows;

    std::vector<double> dashboard;
    std::map<std::string, std::vector<double>> pages;
    std::map<std::string, std::vector<double>> pageCpu;
    std::vector<double> pageFloor;
    std::vector<double> idle;
    std::vector<double> idleSettled;
    std::vector<double> planPending;
    std::vector<double> planAccept;
    std::vector<double> planAcceptFloor;
    std::vector<double> planAcceptCpu;
    std::vector<double> planAcceptSettled;
    std::vector<double> planAcceptSettledFloor;
    std::vector<double> planAcceptSettledCpu;
    std::map<std::string, std::vector<double>> settledCpu;
    std::vector<double> planScroll;
    int planRows = 0;
    std::map<std::string, std::vector<double>> historyFigures;
    QByteArray historyPeriods;
    for (int run = 0; run <= runs; ++run) {
        Child child;
        QStringList childArguments{QStringLiteral("--child")};
        // Each start of the plan's cases takes ten suggestions of the year's few fresh ones: it
        // starts on a year of its own.
        QTemporaryDir planHome;
        if (planOnly) {
            childArguments.append(QStringLiteral("plan"));
            Child writer;
            if (!writer.run(planHome.path(), {QStringLiteral("--write-year")})) {
                std::fprintf(stderr, "bench_ui: the year of data could not be written\n");
                return 1;
            }
        }
        if (!child.run(planOnly ? planHome.path() : home.path(), childArguments)) {
            std::fprintf(stderr, "bench_ui: a start failed\n");
            endClients();
            return 1;
        }
        if (run == 0)
            continue;  // the warm-up fills the file caches
        planPending.push_back(child.field("plan pending", "ms").toDouble());
        planRows = child.field("plan pending", "rows").toInt();
        planAccept.push_back(child.field("plan accept", "ms").toDouble());
        planAcceptFloor.push_back(child.field("plan accept", "floor").toDouble());
        planAcceptCpu.push_back(child.field("plan accept", "cpu_ms").toDouble());
        planScroll.push_back(child.field("plan scroll", "worst_ms").toDouble());
        if (planOnly) {
            printLine(QStringLiteral("plan accept run ms=%1 each=%2 settled_ms=%3 each=%4 quiet=%5")
                          .arg(QString::fromLatin1(child.field("plan accept", "ms")),
                               QString::fromLatin1(child.field("plan accept", "each")),
                               QString::fromLatin1(child.field("plan accept settled", "ms")),
                               QString::fromLatin1(child.field("plan accept settled", "each")),
                               QString::fromLatin1(child.field("plan settled", "quiet"))));
            planAcceptSettled.push_back(child.field("plan accept settled", "ms").toDouble());
            planAcceptSettledFloor.push_back(child.field("plan accept settled", "floor").toDouble());
        }
        for (const BenchPage& page : benchPages) {
            pages[page.name].push_back(child.field("page " + QByteArray(page.name), "ms").toDouble());
            pageCpu[page.name].push_back(child.field("page " + QByteArray(page.name), "cpu_ms").toDouble());
        }
        pageFloor.push_back(child.field("floor page", "ms").toDouble());
        if (planOnly) {
            // Each start's main-thread figures, to see how far they spread.
            printLine(QStringLiteral("plan run main_cpu_ms tasks=%1 today=%2 accept=%3 settled_tasks=%4 settled_today=%5 "
                                     "settled_accept=%6")
                          .arg(QString::fromLatin1(child.field("page tasks", "cpu_ms")),
                               QString::fromLatin1(child.field("page today", "cpu_ms")),
                               QString::fromLatin1(child.field("plan accept", "cpu_ms")),
                               QString::fromLatin1(child.field("page tasks settled", "cpu_ms")),
                               QString::fromLatin1(child.field("page today settled", "cpu_ms")),
                               QString::fromLatin1(child.field("plan accept settled", "cpu_ms"))));
            for (const char* name : {"tasks", "today"})
                settledCpu[name].push_back(child.field("page " + QByteArray(name) + " settled", "cpu_ms").toDouble());
            planAcceptSettledCpu.push_back(child.field("plan accept settled", "cpu_ms").toDouble());
            continue;
        }
        dashboard.push_back((child.field("dashboard", "at").toLongLong() - child.launched) / 1e6);
        idle.push_back(child.field("idle", "rss").toDouble());
        idleSettled.push_back(child.field("idle settled", "rss").toDouble());
        for (const char* name : {"history week", "history all", "history first", "history filled", "history search"})
            historyFigures[name].push_back(child.field(name, "ms").toDouble());
        historyFigures["history scroll"].push_back(child.field("history scroll", "worst_ms").toDouble());
        historyFigures["history rss"].push_back(child.field("history memory", "rss").toDouble());
        historyPeriods = child.field("history all", "periods");
        settingsWindowTimes.push_back(child.field("settings window", "ms").toDouble());
        for (const char* name : settingsPages)
            settingsPageTimes[name].push_back(child.field("settings page " + QByteArray(name), "ms").toDouble());
        appListTimes.push_back(child.field("settings apps", "ms").toDouble());
        appRows = child.field("settings apps", "rows");
    }
    endClients();
    // The median, then the range of the starts.
    const auto spread = [](const std::vector<double>& samples) {
        const auto [least, most] = std::minmax_element(samples.begin(), samples.end());
        return QStringLiteral("%1 (%2 to %3)").arg(bench::median(samples), 0, 'f', 1).arg(*least, 0, 'f', 1).arg(*most, 0, 'f', 1);
    };
    const double floor = bench::median(pageFloor);
    const auto printPages = [&] {
        printLine(QStringLiteral("floor page year first_frame_ms=%1 (forty controls in the same window)").arg(spread(pageFloor)));
        for (const BenchPage& page : benchPages)
            printLine(QStringLiteral("page %1 year first_frame_ms=%2 main_cpu_ms=%3 floor_ms=%4 ratio=%5")
                          .arg(QLatin1String(page.name), spread(pages[page.name]))
                          .arg(bench::median(pageCpu[page.name]), 0, 'f', 1)
                          .arg(floor, 0, 'f', 1)
                          .arg(bench::median(pages[page.name]) / std::max(floor, 0.001), 0, 'f', 2));
    };
    const auto printPlan = [&] {
        printLine(QStringLiteral("plan pending year first_frame_ms=%1 rows=%2").arg(bench::median(planPending), 0, 'f', 1).arg(planRows));
        printLine(QStringLiteral("plan accept year redraw_ms=%1 min=%2 max=%3 floor_ms=%4 main_cpu_ms=%5")
                      .arg(bench::median(planAccept), 0, 'f', 1)
                      .arg(*std::min_element(planAccept.begin(), planAccept.end()), 0, 'f', 1)
                      .arg(*std::max_element(planAccept.begin(), planAccept.end()), 0, 'f', 1)
                      .arg(bench::median(planAcceptFloor), 0, 'f', 1)
                      .arg(bench::median(planAcceptCpu), 0, 'f', 1));
        printLine(QStringLiteral("plan scroll year worst_frame_ms=%1").arg(bench::median(planScroll), 0, 'f', 1));
    };
    if (planOnly) {
        printPages();
        printPlan();
        printLine(QStringLiteral("plan accept settled year redraw_ms=%1 min=%2 max=%3 floor_ms=%4 main_cpu_ms=%5")
                      .arg(bench::median(planAcceptSettled), 0, 'f', 1)
                      .arg(*std::min_element(planAcceptSettled.begin(), planAcceptSettled.end()), 0, 'f', 1)
                      .arg(*std::max_element(planAcceptSettled.begin(), planAcceptSettled.end()), 0, 'f', 1)
                      .arg(bench::median(planAcceptSettledFloor), 0, 'f', 1)
                      .arg(bench::median(planAcceptSettledCpu), 0, 'f', 1));
        for (const char* name : {"tasks", "today"})
            printLine(QStringLiteral("page %1 settled year main_cpu_ms=%2 (each start's median of %3 showings)")
                          .arg(QLatin1String(name), spread(settledCpu[name]))
                          .arg(settledSwitches()));
        return 0;
    }
    printLine(QStringLiteral("dashboard year first_frame_ms=%1 runs=%2").arg(spread(dashboard)).arg(runs));
    printPages();
    printPlan();
    printLine(QStringLiteral("history week year first_frame_ms=%1").arg(bench::median(historyFigures["history week"]), 0, 'f', 1));
    printLine(QStringLiteral("history all year redraw_ms=%1 periods=%2")
                  .arg(spread(historyFigures["history all"]))
                  .arg(QString::fromLatin1(historyPeriods)));
    {
        // Its floor is a page switch's: a frame of a plain page made in the same window.
        const double first = bench::median(historyFigures["history first"]);
        printLine(QStringLiteral("history first year first_titles_ms=%1 floor_ms=%2 ratio=%3 target < 200 ms (from the change to "
                                 "the first frame with the first card read on the worker; floor: the plain page's first frame)")
                      .arg(spread(historyFigures["history first"]))
                      .arg(floor, 0, 'f', 1)
                      .arg(first / std::max(floor, 0.001), 0, 'f', 2));
    }
    {
        // The floor of the cards' titles: what they show, the summary beside each analysis, read
        // and parsed; beside it the whole analyses parsed, what the cards read before.
        const QDir analysis(home.path() + QStringLiteral("/data/Vesk/analysis"));
        const auto paths = [&analysis](const QString& pattern) {
            QStringList files;
            for (const QString& name : analysis.entryList({pattern}, QDir::Files))
                files.append(analysis.filePath(name));
            return files;
        };
        const QStringList summaries = paths(QStringLiteral("summary_*.json"));
        const QStringList analyses = paths(QStringLiteral("session_*.json"));
        const double summaryFloor = bench::timeMs([&] { bench::readAndParseFloor(summaries); }, 5);
        const double analysisFloor = bench::timeMs([&] { bench::readAndParseFloor(analyses); }, 3);
        const double filled = bench::median(historyFigures["history filled"]);
        printLine(QStringLiteral("history filled year all_titles_ms=%1 floor_ms=%2 ratio=%3 (floor: the %4 summaries read and "
                                 "parsed; the %5 analyses parsed: %6 ms)")
                      .arg(filled, 0, 'f', 1)
                      .arg(summaryFloor, 0, 'f', 1)
                      .arg(filled / std::max(summaryFloor, 0.001), 0, 'f', 2)
                      .arg(summaries.size())
                      .arg(analyses.size())
                      .arg(analysisFloor, 0, 'f', 1));
    }
    printLine(QStringLiteral("history search year keystroke_ms=%1").arg(bench::median(historyFigures["history search"]), 0, 'f', 1));
    printLine(QStringLiteral("history scroll year worst_frame_ms=%1").arg(bench::median(historyFigures["history scroll"]), 0, 'f', 1));
    // Resident memory moves with what the start-up's background work still holds, so its range is printed too.
    const auto withRange = [](const std::vector<double>& samples) {
        return QStringLiteral("%1 (%2 to %3)")
            .arg(bench::median(samples), 0, 'f', 1)
            .arg(*std::min_element(samples.begin(), samples.end()), 0, 'f', 1)
            .arg(*std::max_element(samples.begin(), samples.end()), 0, 'f', 1);
    };
    printLine(QStringLiteral("history search year rss_mb=%1").arg(withRange(historyFigures["history rss"])));
    printLine(QStringLiteral("idle year rss_mb=%1").arg(withRange(idle)));
    printLine(QStringLiteral("idle year settled_rss_mb=%1").arg(withRange(idleSettled)));
    printLine(QStringLiteral("settings window year first_frame_ms=%1").arg(bench::median(settingsWindowTimes), 0, 'f', 1));
    for (const char* name : settingsPages) {
        printLine(QStringLiteral("settings page %1 year first_frame_ms=%2")
                      .arg(QLatin1String(name))
                      .arg(bench::median(settingsPageTimes[name]), 0, 'f', 1));
    }
    printLine(QStringLiteral("settings apps year list_ms=%1 rows=%2")
                  .arg(bench::median(appListTimes), 0, 'f', 1)
                  .arg(QString::fromLatin1(appRows)));
    printLine(QStringLiteral("floor year index_parse_ms=%1")
                  .arg(indexFloorMilliseconds(home.path() + QStringLiteral("/data/Vesk")), 0, 'f', 1));
    return 0;
}
