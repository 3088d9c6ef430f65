#include "core/capture/screen_capture.h"
#include "platform/linux/linux_input.h"
#include "platform/linux/linux_screen_capture.h"
#include "platform/linux/linux_window_system.h"

#include "platform/linux/xcb_support.h"
#include "x11_test_support.h"

#include <QFile>

#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::TestWindow;

// The colour window: 200x100 at (300, 200), red left half, blue right half.
constexpr QPoint kRedPoint(340, 250);
constexpr QPoint kBluePoint(450, 250);

// The System V shared-memory segments this process has mapped.
int sharedSegments()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    return int(maps.readAll().count("/SYSV"));
}

class LinuxScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VESK_REQUIRE_DISPLAY();
        window_ = std::make_unique<TestWindow>(QStringList{"--colour", "--title", "Colours", "--x", "300", "--y", "200"});
        ASSERT_TRUE(window_->waitForLine(QStringLiteral("ready")));
        // Park the pointer away from the pattern (a scroll of nothing only moves it).
        ASSERT_TRUE(input_.scroll(QPointF(1500, 900), 0, 0));
    }

    QImage grab(const ScreenGrabber::Options& options)
    {
        auto image = capture_.captureMainScreen(options);
        EXPECT_TRUE(image.has_value());
        return image.value_or(QImage());
    }

    LinuxScreenCapture capture_;
    LinuxSyntheticInput input_;
    std::unique_ptr<TestWindow> window_;
};

TEST_F(LinuxScreenCaptureTest, GrabsTheScreenWithTheWindowsColoursInPlace)
{
    EXPECT_TRUE(capture_.probe().available);
    EXPECT_EQ(capture_.mainScreenSize(), QSize(1920, 1080));

    // Twice, so that the reused shared-memory segment is exercised too, and once more after the
    // segment was given back (no mapping of it stays).
    for (int round = 0; round < 3; ++round) {
        if (round == 2) {
            const int before = sharedSegments();
            capture_.releaseBuffers();
            EXPECT_EQ(sharedSegments(), before - 1);
        }
        const QImage image = grab({.includeCursor = false, .excludedRects = {}});
        ASSERT_EQ(image.size(), QSize(1920, 1080));
        EXPECT_EQ(QColor(image.pixel(kRedPoint)), QColor(255, 0, 0));
        EXPECT_EQ(QColor(image.pixel(kBluePoint)), QColor(0, 0, 255));
        EXPECT_EQ(QColor(image.pixel(QPoint(300, 200))), QColor(255, 0, 0));   // top-left corner
        EXPECT_EQ(QColor(image.pixel(QPoint(499, 299))), QColor(0, 0, 255));   // bottom-right corner
        EXPECT_NE(QColor(image.pixel(QPoint(299, 199))), QColor(255, 0, 0));   // just outside
    }
}

TEST_F(LinuxScreenCaptureTest, PaintsExcludedRectanglesOut)
{
    const QImage image = grab({.includeCursor = false, .excludedRects = {QRect(300, 200, 100, 100)}});
    EXPECT_EQ(QColor(image.pixel(kRedPoint)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(kBluePoint)), QColor(0, 0, 255));
}

TEST_F(LinuxScreenCaptureTest, DrawsThePointerOnlyWhenAsked)
{
    ASSERT_TRUE(input_.scroll(QPointF(kRedPoint), 0, 0));
    ASSERT_TRUE(test::waitForPointerAt(kRedPoint));
    auto changedAroundPointer = [&](const QImage& image) {
        int changed = 0;
        for (int y = kRedPoint.y() - 16; y < kRedPoint.y() + 16; ++y) {
            for (int x = kRedPoint.x() - 16; x < kRedPoint.x() + 16; ++x)
                changed += QColor(image.pixel(x, y)) != QColor(255, 0, 0) && x < 400 && x >= 300;
        }
        return changed;
    };
    EXPECT_EQ(changedAroundPointer(grab({.includeCursor = false, .excludedRects = {}})), 0);
    EXPECT_GT(changedAroundPointer(grab({.includeCursor = true, .excludedRects = {}})), 0);
}

// The monitor geometry is kept per connection; a monitor that appears or goes is followed from the
// server's notifications.
// A lent grab is the shared-memory segment itself: the same memory each time, painted as asked.
TEST_F(LinuxScreenCaptureTest, LendsTheSegmentWithoutACopy)
{
    std::vector<const uchar*> seen;
    for (int round = 0; round < 2; ++round) {
        const bool lent = capture_.lendMainScreen(
            {.includeCursor = false, .excludedRects = {QRect(300, 200, 100, 100)}}, [&](const QImage& image) {
                seen.push_back(image.constBits());
                EXPECT_EQ(image.size(), QSize(1920, 1080));
                EXPECT_EQ(QColor(image.pixel(kRedPoint)), QColor(Qt::black));
                EXPECT_EQ(QColor(image.pixel(kBluePoint)), QColor(0, 0, 255));
            });
        ASSERT_TRUE(lent);
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], seen[1]);
}

