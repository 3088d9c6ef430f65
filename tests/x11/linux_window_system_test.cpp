#include "platform/linux/desktop_entries.h"
#include "platform/linux/linux_window_system.h"
#include "platform/linux/xcb_support.h"

#include "x11_test_support.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::TempDir;
using test::TestWindow;
using test::spinUntil;

void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(DesktopEntries, MatchesWindowClassesByStartupClassThenById)
{
    TempDir user;
    TempDir system;
    ASSERT_TRUE(QDir().mkpath(system.filePath("sub")));
    writeFile(user.filePath("org.example.Editor.desktop"),
              "[Desktop Entry]\nType=Application\nName=Editor\nName[zh_CN]=编辑器\nExec=editor %F\n"
              "StartupWMClass=ExampleEditor\n");
    // The same id further down the search path is shadowed.
    writeFile(system.filePath("org.example.Editor.desktop"), "[Desktop Entry]\nType=Application\nName=Old\n");
    writeFile(system.filePath("sub/term.desktop"), "[Desktop Entry]\nType=Application\nName=Terminal\nExec=term\n");
    writeFile(system.filePath("hidden.desktop"), "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
    writeFile(system.filePath("link.desktop"), "[Desktop Entry]\nType=Link\nName=Web\n");
    // A reverse-DNS id without StartupWMClass, its windows classed by the program's plain name.
    writeFile(system.filePath("org.xfce.mousepad.desktop"), "[Desktop Entry]\nType=Application\nName=Mousepad\n");
    DesktopEntries entries({user.path(), system.path()});

    auto editor = entries.forWindowClass(QStringLiteral("editor"), QStringLiteral("ExampleEditor"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->id, QStringLiteral("org.example.Editor"));
    EXPECT_EQ(editor->exec, QStringLiteral("editor %F"));
    EXPECT_TRUE(editor->name == QStringLiteral("Editor") || editor->name == QStringLiteral("编辑器"));

    auto terminal = entries.forWindowClass(QStringLiteral("sub-term"), QStringLiteral("Whatever"));
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->name, QStringLiteral("Terminal"));
    EXPECT_TRUE(entries.byId(QStringLiteral("SUB-TERM")));

    auto mousepad = entries.forWindowClass(QStringLiteral("mousepad"), QStringLiteral("Mousepad"));
    ASSERT_TRUE(mousepad);
    EXPECT_EQ(mousepad->id, QStringLiteral("org.xfce.mousepad"));

    EXPECT_FALSE(entries.byId(QStringLiteral("hidden")));
    EXPECT_FALSE(entries.byId(QStringLiteral("link")));
    EXPECT_FALSE(entries.forWindowClass(QStringLiteral("nothing"), QStringLiteral("Nothing")));
    EXPECT_FALSE(entries.forWindowClass({}, {}));
}

// Only a program whose desktop entry the menus offer is an application the user runs; a NoDisplay
// helper keeps its entry's name, and a program without an entry is known by its window class.
TEST(DesktopEntries, OnlyAnEntryTheMenusOfferMakesARegularApplication)
{
    TempDir apps;
    writeFile(apps.filePath("org.example.Notes.desktop"), "[Desktop Entry]\nType=Application\nName=Notes\n");
    writeFile(apps.filePath("org.example.Helper.desktop"),
              "[Desktop Entry]\nType=Application\nName=Helper\nNoDisplay=true\n");
    DesktopEntries entries({apps.path()});

    const ApplicationInfo notes = describeApplication(entries, 0, QStringLiteral("notes"), QStringLiteral("org.example.Notes"));
    EXPECT_EQ(notes.bundleIdentifier, QStringLiteral("org.example.Notes"));
    EXPECT_TRUE(notes.regular);
    const ApplicationInfo helper = describeApplication(entries, 0, QStringLiteral("helper"), QStringLiteral("org.example.Helper"));
    EXPECT_EQ(helper.name, QStringLiteral("Helper"));
    EXPECT_FALSE(helper.regular);
    const ApplicationInfo bare = describeApplication(entries, 0, QStringLiteral("tool"), QStringLiteral("Tool"));
    EXPECT_EQ(bare.bundleIdentifier, QStringLiteral("Tool"));
    EXPECT_FALSE(bare.regular);
}

class LinuxWindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VESK_REQUIRE_DISPLAY();
        writeFile(apps_.filePath("vesk-test-window.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Vesk Test Window\nExec=x11_test_window\n"
                  "StartupWMClass=x11_test_window\n");
        entries_ = std::make_shared<DesktopEntries>(QStringList{apps_.path()});
    }

    TempDir apps_;
    std::shared_ptr<DesktopEntries> entries_;
};

