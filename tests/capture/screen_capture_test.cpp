#include "core/capture/screen_capture.h"

#include "core/base/log.h"
#include "support/fake_platform.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <QRegion>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::TempDir;
using test::runTask;

struct ScreenCaptureTest : ::testing::Test {
    TempDir temp;
    test::FakeScreenGrabber grabber;
    test::FakeWindowSystem windows;
};

TEST_F(ScreenCaptureTest, NumbersScalesAndWritesJpegs)
{
    grabber.image = QImage(2880, 1800, QImage::Format_RGB32);
    grabber.image.fill(QColor(200, 30, 30));
    ScreenCapture capture(temp.filePath("shots"), grabber, &windows);

    const auto first = runTask(capture.captureScreen(1280, 0.7));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->index, 0);
    EXPECT_EQ(first->path, temp.filePath("shots/frame_000000.jpg"));
    EXPECT_EQ(QSize(first->screenWidth, first->screenHeight), QSize(2880, 1800));
    EXPECT_EQ(QSize(first->imageWidth, first->imageHeight), QSize(1280, 800));
    QFile file(first->path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(first->jpeg, bytes);
    EXPECT_EQ(QByteArray::fromBase64(first->base64().toLatin1()), bytes);
    const QImage written = QImage::fromData(bytes, "JPEG");
    EXPECT_EQ(written.size(), QSize(1280, 800));
    EXPECT_NEAR(written.pixelColor(640, 400).red(), 200, 8);

    grabber.image = QImage(1366, 768, QImage::Format_RGB32);
    grabber.image.fill(Qt::gray);
    const auto odd = runTask(capture.captureScreen(1000, 0.7));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->index, 1);
    EXPECT_EQ(QSize(odd->imageWidth, odd->imageHeight), QSize(1000, 562));

    grabber.image = QImage(1024, 768, QImage::Format_RGB32);
    grabber.image.fill(Qt::gray);
    const auto small = runTask(capture.captureScreen(1280, 0.7));  // never enlarged
    ASSERT_TRUE(small);
    EXPECT_EQ(small->imageWidth, small->screenWidth);
}

