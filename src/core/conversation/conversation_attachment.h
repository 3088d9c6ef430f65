#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// Byte counts as people and the model read them: "512 B", "1 KB", "1.5 MB" (binary units).
namespace AttachmentBytes {
QString format(qint64 bytes);
}

struct ConversationModelAttachment;

// A file attached to a chat message: a UTF-8 text file, or one image re-encoded as JPEG.
struct ConversationAttachment {
    QUuid id;
    QString fileName;
    qint64 byteCount = 0; // for an image, the size of the encoded JPEG
    std::optional<QString> mimeType;
    QString text; // empty for an image
    std::optional<QByteArray> imageData;
    std::optional<qint64> imageWidth;
    std::optional<qint64> imageHeight;

    bool operator==(const ConversationAttachment&) const = default;

    // Presence alone counts: empty image data is still an image.
    bool isImage() const { return imageData.has_value(); }
    // The form handed to the model: no file id, the image as Base64, no text for an image.
    ConversationModelAttachment toModel() const;
    // The paragraph that stands for the attachment in a stored message's history text.
    QString modelBlockText() const;

    // "id", "fileName", "byteCount" and "text" required; "imageData" as one Base64 string.
    QJsonObject toJson() const;
    static ConversationAttachment fromJson(const QJsonObject& object);
};

// An attachment as sent to the model.
struct ConversationModelAttachment {
    QString fileName;
    qint64 byteCount = 0;
    QString text;
    std::optional<QString> fileID;
    std::optional<QString> mimeType;
    std::optional<QString> imageBase64;

    bool operator==(const ConversationModelAttachment&) const = default;

    // Present and non-empty Base64.
    bool isImage() const { return imageBase64 && !imageBase64->isEmpty(); }
    // "〔附件：name（size）〕", a line feed and the text; the attachment header even for an image.
    QString wireText() const;
    // What the attachment adds to the user text on the wire: nothing for an image, the header
    // directly followed by the file id when there is one and no text, else wireText().
    QString textContribution() const;

    // "fileName", "byteCount" and "text" required.
    QJsonObject toJson() const;
    static ConversationModelAttachment fromJson(const QJsonObject& object);
};

// Agree with the equality of the records: every field.
size_t qHash(const ConversationAttachment& attachment, size_t seed = 0);
size_t qHash(const ConversationModelAttachment& attachment, size_t seed = 0);

} // namespace vesk
