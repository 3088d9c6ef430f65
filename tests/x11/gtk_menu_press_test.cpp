// The automation loop over a real GTK application, Mousepad: its menu items and its toolbar's
// buttons open a modal dialog, which GTK runs inside whatever call activated them. Pressed through
// their accessibility action, that call is the bus's own, and Mousepad answers no call while the
// dialog is open (and hangs for good at the next key); clicked with the pointer, as a user clicks it, the
// dialog is read, typed into and pressed like any window. Mousepad runs with a home, settings and
// data folders of its own under a temporary folder, and is killed with whatever dialog it shows at
// the end of each test.
#include "core/automation/agent_loop_manager.h"
#include "core/base/background.h"
#include "core/base/text_units.h"
#include "core/capture/accessibility_capture.h"
#include "core/capture/ax_snapshot_service.h"
#include "core/delivery/blocking_clock.h"
#include "core/delivery/external_application_launcher.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/linux_accessibility.h"
#include "platform/linux/linux_input.h"
#include "platform/linux/linux_screen_capture.h"
#include "platform/linux/linux_window_system.h"
#include "platform/linux/linux_workspace.h"
#include "ui/plan/agent_loop_stop_panel.h"

#include "automation/automation_test_support.h"
#include "desktop_loop_fixture.h"
#include "support/fake_platform.h"
#include "support/vlm_test_support.h"
#include "x11_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <signal.h>

#include <deque>

