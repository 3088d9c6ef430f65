#include "core/gateway/connectivity_probe.h"

#include "core/config/l10n.h"
#include "core/config/vesk_config.h"
#include "core/config/vlm_error.h"
#include "core/gateway/http_exchange.h"
#include "core/gateway/model_transport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace vesk {

namespace {

double secondsSince(const Clock& clock, MonotonicTime start)
{
    return std::chrono::duration<double>(clock.monotonicNow() - start).count();
}

QString probeBodyText(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(body);
    if (decoder.hasError())
        return QStringLiteral("(无法解码响应体)");
    return text;
}

} // namespace

ConnectivityProbe::Outcome ConnectivityProbe::Outcome::fromFailure(const APIFailure& failure, double elapsed)
{
    return Outcome{false, failure.userMessage(), failure.detail(), elapsed, failure};
}

QCoro::Task<ConnectivityProbe::Outcome> ConnectivityProbe::run(QString apiKey, QString model, QString keyModeLabel,
                                                               Clock* clock, std::chrono::milliseconds timeout)
{
    const Clock& time = clock ? *clock : systemClock();
    const MonotonicTime start = time.monotonicNow();
    if (apiKey.trimmed().isEmpty())
        co_return Outcome::fromFailure(APIFailure::noKey(), 0);

    const BuildInfo& build = VeskConfig::buildInfo();
    const QUrl address = build.providerChatCompletionsURL();
    if (!address.isValid()) {
        co_return Outcome{false, L10n::string(QStringLiteral("内部错误：接口地址无效")), build.providerChatCompletionsText(), 0,
                          std::nullopt};
    }

    HttpRequest request;
    request.url = address;
    request.method = "POST";
    request.setHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setHeader("Content-Type", "application/json");
    request.timeout = timeout;
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                            {QStringLiteral("content"), QStringLiteral("hi")}}}},
        {QStringLiteral("max_tokens"), 1},
    };
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);

    std::optional<HttpResponse> response;
    std::exception_ptr error;
    try {
        response = co_await ModelTransport::data(std::move(request), apiKey, QStringLiteral("probe"), std::nullopt);
    } catch (...) {
        error = std::current_exception();
    }
    const double elapsed = secondsSince(time, start);
    if (error)
        co_return Outcome::fromFailure(APIFailure::from(error), elapsed);

    if (!response->head.statusCode)
        co_return Outcome::fromFailure(APIFailure::from(std::make_exception_ptr(VLMError::invalidResponse())), elapsed);
    const int status = *response->head.statusCode;
    if (status == 200) {
        co_return Outcome{true,
                          L10n::format(QStringLiteral("连接正常（%@，耗时 %.1f 秒）"), keyModeLabel, elapsed),
                          QStringLiteral("HTTP 200 · model=") + model + QStringLiteral(" · ")
                              + QString::asprintf("%.3f", elapsed) + QStringLiteral("s"),
                          elapsed, std::nullopt};
    }
    co_return Outcome::fromFailure(APIFailure::fromHTTP(status, probeBodyText(response->body)), elapsed);
}

} // namespace vesk
