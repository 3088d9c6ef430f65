#include "core/conversation/conversation_model_message.h"

#include "core/base/json_strict.h"
#include "core/base/text_units.h"

namespace vesk {

using namespace json::strict;

QJsonObject ConversationModelToolCall::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}};
}

ConversationModelToolCall ConversationModelToolCall::fromJson(const QJsonObject& object)
{
    return ConversationModelToolCall{requiredString(object, "id"), requiredString(object, "name"),
                                     requiredString(object, "arguments")};
}

qint64 ConversationModelMessage::textWireBytes() const
{
    qint64 bytes = text::utf8Size(content);
    for (const auto& call : toolCalls)
        bytes += text::utf8Size(call.id) + text::utf8Size(call.name) + text::utf8Size(call.arguments);
    return bytes;
}

qint64 ConversationModelMessage::attachmentTextWireBytes() const
{
    qint64 bytes = 0;
    if (attachments) {
        for (const auto& attachment : *attachments)
            bytes += text::utf8Size(attachment.textContribution());
    }
    return bytes;
}

qint64 ConversationModelMessage::imageWireBytes() const
{
    qint64 bytes = 0;
    if (attachments) {
        for (const auto& attachment : *attachments)
            bytes += attachment.imageBase64 ? text::utf8Size(*attachment.imageBase64) : 0;
    }
    return bytes;
}

qint64 ConversationModelMessage::wireByteCount() const
{
    return textWireBytes() + attachmentTextWireBytes();
}

QString ConversationModelMessage::textForModel() const
{
    if (!attachments || attachments->isEmpty())
        return content;
    QStringList blocks;
    for (const auto& attachment : *attachments)
        blocks.append(attachment.wireText());
    return content + QStringLiteral("\n\n") + blocks.join(QStringLiteral("\n\n"));
}

QJsonObject ConversationModelMessage::toJson() const
{
    QJsonObject object{
        {QStringLiteral("role"), role},
        {QStringLiteral("content"), content},
        {QStringLiteral("toolCalls"), arrayOf(toolCalls, [](const ConversationModelToolCall& c) { return c.toJson(); })}};
    if (attachments) {
        object.insert(QStringLiteral("attachments"),
                      arrayOf(*attachments, [](const ConversationModelAttachment& a) { return a.toJson(); }));
    }
    insertIfPresent(object, "toolCallID", toolCallID);
    return object;
}

ConversationModelMessage ConversationModelMessage::fromJson(const QJsonObject& object)
{
    ConversationModelMessage message;
    message.role = requiredString(object, "role");
    message.content = requiredString(object, "content");
    if (const auto attachments = optionalArray(object, "attachments")) {
        message.attachments = listOf<ConversationModelAttachment>(*attachments, [](const QJsonValue& v) {
            return ConversationModelAttachment::fromJson(asObject(v, "attachments"));
        });
    }
    message.toolCalls = listOf<ConversationModelToolCall>(requiredArray(object, "toolCalls"), [](const QJsonValue& v) {
        return ConversationModelToolCall::fromJson(asObject(v, "toolCalls"));
    });
    message.toolCallID = optionalString(object, "toolCallID");
    return message;
}

QString ConversationModelWire::emptyTextCaption()
{
    return QStringLiteral("（本轮没有文字，只有附件，请直接处理附件内容）");
}

QStringList ConversationModelWire::textBlocks(const QString& userText, const QList<ConversationModelAttachment>& attachments)
{
    QStringList blocks{userText};
    bool anyImage = false;
    for (const ConversationModelAttachment& attachment : attachments) {
        if (attachment.isImage()) {
            anyImage = true;
            continue;
        }
        blocks.append(attachment.textContribution());
    }
    if (userText.isEmpty() && blocks.size() == 1 && anyImage)
        blocks[0] = emptyTextCaption();
    return blocks;
}

} // namespace vesk