namespace vesk {
namespace gtk_menu_press_test {

using test::decisionStep;
using test::executed;
using test::spinUntil;
using text::u;

const QString editorId = QStringLiteral("org.example.mousepad");

class GtkMenuPressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VESK_REQUIRE_DISPLAY();
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a D-Bus session with the accessibility bus";
        const QString mousepad = QStandardPaths::findExecutable(QStringLiteral("mousepad"));
        ASSERT_FALSE(mousepad.isEmpty()) << "mousepad is not installed (scripts/setup installs it)";
        const QString apps = folder.filePath(QStringLiteral("applications"));
        const QString home = folder.filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(apps));
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("documents"))));
        // Its own home and XDG folders, settings kept in memory (or, with its toolbar shown, in a
        // file of its own config folder), and no running instance reused.
        if (toolbar) {
            const QString settings = folder.filePath(QStringLiteral("home/config/glib-2.0/settings"));
            ASSERT_TRUE(QDir().mkpath(settings));
            QFile keyfile(settings + QStringLiteral("/keyfile"));
            ASSERT_TRUE(keyfile.open(QIODevice::WriteOnly));
            // Labelled, and wide enough for every button to show outside its overflow menu.
            keyfile.write("[org/xfce/mousepad/preferences/window]\ntoolbar-visible=true\ntoolbar-style='both'\n"
                          "[org/xfce/mousepad/state/window]\nwidth=1600\n");
        }
        const QString script = folder.filePath(QStringLiteral("mousepad.sh"));
        QFile wrapper(script);
        ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
        wrapper.write(QStringLiteral("#!/bin/sh\nHOME='%1' XDG_CONFIG_HOME='%1/config' XDG_DATA_HOME='%1/data' XDG_CACHE_HOME='%1/cache' "
                                     "XDG_STATE_HOME='%1/state' GSETTINGS_BACKEND=%4 NO_AT_BRIDGE=0 exec '%2' --disable-server "
                                     ">'%3' 2>&1\n")
                          .arg(home, mousepad, folder.filePath(QStringLiteral("mousepad.log")),
                               toolbar ? QStringLiteral("keyfile") : QStringLiteral("memory"))
                          .toUtf8());
        wrapper.close();
        ASSERT_TRUE(wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ASSERT_TRUE(test::writeDesktopEntry(apps, editorId, QStringLiteral("Mousepad"), script, QStringLiteral("Mousepad")));
        entries = std::make_shared<DesktopEntries>(QStringList{apps});
        windows = std::make_unique<LinuxWindowSystem>(entries);
        workspace = std::make_unique<LinuxWorkspace>(entries);
        windowEvents = std::make_unique<LinuxWindowEvents>(entries);
        launcher = std::make_unique<ExternalApplicationLauncher>(*workspace, *windows, pool, systemClock(), systemBlockingClock());
        pool.setMaxThreadCount(32);
        ASSERT_NO_FATAL_FAILURE(startEditor());
    }

    void TearDown() override
    {
        stopEditor();
        pool.waitForDone();
    }

    // Mousepad with a new document, in front, with its document's text area in its tree.
    void startEditor()
    {
        const auto started = workspace->launchApplication(editorId, ExternalApplicationLauncher::configuration(true, {}));
        ASSERT_TRUE(started);
        pid = *started;
        ASSERT_TRUE(spinUntil([&] {
            const auto front = windows->frontmostApplication();
            return front && front->pid == pid;
        }, std::chrono::seconds(30)));
        ASSERT_TRUE(spinUntil([&] { return found(QStringLiteral("AXTextArea"), {}) != nullptr; }, std::chrono::seconds(30)));
    }

    // Killed, with the dialog it may show: a Mousepad that stopped answering closes no window.
    void stopEditor()
    {
        if (pid <= 0)
            return;
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        EXPECT_TRUE(spinUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }, std::chrono::seconds(10)));
        EXPECT_TRUE(spinUntil([&] { return windows->windowsOf(pid).isEmpty(); }, std::chrono::seconds(10)));
        pid = 0;
    }

    DeliveryDesktop desktop()
    {
        return DeliveryDesktop{accessibility, *windows, *workspace, input, clipboard, *launcher, pool, systemBlockingClock()};
    }
    // Work of the bridge or the executor on the pool, as the loop runs it, awaited here.
    template <class Work>
    auto onPool(Work work)
    {
        auto running = runInPool(pool, std::move(work));
        EXPECT_TRUE(spinUntil([&] { return running.isFinished(); }, std::chrono::seconds(60)));
        return running.result();
    }
    AccessibleElementPtr found(const QString& role, const std::optional<QString>& hint)
    {
        AXActionBridge bridge(desktop());
        return onPool([bridge, role, hint]() mutable { return bridge.findElement(role, hint, editorId); });
    }
    ActionResult execute(const AgentLoopAction& action)
    {
        ActionExecutor executor(AXActionBridge(desktop()), {});
        return onPool([executor, action]() mutable { return executor.execute(action); });
    }
    static AgentLoopAction action(AgentLoopActionKind kind, ActionExecutor::Params params)
    {
        AgentLoopAction made;
        made.kind = kind;
        made.params = std::move(params);
        return made;
    }
    // Starts a run of `task` planned as typing, then `last`, and drives it to its end; false when it
    // has not ended in three minutes.
    bool runToEnd(AgentLoopManager& loop, const QString& task, const QString& last)
    {
        loop.start(task, {QStringLiteral("Type"), last}, AgentLoopConfig(12, 60, 0.8, 10));
        return test::driveUntil([&] { return !loop.isRunning(); }, clock, std::chrono::milliseconds(100), std::chrono::seconds(180));
    }
    // What the run's steps did and what it asked, for a failure's message.
    std::string said(const AgentLoopManager& loop) const
    {
        return executed(loop).join(" | ").toStdString() + " / " + questions.join(" | ").toStdString();
    }

    // The loop over this desktop, its model the scripted server: decisions from the queue, every
    // verification a success, every question allowed.
    AgentLoopManager& makeManager()
    {
        server = std::make_unique<ScriptedHttpServer>();
        EXPECT_TRUE(server->listen());
        test::routeScriptedDecisions(*server, decisions);
        axCapture = std::make_unique<AccessibilityCapture>(*windows, accessibility, workspace.get());
        AgentLoopManager::Dependencies deps = test::desktopLoopDependencies(clock, server->url(test::kChatPath), desktop(), grabber,
                                                                            *axCapture, snapshots, tap, *windowEvents, folder);
        deps.ownPid = ownPid;
        deps.confirmAction = [this](AgentLoopAction, AgentLoopQuestion question) -> QCoro::Task<bool> {
            questions.append(question.text());
            co_return true;
        };
        manager = std::make_unique<AgentLoopManager>(std::move(deps));
        return *manager;
    }

    bool toolbar = false;  // Mousepad shows its toolbar
    qint64 ownPid = 0;     // the process whose windows are Vesk's own; 0: this one
    test::TempDir folder;
    qint64 pid = 0;
    std::shared_ptr<DesktopEntries> entries;
    std::unique_ptr<LinuxWindowSystem> windows;
    std::unique_ptr<LinuxWorkspace> workspace;
    std::unique_ptr<LinuxWindowEvents> windowEvents;
    LinuxAccessibility accessibility;
    LinuxSyntheticInput input;
    test::FakeClipboard clipboard;
    WorkerPool pool;
    std::unique_ptr<ExternalApplicationLauncher> launcher;
    ManualClock clock;
    LinuxScreenCapture grabber;
    LinuxInputEventTap tap;
    std::unique_ptr<AccessibilityCapture> axCapture;
    AXSnapshotService snapshots{accessibility};
    std::unique_ptr<ScriptedHttpServer> server;
    std::deque<QString> decisions;
    QStringList questions;
    std::unique_ptr<AgentLoopManager> manager;
};