TEST_F(LinuxWindowSystemTest, ReportsTheActiveWindowAndFollowsItsTitle)
{
    LinuxWindowSystem windows(entries_);
    ASSERT_TRUE(windows.probe().available) << windows.probe().reason.toStdString();
    LinuxWindowEvents events(entries_);
    QList<ApplicationInfo> activated;
    QStringList titles;
    QObject::connect(&events, &WindowEvents::frontmostApplicationChanged,
                     [&](const ApplicationInfo& app) { activated.append(app); });
    QObject::connect(&events, &WindowEvents::activeWindowTitleChanged,
                     [&](const QString& title) { titles.append(title); });
    ASSERT_TRUE(events.start());

    TestWindow window({"--title", "Alpha"});
    ASSERT_TRUE(window.waitForLine(QStringLiteral("ready")));
    ASSERT_TRUE(spinUntil([&] { return !activated.isEmpty() && activated.last().pid == window.pid(); }));
    EXPECT_EQ(activated.last().name, QStringLiteral("Vesk Test Window"));
    EXPECT_EQ(activated.last().bundleIdentifier, QStringLiteral("vesk-test-window"));
    EXPECT_TRUE(activated.last().executablePath.endsWith(QLatin1String("x11_test_window")));
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.last(), QStringLiteral("Alpha"));

    const auto front = windows.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(*front, activated.last());
    EXPECT_EQ(windows.activeWindowTitle(), QStringLiteral("Alpha"));
    const QList<WindowInfo> own = windows.windowsOf(window.pid());
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own.front().title, QStringLiteral("Alpha"));
    EXPECT_EQ(own.front().applicationName, QStringLiteral("Vesk Test Window"));
    EXPECT_TRUE(own.front().onScreen);
    EXPECT_GT(own.front().frame.width(), 0);
    EXPECT_EQ(windows.windows().front().windowId, own.front().windowId);  // front-most first
    // The active window has the keyboard focus.
    const std::optional<WindowInfo> focused = windows.focusedWindow();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->windowId, own.front().windowId);
    EXPECT_EQ(focused->title, QStringLiteral("Alpha"));

    // A title change fires once, though both title properties change. The window sets both
    // properties of one title before it reads its next command, and the server reports property
    // changes in order: once the next title has arrived, a second report of the first would have
    // arrived before it.
    const qsizetype before = titles.size();
    window.send("title Beta");
    ASSERT_TRUE(spinUntil([&] { return titles.size() > before; }));
    EXPECT_EQ(titles.last(), QStringLiteral("Beta"));
    EXPECT_EQ(windows.activeWindowTitle(), QStringLiteral("Beta"));
    window.send("title Beta 2");
    ASSERT_TRUE(spinUntil([&] { return titles.last() == QStringLiteral("Beta 2"); }));
    EXPECT_EQ(titles.mid(before), QStringList({QStringLiteral("Beta"), QStringLiteral("Beta 2")}));

    // A second window of another process takes over; after stop() nothing more is reported.
    TestWindow other({"--title", "Gamma"});
    ASSERT_TRUE(other.waitForLine(QStringLiteral("ready")));
    ASSERT_TRUE(spinUntil([&] { return activated.last().pid == other.pid(); }));
    EXPECT_EQ(titles.last(), QStringLiteral("Gamma"));
    EXPECT_EQ(windows.windows().front().pid, other.pid());
    ASSERT_TRUE(spinUntil([&] { return windows.focusedWindow().value_or(WindowInfo{}).pid == other.pid(); }));

    events.stop();
    events.stop();
    const qsizetype stoppedAt = titles.size();
    other.send("title Delta");
    // Once the server hands the new title to another connection, it has also sent any report of
    // it; the event loop then has run with whatever a live listener would have received.
    ASSERT_TRUE(spinUntil([&] { return windows.activeWindowTitle() == QStringLiteral("Delta"); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(titles.size(), stoppedAt);
}

// Titles are decoded by the type of their property, _NET_WM_NAME first. The window is made here, so
// that its properties are exactly what each case sets.
TEST_F(LinuxWindowSystemTest, DecodesTitlesByTheirPropertyType)
{
    x11::Connection conn;
    ASSERT_TRUE(conn.connected());
    xcb_connection_t* c = conn.get();
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, conn.root(), 40, 40, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const auto letGo = qScopeGuard([&] { test::endManagedWindows(conn, {window}); });
    xcb_map_window(c, window);
    ASSERT_TRUE(conn.sync());

    LinuxWindowSystem windows(entries_);
    LinuxWindowEvents events(entries_);
    QStringList titles;
    QObject::connect(&events, &WindowEvents::activeWindowTitleChanged,
                     [&](const QString& title) { titles.append(title); });
    ASSERT_TRUE(events.start());
    const xcb_atom_t activeAtom = conn.atom("_NET_ACTIVE_WINDOW");
    ASSERT_TRUE(spinUntil([&] {
        windows.activateWindow(window);
        return conn.cardinal(conn.root(), activeAtom, XCB_ATOM_WINDOW) == window;
    }));
    auto listedTitle = [&] {
        for (const WindowInfo& info : windows.windows()) {
            if (info.windowId == window)
                return std::optional<QString>(info.title);
        }
        return std::optional<QString>();
    };

    // "周报 — 草稿" as xterm sets it from a UTF-8 locale: 周 and 草稿 in JIS X 0208, 报 in GB 2312, the
    // dash in a UTF-8 segment; xterm sets no _NET_WM_NAME.
    const QByteArray xtermTitle("\x1b$(B<~\x1b$(A1(\x1b(B \x1b%G\xe2\x80\x94\x1b%@ \x1b$(BAp9F");
    const QString report = QStringLiteral("周报 — 草稿");
    struct Case {
        const char* label;
        QByteArray netName;  // UTF8_STRING; null: absent
        const char* type;    // of WM_NAME
        QByteArray wmName;
        QString expected;
    };
    const QList<Case> cases{
        {"COMPOUND_TEXT", {}, "COMPOUND_TEXT", xtermTitle, report},
        {"UTF8_STRING in WM_NAME", {}, "UTF8_STRING", report.toUtf8(), report},
        {"STRING is Latin-1", {}, "STRING", "Caf\xe9 au lait", QStringLiteral("Café au lait")},
        {"_NET_WM_NAME first", QStringLiteral("周报").toUtf8(), "COMPOUND_TEXT", xtermTitle,
         QStringLiteral("周报")},
    };
    const xcb_atom_t netNameAtom = conn.atom("_NET_WM_NAME");
    for (const Case& test : cases) {
        if (test.netName.isNull())
            xcb_delete_property(c, window, netNameAtom);
        else
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, netNameAtom, conn.atom("UTF8_STRING"), 8,
                                static_cast<uint32_t>(test.netName.size()), test.netName.constData());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, conn.atom(test.type), 8,
                            static_cast<uint32_t>(test.wmName.size()), test.wmName.constData());
        // Once this round trip returns, the server holds the new properties for every client.
        ASSERT_TRUE(conn.sync());
        EXPECT_EQ(listedTitle(), test.expected) << test.label;
        EXPECT_EQ(windows.activeWindowTitle(), test.expected) << test.label;
        EXPECT_TRUE(spinUntil([&] { return !titles.isEmpty() && titles.last() == test.expected; })) << test.label;
    }
}

