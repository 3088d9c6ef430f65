#pragma once

#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The bounds of one image cache: images kept, their total cost in bytes of decoded pixels, and
// keys remembered as having no image.
struct BoundedImageCacheConfig {
    int maxCount = 0;
    int maxCost = 0;
    int maxMissing = 0;
};

// The two sizes of cache the screenshot views use: small list thumbnails and large detail images,
// kept apart so that a few large images cannot push out the many small ones.
enum class ThumbnailCacheTier { list, detail };

BoundedImageCacheConfig thumbnailCacheTierConfig(ThumbnailCacheTier tier);

// Decoded images keyed by text, bounded strictly in count and total cost, least recently used out
// first. Beside the images it keeps the keys whose load is in flight (one load per key at a time)
// and the keys known to have no image (a missing file is not tried again), the latter bounded in
// insertion order.
//
// The images sit in a backing store that may lose entries at any time (`purgeImages`); the order
// and cost bookkeeping notices a lost image on the next lookup of its key. Main thread only: work on
// other threads hops back before it stores, notes a key missing or releases a claim.
class BoundedImageCache {
public:
    explicit BoundedImageCache(BoundedImageCacheConfig config);

    const BoundedImageCacheConfig& config() const { return config_; }

    // The image of `key`, which becomes the most recently used; nullopt on a miss, which also drops
    // the key's bookkeeping when the backing store has lost its image.
    std::optional<QImage> cachedImage(const QString& key);
    // Stores with the image's own cost (`imageCost`).
    void store(const QImage& image, const QString& key);
    // Stores with `cost` (raised to at least 1) and evicts the least recently used images until
    // both bounds hold again; an image over the cost bound on its own is evicted too.
    void store(const QImage& image, const QString& key, qint64 cost);

    // Takes the key's load; false while it is in flight or known missing.
    bool claim(const QString& key);
    void unclaim(const QString& key);
    // Remembers that the key has no image; the oldest remembered key is forgotten past the bound.
    // Does not release the claim.
    void noteMissing(const QString& key);

    // Whether the backing store holds the key's image; leaves the recency order alone.
    bool contains(const QString& key) const { return images_.contains(key); }
    bool missingContains(const QString& key) const { return missing_.contains(key); }
    // Keys in the order (may include keys whose image the backing store has lost).
    int count() const { return int(order_.size()); }
    qint64 totalCost() const { return totalCost_; }
    int missingCount() const { return int(missing_.size()); }

    // Four bytes per pixel; 4 for an image without pixels.
    static qint64 imageCost(const QImage& image);

    // Drops every image from the backing store, as memory pressure would; the bookkeeping catches
    // up lazily.
    void purgeImages() { images_.clear(); }
    // Forgets every image and every key known missing (loads in flight keep their claims).
    void clear();

private:
    void touch(const QString& key);
    void removeBookkeeping(const QString& key);
    void trim();

    BoundedImageCacheConfig config_;
    QHash<QString, QImage> images_;
    QStringList order_; // least recently used first
    QHash<QString, qint64> costs_;
    qint64 totalCost_ = 0;
    QSet<QString> missing_;
    QStringList missingOrder_; // oldest first
    QSet<QString> flight_;
};

} // namespace vesk