// The application's own windows are painted black in its screenshots, every kind of them: here a
// pop-up (override-redirect, as the tray popover is), which the window manager never lists, next to
// the colour window of another process, which stays.
TEST_F(LinuxScreenCaptureTest, PaintsEveryOwnWindowOutOfTheScreenshots)
{
    x11::Connection conn;
    ASSERT_TRUE(conn.connected());
    xcb_connection_t* c = conn.get();
    const QRect popupFrame(700, 500, 200, 100);
    const xcb_window_t popup = xcb_generate_id(c);
    const uint32_t values[] = {0x00ff00, 1};  // green background, override-redirect
    xcb_create_window(c, XCB_COPY_FROM_PARENT, popup, conn.root(), static_cast<int16_t>(popupFrame.x()),
                      static_cast<int16_t>(popupFrame.y()), static_cast<uint16_t>(popupFrame.width()),
                      static_cast<uint16_t>(popupFrame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    const uint32_t pid = static_cast<uint32_t>(QCoreApplication::applicationPid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, popup, conn.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, popup);
    ASSERT_TRUE(conn.sync());
    const QPoint inside = popupFrame.center();
    ASSERT_EQ(QColor(grab({.includeCursor = false, .excludedRects = {}}).pixel(inside)), QColor(0, 255, 0));

    LinuxWindowSystem windows;
    const QList<WindowInfo> own = windows.windowsOf(pid);
    const auto listed = std::find_if(own.begin(), own.end(), [&](const WindowInfo& w) { return w.windowId == popup; });
    ASSERT_NE(listed, own.end());
    EXPECT_EQ(listed->frame, popupFrame);
    EXPECT_TRUE(listed->onScreen);

    test::TempDir folder;
    ScreenCapture screenshots(folder.path(), capture_, &windows);
    const auto shot = screenshots.captureScreenNow(1920, 0.9);
    xcb_destroy_window(c, popup);
    ASSERT_TRUE(shot);
    const QImage image = QImage::fromData(shot->jpeg);
    ASSERT_EQ(image.size(), QSize(1920, 1080));
    // JPEG moves colours a little.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24
               && std::abs(a.blue() - b.blue()) < 24;
    };
    EXPECT_TRUE(near(image.pixel(inside), Qt::black)) << QColor(image.pixel(inside)).name().toStdString();
    EXPECT_TRUE(near(image.pixel(kRedPoint), QColor(255, 0, 0)));
}

// RandR SetMonitor with one output, sent by hand: libxcb's generated request closes the connection
// (XCB_CONN_CLOSED_REQ_LEN_EXCEED) here.
bool setMonitor(xcb_connection_t* c, xcb_window_t root, xcb_randr_monitor_info_t info, xcb_randr_output_t output)
{
    static const xcb_protocol_request_t request = {3, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    struct {
        uint8_t major = 0;
        uint8_t minor = 0;
        uint16_t length = 0;
        xcb_window_t window = XCB_NONE;
    } head;
    head.window = root;
    iovec parts[5];
    parts[2] = {&head, sizeof head};
    parts[3] = {&info, sizeof info};
    parts[4] = {&output, sizeof output};
    const xcb_void_cookie_t cookie{xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request)};
    return x11::succeeded(c, cookie) && !xcb_connection_has_error(c);
}

// The monitor geometry is kept per connection; a monitor that appears or goes is followed from the
// server's notifications.
TEST_F(LinuxScreenCaptureTest, FollowsMonitorChanges)
{
    x11::Connection conn;
    ASSERT_TRUE(conn.connected());
    xcb_connection_t* c = conn.get();
    const auto version = x11::reply(c, xcb_randr_query_version(c, 1, 5), xcb_randr_query_version_reply);
    if (!version || (version->major_version == 1 && version->minor_version < 5))
        GTEST_SKIP() << "needs RandR 1.5";
    const auto resources = x11::reply(c, xcb_randr_get_screen_resources_current(c, conn.root()),
                                      xcb_randr_get_screen_resources_current_reply);
    ASSERT_TRUE(resources && resources->num_outputs > 0);
    ASSERT_EQ(capture_.mainScreenSize(), QSize(1920, 1080));

    // A primary monitor over the colour window.
    xcb_randr_monitor_info_t monitor{};
    monitor.name = conn.atom("VESK-TEST-MONITOR");
    monitor.primary = 1;
    monitor.nOutput = 1;
    monitor.x = 300;
    monitor.y = 200;
    monitor.width = 200;
    monitor.height = 100;
    ASSERT_TRUE(setMonitor(c, conn.root(), monitor, xcb_randr_get_screen_resources_current_outputs(resources.get())[0]));
    const bool followed = test::spinUntil([&] { return capture_.mainScreenSize() == QSize(200, 100); });
    const QImage image = grab({.includeCursor = false, .excludedRects = {}});
    const bool deleted = x11::succeeded(c, xcb_randr_delete_monitor_checked(c, conn.root(), monitor.name));
    EXPECT_TRUE(followed);
    ASSERT_EQ(image.size(), QSize(200, 100));
    EXPECT_EQ(QColor(image.pixel(40, 50)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(150, 50)), QColor(0, 0, 255));
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(test::spinUntil([&] { return capture_.mainScreenSize() == QSize(1920, 1080); }));
}

} // namespace

TEST(LinuxScreenCaptureProbe, WaylandWithoutXIsUnavailableWithItsReason)
{
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    LinuxScreenCapture capture;
    const Availability availability = capture.probe();
    const auto image = capture.captureMainScreen({});
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    if (wayland.isEmpty())
        qunsetenv("WAYLAND_DISPLAY");
    else
        qputenv("WAYLAND_DISPLAY", wayland);
    EXPECT_FALSE(availability.available);
    EXPECT_TRUE(availability.reason.contains(QLatin1String("Wayland"))) << availability.reason.toStdString();
    EXPECT_FALSE(image.has_value());
}

} // namespace vesk
