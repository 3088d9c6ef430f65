#include "core/timeline/model_reply.h"

#include "core/base/json.h"
#include "core/gateway/model_transport.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vesk::modelreply {

bool isRequestURL(const QUrl& url)
{
    return url.isValid() && !url.scheme().isEmpty();
}

HttpRequest chatRequest(const QUrl& url, const QString& apiKey, const QJsonObject& body,
                        std::chrono::milliseconds timeout)
{
    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.setHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeout = timeout;
    request.maxBodyBytes = ModelTransport::maxReplyBytes;
    return request;
}

QString bodyText(const QByteArray& body)
{
    const QString text = http::strictUtf8(body);
    if (text.isEmpty() && !body.isEmpty())
        return QStringLiteral("unknown");
    return text;
}

std::optional<QString> firstMessageContent(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError("the reply is not JSON: " + error.errorString().toStdString());
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue choices = document.object().value(QLatin1String("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty())
        return std::nullopt;
    for (const QJsonValue& choice : choices.toArray()) {
        if (!choice.isObject())
            return std::nullopt;
    }
    const QJsonValue message = choices.toArray().first().toObject().value(QLatin1String("message"));
    if (!message.isObject())
        return std::nullopt;
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    if (!content.isString())
        return std::nullopt;
    return content.toString();
}

} // namespace vesk::modelreply
