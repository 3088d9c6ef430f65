// The application on the real desktop: the application state with the X11 backends and a loopback
// model server as the user's provider. A recording started from the popover's model captures a test
// window, is stopped from the same model, and leaves its session, frames, analysis and suggestion
// on disk. A second test sends SIGTERM to a recording process and finds the session saved, and
// nothing in what the process printed from start to exit about an OpenGL context or a failed
// connection.
//
// Time is the settable clock in the first test, as in the live capture test: each step moves it a
// quarter second and waits for the capture that step started.

#include "x11_test_support.h"

#include "app/app_state.h"
#include "core/analysis/analysis_manager.h"
#include "core/capture/permission_manager.h"
#include "core/capture/recording_manager.h"
#include "core/config/settings_store.h"
#include "core/inbox/pending_inbox_persistence.h"
#include "core/sessions/session_store.h"
#include "platform/linux/linux_input.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/linux_window_system.h"
#include "platform/linux/xcb_support.h"
#include "support/analysis_test_support.h"
#include "support/manual_clock.h"
#include "support/scripted_analysis_model.h"
#include "ui/kit/navigation_router.h"
#include "ui/menubar/menu_bar_model.h"
#include "ui/menubar/menu_bar_popover.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QImage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickView>
#include <QScopeGuard>
#include <QTcpServer>
#include <QThreadPool>

#include <csignal>
#include <cstring>
#include <unistd.h>
#include <optional>

namespace vesk {
namespace {

using namespace std::chrono_literals;

const QString kRecordedTitle = QStringLiteral("Quarterly plan");

QJsonDocument readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll());
}

// The one session `id` in the session index under `data`, ended, with a manifest of as many frames
// as the index counts: that count; nothing (with the failure recorded) otherwise.
std::optional<int> savedSessionFrames(const QDir& data, const QString& id)
{
    const QJsonArray index = readJson(data.filePath(QStringLiteral("sessions.json"))).array();
    if (index.size() != 1) {
        ADD_FAILURE() << "sessions in the index: " << index.size();
        return std::nullopt;
    }
    const QJsonObject session = index.first().toObject();
    EXPECT_EQ(session.value(QStringLiteral("sessionId")).toString(), id);
    EXPECT_TRUE(session.contains(QStringLiteral("endTime")));
    const int frames = session.value(QStringLiteral("frameCount")).toInt();
    const QJsonArray manifest =
        readJson(data.filePath(QStringLiteral("captures/%1/%2").arg(id, FramesManifest::fileName()))).array();
    if (manifest.size() != frames) {
        ADD_FAILURE() << "manifest frames " << manifest.size() << ", index frames " << frames;
        return std::nullopt;
    }
    return frames;
}

class AppStateRecordingTest : public test::AnalysisDataFolderFixture {
protected:
    void SetUp() override
    {
        VESK_REQUIRE_DISPLAY();
        // The popover draws as in the application (VeskApp::prepareProcess).
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        ASSERT_TRUE(server.listen());
        test::scriptAnalysisModel(server);
        window = std::make_unique<test::TestWindow>(QStringList{"--title", kRecordedTitle});
        ASSERT_TRUE(window->waitForLine(QStringLiteral("ready")));

        AppState::Options options;
        options.platform = createLinuxPlatformServices();
        options.platform->secretStore = std::make_unique<InMemorySecretStore>();
        options.clock = &clock;
        options.modelEndpoint = server.url(test::kChatPath);
        state = std::make_unique<AppState>(std::move(options));
        state->settings().setApiKey(QStringLiteral("sk-test"));
        state->settings().setSmartCapture(false);
        state->settings().setCaptureInterval(1);
        // The user keeps screenshots (the default is text only).
        ObservationScope scope = state->observationScope();
        scope.captureMode = ObservationScope::CaptureMode::includeScreenshots;
        state->setObservationScope(scope);
        QThreadPool::globalInstance()->waitForDone();  // the permission probe of the construction

        menuBar = std::make_unique<MenuBarModel>(
            state->recording(), state->analysis(), state->sessions(), &router,
            MenuBarModel::Actions{[this] { state->startRecording(false); }, [this] { state->stopRecording(true); },
                                  [] {}, [] {}, [this] { return state->needsSignIn(); }},
            state->clock());
    }