// The window manager may leave the id of a window that is gone as the active one, and the server
// gives ids out again: a window made later under that id is followed once it is active.
TEST_F(LinuxWindowSystemTest, AWindowUnderTheIdAGoneActiveWindowLeftIsFollowed)
{
    x11::Connection conn;
    ASSERT_TRUE(conn.connected());
    xcb_connection_t* c = conn.get();
    const xcb_window_t window = xcb_generate_id(c);
    const xcb_atom_t activeAtom = conn.atom("_NET_ACTIVE_WINDOW");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, conn.root(), activeAtom, XCB_ATOM_WINDOW, 32, 1, &window);
    ASSERT_TRUE(conn.sync());

    LinuxWindowSystem windows(entries_);
    LinuxWindowEvents events(entries_);
    QList<ApplicationInfo> activated;
    QObject::connect(&events, &WindowEvents::frontmostApplicationChanged,
                     [&](const ApplicationInfo& app) { activated.append(app); });
    ASSERT_TRUE(events.start());
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, conn.root(), 40, 40, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const auto letGo = qScopeGuard([&] { test::endManagedWindows(conn, {window}); });
    const uint32_t pid = static_cast<uint32_t>(QCoreApplication::applicationPid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, conn.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    const QByteArray windowClass("x11_test_window\0x11_test_window\0", 32);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(windowClass.size()), windowClass.constData());
    xcb_map_window(c, window);
    ASSERT_TRUE(conn.sync());
    ASSERT_TRUE(spinUntil([&] {
        windows.activateWindow(window);
        return conn.cardinal(conn.root(), activeAtom, XCB_ATOM_WINDOW) == window;
    }));
    ASSERT_TRUE(spinUntil([&] { return !activated.isEmpty(); }));
    EXPECT_EQ(activated.last().pid, qint64(pid));
    EXPECT_EQ(activated.last().bundleIdentifier, QStringLiteral("vesk-test-window"));
}

