#include "core/cloud/apple_sign_in_coordinator.h"

#include "core/base/background.h"
#include "core/base/cancellation.h"
#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/cloud/cloud_service_error.h"
#include "core/config/url_error.h"
#include "core/gateway/http_exchange.h"
#include "platform/workspace.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrlQuery>
#include <QUuid>

namespace vesk {

namespace {

// The URL-loading code of a page the system could not open.
constexpr int cannotOpenFileCode = -3001;

QUrl appleAddress(const QUrl& endpoint, const QString& path, const QString& state)
{
    QUrl url = http::appendingPath(endpoint, path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);
    return url;
}

QJsonObject appleReplyObject(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DecodeError("the sign-in reply is not a JSON object");
    return document.object();
}

} // namespace

AppleSignInCoordinator::AppleSignInCoordinator(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , d_(std::move(dependencies))
{
}

AppleSignInCoordinator::~AppleSignInCoordinator()
{
    polling_.request_stop();
}

bool AppleSignInCoordinator::acceptablePage(const QUrl& page, const QUrl& endpoint, const QStringList& pageHosts)
{
    if (!page.isValid() || page.scheme() != QLatin1String("https") || page.host().isEmpty())
        return false;
    if (!page.userName().isEmpty() || !page.password().isEmpty())
        return false;
    const QString host = page.host().toLower();
    if (host == endpoint.host().toLower())
        return true;
    for (const QString& allowed : pageHosts) {
        if (!allowed.isEmpty() && host == allowed.toLower())
            return true;
    }
    return false;
}

void AppleSignInCoordinator::start(QUrl endpoint, Completion completion)
{
    completion_ = std::move(completion);
    const QString state = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    startDetached(run(std::move(endpoint), state, polling_.get_token()), QStringLiteral("[Vesk][LOGIN]"));
}

QCoro::Task<void> AppleSignInCoordinator::run(QUrl endpoint, QString state, std::stop_token stop)
{
    QPointer<AppleSignInCoordinator> self(this);
    QNetworkAccessManager& network = d_.network ? *d_.network : sharedNetworkAccessManager();
    Clock& clock = d_.clock ? *d_.clock : systemClock();
    const QUrl startAddress = appleAddress(endpoint, QStringLiteral("v1/auth/apple/start"), state);
    if (!startAddress.isValid()) {
        finish(std::make_exception_ptr(URLError(URLError::badURL)));
        co_return;
    }

    QUrl page;
    try {
        HttpRequest request;
        request.url = startAddress;
        const HttpResponse response = co_await http::send(network, std::move(request), stop);
        if (!self || completed_ || stop.stop_requested())
            co_return;
        // A failure answer carries no page to open: the service's message says why.
        CloudServiceError::requireSuccess(response);
        const QString text = json::string(appleReplyObject(response.body), QStringLiteral("authorizeURL")).required();
        page = QUrl(text, QUrl::StrictMode);
        if (!acceptablePage(page, endpoint, d_.pageHosts))
            throw URLError(URLError::badURL);
    } catch (...) {
        if (self && !stop.stop_requested())
            finish(std::current_exception());
        co_return;
    }

    if (!d_.workspace || !d_.workspace->openUrl(page)) {
        finish(std::make_exception_ptr(URLError(cannotOpenFileCode, QStringLiteral("无法在浏览器中打开登录页。"))));
        co_return;
    }

    const QUrl statusAddress = appleAddress(endpoint, QStringLiteral("v1/auth/apple/status"), state);
    for (int attempt = 0; attempt < maxPolls; ++attempt) {
        if (!self || completed_ || stop.stop_requested())
            co_return;
        try {
            HttpRequest request;
            request.url = statusAddress;
            const HttpResponse response = co_await http::send(network, std::move(request), stop);
            if (!self || completed_)
                co_return;
            const QJsonObject object = appleReplyObject(response.body);
            const QString status = json::string(object, QStringLiteral("status")).required();
            const auto code = json::string(object, QStringLiteral("code"));
            const auto echoed = json::string(object, QStringLiteral("state"));
            if (status == QLatin1String("completed") && echoed.ok() && echoed.value == state && code.ok()) {
                finish(Credential{code.value, state});
                co_return;
            }
        } catch (...) {
            // A failed or unusable status answer only spends one of the polls.
        }
        if (!self || completed_ || stop.stop_requested())
            co_return;
        try {
            co_await clock.sleep(pollInterval, stop);
        } catch (const CancellationError&) {
        }
    }
    if (self && !completed_)
        finish(std::make_exception_ptr(URLError(URLError::timedOut)));
}

void AppleSignInCoordinator::finish(Result result)
{
    if (completed_)
        return;
    completed_ = true;
    polling_.request_stop();
    if (Completion completion = std::move(completion_))
        completion(std::move(result));
}

} // namespace vesk
