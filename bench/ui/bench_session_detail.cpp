// The recording detail sheet over a year of data, one line of figures per case:
//
//   detail report        time from opening the sheet on the newest recording (700 analysed
//                        frames, 700 screenshots) to the first frame that shows its report
//   detail tab <name>    time from a tab switch to the first frame that shows the tab
//   detail thumbnails    time from the switch to the playback tab to the frame after the list
//                        thumbnails on screen (the first 10) are decoded
//   detail step          the longest and the median frame while the down arrow steps through
//                        every screenshot (the large image decoded off the main thread)
//   detail fullscreen    the same in the fullscreen viewer, stepping back with the up arrow
//   detail rss           resident memory before and after opening 29 more recordings (report,
//                        tasks and playback each), and the growth; then from before the first
//                        sheet to after the last one closed (30 recordings)
//   floor                one 700-frame analysis file read and parsed, nothing built; 30 other
//                        recordings selected without the sheet (time until the store shows each,
//                        and the resident memory that takes)
//
// The application starts as main() does (VeskApp) with onboarding completed and the year of data
// that bench_stores times, in a home of its own. Build it with the release preset and run it on a
// desktop, for example
//   tests/desktop-session.sh build/release/bench/ui/bench_session_detail

#include "app/app_state.h"
#include "core/capture/recording_manager.h"
#include "core/config/onboarding_preferences.h"
#include "core/config/vesk_config.h"
#include "core/imaging/screenshot_thumbnail_cache.h"
#include "core/insights/session_analysis_reader.h"
#include "core/sessions/session_store.h"
#include "main/vesk_app.h"
#include "private_desktop.h"
#include "quick_frames.h"
#include "support/bench_support.h"
#include "support/year_of_data.h"
#include "ui/shell/dashboard_model.h"
#include "ui/shell/shell_model.h"
#include "ui/session_detail/session_detail_model.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace vesk;