    void TearDown() override
    {
        popover.reset();
        menuBar.reset();
        state.reset();
        for (int i = 0; i < 60 && clock.sleeperCount() > 0; ++i)
            clock.advance(1s);
        EXPECT_TRUE(test::spinUntil([&] { return clock.sleeperCount() == 0; }));
        QCoreApplication::processEvents();
        window.reset();
    }

    template <class Done>
    bool drive(Done done)
    {
        return test::driveRecording(clock, state->recording(), done);
    }

    // The popover as the user sees it, kept for a person to look at when VESK_SCREENSHOT_DIR names
    // a folder.
    void screenshot(const QString& name)
    {
        if (!popover)
            popover = std::make_unique<MenuBarPopover>(*menuBar);
        popover->show(QRect());
        ASSERT_TRUE(test::spinUntil([&] { return popover->window() && popover->window()->isExposed(); }));
        const QImage image = popover->window()->grabWindow();
        EXPECT_FALSE(image.isNull());
        const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
        popover->close();
    }

    // Early in a local day: the drives below advance the clock by a quarter second a turn, and a
    // busy machine can take thousands of turns; the popover counts only today's recordings.
    ManualClock clock{QDateTime(QDate(2023, 11, 14), QTime(6, 0))};
    ScriptedHttpServer server;
    std::unique_ptr<test::TestWindow> window;
    std::unique_ptr<AppState> state;
    NavigationRouter router;
    std::unique_ptr<MenuBarModel> menuBar;
    std::unique_ptr<MenuBarPopover> popover;
};

// Whether another client holds the pointer: a grab attempt of this connection is refused as
// already grabbed (and released at once when it is granted).
bool pointerHeldByAnother()
{
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                            &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
    std::unique_ptr<xcb_grab_pointer_reply_t, decltype(&std::free)> reply(
        xcb_grab_pointer_reply(connection.get(),
                               xcb_grab_pointer(connection.get(), 0, root, XCB_EVENT_MASK_BUTTON_PRESS,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                                XCB_CURRENT_TIME),
                               nullptr),
        &std::free);
    if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_pointer(connection.get(), XCB_CURRENT_TIME);
        xcb_flush(connection.get());
        return false;
    }
    return reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

// Whether another client holds the keyboard: a grab of our own is refused as already grabbed.
bool keyboardHeldByAnother()
{
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                            &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
    std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> reply(
        xcb_grab_keyboard_reply(connection.get(),
                                xcb_grab_keyboard(connection.get(), 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                  XCB_GRAB_MODE_ASYNC),
                                nullptr),
        &std::free);
    if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_keyboard(connection.get(), XCB_CURRENT_TIME);
        xcb_flush(connection.get());
        return false;
    }
    return reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