// A new document typed, then File, Save As (or Save, which asks for a name too), the path typed
// into the dialog's name field and its Save pressed: the dialog answers each step, and the file
// holds the document's two lines.
TEST_F(GtkMenuPressTest, ADialogAMenuItemOpensIsReadTypedIntoAndPressed)
{
    const struct {
        const char* item;
        const char* file;
    } cases[] = {{"Save As", "documents/saved-as.txt"}, {"Save", "documents/saved.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        if (pid == 0) {
            ASSERT_NO_FATAL_FAILURE(startEditor());
        }
        const QString path = folder.filePath(QString::fromUtf8(c.file));
        questions.clear();
        decisions = {decisionStep(QStringLiteral("input"), {{QStringLiteral("content"), QStringLiteral("周五交周报\nsecond line")},
                                                            {QStringLiteral("role"), QStringLiteral("AXTextArea")}}),
                     decisionStep(QStringLiteral("click"), {{QStringLiteral("role"), QStringLiteral("AXMenu")}, {QStringLiteral("searchHint"), QStringLiteral("File")}}),
                     decisionStep(QStringLiteral("click"), {{QStringLiteral("role"), QStringLiteral("AXMenuItem")}, {QStringLiteral("searchHint"), QString::fromUtf8(c.item)}}),
                     decisionStep(QStringLiteral("input"), {{QStringLiteral("content"), path}, {QStringLiteral("role"), QStringLiteral("AXTextField")}}),
                     decisionStep(QStringLiteral("click"), {{QStringLiteral("role"), QStringLiteral("AXButton")}, {QStringLiteral("searchHint"), QStringLiteral("Save")}}),
                     QStringLiteral(R"({"action": {"kind": "done"}, "confidence": 90, "rationale": "saved"})")};
        AgentLoopManager& loop = makeManager();
        ASSERT_TRUE(runToEnd(loop, QStringLiteral("Save the notes"), QStringLiteral("Save")));

        const std::string steps = said(loop);
        EXPECT_EQ(loop.stopReason(), AgentLoopStopReason::completed) << steps;
        EXPECT_EQ(executed(loop).size(), 5) << steps;
        // Saved once the document's window is named after the file.
        ASSERT_TRUE(spinUntil([&] { return windows->activeWindowTitle().value_or(QString()).startsWith(path); },
                              std::chrono::seconds(10)))
            << steps;
        QFile saved(path);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(saved.readAll()).trimmed().toStdString(), "周五交周报\nsecond line") << steps;
        // Mousepad still answers, and shows no dialog: Return and Escape are harmless now.
        AXActionBridge bridge(desktop());
        EXPECT_TRUE(onPool([bridge, this]() mutable { return bridge.processAnswers(pid); }));
        EXPECT_EQ(windows->windowsOf(pid).size(), 1);
        stopEditor();
    }
}

