#include "core/imaging/bounded_image_cache.h"

#include <algorithm>

namespace vesk {

BoundedImageCacheConfig thumbnailCacheTierConfig(ThumbnailCacheTier tier)
{
    switch (tier) {
    case ThumbnailCacheTier::list:
        return {120, 32 * 1024 * 1024, 256};
    case ThumbnailCacheTier::detail:
        return {12, 64 * 1024 * 1024, 256};
    }
    return {};
}

BoundedImageCache::BoundedImageCache(BoundedImageCacheConfig config)
    : config_(config)
{
}

void BoundedImageCache::clear()
{
    images_ = {};
    order_ = {};
    costs_ = {};
    totalCost_ = 0;
    missing_ = {};
    missingOrder_ = {};
}

std::optional<QImage> BoundedImageCache::cachedImage(const QString& key)
{
    const auto found = images_.constFind(key);
    if (found == images_.constEnd()) {
        removeBookkeeping(key);
        return std::nullopt;
    }
    QImage image = *found;
    touch(key);
    return image;
}

void BoundedImageCache::store(const QImage& image, const QString& key)
{
    store(image, key, imageCost(image));
}

void BoundedImageCache::store(const QImage& image, const QString& key, qint64 cost)
{
    const auto earlier = costs_.constFind(key);
    if (earlier != costs_.constEnd()) {
        totalCost_ -= *earlier;
        touch(key);
    } else {
        order_.append(key);
    }
    const qint64 effective = std::max<qint64>(cost, 1);
    costs_.insert(key, effective);
    totalCost_ += effective;
    images_.insert(key, image);
    trim();
}

bool BoundedImageCache::claim(const QString& key)
{
    if (missing_.contains(key) || flight_.contains(key))
        return false;
    flight_.insert(key);
    return true;
}

void BoundedImageCache::unclaim(const QString& key)
{
    flight_.remove(key);
}

void BoundedImageCache::noteMissing(const QString& key)
{
    if (missing_.contains(key))
        return;
    missing_.insert(key);
    missingOrder_.append(key);
    while (missingOrder_.size() > config_.maxMissing)
        missing_.remove(missingOrder_.takeFirst());
}

qint64 BoundedImageCache::imageCost(const QImage& image)
{
    if (image.isNull())
        return 4;
    return std::max<qint64>(qint64(image.width()) * image.height() * 4, 1);
}

void BoundedImageCache::touch(const QString& key)
{
    const qsizetype at = order_.indexOf(key);
    if (at < 0)
        return;
    order_.removeAt(at);
    order_.append(key);
}

void BoundedImageCache::removeBookkeeping(const QString& key)
{
    order_.removeAll(key);
    const auto cost = costs_.constFind(key);
    if (cost != costs_.constEnd()) {
        totalCost_ -= *cost;
        costs_.erase(cost);
    }
}

void BoundedImageCache::trim()
{
    while (order_.size() > config_.maxCount || (!order_.isEmpty() && totalCost_ > config_.maxCost)) {
        const QString oldest = order_.first();
        removeBookkeeping(oldest);
        images_.remove(oldest);
    }
}

} // namespace vesk