TEST_F(AppStateRecordingTest, ARecordingStartedFromThePopoverEndsWithItsSessionAnalysisAndSuggestionOnDisk)
{
    ASSERT_EQ(menuBar->primaryControl(), MenuBarModel::PrimaryControl::start);
    screenshot(QStringLiteral("popover-idle"));
    menuBar->primaryAction();
    ASSERT_TRUE(test::spinUntil([&] { return state->recording().isRecording(); }, 30s));
    EXPECT_FALSE(state->isStartingRecording());
    EXPECT_EQ(menuBar->primaryControl(), MenuBarModel::PrimaryControl::stop);
    EXPECT_TRUE(state->analysis().pipelineRunning());
    const QString id = state->recording().currentSession()->sessionId;

    // A few seconds of recording.
    ASSERT_TRUE(drive([&] { return state->recording().frameCount() >= 4; }));
    EXPECT_EQ(menuBar->frameCount(), state->recording().frameCount());
    screenshot(QStringLiteral("popover-recording"));

    menuBar->primaryAction();
    EXPECT_FALSE(state->recording().isRecording());
    ASSERT_TRUE(drive([&] {
        return state->pendingStops() == 0 && !state->analysis().isAnalyzing() && !state->analysis().pipelineRunning()
            && !state->sessions().sessions().isEmpty() && state->sessions().sessions().first().hasAnalysis;
    }));
    EXPECT_EQ(menuBar->primaryControl(), MenuBarModel::PrimaryControl::start);
    EXPECT_EQ(menuBar->sessionCount(), 1);

    const QDir data(VeskConfig::appDataDirectory());
    // The session index, the frames and their manifest.
    const std::optional<int> saved = savedSessionFrames(data, id);
    ASSERT_TRUE(saved);
    const int frames = *saved;
    EXPECT_GE(frames, 4);
    const QDir captures(data.filePath(QStringLiteral("captures/") + id));
    EXPECT_EQ(QDir(captures.filePath(QStringLiteral("screenshots"))).entryList({QStringLiteral("*.jpg")}, QDir::Files).size(),
              frames);
    // The analysis: every frame read by the model.
    const QJsonObject analysis =
        readJson(data.filePath(QStringLiteral("analysis/session_%1.json").arg(id))).object();
    const QJsonArray frameAnalyses = analysis.value(QStringLiteral("frameAnalyses")).toArray();
    ASSERT_EQ(frameAnalyses.size(), frames);
    for (const QJsonValue& frame : frameAnalyses) {
        EXPECT_EQ(frame.toObject().value(QStringLiteral("windowTitle")).toString(), kRecordedTitle);
        EXPECT_EQ(frame.toObject().value(QStringLiteral("analysis")).toObject().value(QStringLiteral("taskName")).toString(),
                  test::kScriptedFrameTask);
    }
    // The suggestion in the pending inbox (written in the background).
    state->sessions().inboxPersistence().flush();
    QFile inbox(data.filePath(PendingInboxPersistence::fileName));
    ASSERT_TRUE(inbox.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(inbox.readAll()).contains(test::kScriptedSuggestionTitle));
}

// A WM_CLASS value, its inner NULs included.
template <size_t N>
QByteArray classOf(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// A managed window of one colour at about `frame` (the window manager places it), with the window
// class `wmClass` ("instance\0Class\0") and, when given, the process id `pid`.
xcb_window_t mapColourWindow(x11::Connection& conn, QRect frame, uint32_t colour, const QByteArray& wmClass,
                             std::optional<uint32_t> pid)
{
    xcb_connection_t* c = conn.get();
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {colour};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, conn.root(), int16_t(frame.x()), int16_t(frame.y()),
                      uint16_t(frame.width()), uint16_t(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(wmClass.size()), wmClass.constData());
    if (pid)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, conn.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &*pid);
    xcb_map_window(c, window);
    conn.sync();
    return window;
}

