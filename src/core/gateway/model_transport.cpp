#include "core/gateway/model_transport.h"

#include "core/base/cancellation.h"
#include "core/base/json.h"
#include "core/base/uuid.h"
#include "core/config/vesk_config.h"
#include "core/gateway/model_gateway_request_limiter.h"
#include "core/gateway/model_gateway_session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {

namespace {

// Gives the limiter slot back on every way out of a gateway call.
class SlotGuard {
public:
    explicit SlotGuard(std::shared_ptr<ModelGatewayRequestLimiter> limiter)
        : limiter_(std::move(limiter))
    {
    }
    ~SlotGuard() { limiter_->release(); }
    SlotGuard(const SlotGuard&) = delete;
    SlotGuard& operator=(const SlotGuard&) = delete;

private:
    std::shared_ptr<ModelGatewayRequestLimiter> limiter_;
};

APIFailure bodyInvalid()
{
    return APIFailure(APIFailureKind::badResponse, QStringLiteral("请求内容无法读取。"),
                      QStringLiteral("gateway body invalid"));
}

// Notes a failed gateway reply with the request's revision and gives the failure to throw; a
// reply that belongs to an account state that has changed is only a cancellation.
APIFailure noteGatewayFailure(ModelGatewaySession& session, qint64 revision, int status, const QString& text)
{
    if (!session.dispatchGate().isCurrent(revision))
        throw CancellationError();
    const APIFailure failure = APIFailure::fromHTTP(status, text);
    session.noteFailure(failure, revision);
    return failure;
}

} // namespace

std::optional<QUrl> ModelTransport::endpoint()
{
    if (VeskConfig::isReleaseSmokeTest())
        return std::nullopt;
    const auto& configured = VeskConfig::buildInfo().cloudApiUrl;
    if (!configured)
        return std::nullopt;
    return validatedEndpoint(*configured);
}

std::optional<QUrl> ModelTransport::validatedEndpoint(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    // The scheme as written: QUrl folds it to lower case, and "HTTPS" is refused.
    if (text.section(QLatin1Char(':'), 0, 0) != url.scheme() || !http::isServiceURL(url))
        return std::nullopt;
    return url;
}

bool ModelTransport::isGateway(const QString& apiKey)
{
    return apiKey == gatewayMarker;
}

APIFailure ModelTransport::unavailable()
{
    return APIFailure(APIFailureKind::noKey,
                      QStringLiteral("内测 AI 服务尚未就绪。工作记录仍在本机，可稍后重试或单独配置自己的 Key。"),
                      QStringLiteral("gateway unavailable"));
}

