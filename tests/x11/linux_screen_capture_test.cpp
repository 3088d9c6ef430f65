#include "platform/linux/linux_input.h"
#include "platform/linux/linux_screen_capture.h"

#include "x11_test_support.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::TestWindow;

// The colour window: 200x100 at (300, 200), red left half, blue right half.
constexpr QPoint kRedPoint(340, 250);
constexpr QPoint kBluePoint(450, 250);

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

    // Twice, so that the reused shared-memory segment is exercised too.
    for (int round = 0; round < 2; ++round) {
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