// A point of window `id` that no window stacked above it covers, as the window manager lists them.
std::optional<QPoint> uncoveredPoint(LinuxWindowSystem& windows, quint64 id)
{
    QRegion above;
    for (const WindowInfo& window : windows.windows()) {  // front-most first
        if (window.windowId == id) {
            const QRegion shown = QRegion(window.frame).subtracted(above);
            if (shown.isEmpty())
                return std::nullopt;
            // The middle of the largest piece, away from its edges (the JPEG blurs them).
            QRect largest;
            for (const QRect& rect : shown) {
                if (rect.width() * rect.height() > largest.width() * largest.height())
                    largest = rect;
            }
            return largest.center();
        }
        if (window.onScreen)
            above += window.frame;
    }
    return std::nullopt;
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// Windows of an application the user left out of the observation scope are painted black in every
// frame taken while an observed application is in front, wherever they show, like Vesk's own
// windows; with "允许捕获 Vesk 自身窗口" on, Vesk's windows are captured as they are.
TEST_F(AppStateRecordingTest, WindowsLeftOutAreBlackInTheFramesAndOwnOnesOnlyUntilAllowed)
{
    state->settings().setAutoAnalyze(false);
    x11::Connection conn;
    ASSERT_TRUE(conn.connected());
    const uint32_t own = uint32_t(QCoreApplication::applicationPid());
    const xcb_window_t leftOut = mapColourWindow(conn, QRect(1300, 100, 400, 300), 0x00ff00,
                                                 classOf("left-out\0VeskLeftOut\0"), std::nullopt);
    const xcb_window_t vesk = mapColourWindow(conn, QRect(1300, 600, 400, 300), 0xff00ff,
                                              classOf("vesk\0Vesk\0"), own);
    const auto letGo = qScopeGuard([&] { test::endManagedWindows(conn, {leftOut, vesk}); });
    LinuxWindowSystem windows;
    const auto managed = [&](xcb_window_t id) {
        const QList<WindowInfo> listed = windows.windows();
        return std::any_of(listed.begin(), listed.end(), [&](const WindowInfo& w) { return w.windowId == id && w.onScreen; });
    };
    ASSERT_TRUE(test::spinUntil([&] { return managed(leftOut) && managed(vesk); }));
    // The recorded window in front, and the only application observed.
    const quint64 recorded = windows.windowOfProcess(window->pid());
    ASSERT_NE(recorded, 0u);
    ASSERT_TRUE(windows.activateWindow(recorded));
    ASSERT_TRUE(test::spinUntil([&] {
        const std::optional<ApplicationInfo> front = windows.frontmostApplication();
        return front && front->pid == window->pid();
    }));
    ObservationScope scope = state->observationScope();
    scope.coverage = ObservationScope::Coverage::selectedApps;
    scope.selectedBundleIDs = {windows.frontmostApplication()->bundleIdentifier};
    state->setObservationScope(scope);
    const std::optional<QPoint> inLeftOut = uncoveredPoint(windows, leftOut);
    const std::optional<QPoint> inVesk = uncoveredPoint(windows, vesk);
    const std::optional<QPoint> inRecorded = uncoveredPoint(windows, recorded);
    ASSERT_TRUE(inLeftOut && inVesk && inRecorded);

    // One recording's first screenshot, at the scale it was written (1280 wide for 1920).
    const auto firstFrame = [&]() -> QImage {
        state->startRecording(false);
        EXPECT_TRUE(test::spinUntil([&] { return state->recording().isRecording(); }, 30s));
        EXPECT_TRUE(drive([&] { return state->recording().frameCount() >= 1; }));
        state->stopRecording(false);
        EXPECT_TRUE(test::spinUntil([&] { return state->pendingStops() == 0; }));
        clock.advance(2s);  // the next recording gets a folder of its own
        if (state->sessions().sessions().isEmpty())
            return {};
        QStringList shots;
        QDirIterator it(state->sessions().sessions().first().directory, {QStringLiteral("*.jpg")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            shots << it.next();
        shots.sort();
        return shots.isEmpty() ? QImage() : QImage(shots.first());
    };
    const auto at = [](const QImage& image, QPoint screen) {
        return QColor(image.pixel(screen.x() * image.width() / 1920, screen.y() * image.height() / 1080));
    };

    const QImage hidden = firstFrame();
    ASSERT_FALSE(hidden.isNull());
    EXPECT_TRUE(near(at(hidden, *inLeftOut), Qt::black)) << at(hidden, *inLeftOut).name().toStdString();
    EXPECT_TRUE(near(at(hidden, *inVesk), Qt::black)) << at(hidden, *inVesk).name().toStdString();
    EXPECT_FALSE(near(at(hidden, *inRecorded), Qt::black)) << "the observed window was painted out";

    state->settings().setAllowSelfCapture(true);
    const QImage allowed = firstFrame();
    ASSERT_FALSE(allowed.isNull());
    EXPECT_TRUE(near(at(allowed, *inLeftOut), Qt::black)) << at(allowed, *inLeftOut).name().toStdString();
    EXPECT_TRUE(near(at(allowed, *inVesk), QColor(255, 0, 255))) << at(allowed, *inVesk).name().toStdString();
    EXPECT_FALSE(near(at(allowed, *inRecorded), Qt::black));

}

// The application process on the desktop, as a user starts it (the tests themselves draw
// offscreen), with its data and preferences under `home`.
QProcessEnvironment applicationEnvironment(const test::TempDir& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

TEST(AppTermination, SigtermWhileRecordingSavesTheSessionBeforeExit)
{
    VESK_REQUIRE_DISPLAY();
    const test::DesktopLetGoAtEnd letGo;
    test::TestWindow window(QStringList{"--title", kRecordedTitle});
    ASSERT_TRUE(window.waitForLine(QStringLiteral("ready")));
    test::TempDir home;
    QProcess recorder;
    recorder.setProcessEnvironment(applicationEnvironment(home));
    recorder.start(QStringLiteral(VESK_APP_RECORDER), {});
    ASSERT_TRUE(recorder.waitForStarted());
    QString id;
    ASSERT_TRUE(test::spinUntil([&] {
        recorder.waitForReadyRead(100);
        while (recorder.canReadLine()) {
            const QString line = QString::fromUtf8(recorder.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("recording ")))
                id = line.mid(10);
        }
        return !id.isEmpty() || recorder.state() == QProcess::NotRunning;
    }, 120s));
    ASSERT_FALSE(id.isEmpty());

    ::kill(pid_t(recorder.processId()), SIGTERM);
    ASSERT_TRUE(recorder.waitForFinished(120000));
    EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(recorder.exitCode(), 0);
    const QString printed = QString::fromUtf8(recorder.readAllStandardError());
    for (const char* warning : {"OpenGL context", "QObject::connect"})
        EXPECT_FALSE(printed.contains(QLatin1String(warning))) << printed.toStdString();

    const std::optional<int> frames = savedSessionFrames(QDir(home.path() + QStringLiteral("/data/Vesk")), id);
    ASSERT_TRUE(frames);
    EXPECT_GE(*frames, 1);
}

// The report screen's web view, loaded after start-up as the report screen loads it, draws with
// the software renderer: Qt WebEngine finds the shared context it reads, though no OpenGL context
// was ever created. As root (as CI runs) the application itself starts it without the Chromium
// sandbox, which refuses to run as root and would end the whole application.
TEST(AppReportView, TheWebViewLoadsAfterStartUpWithoutOpenGL)
{
    VESK_REQUIRE_DISPLAY();
    const test::DesktopLetGoAtEnd letGo;
    test::TempDir home;
    QProcess app;
    QProcessEnvironment environment = applicationEnvironment(home);
    // Nothing about the sandbox is set for a root run: the application decides. Another user's
    // sandbox needs what the machine allows (user namespaces), which a test cannot count on, so it
    // is off there. Chromium's sized-delete mismatch is its own (see tests/insights_ui). The leak check at
    // this child's exit is off: it stops every thread to scan them, and now and then Chromium's
    // threads, still winding down after the SIGTERM, crash its tracer ("Tracer caught signal 11",
    // a failed exit with no report). This test is about OpenGL; the screens' leaks are checked in
    // tests/insights_ui, where the check runs before the web engine is torn down.
    environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    if (::geteuid() != 0)
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS"))
                                                           + QStringLiteral(":new_delete_type_mismatch=0:detect_leaks=0"));
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(VESK_APP_RECORDER), {QStringLiteral("--web")});
    ASSERT_TRUE(app.waitForStarted());
    QString printed;
    ASSERT_TRUE(test::spinUntil([&] {
        app.waitForReadyRead(100);
        printed += QString::fromUtf8(app.readAll());
        return printed.contains(QStringLiteral("web loaded")) || printed.contains(QStringLiteral("web failed"))
               || app.state() == QProcess::NotRunning;
    }, 120s)) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("web loaded"))) << printed.toStdString();

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(120000));
    printed += QString::fromUtf8(app.readAll());
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << printed.toStdString();
    EXPECT_FALSE(printed.contains(QStringLiteral("OpenGL context"))) << printed.toStdString();
}

