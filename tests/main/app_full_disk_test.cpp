// The application as main() builds it, with its data folder on a small disk that fills up during a
// recording, as a user's does: the recording stops at the first frame the disk cannot take, the
// record controls, the popover and the window's banner say why in the window's language until
// there is room again, and the history does not call the analysed recording one still to be
// analysed. The disk is a real tmpfs, mounted for a child run of this executable.

#include "core/analysis/analysis_manager.h"
#include "core/capture/disk_space_guard.h"
#include "core/capture/recording_manager.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_language.h"
#include "core/timeline/timeline_store.h"
#include "core/sessions/session_store.h"
#include "main/vesk_app.h"
#include "support/analysis_test_support.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/full_disk.h"
#include "support/manual_clock.h"
#include "support/quick_items.h"
#include "support/scripted_analysis_model.h"
#include "support/test_helpers.h"
#include "ui/history/history_page_model.h"
#include "ui/menubar/menu_bar_model.h"
#include "ui/menubar/menu_bar_popover.h"
#include "ui/onboarding/onboarding_model.h"
#include "ui/plan/plan_home_model.h"
#include "ui/settings/settings_view_model.h"
#include "ui/shell/analysis_banner_model.h"
#include "ui/shell/dashboard_model.h"
#include "ui/shell/shell_model.h"
#include "ui/shell/sidebar_account_panel_model.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QQuickView>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QThreadPool>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// Fills the disk that holds `path` to its last byte with that file.
void fillDisk(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(1 << 16, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

// The titles of the history's periods, as the page shows them.
QStringList periodTitles(HistoryPageModel& history)
{
    history.refresh();
    QStringList titles;
    for (const QVariant& group : history.groups()) {
        for (const QVariant& period : group.toMap().value(QStringLiteral("periods")).toList())
            titles.append(period.toMap().value(QStringLiteral("title")).toString());
    }
    return titles;
}

bool writtenInHan(const QString& text)
{
    static const QRegularExpression han(QStringLiteral("[\\x{2E80}-\\x{9FFF}]"));
    return text.contains(han);
}

// In the child, on the small disk (see the test below).
TEST(AppFullDiskChild, ARecordingOnADiskThatFillsUp)
{
    const std::optional<QString> disk = test::smallTmpfsOfThisRun();
    if (!disk)
        GTEST_SKIP() << "runs in the child of AppFullDiskTest, on a small disk of its own";
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const QString shots = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
    const QString suffix = qEnvironmentVariable("VESK_LANGUAGE");
    const auto keep = [&](QQuickWindow* window, const QString& name) {
        if (!shots.isEmpty() && window)
            window->grabWindow().save(QDir(shots).filePath(name + QStringLiteral("_") + suffix + QStringLiteral(".png")));
    };

    ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0))};
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    test::scriptAnalysisModel(server);
    test::isolateApplication(*disk + QStringLiteral("/home"));
    test::FakePlatform fakes;
    fakes.windowSystem->frontmost = ApplicationInfo{41, QStringLiteral("Notes"), QStringLiteral("org.example.Notes"), {}};
    fakes.windowSystem->title = QStringLiteral("Quarterly plan");
    fakes.screenGrabber->image = QImage(QSize(640, 400), QImage::Format_RGB32);
    fakes.screenGrabber->image.fill(Qt::darkCyan);
    VeskApp::Options options;
    options.state.platform = std::move(fakes.services);
    options.state.clock = &clock;
    options.state.modelEndpoint = server.url(test::kChatPath);
    AgentDiscoveryService::Environment tools;
    tools.homeFolder = *disk + QStringLiteral("/tools");
    tools.configFolder = tools.homeFolder + QStringLiteral("/.config");
    tools.userApplicationFolder = tools.homeFolder + QStringLiteral("/apps");
    tools.procFolder = tools.homeFolder + QStringLiteral("/proc");
    options.state.agentToolEnvironment = tools;
    options.becomePrimary = false;
    auto app = std::make_unique<VeskApp>(std::move(options));
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(app->isLoaded());
    AppState& state = app->state();
    state.settings().setApiKey(QStringLiteral("sk-test"));
    state.settings().setSmartCapture(false);
    state.settings().setCaptureInterval(1);
    state.settings().setAutoStartRecording(false);
    state.settings().setHasCompletedOnboarding(true);
    ObservationScope scope = state.observationScope();
    scope.captureMode = ObservationScope::CaptureMode::includeScreenshots;
    state.setObservationScope(scope);
    MenuBarModel& popover = app->menuBar();
    AnalysisBannerModel& banner = *app->shellModel().dashboard()->banner();
    SidebarAccountPanelModel& record = *app->shellModel().dashboard()->accountPanel();
    // The clock a quarter second at a time, the events of each step delivered (the window's
    // animations keep the loop from ever being idle), and never while work runs or waits on one of
    // the application's pools, nor `done` asked then (test::holdsWhileNoPoolWorks).
    const auto drive = [&](std::function<bool()> done) {
        QDeadlineTimer bound(120s);
        while (!test::holdsWhileNoPoolWorks(done)) {
            if (bound.hasExpired())
                return false;
            if (!WorkerPool::anyBusy())
                clock.advance(250ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
        return true;
    };
    const auto idle = [&] {
        return !state.recording().isRecording() && state.pendingStops() == 0 && !state.analysis().isAnalyzing()
            && !state.analysis().pipelineRunning();
    };

    popover.primaryAction();
    ASSERT_TRUE(test::spinUntil([&] { return state.recording().isRecording(); }, 30s));
    const QString id = state.recording().currentSession()->sessionId;
    ASSERT_TRUE(drive([&] { return state.recording().frameCount() >= 2; }));
    EXPECT_TRUE(state.recording().storageFailure().isEmpty());

    // The disk fills up: the next frame's image has no room, and the recording stops there.
    fillDisk(*disk + QStringLiteral("/filler"));
    ASSERT_TRUE(drive(idle));
    const QString full = L10n::string(QStringLiteral(
        "磁盘已满，录制无法继续：新的画面和记录都存不下。请清理磁盘空间，空间够用后即可重新开始录制。"));
    EXPECT_EQ(state.recording().storageFailure(), full);
    EXPECT_EQ(banner.storageFailure(), full);
    EXPECT_TRUE(popover.analysisFailureText().contains(full)) << popover.analysisFailureText().toStdString();
    EXPECT_EQ(popover.primaryControl(), MenuBarModel::PrimaryControl::diskFull);
    EXPECT_FALSE(record.isEnabled());
    EXPECT_EQ(record.recordHelp(), QStringLiteral("磁盘已满，无法开始观察"));
    // The analysis was made but could not be kept: the history says so rather than "not yet
    // analysed", and the notices name the cause in the window's language.
    ASSERT_EQ(state.sessions().analysisSaveFailure(id), QStringLiteral("磁盘已满"));
    const QString unsaved = L10n::format(QStringLiteral("分析结果没有保存：%@"), L10n::string(QStringLiteral("磁盘已满")));
    EXPECT_EQ(periodTitles(app->historyPage()), QStringList{unsaved});
    EXPECT_TRUE(state.analysis().analysisToast().value_or(QString()).contains(L10n::string(QStringLiteral("磁盘已满"))));
    EXPECT_TRUE(state.sessions().backfillNoticeText().contains(L10n::string(QStringLiteral("磁盘已满"))));
    if (VeskLanguage::current().isEnglish()) {
        for (const QString& text : {full, popover.analysisFailureText(), L10n::string(record.recordHelp()), unsaved,
                                    state.sessions().backfillNoticeText(), L10n::string(popover.primaryTitle())})
            EXPECT_FALSE(writtenInHan(text)) << text.toStdString();
    }
    keep(app->mainWindow(), QStringLiteral("full_disk_window"));
    app->popover().show(QRect());
    if (test::spinUntil([&] { return app->popover().window() && app->popover().window()->isExposed(); }))
        keep(app->popover().window(), QStringLiteral("full_disk_popover"));
    // The full disk and the analysis that could not be kept are two messages, each shown whole
    // in its own paragraph: the full disk's last sentence says what to do.
    if (QQuickWindow* window = app->popover().window()) {
        EXPECT_GE(popover.analysisFailureLines().size(), 2) << popover.analysisFailureText().toStdString();
        QStringList shown;
        for (QQuickItem* item : test::visibleItems(*window)) {
            if (item->objectName() == QLatin1String("analysisFailureText") && !item->property("truncated").toBool())
                shown.append(item->property("text").toString());
        }
        EXPECT_EQ(shown, popover.analysisFailureLines());
    }
    app->popover().close();

    // No recording starts while the disk is full.
    state.startRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return !state.isStartingRecording(); }, 30s));
    EXPECT_FALSE(state.recording().isRecording());

    // Room again: the next look at the disk ends the notices, and a recording starts.
    ASSERT_TRUE(QFile::remove(*disk + QStringLiteral("/filler")));
    clock.advance(DiskSpaceGuard::checkInterval);
    QCoreApplication::processEvents();
    EXPECT_TRUE(state.recording().storageFailure().isEmpty());
    EXPECT_TRUE(banner.storageFailure().isEmpty());
    EXPECT_EQ(popover.primaryControl(), MenuBarModel::PrimaryControl::start);
    EXPECT_TRUE(record.isEnabled());
    popover.primaryAction();
    ASSERT_TRUE(test::spinUntil([&] { return state.recording().isRecording(); }, 30s));
    ASSERT_TRUE(drive([&] { return state.recording().frameCount() >= 1; }));
    EXPECT_TRUE(state.recording().storageFailure().isEmpty());

    test::endApplication(app, &app->state(), clock);
}

