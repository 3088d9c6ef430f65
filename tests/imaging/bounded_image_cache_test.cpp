#include "core/imaging/bounded_image_cache.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

QImage pixels(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return image;
}

TEST(BoundedImageCacheTest, CountBoundEvictsLeastRecentlyLookedUp)
{
    BoundedImageCache list(thumbnailCacheTierConfig(ThumbnailCacheTier::list));
    for (int i = 0; i <= 120; ++i)
        list.store(pixels(2, 2), QString::number(i));
    EXPECT_EQ(list.count(), 120);
    EXPECT_FALSE(list.contains(QStringLiteral("0")));
    EXPECT_TRUE(list.contains(QStringLiteral("1")));

    // A lookup makes a key the most recent; `contains` does not.
    for (bool lookUp : {true, false}) {
        BoundedImageCache cache({2, 1000, 4});
        cache.store(pixels(1, 1), QStringLiteral("A"));
        cache.store(pixels(1, 1), QStringLiteral("B"));
        if (lookUp)
            EXPECT_TRUE(cache.cachedImage(QStringLiteral("A")).has_value());
        else
            EXPECT_TRUE(cache.contains(QStringLiteral("A")));
        cache.store(pixels(1, 1), QStringLiteral("C"));
        EXPECT_EQ(cache.contains(QStringLiteral("A")), lookUp) << lookUp;
        EXPECT_EQ(cache.contains(QStringLiteral("B")), !lookUp) << lookUp;
        EXPECT_EQ(cache.count(), 2);
    }
}

TEST(BoundedImageCacheTest, CostsAndTheCostBound)
{
    BoundedImageCache cache({10, 100, 4});
    cache.store(pixels(1, 1), QStringLiteral("a"), 30);
    cache.store(pixels(1, 1), QStringLiteral("a"), 20);
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.totalCost(), 20);
    cache.store(pixels(1, 1), QStringLiteral("zero"), 0);
    cache.store(pixels(1, 1), QStringLiteral("negative"), -5);
    EXPECT_EQ(cache.totalCost(), 22);

    // Over the bound: oldest out first until it holds.
    cache.store(pixels(1, 1), QStringLiteral("b"), 79);
    EXPECT_FALSE(cache.contains(QStringLiteral("a")));
    EXPECT_EQ(cache.totalCost(), 81);

    // An image over the bound on its own empties the cache, itself included.
    cache.store(pixels(1, 1), QStringLiteral("huge"), 101);
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.totalCost(), 0);
    EXPECT_FALSE(cache.cachedImage(QStringLiteral("huge")).has_value());

    EXPECT_EQ(BoundedImageCache::imageCost(pixels(3, 2)), 24);
    EXPECT_EQ(BoundedImageCache::imageCost(QImage()), 4);
}

TEST(BoundedImageCacheTest, ClaimsAndMissingKeys)
{
    BoundedImageCache cache({4, 100, 3});
    EXPECT_TRUE(cache.claim(QStringLiteral("k")));
    EXPECT_FALSE(cache.claim(QStringLiteral("k")));
    cache.unclaim(QStringLiteral("k"));
    EXPECT_TRUE(cache.claim(QStringLiteral("k")));
    cache.noteMissing(QStringLiteral("k"));
    cache.unclaim(QStringLiteral("k"));
    EXPECT_FALSE(cache.claim(QStringLiteral("k")));

    // Oldest noted is forgotten first, even if it was asked about since.
    cache.noteMissing(QStringLiteral("x"));
    cache.noteMissing(QStringLiteral("k"));
    EXPECT_TRUE(cache.missingContains(QStringLiteral("k")));
    cache.noteMissing(QStringLiteral("y"));
    EXPECT_EQ(cache.missingCount(), 3);
    cache.noteMissing(QStringLiteral("z"));
    EXPECT_FALSE(cache.missingContains(QStringLiteral("k")));
    EXPECT_EQ(cache.missingCount(), 3);
    EXPECT_TRUE(cache.claim(QStringLiteral("k")));
}

TEST(BoundedImageCacheTest, BookkeepingCatchesUpWhenImagesAreDropped)
{
    BoundedImageCache cache({3, 100, 4});
    cache.store(pixels(1, 1), QStringLiteral("a"), 10);
    cache.store(pixels(1, 1), QStringLiteral("b"), 20);
    cache.purgeImages();
    EXPECT_EQ(cache.count(), 2);
    EXPECT_FALSE(cache.cachedImage(QStringLiteral("a")).has_value());
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.totalCost(), 20);

    // The stale key still counts until evicted, and eviction of it does not disturb the rest.
    cache.store(pixels(1, 1), QStringLiteral("c"), 10);
    cache.store(pixels(1, 1), QStringLiteral("d"), 10);
    cache.store(pixels(1, 1), QStringLiteral("e"), 10);
    EXPECT_EQ(cache.count(), 3);
    EXPECT_EQ(cache.totalCost(), 30);
    EXPECT_TRUE(cache.cachedImage(QStringLiteral("c")).has_value());
}

} // namespace
} // namespace vesk
