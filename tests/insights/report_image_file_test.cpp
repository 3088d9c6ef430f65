#include "core/base/log.h"
#include "core/insights/report_image_file.h"
#include "insights/insights_fixtures.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QImageReader>

#include <gtest/gtest.h>

namespace vesk {
namespace {

QImage picture(QColor color)
{
    QImage image(40, 80, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

TEST(ReportImageFileTest, SavesNeverReplaceAnEarlierExport)
{
    test::TempDir desktop;
    const QDateTime now = test::at(2025, 3, 14, 9, 5, 59);
    EXPECT_EQ(ReportImageFile::baseName(now, test::kZone), QStringLiteral("Vesk_Report_2025-03-14_09-05"));

    const auto first = ReportImageFile::save(picture(Qt::red), desktop.path(), now, test::kZone);
    const auto second = ReportImageFile::save(picture(Qt::blue), desktop.path(), now, test::kZone);
    const auto third = ReportImageFile::save(picture(Qt::green), desktop.path(), now, test::kZone);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(QFileInfo(*first).fileName(), QStringLiteral("Vesk_Report_2025-03-14_09-05.png"));
    EXPECT_EQ(QFileInfo(*second).fileName(), QStringLiteral("Vesk_Report_2025-03-14_09-05-2.png"));
    EXPECT_EQ(QFileInfo(*third).fileName(), QStringLiteral("Vesk_Report_2025-03-14_09-05-3.png"));

    QImageReader reader(*first);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage back = reader.read();
    EXPECT_EQ(back.size(), QSize(40, 80));
    EXPECT_EQ(back.pixelColor(3, 3), QColor(Qt::red));
    EXPECT_EQ(QDir(desktop.path()).entryList(QDir::Files).size(), 3); // no temporary files left behind
}

TEST(ReportImageFileTest, FailuresAreLoggedAndWriteNothing)
{
    test::TempDir desktop;
    LogCapture log;
    EXPECT_FALSE(ReportImageFile::save(picture(Qt::red), desktop.filePath(QStringLiteral("missing/folder")),
                                       test::at(2025, 3, 14, 9, 5), test::kZone));
    EXPECT_FALSE(ReportImageFile::save(QImage(), desktop.path(), test::at(2025, 3, 14, 9, 5), test::kZone));
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("[Vesk] 保存报告图片失败: ")));
    EXPECT_TRUE(QDir(desktop.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
} // namespace vesk