HttpRequest ModelTransport::rewrite(const HttpRequest& request, const QUrl& endpoint, const QString& token,
                                    const QString& operation, const QString& requestID)
{
    if (!request.body)
        throw bodyInvalid();
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(*request.body, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError("request body is not JSON: " + error.errorString().toStdString());
    if (!parsed.isObject())
        throw bodyInvalid();

    HttpRequest rewritten = request;
    rewritten.url = http::appendingPath(endpoint, QStringLiteral("v1/ai/completions"));
    rewritten.setHeader("Authorization", "Bearer " + token.toUtf8());
    QJsonObject envelope;
    envelope.insert(QStringLiteral("requestID"), requestID);
    envelope.insert(QStringLiteral("operation"), operation);
    envelope.insert(QStringLiteral("body"), parsed.object());
    rewritten.body = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    rewritten.timeout = gatewayTimeout;
    return rewritten;
}

HttpRequest ModelTransport::withOutputLanguage(HttpRequest request, VeskLanguage language)
{
    const QString directive = language.promptLanguageDirective();
    if (directive.isEmpty() || !request.body)
        return request;
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(*request.body, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return request;
    QJsonObject body = parsed.object();
    const QJsonValue messagesValue = body.value(QStringLiteral("messages"));
    if (!messagesValue.isArray())
        return request;
    QJsonArray messages = messagesValue.toArray();
    const QString role = QStringLiteral("role");
    const QString content = QStringLiteral("content");
    QJsonObject first = messages.isEmpty() ? QJsonObject() : messages.first().toObject();
    if (first.value(role).toString() == QLatin1String("system") && first.value(content).isString()) {
        const QString text = first.value(content).toString();
        if (text.endsWith(directive))
            return request;
        first.insert(content, text + directive);
        messages.replace(0, first);
    } else if (first.value(role).toString() == QLatin1String("system") && first.value(content).isArray()) {
        QJsonArray parts = first.value(content).toArray();
        const QJsonValue last = parts.isEmpty() ? QJsonValue() : parts.last();
        if (last.toObject().value(QStringLiteral("text")).toString().endsWith(directive))
            return request;
        parts.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                 {QStringLiteral("text"), directive.trimmed()}});
        first.insert(content, parts);
        messages.replace(0, first);
    } else {
        messages.prepend(QJsonObject{{role, QStringLiteral("system")}, {content, directive.trimmed()}});
    }
    body.insert(QStringLiteral("messages"), messages);
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

namespace {

// Awaits `task`; whatever it throws after the account changed becomes the cancellation error, since
// the request no longer belongs to anybody.
template <class T>
QCoro::Task<T> cancelledIfStale(ModelGatewayDispatchGate& gate, qint64 revision, QCoro::Task<T> task)
{
    std::exception_ptr failure;
    try {
        co_return co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!gate.isCurrent(revision))
        throw CancellationError();
    std::rethrow_exception(failure);
}

} // namespace

QCoro::Task<HttpRequest> ModelTransport::prepare(HttpRequest request, QString apiKey, QString operation,
                                                 std::optional<qint64> scope, std::stop_token stop)
{
    if (!isGateway(apiKey))
        co_return request;
    throwIfStopped(stop);
    const auto session = ModelGatewaySession::shared();
    auto& gate = session->dispatchGate();
    const qint64 revision = scope ? *scope : gate.revision();
    gate.checkCurrent(revision);
    const auto base = endpoint();
    if (!base)
        throw unavailable();

    const QString token = co_await cancelledIfStale(gate, revision, session->token(*base, true, stop));
    gate.checkCurrent(revision);

    const QString requestID = newUUIDString();
    co_return rewrite(request, *base, token, operation, requestID);
}

namespace {

// The gateway road shared by data() and bytes(): the request belongs to one dispatch revision, holds
// a limiter slot for the exchange, goes out rewritten for the gateway, and comes back as a failure
// (with cooldown) when its status is not a success. `send` performs the exchange; `failureText` reads
// what a failed reply says.
template <class Response, class Send, class FailureText>
QCoro::Task<Response> exchangeThroughGateway(HttpRequest request, QString apiKey, QString operation,
                                             std::optional<qint64> scope, std::stop_token stop, Send send,
                                             FailureText failureText)
{
    const auto session = ModelGatewaySession::shared();
    auto& gate = session->dispatchGate();
    const qint64 revision = scope ? *scope : gate.revision();
    gate.checkCurrent(revision);

    const auto limiter = ModelGatewayRequestLimiter::shared();
    co_await limiter->acquire(stop);
    SlotGuard slot(limiter);

    HttpRequest prepared = co_await ModelTransport::prepare(std::move(request), apiKey, operation, revision, stop);
    gate.checkCurrent(revision);

    // Transport errors start no cooldown.
    Response response = co_await cancelledIfStale(gate, revision, send(std::move(prepared), stop));

    if (response.head.statusCode && !response.head.isSuccess()) {
        const QByteArray text = co_await failureText(response);
        throw noteGatewayFailure(*session, revision, *response.head.statusCode, http::strictUtf8(text));
    }
    // A success is returned even when the account changed meanwhile; callers drop it by their own
    // request scope where they need to.
    co_return response;
}

} // namespace

QCoro::Task<HttpResponse> ModelTransport::data(HttpRequest request, QString apiKey, QString operation,
                                               std::optional<qint64> scope, std::stop_token stop)
{
    auto& network = sharedNetworkAccessManager();
    request = withOutputLanguage(std::move(request), VeskLanguage::current());
    request.maxBodyBytes = maxReplyBytes;
    if (!isGateway(apiKey))
        co_return co_await http::send(network, std::move(request), stop);
    auto send = [&network](HttpRequest prepared, std::stop_token token) {
        return http::send(network, std::move(prepared), std::move(token));
    };
    auto failureText = [](HttpResponse& response) -> QCoro::Task<QByteArray> { co_return response.body; };
    co_return co_await exchangeThroughGateway<HttpResponse>(std::move(request), std::move(apiKey), std::move(operation),
                                                            scope, stop, send, failureText);
}

QCoro::Task<HttpStreamResponse> ModelTransport::bytes(HttpRequest request, QString apiKey, QString operation,
                                                      std::optional<qint64> scope, std::stop_token stop)
{
    auto& network = sharedNetworkAccessManager();
    request = withOutputLanguage(std::move(request), VeskLanguage::current());
    request.maxBodyBytes = maxReplyBytes;
    if (!isGateway(apiKey))
        co_return co_await http::sendStreaming(network, std::move(request), stop);
    auto send = [&network](HttpRequest prepared, std::stop_token token) {
        return http::sendStreaming(network, std::move(prepared), std::move(token));
    };
    // Only the start of a failed stream is read: enough for the failure's detail.
    auto failureText = [](HttpStreamResponse& response) -> QCoro::Task<QByteArray> {
        QByteArray text;
        while (text.size() <= streamedErrorTextLimit) {
            const auto line = co_await response.stream->readLine();
            if (!line)
                break;
            text += *line;
        }
        co_return text;
    };
    co_return co_await exchangeThroughGateway<HttpStreamResponse>(std::move(request), std::move(apiKey),
                                                                  std::move(operation), scope, stop, send,
                                                                  failureText);
}

} // namespace vesk
