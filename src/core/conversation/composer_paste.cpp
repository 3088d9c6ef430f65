#include "core/conversation/composer_paste.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/conversation/composer_attachment_draft.h"
#include "core/conversation/conversation_model_message.h"

#include <QLocale>
#include <QStringList>

namespace vesk {

namespace {

QString pasteStamp(const QDateTime& date)
{
    return VeskCoreDateFormatters::string(date, QStringLiteral("MM-dd HH:mm"), QLocale(QStringLiteral("zh_CN")));
}

} // namespace

ComposerPaste::Plan ComposerPaste::plan(const QString& text)
{
    const QStringList characters = text::graphemes(text);
    if (characters.size() > longTextCharacterThreshold)
        return Plan::convertToAttachment;
    const qsizetype lines = 1 + characters.count(QStringLiteral("\n"));
    return lines > longTextLineThreshold ? Plan::convertToAttachment : Plan::insertIntoInput;
}

ConversationAttachment ComposerPaste::makeAttachment(const QString& text, const QDateTime& date)
{
    ConversationAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.fileName = QStringLiteral("粘贴文本 ") + pasteStamp(date) + QStringLiteral(".txt");
    attachment.byteCount = text::utf8Size(text);
    attachment.mimeType = QStringLiteral("text/plain");
    attachment.text = text;
    return attachment;
}

QString ComposerPaste::pastedImageFileName(const QDateTime& date)
{
    return QStringLiteral("粘贴图片 ") + pasteStamp(date) + QStringLiteral(".jpg");
}

TextAttachmentReader::Result ComposerPaste::makeImageAttachment(const QImage& image, const QDateTime& date)
{
    return ImageAttachmentReader::read(image, pastedImageFileName(date));
}

std::optional<QString> ConversationAttachmentPreflight::check(const QString& userText,
                                                              const QList<ConversationAttachment>& attachments)
{
    QList<const ConversationAttachment*> images;
    for (const auto& attachment : attachments) {
        if (attachment.isImage())
            images.append(&attachment);
    }
    if (images.size() > ComposerAttachmentLimits::maxImagesPerMessage) {
        QStringList extra;
        for (qsizetype i = 1; i < images.size(); ++i)
            extra.append(images.at(i)->fileName);
        // The refusals are the user's to read, in the running language.
        return L10n::format(QStringLiteral("本轮有 %lld 张图片，每条消息最多发 %lld 张：「%@」未发出。请先移除多余图片再发送，草稿已保留。"),
                            qint64(images.size()), qint64(ComposerAttachmentLimits::maxImagesPerMessage),
                            extra.join(L10n::string(QStringLiteral("、"))));
    }
    if (images.size() == 1) {
        const qint64 base64Length = (images.first()->imageData->size() + 2) / 3 * 4;
        if (base64Length > ImageAttachmentReader::maxBase64Chars)
            return L10n::format(QStringLiteral("「%@」太大，图片发不出去：请换一张小一点的图片再发送，草稿已保留。"), images.first()->fileName);
    }

    QList<ConversationModelAttachment> models;
    for (const auto& attachment : attachments)
        models.append(attachment.toModel());
    const qint64 bytes = text::utf8Size(ConversationModelWire::textBlocks(userText, models).join(QString()));
    if (bytes <= maxTextBytesPerMessage)
        return std::nullopt;

    const ConversationAttachment* largest = nullptr;
    qint64 largestBytes = -1;
    for (const auto& attachment : attachments) {
        if (attachment.isImage())
            continue;
        const qint64 size = text::utf8Size(attachment.text);
        if (size > largestBytes) {
            largest = &attachment;
            largestBytes = size;
        }
    }
    const qint64 limit = maxTextBytesPerMessage;
    if (!largest)
        return L10n::format(QStringLiteral("本轮正文 + 文本附件共 %@，超过网关 %lld 字节上限，未发出（不断尾、不摘要）。正文最大，请拆小后再发送，草稿已保留。"),
                            AttachmentBytes::format(bytes), limit);
    return L10n::format(QStringLiteral("本轮正文 + 文本附件共 %@，超过网关 %lld 字节上限，未发出（不断尾、不摘要）。「%@」最大，请拆小后再发送，草稿已保留。"),
                        AttachmentBytes::format(bytes), limit, largest->fileName);
}

} // namespace vesk