// Vesk's panel (a stand-in window of another process, placed by the window manager as the panel
// is) lies over the Save As dialog's Save, as where the dialog opens under the panel's lower right
// corner. Once the user allowed the click, the panel is asked to stand aside, goes to the corner the
// panel would choose, clear of Save, the click lands on Save, and the document is saved. The
// panel stays where it went: it is asked once.
TEST_F(GtkMenuPressTest, TheRunsPanelStandsAsideFromTheButtonItCovers)
{
    const QRect area = windows->screenArea().value_or(QRect(0, 0, 1920, 1080));
    const QSize size(200, 60);
    AgentLoopStopPanel::Corner corner = AgentLoopStopPanel::Corner::bottomRight;
    const QPoint home = AgentLoopStopPanel::positionIn(area, size, corner);
    test::TestWindow stand({QStringLiteral("--panel"), QStringLiteral("--managed"), QStringLiteral("--title"), QStringLiteral("Vesk"),
                            QStringLiteral("--x"), QString::number(home.x()), QStringLiteral("--y"), QString::number(home.y())});
    ASSERT_TRUE(stand.waitForLine(QStringLiteral("ready")));
    const auto standFrame = [&] { return windows->windowsOf(stand.pid()).value(0).frame; };
    ASSERT_TRUE(spinUntil([&] { return standFrame() == QRect(home, size); }, std::chrono::seconds(10))) << standFrame().x();
    const quint64 standWindow = windows->windowsOf(stand.pid()).value(0).windowId;
    ownPid = stand.pid();

    const QString path = folder.filePath(QStringLiteral("documents/aside.txt"));
    decisions = {decisionStep(QStringLiteral("input"), {{QStringLiteral("content"), QStringLiteral("周五交周报\nsecond line")},
                                                        {QStringLiteral("role"), QStringLiteral("AXTextArea")}}),
                 decisionStep(QStringLiteral("click"), {{QStringLiteral("role"), QStringLiteral("AXMenu")}, {QStringLiteral("searchHint"), QStringLiteral("File")}}),
                 decisionStep(QStringLiteral("click"), {{QStringLiteral("role"), QStringLiteral("AXMenuItem")}, {QStringLiteral("searchHint"), QStringLiteral("Save As")}}),
                 decisionStep(QStringLiteral("input"), {{QStringLiteral("content"), path}, {QStringLiteral("role"), QStringLiteral("AXTextField")}}),
                 decisionStep(QStringLiteral("click"), {{QStringLiteral("role"), QStringLiteral("AXButton")}, {QStringLiteral("searchHint"), QStringLiteral("Save")}}),
                 QStringLiteral(R"({"action": {"kind": "done"}, "confidence": 90, "rationale": "saved"})")};
    AgentLoopManager& loop = makeManager();
    QList<std::pair<QRect, QPoint>> asked;
    loop.setOwnPanel(OwnPanel{[&] { return standWindow; }, [&](QRect clear, QPoint point) {
        asked.append({clear, point});
        const std::optional<AgentLoopStopPanel::Corner> next = AgentLoopStopPanel::cornerFor(area, size, corner, clear, point);
        if (!next)
            return false;
        corner = *next;
        const QPoint to = AgentLoopStopPanel::positionIn(area, size, corner);
        stand.send(("move " + QByteArray::number(to.x()) + ' ' + QByteArray::number(to.y())).constData());
        return true;
    }});
    const auto screenshot = [&](const char* name) {
        if (const QString shots = qEnvironmentVariable("VESK_SCREENSHOT_DIR"); !shots.isEmpty())
            QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                         QDir(shots).filePath(QString::fromUtf8(name) + QStringLiteral(".png"))});
    };
    std::optional<QRectF> save;  // Save, moved under the panel
    bool underPanel = false;     // the panel lay on top at Save's centre then
    loop.setConfirmAction([&](AgentLoopAction, AgentLoopQuestion question) -> QCoro::Task<bool> {
        questions.append(question.text());
        if (!question.text().contains(u("点击「Save」")))
            co_return true;
        // The dialog moved so that Save's centre lies inside the panel (the window manager keeps the
        // dialog on the screen, which may leave Save a little off the point aimed at).
        const QPoint under = home + QPoint(size.width() - 60, size.height() / 2);
        const AccessibleElementPtr button = found(QStringLiteral("AXButton"), QStringLiteral("Save"));
        const std::optional<WindowInfo> dialog = windows->focusedWindow();
        AXActionBridge bridge(desktop());
        const auto frameOf = [&] { return onPool([bridge, button]() mutable { return bridge.frame(button); }); };
        const std::optional<QRectF> before = button ? frameOf() : std::nullopt;
        if (before && dialog && dialog->pid == pid) {
            QPoint to = under - before->center().toPoint();
            for (const WindowInfo& window : windows->windowsOf(pid)) {
                if (window.windowId == dialog->windowId)
                    to += window.frame.topLeft();
            }
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("windowmove"), QString::number(dialog->windowId), QString::number(to.x()), QString::number(to.y())});
            spinUntil([&] {
                const std::optional<QRectF> moved = frameOf();
                return moved && QRect(home, size).contains(moved->center().toPoint());
            });
        }
        save = button ? frameOf() : std::nullopt;
        underPanel = save && windows->windowAt(save->center().toPoint()).value_or(WindowInfo{}).pid == stand.pid();
        screenshot("panel_aside_before");
        co_return true;
    });
    ASSERT_TRUE(runToEnd(loop, QStringLiteral("Save the notes"), QStringLiteral("Save")));
    screenshot("panel_aside_after");

    const std::string steps = said(loop);
    ASSERT_TRUE(save) << steps;
    EXPECT_TRUE(underPanel) << steps;
    ASSERT_EQ(executed(loop).size(), 5) << steps;
    EXPECT_EQ(executed(loop).at(4).toStdString(), u("已点击目标元素").toStdString()) << steps;
    EXPECT_EQ(loop.stopReason(), AgentLoopStopReason::completed) << steps;
    ASSERT_TRUE(spinUntil([&] { return windows->activeWindowTitle().value_or(QString()).startsWith(path); }, std::chrono::seconds(10)))
        << steps;
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()).trimmed().toStdString(), "周五交周报\nsecond line") << steps;
    // Asked once, with the whole of Save to keep clear of, and gone there: clear of it.
    ASSERT_EQ(asked.size(), 1) << steps;
    EXPECT_TRUE(QRectF(asked.first().first).contains(*save)) << steps;
    EXPECT_EQ(asked.first().second, save->center().toPoint()) << steps;
    EXPECT_NE(standFrame().topLeft(), home) << steps;
    EXPECT_FALSE(QRectF(standFrame()).intersects(*save)) << steps;
    EXPECT_TRUE(stand.lines().filter(QStringLiteral("allowed")).isEmpty()) << steps;
}