TEST_F(ScreenCaptureTest, FailedGrabKeepsTheNumberAndFailedWriteUsesItUp)
{
    ScreenCapture capture(temp.filePath("shots"), grabber, &windows);
    LogCapture log;
    grabber.availability = Availability::no("display gone");
    EXPECT_FALSE(runTask(capture.captureScreen(1280, 0.7)));
    EXPECT_TRUE(log.contains("[Capture] SCShareableContent failed: display gone"));

    grabber.availability = Availability::yes();
    grabber.fail = true;
    EXPECT_FALSE(runTask(capture.captureScreen(1280, 0.7)));
    EXPECT_TRUE(log.contains("[Capture] SCScreenshotManager failed: "));

    grabber.fail = false;
    EXPECT_EQ(runTask(capture.captureScreen(1280, 0.7))->index, 0);

    // The folder turns into a file: the JPEG cannot be written, so there is no frame.
    ASSERT_TRUE(QDir(temp.filePath("shots")).removeRecursively());
    QFile blocker(temp.filePath("shots"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(runTask(capture.captureScreen(1280, 0.7)));
    ASSERT_TRUE(QFile::remove(temp.filePath("shots")));

    // The recording's folder was deleted: the capture fails and does not bring the folder back.
    EXPECT_FALSE(runTask(capture.captureScreen(1280, 0.7)));
    EXPECT_FALSE(QFileInfo::exists(temp.filePath("shots")));

    ASSERT_TRUE(QDir().mkpath(temp.filePath("shots")));
    EXPECT_EQ(runTask(capture.captureScreen(1280, 0.7))->index, 3);
}

TEST_F(ScreenCaptureTest, PaintsOutOwnWindowsAndProbes)
{
    const qint64 self = QCoreApplication::applicationPid();
    windows.windowList = {{1, self, "Vesk", "Vesk", QRect(10, 10, 300, 200), true},
                          {2, self, "Vesk", "hidden", QRect(0, 0, 50, 50), false},
                          {3, self + 1, "Other", "Doc", QRect(400, 0, 300, 200), true}};
    ScreenCapture capture(temp.path(), grabber, &windows);
    ASSERT_TRUE(runTask(capture.captureScreen(1280, 0.7)));
    EXPECT_EQ(grabber.lastOptions.excludedRects, QList<QRect>{QRect(10, 10, 300, 200)});

    // Only what shows of our windows is painted out: a window of another application above ours
    // (the terminal the user types in) stays in the picture, one below it does not matter, and a
    // pop-up of ours that no window manager lists is painted out whole.
    windows.windowList = {{4, self + 1, "Terminal", "周报", QRect(0, 0, 110, 400), true},
                          {1, self, "Vesk", "Vesk", QRect(10, 10, 300, 200), true},
                          {3, self + 1, "Other", "Doc", QRect(200, 100, 300, 200), true}};
    QRegion expected = QRegion(QRect(10, 10, 300, 200)).subtracted(QRect(0, 0, 110, 400));
    windows.popups = {{9, self, "Vesk", "", QRect(50, 0, 80, 60), true}};
    expected += QRect(50, 0, 80, 60);
    EXPECT_EQ(ScreenCapture::paintedOutArea(windows, self, {}), expected);
    ScreenCapture covered(temp.path(), grabber, &windows);
    ASSERT_TRUE(runTask(covered.captureScreen(1280, 0.7)));
    QRegion painted;
    for (const QRect& rect : grabber.lastOptions.excludedRects)
        painted += rect;
    EXPECT_EQ(painted, expected);

    EXPECT_TRUE(runTask(ScreenCapture::probeScreenRecordingAccess(grabber)));
    LogCapture log;
    grabber.availability = Availability::no("no display");
    EXPECT_FALSE(runTask(ScreenCapture::probeScreenRecordingAccess(grabber)));
    EXPECT_TRUE(log.contains("[Capture] SCK 权限探测未通过: no display"));
    grabber.availability = Availability::yes();
    grabber.image = QImage();
    EXPECT_FALSE(runTask(ScreenCapture::probeScreenRecordingAccess(grabber)));
}

// The windows of an application left out of the observation scope are painted out like ours,
// where they show; with self-capture allowed ours (their pop-ups too) stay in the picture.
TEST_F(ScreenCaptureTest, PaintsOutTheApplicationsLeftOutAndOwnWindowsOnlyWhileHidden)
{
    const qint64 self = QCoreApplication::applicationPid();
    const QString chrome = QStringLiteral("com.google.Chrome");
    windows.windowList = {{1, 77, "XTerm", "make", QRect(0, 0, 100, 100), true, "xterm"},
                          {2, 88, "Chrome", "Bank", QRect(50, 0, 200, 100), true, chrome},
                          {3, self, "Vesk", "Vesk", QRect(300, 0, 100, 100), true, "com.tandrel.vesk"}};
    windows.popups = {{9, self, "Vesk", "", QRect(500, 0, 50, 50), true}};
    const QRegion behindTheTerminal = QRegion(QRect(50, 0, 200, 100)).subtracted(QRect(0, 0, 100, 100));
    const QRegion own = QRegion(QRect(300, 0, 100, 100)) + QRect(500, 0, 50, 50);
    struct Case {
        ScreenCapture::PaintOut paintOut;
        QRegion painted;
    };
    const QList<Case> cases{{{true, {}}, own},
                            {{true, {chrome}}, own + behindTheTerminal},
                            {{false, {chrome}}, behindTheTerminal},
                            {{false, {}}, QRegion()}};
    ScreenCapture capture(temp.path(), grabber, &windows);
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenCapture::paintedOutArea(windows, self, c.paintOut), c.painted);
        ASSERT_TRUE(runTask(capture.captureScreen(1280, 0.7, c.paintOut)));
        QRegion painted;
        for (const QRect& rect : grabber.lastOptions.excludedRects)
            painted += rect;
        EXPECT_EQ(painted, c.painted) << "own windows " << c.paintOut.ownWindows;
    }
}

} // namespace
} // namespace vesk
