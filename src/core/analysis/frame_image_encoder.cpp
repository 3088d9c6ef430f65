#include "core/analysis/frame_image_encoder.h"

#include "core/base/background.h"
#include "core/capture/recording_folder.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QThreadPool>

#include <cmath>

namespace vesk {

QCoro::Task<std::optional<QString>> FrameImageEncoder::loadFrameBase64(QString path, double jpegQuality)
{
    auto work = [path, jpegQuality]() -> std::optional<QString> {
        // A screenshot that is a link leads out of its recording: it is no frame of it.
        QFile file(path);
        if (!RecordingFolder::open(file, QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.readAll();
        // Stored frames are JPEG already: sent as they are, never decoded.
        if (path.endsWith(QLatin1String(".jpg")) || path.endsWith(QLatin1String(".jpeg")))
            return QString::fromLatin1(bytes.toBase64());
        const std::optional<QByteArray> jpeg = convertToJPEG(bytes, jpegQuality);
        if (!jpeg)
            return std::nullopt;
        return QString::fromLatin1(jpeg->toBase64());
    };
    QFuture<std::optional<QString>> loading = runInPool(*QThreadPool::globalInstance(), std::move(work));
    co_return co_await loading;
}

std::optional<QByteArray> FrameImageEncoder::convertToJPEG(const QByteArray& data, double quality)
{
    QImage image;
    if (!image.loadFromData(data))
        return std::nullopt;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    if (!writer.write(image))
        return std::nullopt;
    return out;
}

} // namespace vesk