// The application's popover is open at the top right of the screen; the user clicks elsewhere on
// the desktop, through the X server's input queue: it closes, as a menu does, and gives the
// pointer back.
TEST(AppPopover, ThePopoverClosesOnAClickOutsideIt)
{
    VESK_REQUIRE_DISPLAY();
    const test::DesktopLetGoAtEnd letGo;
    test::TempDir home;
    QProcess app;
    QProcessEnvironment environment = applicationEnvironment(home);
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(VESK_APP_RECORDER), {QStringLiteral("--popover")});
    ASSERT_TRUE(app.waitForStarted());
    QStringList lines;
    const auto printed = [&](const QString& prefix) -> std::optional<QString> {
        app.waitForReadyRead(100);
        while (app.canReadLine())
            lines << QString::fromUtf8(app.readLine()).trimmed();
        for (const QString& line : std::as_const(lines)) {
            if (line.startsWith(prefix))
                return line;
        }
        return std::nullopt;
    };
    std::optional<QString> shown;
    ASSERT_TRUE(test::spinUntil([&] {
        shown = printed(QStringLiteral("popover "));
        return shown || app.state() == QProcess::NotRunning;
    }, 120s));
    ASSERT_TRUE(shown) << QString::fromUtf8(app.readAllStandardError()).toStdString();
    const QStringList figures = shown->split(u' ');
    ASSERT_EQ(figures.size(), 5) << shown->toStdString();
    const QRect popover(figures[1].toInt(), figures[2].toInt(), figures[3].toInt(), figures[4].toInt());
    ASSERT_TRUE(test::spinUntil(pointerHeldByAnother)) << "the open popover does not hold the pointer";

    const QPoint outside(40, popover.bottom() + 40);
    ASSERT_FALSE(popover.contains(outside));
    LinuxSyntheticInput input;
    ASSERT_TRUE(input.probe().available);
    ASSERT_TRUE(input.click(QPointF(outside), RawInputEvent::Button::left));
    EXPECT_TRUE(test::spinUntil([&] { return printed(QStringLiteral("popover closed")).has_value(); }))
        << "a click outside left the popover open";
    EXPECT_TRUE(test::spinUntil([] { return !pointerHeldByAnother(); })) << "the closed popover kept the pointer";

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(120000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
}

