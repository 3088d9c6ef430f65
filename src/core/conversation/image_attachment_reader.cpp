#include "core/conversation/image_attachment_reader.h"

#include "core/config/l10n.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

using ReadError = TextAttachmentReader::ReadError;

// `message` names the file first, in the running language.
ReadError deterministic(const QString& message)
{
    return {message, ReadError::Kind::deterministic};
}

} // namespace

const QStringList& ImageAttachmentReader::imageExtensions()
{
    static const QStringList extensions{
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("bmp"),  QStringLiteral("tif"),  QStringLiteral("tiff"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("svg"),  QStringLiteral("ico"),
        QStringLiteral("avif")};
    return extensions;
}

const QStringList& ImageAttachmentReader::nonEncodableExtensions()
{
    static const QStringList extensions{QStringLiteral("svg"), QStringLiteral("ico"), QStringLiteral("avif")};
    return extensions;
}

bool ImageAttachmentReader::isImageFile(const QUrl& url)
{
    return imageExtensions().contains(attachment_files::extension(url));
}

QSize ImageAttachmentReader::downscaleTargetSize(qint64 originalWidth, qint64 originalHeight)
{
    const qint64 width = std::max<qint64>(originalWidth, 1);
    const qint64 height = std::max<qint64>(originalHeight, 1);
    const qint64 longer = std::max(width, height);
    if (longer <= maxDimension)
        return QSize(int(width), int(height));
    const double scale = double(maxDimension) / double(longer);
    const auto side = [scale](qint64 value) { return int(std::max<long long>(std::llround(scale * double(value)), 1)); };
    return QSize(side(width), side(height));
}

ImageAttachmentReader::Result ImageAttachmentReader::read(const QUrl& url)
{
    const QString name = attachment_files::fileName(url);
    const QString extension = attachment_files::extension(url);
    if (!imageExtensions().contains(extension))
        return deterministic(L10n::format(QStringLiteral("「%@」不是受支持的图片：请选 PNG / JPG 这类图片文件"), name));
    if (nonEncodableExtensions().contains(extension))
        return deterministic(L10n::format(QStringLiteral("「%@」的图片格式暂不支持：本版本只转 PNG / JPG，请先转成 PNG / JPG 再发送"), name));

    auto loaded = attachment_files::readCapped(url);
    if (auto* error = std::get_if<ReadError>(&loaded))
        return *error;
    QByteArray bytes = std::get<QByteArray>(std::move(loaded));
    if (bytes.isEmpty())
        return TextAttachmentReader::readFailure(name);

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QList<QImage> representations;
    while (true) {
        QImage image = reader.read();
        if (image.isNull())
            break;
        representations.append(std::move(image));
        if (!reader.canRead())
            break;
    }
    if (representations.isEmpty())
        return deterministic(L10n::format(QStringLiteral("「%@」解码失败：文件可能已损坏或不是有效的图片"), name));
    return read(representations, name);
}

ImageAttachmentReader::Result ImageAttachmentReader::read(const QImage& image, const QString& fileName)
{
    return read(QList<QImage>{image}, fileName);
}

ImageAttachmentReader::Result ImageAttachmentReader::read(const QList<QImage>& representations, const QString& fileName)
{
    const QImage* largest = nullptr;
    qint64 largestArea = -1;
    for (const QImage& image : representations) {
        if (image.isNull())
            continue;
        const qint64 area = qint64(image.width()) * image.height();
        if (area > largestArea) {
            largest = &image;
            largestArea = area;
        }
    }
    if (!largest)
        return deterministic(L10n::format(QStringLiteral("「%@」解析不出位图：请另存为 PNG / JPG 再发送"), fileName));

    const QSize target = downscaleTargetSize(largest->width(), largest->height());
    const ReadError encodingFailure = deterministic(L10n::format(QStringLiteral("「%@」转码失败：请换一张图片重试"), fileName));
    QImage canvas(target, QImage::Format_ARGB32);
    if (canvas.isNull())
        return encodingFailure;
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), target), *largest);
    }
    QByteArray jpeg;
    QBuffer output(&jpeg);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(int(std::lround(jpegQuality * 100)));
    if (!writer.write(canvas.convertToFormat(QImage::Format_RGB32)) || jpeg.isEmpty())
        return encodingFailure;

    const QByteArray base64 = jpeg.toBase64();
    if (base64.size() > maxBase64Chars)
        return deterministic(L10n::format(QStringLiteral("「%@」压过后仍超过网关图片上限，未附上：请换一张小一点的图片"), fileName));

    ConversationAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.fileName = fileName;
    attachment.byteCount = jpeg.size();
    attachment.mimeType = QStringLiteral("image/jpeg");
    attachment.imageData = jpeg;
    attachment.imageWidth = target.width();
    attachment.imageHeight = target.height();
    return attachment;
}

} // namespace vesk