// In the child, on a small disk that is full before the first start (see the test below).
TEST(AppFullDiskChild, AFirstStartOnAFullDisk)
{
    const std::optional<QString> disk = test::smallTmpfsOfThisRun();
    if (!disk)
        GTEST_SKIP() << "runs in the child of AppFullDiskTest, on a small disk of its own";
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const QString shots = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
    const QString suffix = qEnvironmentVariable("VESK_LANGUAGE");
    const auto keep = [&](QQuickWindow* window, const QString& name) {
        if (!window)
            return;
        const QImage image = test::settle(*window);
        if (!shots.isEmpty())
            image.save(QDir(shots).filePath(name + QStringLiteral("_") + suffix + QStringLiteral(".png")));
    };

    ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0))};
    const QString home = *disk + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home));
    test::isolateApplication(home);
    fillDisk(*disk + QStringLiteral("/filler"));
    test::FakePlatform fakes;
    VeskApp::Options options;
    options.state.platform = std::move(fakes.services);
    options.state.clock = &clock;
    AgentDiscoveryService::Environment tools;
    tools.homeFolder = *disk + QStringLiteral("/tools");
    tools.configFolder = tools.homeFolder + QStringLiteral("/.config");
    tools.userApplicationFolder = tools.homeFolder + QStringLiteral("/apps");
    tools.procFolder = tools.homeFolder + QStringLiteral("/proc");
    options.state.agentToolEnvironment = tools;
    options.becomePrimary = false;
    auto app = std::make_unique<VeskApp>(std::move(options));
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(app->isLoaded());
    AppState& state = app->state();
    const bool english = VeskLanguage::current().isEnglish();
    const QString full = L10n::string(QStringLiteral(
        "磁盘已满，录制无法继续：新的画面和记录都存不下。请清理磁盘空间，空间够用后即可重新开始录制。"));

    // The wizard says the disk is full before the user sets anything that would not be kept.
    ASSERT_EQ(app->shellModel().screen(), ShellModel::Screen::onboarding);
    ASSERT_TRUE(app->shellModel().onboarding());
    ASSERT_TRUE(test::spinUntil([&] { return !app->shellModel().onboarding()->storageFailure().isEmpty(); }));
    EXPECT_EQ(app->shellModel().onboarding()->storageFailure(), full);
    test::settle(*app->mainWindow());
    QStringList shown;
    for (QQuickItem* item : test::visibleItems(*app->mainWindow())) {
        if (item->objectName() == QStringLiteral("storageFailureText"))
            shown.append(item->property("text").toString());
    }
    EXPECT_EQ(shown, QStringList{full}) << "the wizard's window shows it";
    keep(app->mainWindow(), QStringLiteral("first_start_full_disk_wizard"));

    // What could not be saved is named in the window's language, without a path: the plan, the
    // tidying-up of the suggestions on Tasks, a setting.
    const QString diskFull = L10n::string(QStringLiteral("磁盘已满"));
    const auto named = [&](const QString& text, const char* form) {
        SCOPED_TRACE(form);
        EXPECT_EQ(text.toStdString(), L10n::format(QString::fromUtf8(form), diskFull).toStdString());
        EXPECT_FALSE(text.contains(QLatin1Char('/'))) << text.toStdString();
        if (english) {
            EXPECT_FALSE(writtenInHan(text)) << text.toStdString();
        }
    };
    ASSERT_FALSE(state.timeline().days().isEmpty());
    ASSERT_FALSE(state.timeline().days().constFirst().items.isEmpty());
    state.timeline().addSubTask(state.timeline().days().constFirst().items.constFirst().id, QStringLiteral("Draft the agenda"));
    state.timeline().flushWrites();
    QCoreApplication::processEvents();
    named(app->planPage().saveError(), "日程保存失败：%@");

    const PendingBackfillReport report = test::runTask(state.sessions().backfillPendingActions(
        QStringLiteral("v-test"), clock.now(), true, SuggestionBackfillPlanner::Trigger::manual));
    ASSERT_TRUE(report.failureReason);
    named(app->planPage().backfillNotice(), "整理前快照保存失败：%@");

    // After the wizard, every page says the disk is full as the wizard did; Tasks shows the line.
    app->shellModel().onboarding()->finishOnboarding();
    ASSERT_TRUE(test::spinUntil([&] { return app->shellModel().screen() == ShellModel::Screen::dashboard; }));
    EXPECT_EQ(app->shellModel().dashboard()->banner()->storageFailure(), full);
    app->router().setSelectedPage(NavigationRouter::Page::tasks);
    // Once the wizard has faded out, the Tasks page shows the banner and the line.
    const auto opaque = [](const QQuickItem* item) {
        for (; item; item = item->parentItem()) {
            if (item->opacity() < 1.0)
                return false;
        }
        return true;
    };
    const auto onScreen = [&](const QString& name) {
        test::settle(*app->mainWindow());
        QStringList texts;
        for (QQuickItem* item : test::visibleItems(*app->mainWindow())) {
            if (item->objectName() == name && opaque(item))
                texts.append(item->property("text").toString());
        }
        return texts;
    };
    ASSERT_TRUE(test::spinUntil([&] { return !onScreen(QStringLiteral("backfillNotice")).isEmpty(); }));
    EXPECT_EQ(onScreen(QStringLiteral("backfillNotice")), QStringList{app->planPage().backfillNotice()});
    EXPECT_EQ(onScreen(QStringLiteral("storageFailureText")), QStringList{full});
    keep(app->mainWindow(), QStringLiteral("first_start_full_disk_tasks"));

    QQuickWindow* settingsWindow = app->openSettingsWindow();
    ASSERT_TRUE(settingsWindow);
    state.settings().setAutoAnalyze(!state.settings().autoAnalyze());
    QCoreApplication::processEvents();
    ASSERT_TRUE(test::spinUntil([&] { return settingsWindow->isExposed(); }));
    QStringList settingsLine;
    for (QQuickItem* item : test::visibleItems(*settingsWindow)) {
        if (item->objectName() == QStringLiteral("settingsSaveError"))
            settingsLine.append(item->property("text").toString());
    }
    ASSERT_EQ(settingsLine.size(), 1);
    named(settingsLine.constFirst(), "设置未保存：%@");
    keep(settingsWindow, QStringLiteral("first_start_full_disk_settings"));

    test::endApplication(app, &app->state(), clock);
}

