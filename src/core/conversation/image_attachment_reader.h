#pragma once

#include "core/conversation/text_attachment_reader.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace vesk {

// Turns an image file (or a pasted image) into a JPEG attachment whose longest side is at most
// 1536 pixels, whatever the file's format. Synchronous, any thread; keeps no state.
class ImageAttachmentReader {
public:
    using Result = TextAttachmentReader::Result;

    static constexpr int maxDimension = 1536;
    static constexpr qsizetype maxBase64Chars = 2000000; // at most 1500000 JPEG bytes
    static constexpr double jpegQuality = 0.85;

    ImageAttachmentReader() = delete;

    // png, jpg, jpeg, gif, webp, bmp, tif, tiff, heic, heif, svg, ico, avif.
    static const QStringList& imageExtensions();
    // svg, ico, avif: image files that are refused with the format message.
    static const QStringList& nonEncodableExtensions();
    static bool isImageFile(const QUrl& url);

    // Never enlarges; a longer side over 1536 scales both sides, halves rounded away from zero,
    // each side at least 1. Sizes below 1 count as 1.
    static QSize downscaleTargetSize(qint64 originalWidth, qint64 originalHeight);

    // Decodes every image the file holds and continues with read(representations, name).
    static Result read(const QUrl& url);
    // Takes the representation with the largest pixel area (the earlier on a tie), draws it at the
    // target size and encodes it as JPEG. Null images are not bitmaps.
    static Result read(const QList<QImage>& representations, const QString& fileName);
    static Result read(const QImage& image, const QString& fileName);
};

} // namespace vesk