// The recorder program started with its popover open, and what it printed.
struct PopoverRecorder {
    const test::DesktopLetGoAtEnd letGo;  // after the program
    QProcess app;
    QStringList lines;

    // Reads what the program printed so far: whether a line starts with `prefix`.
    bool printed(const QString& prefix)
    {
        app.waitForReadyRead(100);
        while (app.canReadLine())
            lines << QString::fromUtf8(app.readLine()).trimmed();
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.startsWith(prefix); });
    }
    // Starts it and waits until it says its popover is open; false when it never does.
    bool open(const QProcessEnvironment& environment)
    {
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(VESK_APP_RECORDER), {QStringLiteral("--popover")});
        if (!app.waitForStarted())
            return false;
        test::spinUntil([&] { return printed(QStringLiteral("popover ")) || app.state() == QProcess::NotRunning; }, 120s);
        return printed(QStringLiteral("popover "));
    }
};

// The popover, opened over the desktop, holds the keyboard as a menu does: Escape pressed through
// the X server's input queue reaches it, not the window behind, and closes it.
TEST(AppPopover, ThePopoverTakesTheKeyboardAndEscapeClosesIt)
{
    VESK_REQUIRE_DISPLAY();
    test::TempDir home;
    QProcessEnvironment environment = applicationEnvironment(home);
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    PopoverRecorder recorder;
    QProcess& app = recorder.app;
    ASSERT_TRUE(recorder.open(environment)) << QString::fromUtf8(app.readAllStandardError()).toStdString();
    const auto printed = [&](const QString& prefix) { return recorder.printed(prefix); };
    ASSERT_TRUE(test::spinUntil(pointerHeldByAnother)) << "the open popover does not hold the pointer";
    // The keyboard is held apart from the pointer, and may be granted a frame later.
    ASSERT_TRUE(test::spinUntil(keyboardHeldByAnother)) << "the open popover does not hold the keyboard";

    LinuxSyntheticInput input;
    ASSERT_TRUE(input.probe().available);
    ASSERT_TRUE(input.pressKeysym(0xff1b /* Escape */, 0));
    EXPECT_TRUE(test::spinUntil([&] { return printed(QStringLiteral("popover closed")); }))
        << "Escape left the popover open";

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(120000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
}

// The open popover is in the application's accessibility tree, as a screen reader on the bus walks
// it: its primary control and its quit row are there, by name.
TEST(AppPopover, ThePopoverIsInTheAccessibilityTree)
{
    VESK_REQUIRE_DISPLAY();
    const std::optional<QString> address = test::accessibilityBusAddress();
    if (!address)
        GTEST_SKIP() << "needs the accessibility bus (run under tests/desktop-session.sh)";
    QDBusConnection bus = QDBusConnection::connectToBus(*address, QStringLiteral("popover-reader"));
    ASSERT_TRUE(bus.isConnected());
    test::TempDir home;
    QProcessEnvironment environment = applicationEnvironment(home);
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("VESK_LANGUAGE"), QStringLiteral("zh"));
    PopoverRecorder recorder;
    QProcess& app = recorder.app;
    ASSERT_TRUE(recorder.open(environment)) << QString::fromUtf8(app.readAllStandardError()).toStdString();

    // The names the tree holds, once the application's connection serves it.
    QStringList names;
    const auto readTree = [&] {
        names.clear();
        for (const QString& service : test::accessibleServicesOf(bus, app.processId())) {
            for (const test::BusObject& object : test::AccessibleTreeReader(bus, service).read())
                names.append(object.name);
        }
        return names.contains(QString::fromUtf8("退出 Vesk"));
    };
    EXPECT_TRUE(test::spinUntil(readTree, 60s)) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(QString::fromUtf8("开始录制")) || names.contains(QString::fromUtf8("登录后开始使用")))
        << names.join(u'|').toStdString();

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(120000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
}