// The window at a point is the one on top there as the server stacks them: of two managed windows
// the one in front, either way round, over its title bar too; a pop-up that no window manager
// lists (a tool tip's window) over both, as its own application's; none where nothing lies.
TEST_F(LinuxWindowSystemTest, TheWindowAtAPointIsTheTopmostOneTherePopUpsIncluded)
{
    LinuxWindowSystem windows(entries_);
    TestWindow lower({"--title", "Lower", "--x", "100", "--y", "100"});
    ASSERT_TRUE(lower.waitForLine(QStringLiteral("ready")));
    TestWindow upper({"--title", "Upper", "--x", "150", "--y", "130"});
    ASSERT_TRUE(upper.waitForLine(QStringLiteral("ready")));
    ASSERT_TRUE(spinUntil([&] { return windows.frontmostApplication().value_or(ApplicationInfo{}).pid == upper.pid(); }));
    TestWindow popup({"--title", "Tip", "--popup", "--x", "200", "--y", "180"});
    ASSERT_TRUE(popup.waitForLine(QStringLiteral("ready")));
    const auto frameOf = [&](const TestWindow& window) {
        const QList<WindowInfo> own = windows.windowsOf(window.pid());
        return own.isEmpty() ? QRect() : own.front().frame;
    };
    const QRect lowerFrame = frameOf(lower);
    const QRect upperFrame = frameOf(upper);
    const QRect popupFrame = frameOf(popup);
    ASSERT_FALSE(popupFrame.isEmpty());
    const QPoint onAll = popupFrame.topLeft() + QPoint(5, 5);
    const QPoint onBoth = upperFrame.topLeft() + QPoint(5, 5);
    ASSERT_TRUE(lowerFrame.contains(onAll) && upperFrame.contains(onAll));
    ASSERT_TRUE(lowerFrame.contains(onBoth) && !popupFrame.contains(onBoth));
    EXPECT_FALSE(windows.windows().isEmpty() || windows.windows().front().pid == popup.pid());  // listed nowhere
    const auto at = [&](QPoint pixel) { return windows.windowAt(pixel).value_or(WindowInfo{}).pid; };

    EXPECT_EQ(at(onBoth), upper.pid());
    const std::optional<WindowInfo> tip = windows.windowAt(onAll);
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->pid, popup.pid());
    EXPECT_EQ(tip->applicationName, QStringLiteral("Vesk Test Window"));
    EXPECT_EQ(tip->frame, popupFrame);

    ASSERT_TRUE(windows.activateWindow(windows.windowOfProcess(lower.pid())));
    ASSERT_TRUE(spinUntil([&] { return at(onBoth) == lower.pid(); }));
    const std::optional<WindowInfo> front = windows.windowAt(onBoth);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->title, QStringLiteral("Lower"));
    EXPECT_EQ(front->frame, lowerFrame);
    EXPECT_EQ(at(QPoint(lowerFrame.center().x(), lowerFrame.top() - 5)), lower.pid());  // its title bar
    EXPECT_EQ(at(onAll), popup.pid());
    EXPECT_FALSE(windows.windowAt(QPoint(1900, 1060)));
}

// A tool tip's window over its application's main window is attached to it, and the main window is
// not; one that names no process, class or client leader of its own (as GTK's pop-ups) is still
// described as its application's, by the window it is transient for.
TEST_F(LinuxWindowSystemTest, APopUpIsAttachedAndKnownByTheWindowItBelongsTo)
{
    LinuxWindowSystem windows(entries_);
    for (const bool bare : {false, true}) {
        SCOPED_TRACE(bare ? "bare" : "named");
        TestWindow chat({"--chat", "--title", "Main", "--x", "100", "--y", "100"});
        ASSERT_TRUE(chat.waitForLine(QStringLiteral("ready")));
        chat.send(bare ? "tip 400 150 bare" : "tip 400 150");
        ASSERT_TRUE(chat.waitForLine(QStringLiteral("tip shown")));
        const std::optional<WindowInfo> tip = windows.windowAt(QPoint(460, 180));
        ASSERT_TRUE(tip);
        EXPECT_EQ(tip->pid, chat.pid());
        EXPECT_EQ(tip->applicationName, QStringLiteral("Vesk Test Window"));
        EXPECT_TRUE(tip->attached);
        const QList<WindowInfo> listed = windows.windows();
        ASSERT_FALSE(listed.isEmpty());
        EXPECT_EQ(listed.front().pid, chat.pid());
        EXPECT_FALSE(listed.front().attached);
    }
}

TEST(LinuxWindowSystemWithoutDisplay, IsUnavailable)
{
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    LinuxWindowSystem windows;
    LinuxWindowEvents events;
    EXPECT_FALSE(windows.probe().available);
    EXPECT_FALSE(windows.frontmostApplication());
    EXPECT_TRUE(windows.windows().isEmpty());
    EXPECT_FALSE(events.start());
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
}

} // namespace
} // namespace vesk