// An open GTK menu holds the pointer's grab, which would take the user's first press on the
// question about Save As only to close the menu. The run closes the File menu it opened before the
// question shows; once allowed, the step opens File again as the run opened it, a click on its
// title, which asks nothing, and clicks Save As: its dialog opens, and the document is saved under
// the name typed there.
TEST_F(GtkMenuPressTest, AMenuTheRunOpenedIsClosedBeforeTheQuestionAndOpenedAgainForItsItem)
{
    const QString path = folder.filePath(QStringLiteral("documents/allowed.txt"));
    decisions = {decisionStep(QStringLiteral("input"), {{QStringLiteral("content"), QStringLiteral("周五交周报\nsecond line")},
                                                        {QStringLiteral("role"), QStringLiteral("AXTextArea")}}),
                 decisionStep(QStringLiteral("click"), {{QStringLiteral("role"), QStringLiteral("AXMenu")}, {QStringLiteral("searchHint"), QStringLiteral("File")}}),
                 decisionStep(QStringLiteral("click"), {{QStringLiteral("role"), QStringLiteral("AXMenuItem")}, {QStringLiteral("searchHint"), QStringLiteral("Save As")}}),
                 decisionStep(QStringLiteral("input"), {{QStringLiteral("content"), path}, {QStringLiteral("role"), QStringLiteral("AXTextField")}}),
                 decisionStep(QStringLiteral("click"), {{QStringLiteral("role"), QStringLiteral("AXButton")}, {QStringLiteral("searchHint"), QStringLiteral("Save")}}),
                 QStringLiteral(R"({"action": {"kind": "done"}, "confidence": 90, "rationale": "saved"})")};
    AgentLoopManager& loop = makeManager();
    // A search passes over what does not show: Save As is found only while its menu is open.
    std::optional<bool> menuOpenAtQuestion;
    loop.setConfirmAction([&](AgentLoopAction, AgentLoopQuestion question) -> QCoro::Task<bool> {
        questions.append(question.text());
        if (question.text().contains(QStringLiteral("Save As")))
            menuOpenAtQuestion = found(QStringLiteral("AXMenuItem"), QStringLiteral("Save As")) != nullptr;
        co_return true;
    });
    ASSERT_TRUE(runToEnd(loop, QStringLiteral("Save the notes"), QStringLiteral("Save As")));

    const std::string steps = said(loop);
    EXPECT_EQ(menuOpenAtQuestion, std::optional<bool>(false)) << steps;
    EXPECT_EQ(questions.filter(QStringLiteral("Save As")).size(), 1) << steps;
    ASSERT_EQ(executed(loop).size(), 5) << steps;
    EXPECT_EQ(executed(loop).at(2).toStdString(), u("已点击目标元素").toStdString()) << steps;
    EXPECT_EQ(loop.stopReason(), AgentLoopStopReason::completed) << steps;
    ASSERT_TRUE(spinUntil([&] { return windows->activeWindowTitle().value_or(QString()).startsWith(path); }, std::chrono::seconds(10)))
        << steps;
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()).trimmed().toStdString(), "周五交周报\nsecond line") << steps;
}

// The document changes while the user is asked about Save As: the step opens File again for the
// item, reads the window changed and clicks nothing, and closes the menu it opened again, which
// would otherwise lie over the document and take the user's next click. No dialog opens.
TEST_F(GtkMenuPressTest, AStepRefusedAsChangedClosesTheMenuItOpenedAgain)
{
    decisions = {decisionStep(QStringLiteral("input"), {{QStringLiteral("content"), QStringLiteral("周五交周报")},
                                                        {QStringLiteral("role"), QStringLiteral("AXTextArea")}}),
                 decisionStep(QStringLiteral("click"), {{QStringLiteral("role"), QStringLiteral("AXMenu")}, {QStringLiteral("searchHint"), QStringLiteral("File")}}),
                 decisionStep(QStringLiteral("click"), {{QStringLiteral("role"), QStringLiteral("AXMenuItem")}, {QStringLiteral("searchHint"), QStringLiteral("Save As")}}),
                 QStringLiteral(R"({"action": {"kind": "stop"}, "confidence": 90, "rationale": "changed"})")};
    AgentLoopManager& loop = makeManager();
    loop.setConfirmAction([&](AgentLoopAction, AgentLoopQuestion question) -> QCoro::Task<bool> {
        questions.append(question.text());
        // Someone else's words in the document while the question waits.
        if (const AccessibleElementPtr document = found(QStringLiteral("AXTextArea"), {})) {
            AXActionBridge bridge(desktop());
            onPool([bridge, document]() mutable {
                bridge.setTextValue(QStringLiteral("另一段文字"), document);
                return true;
            });
        }
        co_return true;
    });
    ASSERT_TRUE(runToEnd(loop, QStringLiteral("Save the notes"), QStringLiteral("Save As")));

    const std::string steps = said(loop);
    ASSERT_EQ(executed(loop).size(), 3) << steps;
    EXPECT_EQ(executed(loop).at(2).toStdString(), ActionExecutor::changedSinceRead(QStringLiteral("Mousepad")).toStdString()) << steps;
    // A search passes over what does not show: Save As is found only while its menu is open.
    EXPECT_EQ(found(QStringLiteral("AXMenuItem"), QStringLiteral("Save As")), nullptr) << steps;
    EXPECT_EQ(windows->windowsOf(pid).size(), 1) << steps;
}