// The parent: the child above on a 32 MB disk, once in each language.
TEST(AppFullDiskTest, AFullDiskStopsTheRecordingAndSaysSoInTheWindowsLanguageUntilThereIsRoom)
{
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        test::TempDir tmp;
        ASSERT_TRUE(tmp.dir().mkdir(QStringLiteral("disk")));
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("VESK_LANGUAGE"), QString::fromLatin1(language));
        const std::optional<test::ChildRun> child = test::runTestOnSmallTmpfs(
            tmp.filePath("disk"), 32 << 20, QStringLiteral("AppFullDiskChild.ARecordingOnADiskThatFillsUp"), extra);
        if (!child)
            GTEST_SKIP() << "no tmpfs can be mounted here";
        EXPECT_EQ(child->exitCode, 0) << child->output.toStdString();
        EXPECT_TRUE(child->output.contains("[  PASSED  ] 1 test")) << child->output.toStdString();
    }
}


// The parent of AFirstStartOnAFullDisk: the first start on a small disk already full, once in
// each language: the wizard says the disk is full, and what could not be saved is named in the
// window's language.
TEST(AppFullDiskTest, AFirstStartOnAFullDiskSaysSoFromTheWizardOnInTheWindowsLanguage)
{
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        test::TempDir tmp;
        ASSERT_TRUE(tmp.dir().mkdir(QStringLiteral("disk")));
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("VESK_LANGUAGE"), QString::fromLatin1(language));
        const std::optional<test::ChildRun> child = test::runTestOnSmallTmpfs(
            tmp.filePath("disk"), 8 << 20, QStringLiteral("AppFullDiskChild.AFirstStartOnAFullDisk"), extra);
        if (!child)
            GTEST_SKIP() << "no tmpfs can be mounted here";
        EXPECT_EQ(child->exitCode, 0) << child->output.toStdString();
        EXPECT_TRUE(child->output.contains("[  PASSED  ] 1 test")) << child->output.toStdString();
    }
}

} // namespace
} // namespace vesk
