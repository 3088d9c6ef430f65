#include "core/gateway/email_authentication.h"

#include "core/base/cancellation.h"
#include "core/base/json.h"
#include "core/config/build_info.h"
#include "core/config/url_error.h"
#include "core/gateway/account_service_error.h"
#include "core/gateway/http_exchange.h"
#include "core/gateway/web_login_route.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>

namespace vesk {

namespace {

// The platform code of "cannot create file", raised when the random source fails.
constexpr int kCannotCreateFile = -3000;

QString randomValue()
{
    QByteArray bytes(32, Qt::Uninitialized);
    auto* generator = QRandomGenerator::system();
    if (!generator)
        throw URLError(kCannotCreateFile);
    generator->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return EmailAuthorizationProof::base64URL(bytes);
}

// The query items of `url` as sent (names and values percent-decoded); absent values kept apart
// from empty ones.
struct QueryItem {
    QString name;
    std::optional<QString> value;
};

QList<QueryItem> queryItems(const QUrl& url)
{
    QList<QueryItem> items;
    if (!url.hasQuery())
        return items;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& part : query.split(QLatin1Char('&'))) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        QueryItem item;
        item.name = QUrl::fromPercentEncoding(part.left(equals < 0 ? part.size() : equals).toUtf8());
        if (equals >= 0)
            item.value = QUrl::fromPercentEncoding(part.mid(equals + 1).toUtf8());
        items.append(item);
    }
    return items;
}

QString codePurpose(bool binding)
{
    return binding ? QStringLiteral("bind") : QStringLiteral("login");
}

// One POST to the account service; returns the body of an accepted reply.
QCoro::Task<QByteArray> post(QUrl endpoint, std::shared_ptr<QNetworkAccessManager> session, QString path,
                             QJsonObject body, std::optional<QString> accountToken, std::stop_token stop)
{
    if (!http::isServiceURL(endpoint, {.requireHost = true, .refuseQueryAndFragment = true}))
        throw AccountServiceError(QStringLiteral("账号服务尚未就绪。工作记录仍保存在本机。"));

    HttpRequest request;
    request.url = http::appendingPath(endpoint, path);
    request.method = "POST";
    request.timeout = EmailAuthenticationClient::timeout;
    request.followRedirects = false;
    request.setHeader("Content-Type", "application/json");
    if (accountToken)
        request.setHeader("Authorization", "Bearer " + accountToken->toUtf8());
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QUrl sentTo = request.url;

    const HttpResponse response = co_await http::send(*session, std::move(request), stop);
    // A reply from anywhere else than the address asked is a redirect, and refused.
    if (response.head.isSuccess() && response.head.url == sentTo) {
        throwIfStopped(stop);
        co_return response.body;
    }
    throw AccountServiceError::fromFailureBody(response.body);
}

QJsonObject decodeObject(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DecodeError("reply is not a JSON object");
    return document.object();
}

} // namespace

EmailAuthorizationProof::EmailAuthorizationProof()
{
    state = randomValue();
    verifier = randomValue();
}

EmailAuthorizationProof::EmailAuthorizationProof(QString state, QString verifier)
    : state(std::move(state))
    , verifier(std::move(verifier))
{
}