// Mousepad with its toolbar, whose buttons are GTK push buttons: Go to there runs its dialog inside
// whatever call clicked it, as a menu's item does.
class GtkToolbarPressTest : public GtkMenuPressTest {
protected:
    GtkToolbarPressTest() { toolbar = true; }
};

// A document typed, the toolbar's Go to clicked and the dialog's Jump to clicked: Mousepad answers
// each step, and the dialog is found, pressed and closed.
TEST_F(GtkToolbarPressTest, AButtonWhoseHandlerRunsADialogLeavesItsApplicationAnswering)
{
    ASSERT_TRUE(spinUntil([&] { return found(QStringLiteral("AXButton"), QStringLiteral("Go to")) != nullptr; }, std::chrono::seconds(30)));
    decisions = {decisionStep(QStringLiteral("input"), {{QStringLiteral("content"), QStringLiteral("周五交周报\nsecond line\nthird line")},
                                                        {QStringLiteral("role"), QStringLiteral("AXTextArea")}}),
                 decisionStep(QStringLiteral("click"), {{QStringLiteral("role"), QStringLiteral("AXButton")}, {QStringLiteral("searchHint"), QStringLiteral("Go to")}}),
                 decisionStep(QStringLiteral("click"), {{QStringLiteral("role"), QStringLiteral("AXButton")}, {QStringLiteral("searchHint"), QStringLiteral("Jump to")}}),
                 QStringLiteral(R"({"action": {"kind": "done"}, "confidence": 90, "rationale": "moved"})")};
    AgentLoopManager& loop = makeManager();
    ASSERT_TRUE(runToEnd(loop, QStringLiteral("Go to a line"), QStringLiteral("Go to")));

    const std::string steps = said(loop);
    EXPECT_EQ(loop.stopReason(), AgentLoopStopReason::completed) << steps;
    ASSERT_EQ(executed(loop).size(), 3) << steps;
    EXPECT_EQ(executed(loop).at(2).toStdString(), u("已点击目标元素").toStdString()) << steps;
    // The dialog closed once its button was clicked, and Mousepad still answers.
    EXPECT_TRUE(spinUntil([&] { return windows->windowsOf(pid).size() == 1; }, std::chrono::seconds(10))) << steps;
    AXActionBridge bridge(desktop());
    EXPECT_TRUE(onPool([bridge, this]() mutable { return bridge.processAnswers(pid); }));
}

// Another application's window lies over the toolbar's Go to, kept above the others or a pop-up (as
// a notice or a tool tip): the click the pointer would make there lands in that window, so nothing
// is clicked, the step fails naming it, and no Go to dialog opens.
TEST_F(GtkToolbarPressTest, AButtonUnderAnotherApplicationsWindowIsNotClicked)
{
    ASSERT_TRUE(test::writeDesktopEntry(folder.filePath(QStringLiteral("applications")), QStringLiteral("org.example.notice"),
                                        QStringLiteral("Notice"), QStringLiteral("/bin/false"), QStringLiteral("Notice")));
    AccessibleElementPtr goTo;
    ASSERT_TRUE(spinUntil([&] { return (goTo = found(QStringLiteral("AXButton"), QStringLiteral("Go to"))) != nullptr; },
                          std::chrono::seconds(30)));
    AXActionBridge bridge(desktop());
    const std::optional<QPointF> centre = onPool([bridge, goTo]() mutable { return bridge.visibleCentre(goTo); });
    ASSERT_TRUE(centre);
    for (const char* cover : {"--above", "--popup"}) {
        SCOPED_TRACE(cover);
        const QPoint at = centre->toPoint() - QPoint(30, 30);
        test::TestWindow notice({QStringLiteral("--title"), QStringLiteral("Notice"), QStringLiteral("--class"), QStringLiteral("Notice"),
                                 QString::fromUtf8(cover), QStringLiteral("--x"), QString::number(at.x()), QStringLiteral("--y"),
                                 QString::number(at.y())});
        ASSERT_TRUE(notice.waitForLine(QStringLiteral("ready")));
        ASSERT_TRUE(windows->activateWindow(windows->windowOfProcess(pid)));
        ASSERT_TRUE(spinUntil([&] { return windows->frontmostApplication().value_or(ApplicationInfo{}).pid == pid; },
                              std::chrono::seconds(10)));
        ASSERT_EQ(windows->windowAt(centre->toPoint()).value_or(WindowInfo{}).pid, notice.pid());

        const ActionResult clicked = execute(action(AgentLoopActionKind::click, {{QStringLiteral("role"), QStringLiteral("AXButton")},
                                                                                 {QStringLiteral("searchHint"), QStringLiteral("Go to")},
                                                                                 {QStringLiteral("bundleId"), editorId}}));
        EXPECT_FALSE(clicked.success);
        EXPECT_EQ(clicked.message.toStdString(),
                  (editorId + u(" 里的「Go to...」被 Notice 的窗口「Notice」挡住了，点击会落在它上面，这一步没有点击：先把它移开或关上，再点击")).toStdString());
        EXPECT_TRUE(notice.lines().filter(QStringLiteral("pressed")).isEmpty()) << notice.lines().join(" | ").toStdString();
        EXPECT_EQ(windows->windowsOf(pid).size(), 1);
    }
    EXPECT_TRUE(onPool([bridge, this]() mutable { return bridge.processAnswers(pid); }));
}

