#include "core/agentdb/conversation_model_wire.h"

#include "core/base/json.h"
#include "core/base/text_units.h"
#include "core/base/uuid.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace vesk {

ConversationModelWireError ConversationModelWireError::invalidResponse(const QString& detail)
{
    ConversationModelWireError error;
    error.detail_ = detail;
    error.what_ = error.description().toUtf8();
    return error;
}

QString ConversationModelWireError::description() const
{
    return QStringLiteral("模型响应无法读取：") + detail_;
}

namespace ConversationModelWire {

namespace {

const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.:-");
constexpr qsizetype maxWireIDLength = 128;

// Compact JSON text of any value, object keys sorted.
std::optional<QString> compactJson(const QJsonValue& value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isUndefined())
        return std::nullopt;
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

} // namespace

QString wireID(const QString& id)
{
    QString result;
    qsizetype kept = 0;
    for (const QString& character : text::graphemes(id)) {
        if (kept == maxWireIDLength)
            break;
        const bool allowed = character.size() == 1 && alphabet.contains(character.at(0));
        result += allowed ? character : QStringLiteral("_");
        ++kept;
    }
    return result.isEmpty() ? QStringLiteral("call") : result;
}

QJsonArray toolSchemas(const QList<ConversationToolDescriptor>& tools)
{
    QJsonArray schemas;
    for (const ConversationToolDescriptor& tool : tools) {
        // The schema is written as the plain JSON it holds and must be an object or an array.
        const QJsonValue parameters = tool.parameters.toJsonValue();
        if (!parameters.isObject() && !parameters.isArray())
            throw EncodeError("a tool's parameter schema must be a JSON object or array");
        schemas.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("function")},
                                   {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), tool.name},
                                                                            {QStringLiteral("description"), tool.purpose},
                                                                            {QStringLiteral("parameters"), parameters}}}});
    }
    return schemas;
}

QJsonObject wireMessage(const ConversationModelMessage& message)
{
    if (message.role == QLatin1String("tool")) {
        if (message.toolCallID && !message.toolCallID->isEmpty()) {
            return QJsonObject{{QStringLiteral("role"), QStringLiteral("tool")},
                               {QStringLiteral("tool_call_id"), wireID(*message.toolCallID)},
                               {QStringLiteral("content"), message.content}};
        }
        return QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), message.content}};
    }
    if (message.attachments && !message.attachments->isEmpty()) {
        QJsonArray parts;
        for (const QString& block : textBlocks(message.content, *message.attachments))
            parts.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), block}});
        for (const ConversationModelAttachment& attachment : *message.attachments) {
            if (!attachment.isImage())
                continue;
            const QString url = QStringLiteral("data:") + attachment.mimeType.value_or(QStringLiteral("image/jpeg"))
                + QStringLiteral(";base64,") + *attachment.imageBase64;
            parts.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                                     {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), url}}}});
        }
        return QJsonObject{{QStringLiteral("role"), message.role}, {QStringLiteral("content"), parts}};
    }
    if (message.role == QLatin1String("assistant") && !message.toolCalls.isEmpty()) {
        QJsonArray calls;
        for (const ConversationModelToolCall& call : message.toolCalls) {
            calls.append(QJsonObject{{QStringLiteral("id"), wireID(call.id)},
                                     {QStringLiteral("type"), QStringLiteral("function")},
                                     {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), call.name},
                                                                              {QStringLiteral("arguments"), call.arguments}}}});
        }
        return QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                           {QStringLiteral("content"),
                            message.content.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(message.content)},
                           {QStringLiteral("tool_calls"), calls}};
    }
    return QJsonObject{{QStringLiteral("role"), message.role}, {QStringLiteral("content"), message.content}};
}

