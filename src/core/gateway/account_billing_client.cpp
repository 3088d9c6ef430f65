#include "core/gateway/account_billing_client.h"

#include "core/gateway/account_service_error.h"
#include "core/gateway/http_exchange.h"
#include "core/gateway/model_gateway_session.h"
#include "core/gateway/phone_login_input.h"
#include "core/gateway/web_login_route.h"

#include <QJsonDocument>

namespace vesk {

namespace {

AccountServiceError serviceNotReady()
{
    return AccountServiceError(QStringLiteral("账号服务尚未就绪。工作记录仍保存在本机。"));
}

void requireFlow(const QString& flow)
{
    if (!WebLoginRoute::isValidFlow(flow))
        throw AccountServiceError(QStringLiteral("授权请求标识无效。"));
}

QString purpose(bool binding)
{
    return binding ? QStringLiteral("bind") : QStringLiteral("login");
}

} // namespace

AccountBillingClient::AccountBillingClient(std::optional<QUrl> endpoint, QNetworkAccessManager& session)
    : endpoint_(std::move(endpoint))
    , session_(&session)
{
}

QJsonObject AccountBillingClient::decodeObject(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError("answer is not JSON: " + error.errorString().toStdString());
    if (!document.isObject())
        throw DecodeError("answer is not a JSON object");
    return document.object();
}

QCoro::Task<QByteArray> AccountBillingClient::send(std::optional<QUrl> endpoint, QNetworkAccessManager* session,
                                                   QString path, QByteArray method,
                                                   std::optional<QJsonObject> payload, bool account,
                                                   std::optional<QString> bearer)
{
    if (!endpoint || !http::isServiceURL(*endpoint))
        throw serviceNotReady();

    const qsizetype mark = path.indexOf(QLatin1Char('?'));
    const QString pathPart = mark < 0 ? path : path.left(mark);
    const QString queryPart = mark < 0 ? QString() : path.mid(mark + 1);
    QUrl url = http::appendingPath(*endpoint, pathPart);
    if (!queryPart.isEmpty()) {
        QUrl withQuery = url;
        withQuery.setQuery(queryPart, QUrl::StrictMode);
        if (withQuery.isValid())
            url = withQuery;
    }

    HttpRequest request;
    request.url = url;
    request.method = method;
    request.timeout = timeout;
    request.setHeader("Content-Type", "application/json");
    if (bearer) {
        request.setHeader("Authorization", "Bearer " + bearer->toUtf8());
    } else if (account) {
        // The base URL, not the composed one: the session refreshes under it.
        const QString token = co_await ModelGatewaySession::shared()->authenticatedAccountToken(*endpoint);
        request.setHeader("Authorization", "Bearer " + token.toUtf8());
    }
    if (payload)
        request.body = QJsonDocument(*payload).toJson(QJsonDocument::Compact);

    const HttpResponse response = co_await http::send(*session, std::move(request));
    if (response.head.isSuccess())
        co_return response.body;

    throw AccountServiceError::fromFailureBody(response.body);
}

QCoro::Task<AccountCapabilities> AccountBillingClient::capabilities() const
{
    co_return co_await call<AccountCapabilities>(QStringLiteral("v1/account/capabilities"), QByteArray("GET"),
                                                 std::nullopt, false);
}

QCoro::Task<AccountProfile> AccountBillingClient::profile() const
{
    co_return co_await call<AccountProfile>(QStringLiteral("v1/account/profile"), QByteArray("GET"), std::nullopt, true);
}

QCoro::Task<PhoneChallenge> AccountBillingClient::sendCode(QString phone, bool binding) const
{
    const auto number = PhoneLoginInput::normalize(phone);
    if (!number)
        throw AccountServiceError(QStringLiteral("请填写中国大陆手机号（+86）。"));
    QJsonObject body;
    body.insert(QStringLiteral("phoneNumber"), *number);
    body.insert(QStringLiteral("purpose"), purpose(binding));
    co_return co_await call<PhoneChallenge>(QStringLiteral("v1/auth/phone/start"), QByteArray("POST"), body, binding);
}

QCoro::Task<AccountAuthResponse> AccountBillingClient::verifyCode(QString phone, QString code,
                                                                  PhoneChallenge challenge, bool binding) const
{
    const auto number = PhoneLoginInput::normalize(phone);
    if (!number || !PhoneLoginInput::validCode(code))
        throw AccountServiceError(QStringLiteral("请填写手机号和六位验证码。"));
    QJsonObject body;
    body.insert(QStringLiteral("phoneNumber"), *number);
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("purpose"), purpose(binding));
    body.insert(QStringLiteral("challengeID"), challenge.challengeID);
    body.insert(QStringLiteral("challengeToken"), challenge.challengeToken);
    co_return co_await call<AccountAuthResponse>(QStringLiteral("v1/auth/phone/verify"), QByteArray("POST"), body,
                                                 binding);
}

QCoro::Task<WebLoginInspection> AccountBillingClient::inspectWebLogin(QString flow) const
{
    requireFlow(flow);
    co_return co_await call<WebLoginInspection>(QStringLiteral("v1/auth/web/inspect?flow=") + flow, QByteArray("GET"),
                                                std::nullopt, false);
}

QCoro::Task<WebLoginApprovalResult> AccountBillingClient::approveWebLogin(QString flow) const
{
    requireFlow(flow);
    QJsonObject body;
    body.insert(QStringLiteral("flow"), flow);
    co_return co_await call<WebLoginApprovalResult>(QStringLiteral("v1/auth/web/approve"), QByteArray("POST"), body,
                                                    true);
}

QCoro::Task<WebLoginCancelResult> AccountBillingClient::cancelWebLogin(QString flow) const
{
    requireFlow(flow);
    QJsonObject body;
    body.insert(QStringLiteral("flow"), flow);
    co_return co_await call<WebLoginCancelResult>(QStringLiteral("v1/auth/web/cancel"), QByteArray("POST"), body,
                                                  false);
}

QCoro::Task<WebLoginCancelResult> AccountBillingClient::cancelAllWebLogins() const
{
    QJsonObject body;
    body.insert(QStringLiteral("all"), true);
    co_return co_await call<WebLoginCancelResult>(QStringLiteral("v1/auth/web/cancel"), QByteArray("POST"), body,
                                                  true);
}

QCoro::Task<WebLoginCancelResult> AccountBillingClient::cancelAllWebLogins(QString accessToken) const
{
    if (accessToken.isEmpty())
        throw AccountServiceError(QStringLiteral("请先登录账号。"));
    QJsonObject body;
    body.insert(QStringLiteral("all"), true);
    const QByteArray answer = co_await send(endpoint_, session_, QStringLiteral("v1/auth/web/cancel"), QByteArray("POST"),
                                            body, false, accessToken);
    co_return WebLoginCancelResult::fromJson(decodeObject(answer));
}

} // namespace vesk