// A window of Vesk's other than the run's panel (its main window, a sheet, a pop-up; here a window of
// the process taken for Vesk) lies over the toolbar's Go to: nothing moves it, so nothing is
// clicked, and the step names it as Vesk's.
TEST_F(GtkToolbarPressTest, AButtonUnderAnotherWindowOfVesksIsNotClicked)
{
    AccessibleElementPtr goTo;
    ASSERT_TRUE(spinUntil([&] { return (goTo = found(QStringLiteral("AXButton"), QStringLiteral("Go to"))) != nullptr; },
                          std::chrono::seconds(30)));
    AXActionBridge bridge(desktop());
    const std::optional<QPointF> centre = onPool([bridge, goTo]() mutable { return bridge.visibleCentre(goTo); });
    ASSERT_TRUE(centre);
    const QPoint at = centre->toPoint() - QPoint(30, 30);
    test::TestWindow vesk({QStringLiteral("--panel"), QStringLiteral("--managed"), QStringLiteral("--title"), QStringLiteral("Vesk"),
                           QStringLiteral("--x"), QString::number(at.x()), QStringLiteral("--y"), QString::number(at.y())});
    ASSERT_TRUE(vesk.waitForLine(QStringLiteral("ready")));
    vesk.send("title Vesk");
    ASSERT_TRUE(spinUntil([&] {
        const std::optional<WindowInfo> there = windows->windowAt(centre->toPoint());
        return there && there->pid == vesk.pid() && there->title == QLatin1String("Vesk");
    }));
    ASSERT_TRUE(windows->activateWindow(windows->windowOfProcess(pid)));
    ASSERT_TRUE(spinUntil([&] { return windows->frontmostApplication().value_or(ApplicationInfo{}).pid == pid; }, std::chrono::seconds(10)));

    ActionExecutor executor(AXActionBridge(desktop()), {nullptr, nullptr, {}, vesk.pid()});
    const AgentLoopAction click = action(AgentLoopActionKind::click, {{QStringLiteral("role"), QStringLiteral("AXButton")},
                                                                      {QStringLiteral("searchHint"), QStringLiteral("Go to")},
                                                                      {QStringLiteral("bundleId"), editorId}});
    const ActionResult clicked = onPool([executor, click]() mutable { return executor.execute(click); });
    EXPECT_FALSE(clicked.success);
    EXPECT_EQ(clicked.message.toStdString(),
              (editorId + u(" 里的「Go to...」被 Vesk 的窗口「Vesk」挡住了，点击会落在它上面，这一步没有点击：先把它移开或关上，再点击")).toStdString());
    EXPECT_TRUE(vesk.lines().filter(QStringLiteral("allowed")).isEmpty()) << vesk.lines().join(" | ").toStdString();
    EXPECT_EQ(windows->windowsOf(pid).size(), 1);
    EXPECT_EQ(windows->windowsOf(vesk.pid()).value(0).frame.topLeft(), at);
}

