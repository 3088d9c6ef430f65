#include "core/connectors/wechat_inbox_client.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/log.h"
#include "core/config/date_formatter.h"
#include "core/config/vesk_date_formatters.h"
#include "core/gateway/http_exchange.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <chrono>
#include <cmath>

namespace vesk {

namespace {

const QString kInboxTag = QStringLiteral("WeChatInbox");
constexpr std::chrono::milliseconds kRelayTimeout{15000};
// Far beyond any real receipt time, yet inside what QDateTime holds.
constexpr double kLatestSeconds = 1.0e14;

std::optional<QDateTime> receiptTime(const QJsonValue& value)
{
    if (value.isString()) {
        const QString text = value.toString();
        if (auto date = VeskDateFormatters::isoDate(text, ISO8601Options{ISO8601Options::internetDateTimeWithFractionalSeconds}))
            return date;
        return VeskDateFormatters::isoDate(text, ISO8601Options{ISO8601Options::internetDateTime});
    }
    if (value.isDouble()) {
        const double seconds = value.toDouble();
        if (!std::isfinite(seconds) || std::fabs(seconds) > kLatestSeconds)
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000.0), Qt::UTC);
    }
    return std::nullopt;
}

HttpRequest relayRequest(const QUrl& url, const QString& token)
{
    HttpRequest request;
    request.url = url;
    request.timeout = kRelayTimeout;
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    // An inbox page is small; a relay that streams without end is cut off.
    request.maxBodyBytes = 4 * 1024 * 1024;
    return request;
}

void checkStatus(const HttpResponse& response)
{
    if (!response.head.statusCode)
        throw WeChatInboxError::badResponse(QStringLiteral("非 HTTP 响应"));
    const int status = *response.head.statusCode;
    if (status >= 200 && status <= 299)
        return;
    if (status == 401 || status == 403)
        throw WeChatInboxError::unauthorized();
    // fromUtf8 replaces a character cut at the 200th byte rather than failing.
    throw WeChatInboxError::badResponse(QStringLiteral("HTTP %1 %2").arg(status).arg(QString::fromUtf8(response.body.left(200))));
}

QByteArray ackBody(const QStringList& ids)
{
    QJsonObject body;
    body.insert(QStringLiteral("ids"), QJsonArray::fromStringList(ids));
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace

WeChatInboxError::WeChatInboxError(Kind kind, QString description)
    : std::runtime_error(description.toStdString())
    , kind_(kind)
    , description_(std::move(description))
{
}

WeChatInboxError WeChatInboxError::badResponse(const QString& detail)
{
    return WeChatInboxError(Kind::badResponse, QStringLiteral("中转服务响应异常：") + detail);
}

WeChatInboxError WeChatInboxError::badEndpoint()
{
    return WeChatInboxError(Kind::badEndpoint, QStringLiteral("中转地址不合法，请检查是否为完整的 https:// 地址"));
}

WeChatInboxError WeChatInboxError::unauthorized()
{
    return WeChatInboxError(Kind::unauthorized, QStringLiteral("拉取口令不对，Vesk 和中转函数里的口令要一致"));
}

WeChatInboxClient::WeChatInboxClient(QUrl endpoint, QString token, QNetworkAccessManager* network)
    : endpoint_(std::move(endpoint))
    , token_(std::move(token))
    , network_(network ? *network : sharedNetworkAccessManager())
{
}

QList<WeChatInboxClient::InboxMessage> WeChatInboxClient::decodePull(const QByteArray& body)
{
    namespace strict = json::strict;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError("not JSON: " + error.errorString().toStdString());
    if (!document.isObject())
        throw DecodeError("the reply is not a JSON object");
    return strict::listOf<InboxMessage>(strict::requiredArray(document.object(), "messages"), [](const QJsonValue& element) {
        const QJsonObject object = strict::asObject(element, "messages");
        return InboxMessage{strict::requiredString(object, "id"), strict::requiredString(object, "text"),
                            receiptTime(object.value(QStringLiteral("receivedAt")))};
    });
}

QCoro::Task<QList<WeChatInboxClient::InboxMessage>> WeChatInboxClient::pull(int limit)
{
    const QUrl base = http::appendingPath(endpoint_, QStringLiteral("pull"));
    // The pull token is a bearer credential: it only ever travels over TLS.
    if (!endpoint_.isValid() || endpoint_.host().isEmpty() || !http::isServiceURL(endpoint_))
        throw WeChatInboxError::badEndpoint();
    QUrl url = base;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("limit"), QString::number(std::clamp(limit, 1, 50)));
    url.setQuery(query);
    const HttpResponse response = co_await http::send(network_, relayRequest(url, token_));
    checkStatus(response);
    try {
        co_return decodePull(response.body);
    } catch (const DecodeError& error) {
        logLine(kInboxTag, QStringLiteral("pull decode failed: ") + QString::fromUtf8(error.what()));
        // The reply holds the user's messages: only its size is logged.
        logLine(kInboxTag, QStringLiteral("response size: %1 bytes").arg(response.body.size()));
        throw WeChatInboxError::badResponse(QStringLiteral("无法解析收件箱响应"));
    }
}

QCoro::Task<void> WeChatInboxClient::ack(QStringList ids)
{
    if (ids.isEmpty())
        co_return;
    if (!endpoint_.isValid() || endpoint_.host().isEmpty() || !http::isServiceURL(endpoint_))
        throw WeChatInboxError::badEndpoint();
    HttpRequest request = relayRequest(http::appendingPath(endpoint_, QStringLiteral("ack")), token_);
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    request.body = ackBody(ids);
    checkStatus(co_await http::send(network_, std::move(request)));
}

} // namespace vesk
