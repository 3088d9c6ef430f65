#pragma once

#include "core/base/worker_pool.h"
#include "core/imaging/bounded_image_cache.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

namespace vesk {

// Downsampled images of a recording's screenshot files for the views, never decoded on the main
// thread and never decoded twice at once. A request either returns the image at once or nothing and
// starts a background load; when a load ends `generation` grows and every view that asked asks
// again. Requests up to 512 pixels go to the list tier, larger ones to the detail tier. Main thread.
class ScreenshotThumbnailCache : public QObject {
    Q_OBJECT
    Q_PROPERTY(int generation READ generation NOTIFY generationChanged)
public:
    explicit ScreenshotThumbnailCache(QObject* parent = nullptr);
    ~ScreenshotThumbnailCache() override;

    // The process-wide instance, created on first use.
    static ScreenshotThumbnailCache& shared();
    // Waits until the process-wide instance, if there is one, has no decode running, and lets its
    // idle decode threads go (they would otherwise end on their own, at any moment, 30 s after
    // their last decode). For tests and termination.
    static void waitForPendingDecodes();

    // The image of `path` with its longer side at most `maxPixelSize`, upright; nullopt while it
    // loads (the first request starts the load) and for a file that cannot be decoded.
    std::optional<QImage> image(const QString& path, int maxPixelSize);

    // Whether the file was tried at that size and gave no image (missing or not decodable).
    bool isUnavailable(const QString& path, int maxPixelSize) const;

    int generation() const { return generation_; }

    // Lets go of every image held (the views that showed them closed); the next request loads again.
    void releaseImages();

    const BoundedImageCache& listCache() const { return listCache_; }
    const BoundedImageCache& detailCache() const { return detailCache_; }

    // "<size>|<path>": the same file at two sizes is two entries.
    static QString key(const QString& path, int maxPixelSize);

signals:
    void generationChanged();

private:
    BoundedImageCache& tierFor(int maxPixelSize);
    const BoundedImageCache& tierFor(int maxPixelSize) const;

    BoundedImageCache listCache_;
    BoundedImageCache detailCache_;
    int generation_ = 0;
    // Last, so that it is destroyed first and waits for decodes still running.
    WorkerPool pool_;
};

} // namespace vesk