namespace {

using bench::turnEventLoop;
using bench::waitForFrame;

constexpr int screenshotCount = bench::yearOfDataFramesPerSession;
constexpr int recordingsOpened = 30;
// The list rows a 800-point-high sheet shows at once (20 need a taller screen than the desktop's).
constexpr int firstThumbnails = 10;

void printLine(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString ms(double value)
{
    return QString::number(value, 'f', 1);
}

// Runs the event loop until `done` holds (false after 30 s), then waits for the next frame.
template <class Done>
bool waitUntilShown(QQuickWindow& window, Done done)
{
    QDeadlineTimer until(30000);
    while (!done() && !until.hasExpired())
        turnEventLoop(5);
    return done() && waitForFrame(window);
}

QQuickItem* findVisible(QQuickWindow& window, const QString& name)
{
    QList<QQuickItem*> pending{window.contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (!item->isVisible())
            continue;
        if (item->objectName() == name)
            return item;
        pending += item->childItems();
    }
    return nullptr;
}

// 700 screenshots of a desktop-like picture, each a little different, as the capture writes them.
bool writeScreenshots(const QString& folder)
{
    QDir().mkpath(folder);
    for (int i = 0; i < screenshotCount; ++i) {
        QImage frame(1440, 900, QImage::Format_RGB32);
        frame.fill(QColor::fromHsv((i * 7) % 360, 40, 235));
        QPainter painter(&frame);
        painter.fillRect(0, 0, 1440, 28, QColor(40, 40, 48));
        painter.fillRect(60, 80, 420, 760, QColor(250, 250, 250));
        painter.fillRect(520, 80, 860, 760, Qt::white);
        for (int line = 0; line < 30; ++line)
            painter.fillRect(560, 110 + line * 24, 300 + ((line * 37 + i * 13) % 480), 10, QColor(90, 90, 110));
        painter.end();
        if (!frame.save(QDir(folder).filePath(QStringLiteral("frame_%1.jpg").arg(i + 1, 6, 10, QLatin1Char('0'))), "JPEG", 80))
            return false;
    }
    return true;
}

struct FrameTimes {
    double worst = 0;
    double median = 0;
};

// Sends `key` `count` times, each after the previous frame; the time from each key to its frame.
FrameTimes stepFrames(QQuickWindow& window, Qt::Key key, int count)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
        if (!waitForFrame(window))
            break;
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    FrameTimes result;
    if (!times.empty()) {
        result.worst = *std::max_element(times.begin(), times.end());
        result.median = bench::median(times);
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!bench::preparePrivateDesktop("bench_session_detail", home))
        return 1;
    QApplication app(argc, argv);
    bench::nameApplication();

    const QString folder = VeskConfig::appDataDirectory();
    QDir().mkpath(folder);
    const QList<RecordingSession> sessions = bench::writeYearOfSessions(folder, QDateTime::currentDateTimeUtc());
    if (sessions.size() < recordingsOpened) {
        std::fprintf(stderr, "bench_session_detail: the year of data could not be written\n");
        return 1;
    }
    // The newest recording gets the screenshots; the next ones share them.
    const QString shots = QDir(sessions.first().directory).filePath(QStringLiteral("screenshots"));
    if (!writeScreenshots(shots)) {
        std::fprintf(stderr, "bench_session_detail: the screenshots could not be written\n");
        return 1;
    }
    for (int i = 1; i < recordingsOpened; ++i) {
        QDir().mkpath(sessions.at(i).directory);
        QFile::link(shots, QDir(sessions.at(i).directory).filePath(QStringLiteral("screenshots")));
    }
    {
        QElapsedTimer floor;
        floor.start();
        const bool parsed = bench::readAndParseFloor({QDir(folder).filePath(
                                QStringLiteral("analysis/")
                                + SessionAnalysisFiles::fileName(sessions.first().sessionId).value_or(QString()))})
            > 0;
        printLine(QStringLiteral("floor analysis_read_parse_ms=%1%2").arg(ms(floor.nsecsElapsed() / 1e6), parsed ? QString() : QStringLiteral(" (unread)")));
    }

    OnboardingPreferences(VeskConfig::preferences()).write(true);
    VeskApp::Options options;
    options.becomePrimary = false;
    options.tag = QStringLiteral("bench_session_detail");
    VeskApp vesk(std::move(options));
    QQuickWindow* window = vesk.mainWindow();
    if (!vesk.isLoaded() || !window || !waitForFrame(*window)) {
        std::fprintf(stderr, "bench_session_detail: the dashboard did not load\n");
        return 1;
    }
    if (vesk.state().recording().isRecording())
        vesk.state().stopRecording(false);
    window->requestActivate();
    DashboardModel* dashboard = vesk.shellModel().dashboard();
    NavigationRouter* router = dashboard->router();

    // The floor: 30 other recordings selected as the history page does, without the sheet; the
    // time until the store shows each one's tasks, and the resident memory this takes.
    {
        const double before = bench::residentMegabytes();
        std::vector<double> selects;
        for (int i = recordingsOpened; i < 2 * recordingsOpened && i < sessions.size(); ++i) {
            QElapsedTimer timer;
            timer.start();
            vesk.state().selectSession(sessions.at(i));
            const bool shown = waitUntilShown(*window, [&] {
                return vesk.state().sessions().isAnalysisCached(sessions.at(i).sessionId) &&
                       !vesk.state().sessions().currentTasks().isEmpty();
            });
            selects.push_back(shown ? timer.nsecsElapsed() / 1e6 : -1.0);
        }
        printLine(QStringLiteral("floor select_median ms=%1 rss_growth_mb=%2 recordings=%3")
                      .arg(ms(bench::median(selects)), ms(bench::residentMegabytes() - before))
                      .arg(recordingsOpened));
    }

    // Opens the sheet on a recording at the report; the time to its first frame.
    const auto openReport = [&](const RecordingSession& session) {
        QElapsedTimer timer;
        timer.start();
        router->switchDetailTab(NavigationRouter::DetailTab::report);
        vesk.state().selectSession(session);
        dashboard->openSessionDetail();
        const bool shown = waitUntilShown(*window, [&] { return findVisible(*window, QStringLiteral("reportSections")); });
        return shown ? timer.nsecsElapsed() / 1e6 : -1.0;
    };
    // The time from a tab switch to the first frame that shows one of `shownNames`.
    const auto switchTab = [&](NavigationRouter::DetailTab tab, const QStringList& shownNames) {
        QElapsedTimer timer;
        timer.start();
        router->switchDetailTab(tab);
        const bool shown = waitUntilShown(*window, [&] {
            return std::any_of(shownNames.begin(), shownNames.end(),
                               [&](const QString& name) { return findVisible(*window, name) != nullptr; });
        });
        return shown ? timer.nsecsElapsed() / 1e6 : -1.0;
    };
    const QStringList tasksShown{QStringLiteral("storylineCard"), QStringLiteral("taskCard"), QStringLiteral("tasksEmpty")};

    // Where the sheets start from: no sheet opened yet.
    const double rssStart = bench::residentMegabytes();
    printLine(QStringLiteral("detail report ms=%1 frames=%2").arg(ms(openReport(sessions.first()))).arg(screenshotCount));
    printLine(QStringLiteral("detail tab tasks ms=%1").arg(ms(switchTab(NavigationRouter::DetailTab::tasks, tasksShown))));
    printLine(QStringLiteral("detail tab report ms=%1").arg(ms(switchTab(NavigationRouter::DetailTab::report, {QStringLiteral("reportSections")}))));
    {
        QElapsedTimer timer;
        timer.start();
        router->switchDetailTab(NavigationRouter::DetailTab::playback);
        const bool listed = waitUntilShown(*window, [&] { return findVisible(*window, QStringLiteral("screenshotList")); });
        printLine(QStringLiteral("detail tab playback ms=%1").arg(ms(listed ? timer.nsecsElapsed() / 1e6 : -1.0)));
        const QStringList paths = SessionStore::loadScreenshotPaths(sessions.first());
        const auto thumbnailsReady = [&] {
            const BoundedImageCache& cache = ScreenshotThumbnailCache::shared().listCache();
            for (int i = 0; i < std::min<int>(firstThumbnails, int(paths.size())); ++i) {
                if (!cache.contains(ScreenshotThumbnailCache::key(paths.at(i), 320)))
                    return false;
            }
            return true;
        };
        const bool ready = waitUntilShown(*window, thumbnailsReady);
        printLine(QStringLiteral("detail thumbnails first_ms=%1 count=%2")
                      .arg(ms(ready ? timer.nsecsElapsed() / 1e6 : -1.0))
                      .arg(firstThumbnails));
    }
    {
        const FrameTimes steps = stepFrames(*window, Qt::Key_Down, screenshotCount - 1);
        printLine(QStringLiteral("detail step worst_ms=%1 median_ms=%2 steps=%3")
                      .arg(ms(steps.worst), ms(steps.median))
                      .arg(screenshotCount - 1));
    }
    {
        SessionDetailModel* detail = dashboard->sessionDetail();
        if (detail && detail->playback()) {
            detail->playback()->openFullscreen();
            waitUntilShown(*window, [&] { return findVisible(*window, QStringLiteral("fullscreenImage")); });
            const FrameTimes steps = stepFrames(*window, Qt::Key_Up, screenshotCount - 1);
            printLine(QStringLiteral("detail fullscreen worst_ms=%1 median_ms=%2 steps=%3")
                          .arg(ms(steps.worst), ms(steps.median))
                          .arg(screenshotCount - 1));
            detail->playback()->closeFullscreen();
        }
    }
    dashboard->closeSessionDetail();
    waitForFrame(*window);

    // The growth is of the opening alone: the stepping above is done and its images cached.
    const double rssBefore = bench::residentMegabytes();
    std::vector<double> reports;
    for (int i = 1; i < recordingsOpened; ++i) {
        reports.push_back(openReport(sessions.at(i)));
        switchTab(NavigationRouter::DetailTab::tasks, tasksShown);
        switchTab(NavigationRouter::DetailTab::playback, {QStringLiteral("screenshotList")});
        dashboard->closeSessionDetail();
        waitForFrame(*window);
    }
    const double rssAfter = bench::residentMegabytes();
    printLine(QStringLiteral("detail report_median ms=%1 recordings=%2").arg(ms(bench::median(reports))).arg(recordingsOpened - 1));
    printLine(QStringLiteral("detail rss before_mb=%1 after_mb=%2 growth_mb=%3 recordings=%4")
                  .arg(ms(rssBefore), ms(rssAfter), ms(rssAfter - rssBefore))
                  .arg(recordingsOpened - 1));
    // Every sheet closed, the first one with its stepping included, against where they started.
    printLine(QStringLiteral("detail rss start_mb=%1 after_all_mb=%2 growth_mb=%3 recordings=%4")
                  .arg(ms(rssStart), ms(rssAfter), ms(rssAfter - rssStart))
                  .arg(recordingsOpened));
    return 0;
}
