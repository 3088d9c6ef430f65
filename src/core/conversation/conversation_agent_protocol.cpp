#include "core/conversation/conversation_agent_protocol.h"

#include "core/base/text_units.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace vesk::ConversationAgentProtocol {

QString toolResultPayload(const QString& callID, const QString& name, const ConversationToolResult& result)
{
    QJsonObject payload{{QStringLiteral("v"), currentVersion},
                        {QStringLiteral("type"), QStringLiteral("tool_result")},
                        {QStringLiteral("callID"), callID},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("status"), toRaw(result.status)}};
    if (result.failureReason)
        payload.insert(QStringLiteral("failureReason"), *result.failureReason);
    if (!result.items.isEmpty()) {
        QJsonArray items;
        for (const auto& item : result.items) {
            QJsonObject entry{
                {QStringLiteral("status"),
                 item.status == ConversationToolItemResult::Status::failed ? QStringLiteral("failed") : QStringLiteral("ok")},
                {QStringLiteral("code"), item.code}};
            if (item.ref)
                entry.insert(QStringLiteral("ref"), item.ref->toJson());
            if (item.entityID)
                entry.insert(QStringLiteral("entityID"), *item.entityID);
            if (item.reason)
                entry.insert(QStringLiteral("reason"), *item.reason);
            items.append(entry);
        }
        payload.insert(QStringLiteral("items"), items);
    }
    if (result.data) {
        try {
            QJsonValue data = result.data->toJsonValue();
            if (data.isObject()) {
                QJsonObject object = data.toObject();
                object.remove(QStringLiteral("allRefs"));
                payload.insert(QStringLiteral("data"), object);
            }
        } catch (const EncodeError&) {
            // Data that cannot be written is left out; the rest of the answer still reaches the model.
        }
    }
    QByteArray text = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    // A "/" only ever occurs inside strings in JSON text, so escaping every one is safe.
    text.replace("/", "\\/");
    return QString::fromUtf8(text);
}

QString argumentsDigest(const ConversationJSON& arguments)
{
    QByteArray text;
    try {
        // QJsonObject keeps its keys sorted, so the compact writer already gives the canonical order.
        // A bare value is written inside an array whose brackets are then cut off.
        const QJsonValue value = arguments.toJsonValue();
        if (value.isObject()) {
            text = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        } else {
            text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
            text = text.mid(1, text.size() - 2);
        }
    } catch (const EncodeError& error) {
        return QStringLiteral("<unwritable %1>").arg(QString::fromUtf8(error.what()));
    }
    text.replace("/", "\\/");
    return QString::fromUtf8(text);
}

ConversationModelMessage makeNativeToolMessage(const QString& callID, const QString& name,
                                               const ConversationToolResult& result)
{
    ConversationModelMessage message;
    message.role = QStringLiteral("tool");
    message.content = toolResultPayload(callID, name, result);
    message.toolCallID = callID;
    return message;
}

QString removingNoChangeFact(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("[（(]\\s*本轮没有改动任何任务或日程\\s*[。.]?\\s*[）)]"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QString cleaned = text;
    cleaned.remove(pattern);
    return text::trimmed(cleaned);
}

QString historyText(ConversationMessage::Role role, const QString& text)
{
    if (role != ConversationMessage::Role::vesk)
        return text;
    static const QString trailing = QStringLiteral("本轮没有改动任何任务或日程。");
    QString cleaned = removingNoChangeFact(text);
    if (cleaned.endsWith(trailing))
        cleaned = text::trimmed(cleaned.chopped(trailing.size()));
    return cleaned;
}

QString textForModel(const ConversationMessage& message)
{
    const QString text = historyText(message.role, message.text);
    if (!message.attachments || message.attachments->isEmpty())
        return text;
    QStringList blocks;
    for (const auto& attachment : *message.attachments)
        blocks.append(attachment.modelBlockText());
    return text + QStringLiteral("\n\n") + blocks.join(QStringLiteral("\n\n"));
}

std::optional<QList<ConversationModelAttachment>> modelAttachments(const ConversationMessage& message)
{
    if (!message.attachments || message.attachments->isEmpty())
        return std::nullopt;
    QList<ConversationModelAttachment> attachments;
    for (const ConversationAttachment& attachment : *message.attachments)
        attachments.append(attachment.toModel());
    return attachments;
}

} // namespace vesk::ConversationAgentProtocol
