#include "core/base/log.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"
#include "ui/insights/report_image_export.h"
#include "insights_ui/insights_ui_fixtures.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class ReportImageExportTest : public ::testing::Test {
protected:
    std::unique_ptr<ReportImageExport> makeExport()
    {
        ReportImageExport::Dependencies d;
        d.clock = &clock;
        d.folder = desktop.path();
        d.timeZone = QTimeZone(8 * 3600);
        auto job = std::make_unique<ReportImageExport>(QStringLiteral("<html></html>"), d);
        finished = std::make_unique<QSignalSpy>(job.get(), &ReportImageExport::finished);
        job->start();
        return job;
    }

    QString finishedPath() const { return finished->count() == 1 ? finished->first().first().toString() : QStringLiteral("?"); }

    ManualClock clock{QDateTime(QDate(2025, 3, 14), QTime(1, 0), QTimeZone::utc())};
    test::TempDir desktop;
    std::unique_ptr<QSignalSpy> finished;
};

TEST_F(ReportImageExportTest, StepsLeadFromLoadToAFile)
{
    auto job = makeExport();
    QSignalSpy measure(job.get(), &ReportImageExport::measureRequested);
    QSignalSpy settle(job.get(), &ReportImageExport::settleRequested);
    QSignalSpy grab(job.get(), &ReportImageExport::grabRequested);
    EXPECT_EQ(job->pageWidth(), 440);
    EXPECT_EQ(job->pageHeight(), 100);

    job->heightMeasured(1000); // out of order: ignored
    job->loadFinished(true);
    EXPECT_EQ(measure.count(), 1);
    job->heightMeasured(2400.4);
    EXPECT_EQ(job->pageHeight(), 2401);
    EXPECT_EQ(settle.count(), 1);
    job->finalStateChecked(false);
    EXPECT_EQ(grab.count(), 0);
    job->finalStateChecked(true);
    EXPECT_EQ(grab.count(), 1);
    // A grab taken before the view showed the grown page is blank at the bottom: taken again.
    QImage blank(440, 2401, QImage::Format_RGB32);
    blank.fill(QColor(0xf7, 0xf5, 0xf2));
    job->imageGrabbed(blank);
    EXPECT_EQ(finished->count(), 0);
    EXPECT_EQ(job->stage(), ReportImageExport::Stage::grabbing);
    job->imageGrabbed(test::drawnPage(440, 2401));

    ASSERT_EQ(finished->count(), 1);
    EXPECT_EQ(finishedPath(), desktop.filePath(QStringLiteral("Vesk_Report_2025-03-14_09-00.png")));
    EXPECT_EQ(job->stage(), ReportImageExport::Stage::finished);
    job->renderProcessEnded(); // after the end: nothing more
    clock.advance(std::chrono::minutes(5));
    EXPECT_EQ(finished->count(), 1);
}

TEST(ReportImageExportGrabTest, ABlankBottomIsNotDrawn)
{
    EXPECT_TRUE(ReportImageExport::looksDrawn(test::drawnPage(440, 900)));
    QImage noisy(440, 900, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y) {
        for (int x = 0; x < noisy.width(); ++x) // the page's faint noise texture
            noisy.setPixel(x, y, qRgb(0xf7 - (x + y) % 3, 0xf5 - (x * y) % 3, 0xf2 - y % 3));
    }
    EXPECT_FALSE(ReportImageExport::looksDrawn(noisy));
    EXPECT_FALSE(ReportImageExport::looksDrawn(QImage()));
}

TEST_F(ReportImageExportTest, PageHeightHasAFloorOf800)
{
    const std::pair<QVariant, int> cases[] = {{500, 800}, {800, 800}, {2400, 2400}, {QVariant(800.5), 801}};
    for (const auto& [measured, height] : cases) {
        auto job = makeExport();
        job->loadFinished(true);
        job->heightMeasured(measured);
        EXPECT_EQ(job->pageHeight(), height) << measured.toString().toStdString();
    }
}

TEST_F(ReportImageExportTest, EveryFailureEndsTheExportOnceWithoutAFile)
{
    using Step = std::function<void(ReportImageExport&)>;
    const std::pair<const char*, Step> failures[] = {
        {"load failed", [](ReportImageExport& j) { j.loadFinished(false); }},
        {"web process ended", [](ReportImageExport& j) { j.loadFinished(true); j.renderProcessEnded(); }},
        {"height is text", [](ReportImageExport& j) { j.loadFinished(true); j.heightMeasured(QStringLiteral("900")); }},
        {"no height", [](ReportImageExport& j) { j.loadFinished(true); j.heightMeasured(QVariant()); }},
        {"no image", [](ReportImageExport& j) {
             j.loadFinished(true);
             j.heightMeasured(900);
             j.finalStateChecked(true);
             j.imageGrabbed(QVariant());
         }},
    };
    for (const auto& [name, step] : failures) {
        LogCapture log;
        auto job = makeExport();
        step(*job);
        job->renderProcessEnded();
        job->loadFinished(false);
        ASSERT_EQ(finished->count(), 1) << name;
        EXPECT_EQ(finishedPath(), QString()) << name;
        EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("[Vesk] 保存报告图片失败: "))) << name;
    }
    EXPECT_TRUE(QDir(desktop.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(ReportImageExportTest, APageThatNeverSettlesTimesOut)
{
    auto job = makeExport();
    job->loadFinished(true);
    job->heightMeasured(1200);
    clock.advance(std::chrono::seconds(29));
    EXPECT_EQ(finished->count(), 0);
    clock.advance(std::chrono::seconds(1));
    ASSERT_EQ(finished->count(), 1);
    EXPECT_EQ(finishedPath(), QString());
    job->finalStateChecked(true);
    EXPECT_EQ(finished->count(), 1);
}

TEST_F(ReportImageExportTest, AnExportThatIsGoneLeavesNoTimeoutBehind)
{
    makeExport().reset();
    EXPECT_EQ(clock.sleeperCount(), 0);
}

} // namespace
} // namespace vesk
