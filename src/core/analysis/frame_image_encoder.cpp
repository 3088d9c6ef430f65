#include "core/analysis/frame_image_encoder.h"

#include "core/base/background.h"
#include "core/base/log.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QThreadPool>

#include <cmath>

namespace vesk {

namespace {

const QString screenshotLogTag = QStringLiteral("Vesk][LIVE");

} // namespace

QCoro::Task<std::optional<QString>> FrameImageEncoder::loadFrameBase64(RecordingFolder folder, qint64 frameIndex,
                                                                       double jpegQuality)
{
    auto work = [folder = std::move(folder), frameIndex, jpegQuality]() -> std::optional<QString> {
        QString refusal;
        const std::optional<QByteArray> bytes = folder.readScreenshot(frameIndex, &refusal);
        if (!bytes) {
            logLine(screenshotLogTag, QStringLiteral("帧 %1 的截图未发送：").arg(frameIndex) + refusal);
            return std::nullopt;
        }
        // Stored frames are JPEG already (they start with its marker): sent as they are, never
        // decoded.
        if (bytes->startsWith("\xFF\xD8"))
            return QString::fromLatin1(bytes->toBase64());
        const std::optional<QByteArray> jpeg = convertToJPEG(*bytes, jpegQuality);
        if (!jpeg) {
            logLine(screenshotLogTag, QStringLiteral("帧 %1 的截图未发送：不是可解码的图片").arg(frameIndex));
            return std::nullopt;
        }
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
