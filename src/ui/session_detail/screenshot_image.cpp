#include "ui/session_detail/screenshot_image.h"

#include "core/imaging/screenshot_thumbnail_cache.h"

#include <QPainter>

namespace vesk {

ScreenshotImage::ScreenshotImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    connect(&ScreenshotThumbnailCache::shared(), &ScreenshotThumbnailCache::generationChanged, this, [this] {
        if (image_.isNull() && !unavailable_)
            ask();
    });
}

void ScreenshotImage::setPath(const QString& path)
{
    if (path == path_)
        return;
    path_ = path;
    emit pathChanged();
    ask();
}

void ScreenshotImage::setMaxPixelSize(int size)
{
    if (size == maxPixelSize_)
        return;
    maxPixelSize_ = size;
    emit pathChanged();
    ask();
}

void ScreenshotImage::setFit(bool fit)
{
    if (fit == fit_)
        return;
    fit_ = fit;
    emit fitChanged();
    update();
}

void ScreenshotImage::ask()
{
    const bool wasReady = ready();
    const bool wasUnavailable = unavailable_;
    ScreenshotThumbnailCache& cache = ScreenshotThumbnailCache::shared();
    image_ = path_.isEmpty() ? QImage() : cache.image(path_, maxPixelSize_).value_or(QImage());
    unavailable_ = image_.isNull() && (path_.isEmpty() || cache.isUnavailable(path_, maxPixelSize_));
    if (ready() != wasReady || ready() || unavailable_ != wasUnavailable)
        emit readyChanged();
    update();
}

void ScreenshotImage::paint(QPainter* painter)
{
    if (image_.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (!fit_) {
        painter->drawImage(QPointF(0, 0), image_);
        return;
    }
    const QSizeF box = size();
    QSizeF scaled = QSizeF(image_.size()).scaled(box, Qt::KeepAspectRatio);
    const QPointF origin((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2);
    painter->drawImage(QRectF(origin, scaled), image_);
}

} // namespace vesk
