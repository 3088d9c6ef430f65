#include "core/capture/capture_degradation_detector.h"

#include "core/base/log.h"
#include "support/manual_clock.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// A screen whose corners are `edge` grey and whose middle is `interior` grey.
QImage framed(double edge, double interior)
{
    QImage image(200, 100, QImage::Format_RGB32);
    const int e = static_cast<int>(std::lround(edge * 255));
    const int i = static_cast<int>(std::lround(interior * 255));
    image.fill(QColor(e, e, e));
    for (int y = 20; y < 80; ++y)
        for (int x = 40; x < 160; ++x)
            image.setPixelColor(x, y, QColor(i, i, i));
    return image;
}

TEST(CaptureDegradationDetectorTest, FlagsWallpaperLikeImagesOnly)
{
    struct Case {
        const char* name;
        QImage image;
        bool degraded;
    };
    QImage busy = framed(0.2, 0.2);
    busy.setPixelColor(60, 30, Qt::red);  // a window in the middle
    busy.setPixelColor(140, 70, Qt::blue);
    // The pointer is drawn into every grab: a flat screen with it is still a flat screen.
    QImage pointer(1920, 1080, QImage::Format_RGB32);
    pointer.fill(QColor(40, 60, 90));
    QPainter(&pointer).fillRect(QRect(80, 80, 16, 24), Qt::white);
    // A frame of the virtual desktop: a terminal in the middle of a black screen, clear of the
    // eight points of the first look.
    const QImage terminal(VESK_TEST_DATA "/terminal_on_plain_desktop.png");
    ASSERT_EQ(terminal.size(), QSize(1920, 1080));
    const QList<Case> cases{
        {"flat", framed(0.5, 0.5), true},
        {"flat with the pointer", pointer, true},
        {"terminal between the sample points", terminal, false},
        {"close greys", framed(0.2, 0.251), true},   // similarity ~0.95
        {"distinct greys", framed(0.2, 0.271), false},  // similarity ~0.93
        {"busy middle", busy, false},
        {"one pixel", QImage(1, 1, QImage::Format_RGB32), true},
        {"no pixels", QImage(), false},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        CaptureDegradationDetector detector(clock);
        LogCapture log;
        QImage image = c.image;
        if (image.width() == 1)
            image.fill(Qt::black);
        detector.check(image);
        EXPECT_EQ(log.contains("[Capture] DEGRADED: interiorVar="), c.degraded) << c.name;
    }
}

TEST(CaptureDegradationDetectorTest, WarnsAtMostEveryTenSeconds)
{
    ManualClock clock;
    CaptureDegradationDetector detector(clock);
    LogCapture log;
    const QImage flat = framed(0.5, 0.5);
    detector.check(flat);
    clock.advance(3s);
    detector.check(flat);
    EXPECT_EQ(log.lines().size(), 1);
    clock.advance(7s);  // exactly 10 s after the first warning
    detector.check(flat);
    EXPECT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines().last().endsWith("crossSim=1.000 — screenshot likely shows wallpaper only"));

    detector.varianceThreshold = 0;  // nothing is uniform any more
    clock.advance(20s);
    detector.check(flat);
    EXPECT_EQ(log.lines().size(), 2);
}

TEST(CaptureDegradationDetectorTest, SimilarityAndVarianceFormulas)
{
    using S = CaptureDegradationDetector::Sample;
    EXPECT_DOUBLE_EQ(CaptureDegradationDetector::colorSimilarity({S{0, 0, 0}}, {S{1, 1, 1}}), 0.0);
    EXPECT_DOUBLE_EQ(CaptureDegradationDetector::colorSimilarity({}, {S{1, 1, 1}}), 0.0);
    EXPECT_NEAR(CaptureDegradationDetector::colorSimilarity({S{0.2, 0.2, 0.2}}, {S{0.25, 0.25, 0.25}}), 0.95, 1e-9);
    // Two samples, one channel apart by 0.6: per-component variance (2 * 0.09) / 6.
    EXPECT_NEAR(CaptureDegradationDetector::colorVariance({S{0, 0, 0}, S{0.6, 0, 0}}), 0.03, 1e-12);
}

} // namespace
} // namespace vesk