// Mousepad's window moved past the screen's left edge with the toolbar's Go to: a click the pointer
// sent there would land at the edge, on another control of the toolbar. Nothing is clicked, the step
// says Go to is out of view, and no dialog opens; with a part of it (its centre still beyond the
// edge) back on the screen, that part is clicked and the dialog opens.
TEST_F(GtkToolbarPressTest, AButtonBeyondTheScreensEdgeIsClickedOnlyWhereItShows)
{
    AccessibleElementPtr goTo;
    ASSERT_TRUE(spinUntil([&] { return (goTo = found(QStringLiteral("AXButton"), QStringLiteral("Go to"))) != nullptr; },
                          std::chrono::seconds(30)));
    AXActionBridge bridge(desktop());
    const auto frameOfGoTo = [&] { return onPool([bridge, goTo]() mutable { return bridge.frame(goTo); }); };
    const std::optional<QRectF> before = frameOfGoTo();
    ASSERT_TRUE(before && before->width() >= 8);
    const quint64 window = windows->windowOfProcess(pid);
    const QRect frame = windows->windowsOf(pid).value(0).frame;
    const struct {
        const char* name;
        double shown;  // how much of Go to's width lies on the screen
    } cases[] = {{"wholly beyond", 0}, {"mostly beyond", 0.4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int shift = qRound(before->right() - before->width() * c.shown) + (c.shown == 0 ? 10 : 0);
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(window),
                                                      QString::number(frame.x() - shift), QString::number(frame.y())});
        ASSERT_TRUE(spinUntil([&] {
            const std::optional<QRectF> now = frameOfGoTo();
            return now && now->center().x() < 0 && (c.shown == 0 ? now->right() < 0 : now->right() > 2);
        }, std::chrono::seconds(10)));
        ASSERT_TRUE(windows->activateWindow(window));
        ASSERT_TRUE(spinUntil([&] { return windows->frontmostApplication().value_or(ApplicationInfo{}).pid == pid; },
                              std::chrono::seconds(10)));
        const ActionResult clicked = execute(action(AgentLoopActionKind::click, {{QStringLiteral("role"), QStringLiteral("AXButton")},
                                                                                 {QStringLiteral("searchHint"), QStringLiteral("Go to")},
                                                                                 {QStringLiteral("bundleId"), editorId}}));
        if (c.shown == 0) {
            EXPECT_FALSE(clicked.success);
            EXPECT_EQ(clicked.message.toStdString(), ActionExecutor::controlOutOfView(editorId, u("Go to...")).toStdString());
            EXPECT_EQ(windows->windowsOf(pid).size(), 1);
        } else {
            EXPECT_TRUE(clicked.success) << clicked.message.toStdString();
            EXPECT_TRUE(spinUntil([&] { return windows->windowsOf(pid).size() == 2; }, std::chrono::seconds(10)));
        }
    }
    EXPECT_TRUE(onPool([bridge, this]() mutable { return bridge.processAnswers(pid); }));
}

// Save As pressed through its accessibility action, as a toolkit-blind press does it: Mousepad then
// answers nothing while its dialog is open. The steps after say that it stopped answering, never
// that its window holds no such field or button, and no key goes to it.
TEST_F(GtkMenuPressTest, AnApplicationThatStopsAnsweringIsSaidToHave)
{
    const ActionResult file = execute(action(AgentLoopActionKind::click, {{QStringLiteral("role"), QStringLiteral("AXMenu")},
                                                                          {QStringLiteral("searchHint"), QStringLiteral("File")},
                                                                          {QStringLiteral("bundleId"), editorId}}));
    ASSERT_TRUE(file.success) << file.message.toStdString();
    AccessibleElementPtr saveAs;
    ASSERT_TRUE(spinUntil([&] { return (saveAs = found(QStringLiteral("AXMenuItem"), QStringLiteral("Save As"))) != nullptr; },
                          std::chrono::seconds(10)));
    AXActionBridge bridge(desktop());
    onPool([bridge, saveAs]() mutable {
        bridge.pressElement(saveAs);
        return true;
    });
    ASSERT_TRUE(spinUntil([&] { return windows->windowsOf(pid).size() > 1; }, std::chrono::seconds(30)));

    const QString silent = ActionExecutor::stoppedAnswering(QStringLiteral("Mousepad"));
    const ActionResult typed = execute(action(AgentLoopActionKind::input, {{QStringLiteral("content"), QStringLiteral("/tmp/notes.txt")},
                                                                           {QStringLiteral("role"), QStringLiteral("AXTextField")},
                                                                           {QStringLiteral("bundleId"), editorId}}));
    EXPECT_FALSE(typed.success);
    EXPECT_EQ(typed.message.toStdString(), silent.toStdString());
    const ActionResult pressed = execute(action(AgentLoopActionKind::click, {{QStringLiteral("role"), QStringLiteral("AXButton")},
                                                                             {QStringLiteral("searchHint"), QStringLiteral("Save")},
                                                                             {QStringLiteral("bundleId"), editorId}}));
    EXPECT_FALSE(pressed.success);
    EXPECT_EQ(pressed.message.toStdString(), silent.toStdString());
    // A key for its window, which its toolkit would forward over the blocked connection.
    ActionExecutor executor(AXActionBridge(desktop()), {});
    const std::optional<WindowInfo> window = windows->focusedWindow();
    ASSERT_TRUE(window && window->pid == pid);
    const ActionResult key = onPool([executor, window]() mutable {
        return executor.executePressKey({{QStringLiteral("key"), QStringLiteral("escape")}}, window);
    });
    EXPECT_FALSE(key.success);
    EXPECT_EQ(key.message.toStdString(), silent.toStdString());
}

} // namespace gtk_menu_press_test
} // namespace vesk
