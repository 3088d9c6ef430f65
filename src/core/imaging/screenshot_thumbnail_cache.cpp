#include "core/imaging/screenshot_thumbnail_cache.h"

#include "core/base/background.h"

#include <QImageReader>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vesk {

namespace {

constexpr int largestListRequest = 512;

// The process-wide instance once shared() has made it.
std::atomic<ScreenshotThumbnailCache*> sharedInstance{nullptr};

// Off the main thread: reads only the pixels needed for the requested size (the JPEG reader scales
// while decoding) and applies the file's orientation.
QImage downsampledImage(const QString& path, int maxPixelSize)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && maxPixelSize > 0) {
        const int longer = std::max(full.width(), full.height());
        if (longer > maxPixelSize) {
            const double scale = double(maxPixelSize) / longer;
            reader.setScaledSize(QSize(std::max(1, int(std::floor(full.width() * scale))),
                                       std::max(1, int(std::floor(full.height() * scale)))));
        }
    }
    return reader.read();
}

} // namespace

ScreenshotThumbnailCache::ScreenshotThumbnailCache(QObject* parent)
    : QObject(parent)
    , listCache_(thumbnailCacheTierConfig(ThumbnailCacheTier::list))
    , detailCache_(thumbnailCacheTierConfig(ThumbnailCacheTier::detail))
{
    pool_.setThreadPriority(QThread::LowPriority);
}

ScreenshotThumbnailCache::~ScreenshotThumbnailCache()
{
    pool_.waitForDone();
}

ScreenshotThumbnailCache& ScreenshotThumbnailCache::shared()
{
    static auto* instance = [] {
        auto* made = new ScreenshotThumbnailCache;
        sharedInstance = made;
        return made;
    }();
    return *instance;
}

void ScreenshotThumbnailCache::waitForPendingDecodes()
{
    if (ScreenshotThumbnailCache* cache = sharedInstance.load())
        cache->pool_.waitForDone();
}

QString ScreenshotThumbnailCache::key(const QString& path, int maxPixelSize)
{
    return QString::number(maxPixelSize) + QLatin1Char('|') + path;
}

BoundedImageCache& ScreenshotThumbnailCache::tierFor(int maxPixelSize)
{
    return maxPixelSize > largestListRequest ? detailCache_ : listCache_;
}

const BoundedImageCache& ScreenshotThumbnailCache::tierFor(int maxPixelSize) const
{
    return maxPixelSize > largestListRequest ? detailCache_ : listCache_;
}

bool ScreenshotThumbnailCache::isUnavailable(const QString& path, int maxPixelSize) const
{
    return tierFor(maxPixelSize).missingContains(key(path, maxPixelSize));
}

void ScreenshotThumbnailCache::releaseImages()
{
    listCache_.clear();
    detailCache_.clear();
}

std::optional<QImage> ScreenshotThumbnailCache::image(const QString& path, int maxPixelSize)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const QString cacheKey = key(path, maxPixelSize);
    BoundedImageCache& tier = tierFor(maxPixelSize);
    if (auto hit = tier.cachedImage(cacheKey))
        return hit;
    if (!tier.claim(cacheKey))
        return std::nullopt;
    runInPoolThen(
        this, pool_, [path, maxPixelSize] { return downsampledImage(path, maxPixelSize); },
        [this, cacheKey, maxPixelSize](const QImage& decoded) {
            BoundedImageCache& target = tierFor(maxPixelSize);
            if (decoded.isNull())
                target.noteMissing(cacheKey);
            else
                target.store(decoded, cacheKey);
            target.unclaim(cacheKey);
            ++generation_;
            emit generationChanged();
        });
    return std::nullopt;
}

} // namespace vesk
