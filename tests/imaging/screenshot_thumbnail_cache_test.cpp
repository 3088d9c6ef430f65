#include "core/imaging/screenshot_thumbnail_cache.h"

#include "support/test_helpers.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// A JPEG of `width` x `height`, left half red, right half blue; with `rotated` it carries the EXIF
// orientation "rotate 90 degrees clockwise to display".
void writeJpeg(const QString& path, int width, int height, bool rotated = false)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPEG", 95));
    if (rotated) {
        const char exif[] = "\xFF\xE1\x00\x22"
                            "Exif\x00\x00"
                            "II*\x00\x08\x00\x00\x00"
                            "\x01\x00"
                            "\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00"
                            "\x00\x00\x00\x00";
        bytes.insert(2, QByteArray(exif, sizeof(exif) - 1));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class ScreenshotThumbnailCacheTest : public ::testing::Test {
protected:
    // Asks until the image arrives; counts the loads that ended meanwhile.
    std::optional<QImage> loaded(const QString& path, int size)
    {
        const int before = cache.generation();
        EXPECT_FALSE(cache.image(path, size).has_value());
        EXPECT_TRUE(test::spinUntil([&] { return cache.generation() > before; }));
        return cache.image(path, size);
    }

    test::TempDir dir;
    ScreenshotThumbnailCache cache;
};

TEST_F(ScreenshotThumbnailCacheTest, LoadsOnceAndServesDownsampledImages)
{
    const QString path = dir.filePath(QStringLiteral("f.jpg"));
    writeJpeg(path, 1600, 1000);
    EXPECT_EQ(ScreenshotThumbnailCache::key(path, 320), QStringLiteral("320|") + path);

    EXPECT_FALSE(cache.image(path, 320).has_value());
    EXPECT_FALSE(cache.image(path, 320).has_value()); // in flight: no second load
    ASSERT_TRUE(test::spinUntil([&] { return cache.generation() == 1; }));
    const auto image = cache.image(path, 320);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(320, 200));
    EXPECT_EQ(cache.generation(), 1);

    // 512 is a list request, 513 a detail one; 400 is another list entry.
    ASSERT_TRUE(loaded(path, 512).has_value());
    ASSERT_TRUE(loaded(path, 400).has_value());
    const auto detail = loaded(path, 513);
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->width(), 513);
    EXPECT_EQ(cache.listCache().count(), 3);
    EXPECT_EQ(cache.detailCache().count(), 1);

    // A small file is not enlarged.
    const QString small = dir.filePath(QStringLiteral("s.jpg"));
    writeJpeg(small, 100, 60);
    EXPECT_EQ(loaded(small, 320)->size(), QSize(100, 60));
}

TEST_F(ScreenshotThumbnailCacheTest, MissingFileIsTriedOnce)
{
    const QString path = dir.filePath(QStringLiteral("absent.jpg"));
    EXPECT_FALSE(cache.image(path, 320).has_value());
    EXPECT_FALSE(cache.isUnavailable(path, 320)) << "still loading is not unavailable";
    ASSERT_TRUE(test::spinUntil([&] { return cache.generation() == 1; }));
    EXPECT_TRUE(cache.isUnavailable(path, 320));
    EXPECT_FALSE(cache.isUnavailable(path, 1600)) << "never asked at that size";
    EXPECT_FALSE(cache.image(path, 320).has_value());
    EXPECT_TRUE(cache.listCache().missingContains(ScreenshotThumbnailCache::key(path, 320)));
    QCoreApplication::processEvents();
    EXPECT_EQ(cache.generation(), 1);
}

TEST_F(ScreenshotThumbnailCacheTest, DetailTierKeepsTwelveAndLeavesTheListAlone)
{
    const QString path = dir.filePath(QStringLiteral("f.jpg"));
    writeJpeg(path, 64, 40);
    ASSERT_TRUE(loaded(path, 100).has_value());
    for (int size = 600; size < 613; ++size)
        ASSERT_TRUE(loaded(path, size).has_value()) << size;
    EXPECT_EQ(cache.detailCache().count(), 12);
    EXPECT_FALSE(cache.detailCache().contains(ScreenshotThumbnailCache::key(path, 600)));
    EXPECT_TRUE(cache.listCache().contains(ScreenshotThumbnailCache::key(path, 100)));
}

TEST_F(ScreenshotThumbnailCacheTest, OrientationIsApplied)
{
    const QString path = dir.filePath(QStringLiteral("r.jpg"));
    writeJpeg(path, 200, 100, true);
    const auto image = loaded(path, 100);
    ASSERT_TRUE(image.has_value());
    // Stored 200 x 100 with red on the left; shown turned a quarter clockwise: 100 x 200, red on top.
    EXPECT_EQ(image->size(), QSize(50, 100));
    EXPECT_GT(qRed(image->pixel(25, 10)), 200);
    EXPECT_GT(qBlue(image->pixel(25, 90)), 200);
}

} // namespace
} // namespace vesk