QByteArray requestBody(const QString& model, const QList<ConversationModelMessage>& messages,
                       const QList<ConversationToolDescriptor>& tools, double temperature, qint64 maxTokens)
{
    QJsonArray wireMessages;
    for (const ConversationModelMessage& message : messages)
        wireMessages.append(wireMessage(message));
    QJsonObject body{{QStringLiteral("model"), model},
                     {QStringLiteral("messages"), wireMessages},
                     {QStringLiteral("temperature"), temperature},
                     {QStringLiteral("max_tokens"), maxTokens}};
    if (!tools.isEmpty())
        body.insert(QStringLiteral("tools"), toolSchemas(tools));
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

namespace {

// A scalar as the JSON writer writes it inside a document.
QByteArray wireCompactScalar(const QJsonValue& value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

ConversationModelReply::StopReason stopReason(const QJsonValue& value)
{
    using Case = ConversationModelReply::StopReason::Case;
    if (!value.isString() || value.toString().isEmpty())
        return Case::stop;
    const QString text = value.toString();
    if (text == QLatin1String("stop"))
        return Case::stop;
    if (text == QLatin1String("length"))
        return Case::length;
    if (text == QLatin1String("tool_calls"))
        return Case::toolCalls;
    if (text == QLatin1String("content_filter"))
        return Case::contentFilter;
    return ConversationModelReply::StopReason::other(text);
}

ConversationModelReply decodeReply(const QByteArray& body)
{
    const auto missing = [] { return ConversationModelWireError::invalidResponse(QStringLiteral("缺少 choices[0].message")); };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw missing();
    const QJsonValue choices = document.object().value(QStringLiteral("choices"));
    if (!json::isArrayOfObjects(choices) || choices.toArray().isEmpty())
        throw missing();
    const QJsonObject choice = choices.toArray().at(0).toObject();
    const QJsonValue messageValue = choice.value(QStringLiteral("message"));
    if (!messageValue.isObject())
        throw missing();
    const QJsonObject message = messageValue.toObject();

    const ConversationModelReply::StopReason stop = stopReason(choice.value(QStringLiteral("finish_reason")));

    std::optional<QString> text;
    const QJsonValue content = message.value(QStringLiteral("content"));
    if (content.isString()) {
        text = text::trimmed(content.toString());
    } else if (json::isArrayOfObjects(content)) {
        QString joined;
        for (const QJsonValue& part : content.toArray()) {
            const QJsonValue partText = part.toObject().value(QStringLiteral("text"));
            if (partText.isString())
                joined += partText.toString();
        }
        text = text::trimmed(joined);
    }

    QList<ConversationModelToolCall> calls;
    const QJsonValue toolCalls = message.value(QStringLiteral("tool_calls"));
    if (!toolCalls.isNull() && !toolCalls.isUndefined()) {
        if (!json::isArrayOfObjects(toolCalls))
            return ConversationModelReply::malformed(text.value_or(QString()), QStringLiteral("tool_calls 不是数组"), std::nullopt, stop);
        for (const QJsonValue& element : toolCalls.toArray()) {
            const QJsonObject call = element.toObject();
            const QJsonValue function = call.value(QStringLiteral("function"));
            const QJsonValue name = function.toObject().value(QStringLiteral("name"));
            if (call.isEmpty() || !function.isObject() || !name.isString() || name.toString().isEmpty()) {
                return ConversationModelReply::malformed(text.value_or(QString()),
                                                         QStringLiteral("tool_calls 里有缺少函数名的调用"), std::nullopt, stop);
            }
            const QJsonValue arguments = function.toObject().value(QStringLiteral("arguments"));
            QString argumentText;
            if (arguments.isString())
                argumentText = arguments.toString();
            else if (arguments.isNull() || arguments.isUndefined())
                argumentText = QStringLiteral("{}");
            else
                argumentText = compactJson(arguments).value_or(QStringLiteral("{}"));
            const QJsonValue id = call.value(QStringLiteral("id"));
            const QString callID = id.isString() && !id.toString().isEmpty() ? id.toString()
                                                                              : QStringLiteral("call-") + newUUIDString();
            calls.append(ConversationModelToolCall{callID, name.toString(), argumentText});
        }
    }
    if (!text && calls.isEmpty())
        text = QString();
    return ConversationModelReply::make(text, calls, stop);
}

} // namespace ConversationModelWire

QByteArray ConversationRequestEncoder::body(const QString& model, const QList<ConversationModelMessage>& messages,
                                            const QList<ConversationToolDescriptor>& tools, double temperature, qint64 maxTokens)
{
    std::lock_guard guard(lock_);
    // The writer sorts an object's keys: max_tokens, messages, model, temperature, tools.
    QList<QByteArray> encoded;
    encoded.reserve(messages.size());
    qsizetype size = 0;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (i < messages_.size() && messages_.at(i) == messages.at(i))
            encoded.append(encodedMessages_.at(i));
        else
            encoded.append(QJsonDocument(ConversationModelWire::wireMessage(messages.at(i))).toJson(QJsonDocument::Compact));
        size += encoded.last().size() + 1;
    }
    if (!tools.isEmpty() && tools != tools_) {
        encodedTools_ = QJsonDocument(ConversationModelWire::toolSchemas(tools)).toJson(QJsonDocument::Compact);
        tools_ = tools;
    }
    const QByteArray modelText = ConversationModelWire::wireCompactScalar(model);
    QByteArray body;
    body.reserve(size + (tools.isEmpty() ? 0 : encodedTools_.size()) + modelText.size() + 96);
    body += "{\"max_tokens\":";
    body += ConversationModelWire::wireCompactScalar(QJsonValue(maxTokens));
    body += ",\"messages\":[";
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (i > 0)
            body += ',';
        body += encoded.at(i);
    }
    body += "],\"model\":";
    body += modelText;
    body += ",\"temperature\":";
    body += ConversationModelWire::wireCompactScalar(QJsonValue(temperature));
    if (!tools.isEmpty()) {
        body += ",\"tools\":";
        body += encodedTools_;
    }
    body += '}';
    messages_ = messages;
    encodedMessages_ = std::move(encoded);
    return body;
}

} // namespace vesk