// How the window manager shows an X window: iconic or not, maximised both ways or not, and the
// window's rectangle on the root window. Nothing when the window cannot be read.
struct ShownWindow {
    bool iconic = false;
    bool maximized = false;
    QRect rect;
};

std::optional<ShownWindow> shownWindow(xcb_connection_t* connection, xcb_window_t window)
{
    const auto atom = [connection](const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    const auto values = [connection, window](xcb_atom_t property) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ANY, 0, 64), nullptr),
            &std::free);
        QList<quint32> list;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
            list = QList<quint32>(data, data + xcb_get_property_value_length(reply.get()) / 4);
        }
        return list;
    };
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr),
        &std::free);
    if (!geometry || !origin)
        return std::nullopt;
    const QList<quint32> state = values(atom("WM_STATE"));
    const QList<quint32> net = values(atom("_NET_WM_STATE"));
    ShownWindow shown;
    shown.iconic = !state.isEmpty() && state.first() == 3;
    shown.maximized = net.contains(atom("_NET_WM_STATE_MAXIMIZED_VERT")) && net.contains(atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    shown.rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    return shown;
}

// An automation run minimises the main window and brings it back when it ends: maximised as it was,
// or at its own size and place (a maximised window came back at its normal size under openbox).
// The model never answers, so the run lasts until the user stops it.
TEST(AppAutomation, TheMainWindowComesBackAsItWasAfterARun)
{
    VESK_REQUIRE_DISPLAY();
    const test::DesktopLetGoAtEnd letGo;
    QTcpServer model;
    ASSERT_TRUE(model.listen(QHostAddress::LocalHost));
    test::TempDir home;
    QProcess app;
    QProcessEnvironment environment = applicationEnvironment(home);
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(VESK_APP_RECORDER),
              {QStringLiteral("--automation"), QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(model.serverPort())});
    ASSERT_TRUE(app.waitForStarted());
    QStringList lines;
    const auto printed = [&](const QString& prefix) -> std::optional<QString> {
        app.waitForReadyRead(20);
        while (app.canReadLine())
            lines << QString::fromUtf8(app.readLine()).trimmed();
        for (const QString& line : std::as_const(lines)) {
            if (line.startsWith(prefix))
                return line;
        }
        return std::nullopt;
    };
    std::optional<QString> announced;
    ASSERT_TRUE(test::spinUntil([&] {
        announced = printed(QStringLiteral("window "));
        return announced || app.state() == QProcess::NotRunning;
    }, 120s));
    ASSERT_TRUE(announced) << QString::fromUtf8(app.readAllStandardError()).toStdString();
    const xcb_window_t window = announced->mid(7).toUInt();
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr), &xcb_disconnect);
    ASSERT_FALSE(xcb_connection_has_error(connection.get()));
    const auto shown = [&] { return shownWindow(connection.get(), window).value_or(ShownWindow{true, false, {}}); };
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    const QRect desktop(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    // Where the application last saw its window ("geometry x y width height").
    const auto placedAt = [&] {
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            const QStringList words = line->split(u' ');
            if (words.size() == 5 && words.first() == QLatin1String("geometry"))
                return QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
        }
        return QRect();
    };
    // The window's states as the application last reported them ("states <flags>"), across the
    // cases; -1 before the first report.
    int statesBefore = -1;
    const auto reportedStates = [&] {
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            if (line->startsWith(QLatin1String("states ")))
                return line->mid(7).toInt();
        }
        return statesBefore;
    };

    struct Case {
        const char* name;
        QByteArray command;
        bool maximized;
    };
    for (const Case& c : {Case{"maximised", "maximize", true}, Case{"normal", "normal 160 120 900 640", false}}) {
        SCOPED_TRACE(c.name);
        statesBefore = reportedStates();
        lines.clear();
        app.write(c.command + '\n');
        qsizetype read = 0;
        ASSERT_TRUE(test::spinUntil([&] {
            printed({});
            // The window may still be taking its first size when the command comes, and fall back
            // to normal: the command is given again whenever the window reports another state.
            for (; read < lines.size(); ++read) {
                if (lines[read].startsWith(QLatin1String("states "))
                    && bool(lines[read].mid(7).toInt() & Qt::WindowMaximized) != c.maximized)
                    app.write(c.command + '\n');
            }
            const ShownWindow now = shown();
            // The window manager sets the state, the size and the place in steps, and tells the
            // application of each in its own event: the window is where it was asked once it is as
            // wide as the screen (maximised) or has the asked size and place (normal), and the
            // application has seen it there and in that state too. The run keeps the state the
            // application sees; one it has not caught up with yet would be the wrong one to restore.
            const int states = reportedStates();
            return !now.iconic && now.maximized == c.maximized && now.rect == placedAt() && states >= 0
                   && !(states & Qt::WindowMinimized) && bool(states & Qt::WindowMaximized) == c.maximized
                   && (c.maximized ? now.rect.width() == desktop.width() && desktop.contains(now.rect)
                                   : now.rect == QRect(160, 120, 900, 640));
        })) << "shown " << shown().maximized << ' ' << shown().rect.x() << ',' << shown().rect.y() << ' ' << shown().rect.width()
            << 'x' << shown().rect.height() << ", states " << reportedStates() << "; " << lines.join(u'|').toStdString();
        const QRect before = shown().rect;

        app.write("run\n");
        ASSERT_TRUE(test::spinUntil([&] { return printed(QStringLiteral("running")) && shown().iconic; }))
            << "the run set the window aside: " << lines.join(u'|').toStdString();
        app.write("stop\n");
        ASSERT_TRUE(test::spinUntil([&] { return printed(QStringLiteral("ended")).has_value(); }));
        EXPECT_TRUE(test::spinUntil([&] {
            const ShownWindow now = shown();
            return !now.iconic && now.maximized == c.maximized && now.rect == before;
        })) << "shown " << (shown().iconic ? "iconic" : "") << (shown().maximized ? " maximised " : " normal ")
            << shown().rect.x() << ',' << shown().rect.y() << ' ' << shown().rect.width() << 'x' << shown().rect.height()
            << ", was " << before.x() << ',' << before.y() << ' ' << before.width() << 'x' << before.height() << "; "
            << lines.join(u'|').toStdString();
    }

    app.closeWriteChannel();
    ASSERT_TRUE(app.waitForFinished(120000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
}

} // namespace
} // namespace vesk
