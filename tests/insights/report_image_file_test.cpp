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

// A full disk is a failure, never a path to an empty or cut image; and the user's own files beside
// it are never taken for leftovers of an interrupted write.
TEST(ReportImageFileTest, AFullDiskWritesNothing)
{
    test::TempDir desktop;
    // Noise does not compress: a PNG of a few kilobytes, well above the room left below.
    QImage noise(40, 40, QImage::Format_RGB32);
    quint32 seed = 1;
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            noise.setPixel(x, y, seed >> 8);
        }
    }
    for (const char* name : {"notes.txt", "notes.txt.backup"}) {
        QFile file(desktop.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mine");
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
    }
    const QStringList before = QDir(desktop.path()).entryList(QDir::Files);
    LogCapture log;
    for (const rlim_t room : {rlim_t(0), rlim_t(100), rlim_t(1000)}) {
        const test::ScopedFileSizeLimit diskFull(room);
        EXPECT_FALSE(ReportImageFile::save(noise, desktop.path(), test::at(2025, 3, 14, 9, 5), test::kZone)) << room;
    }
    EXPECT_EQ(log.lines().size(), 3);
    EXPECT_EQ(QDir(desktop.path()).entryList(QDir::Files), before);
    EXPECT_TRUE(ReportImageFile::save(noise, desktop.path(), test::at(2025, 3, 14, 9, 5), test::kZone));
    EXPECT_TRUE(QFile::exists(desktop.filePath(QStringLiteral("notes.txt.backup"))));
}

} // namespace
} // namespace vesk