QString EmailAuthorizationProof::challenge() const
{
    return base64URL(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QString EmailAuthorizationProof::loginHost()
{
    return BuildInfo::compiledIn().loginHost;
}

bool EmailAuthorizationProof::opaque(const QString& text)
{
    return WebLoginRoute::isValidFlow(text);
}

QString EmailAuthorizationProof::base64URL(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool EmailAuthorizationProof::authorizationURL(const QUrl& url, const QString& host)
{
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return false;
    if (host.isEmpty() || url.host() != host)
        return false;
    if (url.port() != -1 && url.port() != 443)
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasFragment())
        return false;
    if (url.path(QUrl::FullyDecoded) != QLatin1String("/login"))
        return false;
    const auto items = queryItems(url);
    return items.size() == 1 && items.front().name == QLatin1String("flow") && items.front().value
           && opaque(*items.front().value);
}

std::optional<QString> EmailAuthorizationProof::ticket(const QUrl& callback, bool browserAuthentication) const
{
    if (!callback.isValid() || callback.scheme() != QLatin1String("vesk") || callback.host() != QLatin1String("auth"))
        return std::nullopt;
    const QString path = browserAuthentication ? QStringLiteral("/browser") : QStringLiteral("/email");
    if (callback.path(QUrl::FullyDecoded) != path)
        return std::nullopt;
    if (callback.port() != -1 || !callback.userName().isEmpty() || !callback.password().isEmpty()
        || callback.hasFragment())
        return std::nullopt;
    const auto items = queryItems(callback);
    if (items.size() != 2)
        return std::nullopt;
    const QueryItem* stateItem = nullptr;
    const QueryItem* ticketItem = nullptr;
    for (const auto& item : items) {
        if (item.name == QLatin1String("state"))
            stateItem = stateItem ? nullptr : &item;
        else if (item.name == QLatin1String("ticket"))
            ticketItem = ticketItem ? nullptr : &item;
    }
    if (!stateItem || !ticketItem)
        return std::nullopt;
    if (!stateItem->value || *stateItem->value != state)
        return std::nullopt;
    if (!ticketItem->value || !opaque(*ticketItem->value))
        return std::nullopt;
    return *ticketItem->value;
}

bool EmailAuthorizationProof::isCarriedBy(const QUrl& callback) const
{
    const auto items = queryItems(callback);
    return std::any_of(items.cbegin(), items.cend(), [this](const QueryItem& item) {
        return item.name == QLatin1String("state") && item.value && *item.value == state;
    });
}

QString toRaw(BrowserAuthenticationMethod method)
{
    switch (method) {
    case BrowserAuthenticationMethod::phone:
        return QStringLiteral("phone");
    case BrowserAuthenticationMethod::google:
        return QStringLiteral("google");
    case BrowserAuthenticationMethod::email:
        break;
    }
    return QStringLiteral("email");
}

std::optional<BrowserAuthenticationMethod> browserAuthenticationMethodFromRaw(const QString& raw)
{
    if (raw == QLatin1String("email"))
        return BrowserAuthenticationMethod::email;
    if (raw == QLatin1String("phone"))
        return BrowserAuthenticationMethod::phone;
    if (raw == QLatin1String("google"))
        return BrowserAuthenticationMethod::google;
    return std::nullopt;
}

EmailAuthenticationClient::EmailAuthenticationClient(QUrl endpoint, QNetworkAccessManager* session,
                                                     bool browserAuthentication, QString websiteHost)
    : endpoint_(std::move(endpoint))
    , browserAuthentication_(browserAuthentication)
    , websiteHost_(std::move(websiteHost))
{
    if (session) {
        session_ = std::shared_ptr<QNetworkAccessManager>(session, [](QNetworkAccessManager*) {});
    } else {
        // A session of its own: QNetworkAccessManager keeps cookies and cache in memory only.
        session_ = std::shared_ptr<QNetworkAccessManager>(new QNetworkAccessManager(),
                                                          [](QNetworkAccessManager* m) { m->deleteLater(); });
    }
}

QCoro::Task<QUrl> EmailAuthenticationClient::start(EmailAuthorizationProof proof, bool binding,
                                                    std::optional<QString> accountToken,
                                                    std::optional<BrowserAuthenticationMethod> method,
                                                    std::stop_token stop) const
{
    // Copied before the first suspension: the client may be a temporary.
    const QUrl endpoint = endpoint_;
    const auto session = session_;
    const bool browser = browserAuthentication_;
    const QString websiteHost = websiteHost_;

    if (binding && !accountToken)
        throw AccountServiceError(QStringLiteral("请先登录原账号，再绑定邮箱。"));
    QJsonObject body;
    body.insert(QStringLiteral("state"), proof.state);
    body.insert(QStringLiteral("codeChallenge"), proof.challenge());
    body.insert(QStringLiteral("codeChallengeMethod"), QStringLiteral("S256"));
    body.insert(QStringLiteral("purpose"), codePurpose(binding));
    if (browser && binding)
        body.insert(QStringLiteral("method"), toRaw(method.value_or(BrowserAuthenticationMethod::email)));
    const QString path = browser ? QStringLiteral("v1/auth/browser/start") : QStringLiteral("v1/auth/email/start");

    std::optional<QString> sentToken;
    if (binding)
        sentToken = accountToken;
    const QByteArray reply = co_await post(endpoint, session, path, body, sentToken, stop);
    const QJsonObject object = decodeObject(reply);
    const QString authorizeURL = json::string(object, QStringLiteral("authorizeURL")).required();
    const qint64 expiresIn = json::integer(object, QStringLiteral("expiresIn")).required();

    const QUrl url(authorizeURL, QUrl::StrictMode);
    if (!url.isValid() || !EmailAuthorizationProof::authorizationURL(url, websiteHost) || expiresIn < 1
        || expiresIn > 600)
        throw AccountServiceError(QStringLiteral("无法确认官网登录地址，请稍后重试。"));
    co_return url;
}

QCoro::Task<AccountAuthResponse> EmailAuthenticationClient::exchange(QString ticket, EmailAuthorizationProof proof,
                                                                     bool binding,
                                                                     std::optional<QString> accountToken,
                                                                     std::stop_token stop) const
{
    const QUrl endpoint = endpoint_;
    const auto session = session_;
    const bool browser = browserAuthentication_;

    if (!EmailAuthorizationProof::opaque(ticket) || (binding && !accountToken))
        throw AccountServiceError(QStringLiteral("这次登录已失效，请重新打开登录。"));
    QJsonObject body;
    body.insert(QStringLiteral("ticket"), ticket);
    body.insert(QStringLiteral("state"), proof.state);
    body.insert(QStringLiteral("codeVerifier"), proof.verifier);
    body.insert(QStringLiteral("purpose"), codePurpose(binding));
    const QString path =
        browser ? QStringLiteral("v1/auth/browser/exchange") : QStringLiteral("v1/auth/email/exchange");

    std::optional<QString> sentToken;
    if (binding)
        sentToken = accountToken;
    const QByteArray reply = co_await post(endpoint, session, path, body, sentToken, stop);
    co_return AccountAuthResponse::fromJson(decodeObject(reply));
}

} // namespace vesk
