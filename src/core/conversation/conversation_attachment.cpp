#include "core/conversation/conversation_attachment.h"

#include "core/base/json_strict.h"
#include "core/base/uuid.h"
#include "core/conversation/record_hashing.h"

#include <cmath>

namespace vesk {

using namespace json::strict;

QString AttachmentBytes::format(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(std::max<qint64>(bytes, 0)) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::number(bytes / 1024) + QStringLiteral(" KB");
    const double megabytes = static_cast<double>(bytes) / 1048576.0;
    if (megabytes == std::floor(megabytes))
        return QString::number(static_cast<qint64>(megabytes)) + QStringLiteral(" MB");
    return QString::asprintf("%.1f", megabytes) + QStringLiteral(" MB");
}

namespace {

QString header(const QString& word, const QString& fileName, qint64 byteCount)
{
    return QStringLiteral("〔") + word + QStringLiteral("：") + fileName + QStringLiteral("（")
        + AttachmentBytes::format(byteCount) + QStringLiteral("）〕");
}

} // namespace

ConversationModelAttachment ConversationAttachment::toModel() const
{
    ConversationModelAttachment model;
    model.fileName = fileName;
    model.byteCount = byteCount;
    model.text = isImage() ? QString() : text;
    model.mimeType = mimeType;
    if (imageData)
        model.imageBase64 = QString::fromLatin1(imageData->toBase64());
    return model;
}

QString ConversationAttachment::modelBlockText() const
{
    if (isImage())
        return header(QStringLiteral("图片"), fileName, byteCount);
    return header(QStringLiteral("附件"), fileName, byteCount) + u'\n' + text;
}

QJsonObject ConversationAttachment::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), uuidString(id)},
                       {QStringLiteral("fileName"), fileName},
                       {QStringLiteral("byteCount"), byteCount},
                       {QStringLiteral("text"), text}};
    insertIfPresent(object, "mimeType", mimeType);
    if (imageData)
        object.insert(QStringLiteral("imageData"), QString::fromLatin1(imageData->toBase64()));
    insertIfPresent(object, "imageWidth", imageWidth);
    insertIfPresent(object, "imageHeight", imageHeight);
    return object;
}

ConversationAttachment ConversationAttachment::fromJson(const QJsonObject& object)
{
    ConversationAttachment attachment;
    attachment.id = requiredUUID(object, "id");
    attachment.fileName = requiredString(object, "fileName");
    attachment.byteCount = requiredInt(object, "byteCount");
    attachment.mimeType = optionalString(object, "mimeType");
    attachment.text = requiredString(object, "text");
    if (const std::optional<QString> base64 = optionalString(object, "imageData")) {
        auto decoded = QByteArray::fromBase64Encoding(base64->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw DecodeError("\"imageData\" is not Base64");
        attachment.imageData = *decoded;
    }
    attachment.imageWidth = optionalInt(object, "imageWidth");
    attachment.imageHeight = optionalInt(object, "imageHeight");
    return attachment;
}

QString ConversationModelAttachment::wireText() const
{
    return header(QStringLiteral("附件"), fileName, byteCount) + u'\n' + text;
}

QString ConversationModelAttachment::textContribution() const
{
    if (isImage())
        return {};
    if (fileID && text.isEmpty())
        return header(QStringLiteral("附件"), fileName, byteCount) + *fileID;
    return wireText();
}

QJsonObject ConversationModelAttachment::toJson() const
{
    QJsonObject object{{QStringLiteral("fileName"), fileName},
                       {QStringLiteral("byteCount"), byteCount},
                       {QStringLiteral("text"), text}};
    insertIfPresent(object, "fileID", fileID);
    insertIfPresent(object, "mimeType", mimeType);
    insertIfPresent(object, "imageBase64", imageBase64);
    return object;
}

ConversationModelAttachment ConversationModelAttachment::fromJson(const QJsonObject& object)
{
    ConversationModelAttachment attachment;
    attachment.fileName = requiredString(object, "fileName");
    attachment.byteCount = requiredInt(object, "byteCount");
    attachment.text = requiredString(object, "text");
    attachment.fileID = optionalString(object, "fileID");
    attachment.mimeType = optionalString(object, "mimeType");
    attachment.imageBase64 = optionalString(object, "imageBase64");
    return attachment;
}

size_t qHash(const ConversationAttachment& attachment, size_t seed)
{
    using hashing::optionalHash;
    return qHashMulti(seed, attachment.id, attachment.fileName, attachment.byteCount, optionalHash(attachment.mimeType),
                      attachment.text, optionalHash(attachment.imageData), optionalHash(attachment.imageWidth),
                      optionalHash(attachment.imageHeight));
}

size_t qHash(const ConversationModelAttachment& attachment, size_t seed)
{
    using hashing::optionalHash;
    return qHashMulti(seed, attachment.fileName, attachment.byteCount, attachment.text, optionalHash(attachment.fileID),
                      optionalHash(attachment.mimeType), optionalHash(attachment.imageBase64));
}

} // namespace vesk
