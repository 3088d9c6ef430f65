#include "core/cloud/cloud_sync_store.h"

#include "core/base/background.h"
#include "core/base/cancellation.h"
#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/cloud/cloud_service_error.h"
#include "core/config/l10n.h"
#include "core/config/url_error.h"
#include "core/config/vesk_language.h"
#include "core/gateway/account_billing_client.h"
#include "core/gateway/account_service_error.h"
#include "core/gateway/http_exchange.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {

namespace {

QString bindingText(bool binding)
{
    return binding ? QStringLiteral("true") : QStringLiteral("false");
}

// The message a failed website attempt shows: the service's or the client's own sentence, else
// the general one.
QString webFailureMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AccountServiceError& failure) {
        return failure.message();
    } catch (...) {
        return L10n::string(CloudSyncStore::genericWebFailure);
    }
}

} // namespace

bool CloudSyncStore::isSignInCallback(const QUrl& url)
{
    return url.scheme() == QLatin1String("vesk") && url.host() == QLatin1String("auth")
        && (url.path() == QLatin1String("/browser") || url.path() == QLatin1String("/email"));
}

bool CloudSyncStore::handleSignInCallback(const QUrl& url)
{
    if (!isSignInCallback(url) || !emailSignInCoordinator_)
        return false;
    return emailSignInCoordinator_->handleCallback(url);
}

// --- Website sign-in ---

void CloudSyncStore::startBrowserSignIn(bool binding, bool browserAuthentication,
                                        std::optional<BrowserAuthenticationMethod> method)
{
    if (!isConfigured()) {
        setStatus(Status::unavailable());
        return;
    }
    if (binding && !session_)
        return;
    QString methodName = QStringLiteral("email");
    if (browserAuthentication)
        methodName = method ? toRaw(*method) : QStringLiteral("browser");
    track(QStringLiteral("login_prompted"),
          {{QStringLiteral("method"), methodName}, {QStringLiteral("binding"), bindingText(binding)}});
    cancelAuthentication();
    raiseGeneration();
    const qint64 generation = sessionGeneration_;
    std::optional<QString> originalUser;
    if (session_)
        originalUser = session_->userID;
    setStatus(Status::authenticating());
    loginGuard_ = LoginFlowGuard(loginStallTimeout);
    loginGuard_.notify(LoginFlowGuard::Event::prompted, clock().now());
    startLoginStallWatchdog();
    if (emailSignInTask_)
        emailSignInTask_->request_stop();
    emailSignInTask_.emplace();
    startDetached(prepareEmailSignIn(generation, binding, browserAuthentication, method, originalUser,
                                     emailSignInTask_->get_token()),
                  logTag);
}

QCoro::Task<void> CloudSyncStore::prepareEmailSignIn(qint64 generation, bool binding, bool browserAuthentication,
                                                     std::optional<BrowserAuthenticationMethod> method,
                                                     std::optional<QString> originalUser, std::stop_token stop)
{
    QPointer<CloudSyncStore> self(this);
    const auto current = [&] { return self && generation == sessionGeneration_ && !stop.stop_requested(); };
    try {
        if (gatewaySessionTask_.isValid() && !gatewaySessionTask_.isFinished()) {
            QFuture<std::exception_ptr> pending = gatewaySessionTask_;
            co_await pending;
        }
        if (!current())
            co_return;
        const QUrl endpoint = *endpoint_;
        std::optional<QString> accountToken;
        if (binding) {
            std::shared_ptr<ModelGatewaySession> gateway = d_.gateway;
            accountToken = co_await gateway->authenticatedAccountToken(endpoint, stop);
        }
        if (!current())
            co_return;
        bool browser = false;
        if (browserAuthentication) {
            const AccountBillingClient client(endpoint, network());
            const AccountCapabilities capabilities = co_await client.capabilities();
            browser = capabilities.browserLoginAvailable.value_or(false);
        }
        if (self && generation == sessionGeneration_)
            loginGuard_.notify(LoginFlowGuard::Event::capabilitiesResolved, clock().now());
        if (browserAuthentication && !browser && binding && method
            && (*method == BrowserAuthenticationMethod::phone || *method == BrowserAuthenticationMethod::google)) {
            throw AccountServiceError(L10n::string(*method == BrowserAuthenticationMethod::phone
                                                       ? QStringLiteral("手机号绑定暂未开放。")
                                                       : QStringLiteral("Google 绑定暂未开放。")));
        }
        if (!current())
            co_return;

        startEmailCoordinator(generation, binding, accountToken, browser, method, originalUser);
    } catch (...) {
        if (current())
            setStatus(Status::failed(webFailureMessage(std::current_exception())));
    }
}

void CloudSyncStore::startEmailCoordinator(qint64 generation, bool binding, std::optional<QString> accountToken,
                                           bool browser, std::optional<BrowserAuthenticationMethod> method,
                                           std::optional<QString> originalUser)
{
    if (emailSignInCoordinator_)
        emailSignInCoordinator_->deleteLater();
    auto* coordinator = new EmailSignInCoordinator(d_.workspace, nullptr, websiteHost(), this);
    emailSignInCoordinator_ = coordinator;
    QPointer<CloudSyncStore> self(this);
    coordinator->onWebAuthPresented = [self, generation] {
        if (self && generation == self->sessionGeneration_)
            self->loginGuard_.notify(LoginFlowGuard::Event::webAuthPresented, self->clock().now());
    };
    coordinator->start(*endpoint_, binding, std::move(accountToken), browser, method,
                       [self, generation, binding, originalUser, browser](EmailSignInCoordinator::Result result) {
                           if (self)
                               startDetached(self->finishEmailSignIn(std::move(result), generation, binding,
                                                                     originalUser, browser),
                                             logTag);
                       });
}

QCoro::Task<void> CloudSyncStore::finishEmailSignIn(EmailSignInCoordinator::Result result, qint64 generation,
                                                    bool binding, std::optional<QString> originalUser,
                                                    bool browserAuthentication)
{
    if (generation != sessionGeneration_)
        co_return;
    QPointer<CloudSyncStore> self(this);
    const auto cleanUp = [&] {
        if (!self || generation != sessionGeneration_)
            return;
        if (emailSignInCoordinator_)
            emailSignInCoordinator_->deleteLater();
        emailSignInCoordinator_ = nullptr;
        emailSignInTask_.reset();
    };
    try {
        if (const auto* error = std::get_if<std::exception_ptr>(&result))
            std::rethrow_exception(*error);
        const EmailSignInCoordinator::Credential credential = std::get<EmailSignInCoordinator::Credential>(result);
        if (!endpoint_)
            throw URLError(URLError::badURL);
        const QUrl endpoint = *endpoint_;
        std::optional<QString> accountToken;
        if (binding) {
            std::shared_ptr<ModelGatewaySession> gateway = d_.gateway;
            accountToken = co_await gateway->authenticatedAccountToken(endpoint);
        }
        if (!self || generation != sessionGeneration_) {
            cleanUp();
            co_return;
        }
        const EmailAuthenticationClient client(endpoint, nullptr, browserAuthentication, websiteHost());
        const AccountAuthResponse answer =
            co_await client.exchange(credential.ticket, credential.proof, binding, accountToken);
        if (!self || generation != sessionGeneration_) {
            cleanUp();
            co_return;
        }
        if (binding
            && (!originalUser || answer.userID != *originalUser || !session_ || session_->userID != *originalUser))
            throw AccountServiceError(L10n::string(bindingMismatchMessage));

        CloudSession session;
        session.accessToken = answer.accessToken;
        session.refreshToken = answer.refreshToken;
        session.expiresAt = clock().now().addSecs(answer.expiresIn);
        session.userID = answer.userID;
        session.email = answer.email;
        // A binding never renames the account.
        session.displayName = binding ? session_->displayName : answer.displayName;

        const bool installed = co_await installSession(session, generation);
        if (!self)
            co_return;
        if (installed) {
            setStatus(signedInStatus(session));
            track(QStringLiteral("login_completed"),
                  {{QStringLiteral("method"), answer.authMethod.value_or(QStringLiteral("email"))},
                   {QStringLiteral("binding"), bindingText(binding)}});
            co_await loadAccountProfile();
            if (!self)
                co_return;
            scheduleSync();
        }
    } catch (...) {
        // A browser reports no closed page, so every error here is a failure to show.
        if (self && generation == sessionGeneration_)
            setStatus(Status::failed(webFailureMessage(std::current_exception())));
    }
    cleanUp();
}

void CloudSyncStore::cancelAuthentication()
{
    if (status_.kind != Status::Case::authenticating)
        return;
    raiseGeneration();
    if (emailSignInTask_) {
        emailSignInTask_->request_stop();
        emailSignInTask_.reset();
    }
    if (emailSignInCoordinator_) {
        emailSignInCoordinator_->cancel();
        emailSignInCoordinator_->deleteLater();
        emailSignInCoordinator_ = nullptr;
    }
    setStatus(session_ ? signedInStatus(*session_) : Status::signedOut());
}

void CloudSyncStore::startLoginStallWatchdog()
{
    if (loginStallTask_)
        loginStallTask_->request_stop();
    loginStallTask_.emplace();
    startDetached(runLoginStallWatchdog(loginStallTask_->get_token()), logTag);
}

QCoro::Task<void> CloudSyncStore::runLoginStallWatchdog(std::stop_token stop)
{
    QPointer<CloudSyncStore> self(this);
    Clock& waits = clock();
    while (!stop.stop_requested()) {
        try {
            co_await waits.sleep(stallTick, stop);
        } catch (const CancellationError&) {
            co_return;
        }
        if (!self || status_.kind != Status::Case::authenticating)
            co_return;
        loginGuard_.tick(waits.now());
        if (loginGuard_.consumeStallTelemetry()) {
            track(QStringLiteral("login_stalled"),
                  {{QStringLiteral("timeout_seconds"), QString::number(qint64(loginGuard_.stallTimeout()))}});
            const QString message = loginGuard_.phase().message;
            cancelAuthentication();
            setStatus(Status::failed(message));
            co_return;
        }
    }
}

// --- Sign in with Apple ---

void CloudSyncStore::signInWithApple(bool binding)
{
    if (!isConfigured()) {
        setStatus(Status::unavailable());
        return;
    }
    track(QStringLiteral("login_prompted"),
          {{QStringLiteral("method"), QStringLiteral("apple")}, {QStringLiteral("binding"), bindingText(binding)}});
    raiseGeneration();
    const qint64 generation = sessionGeneration_;
    setStatus(Status::authenticating());
    // An earlier attempt's coordinator is let go unfinished: its poll ends at its next pass.
    if (appleSignInCoordinator_)
        appleSignInCoordinator_->deleteLater();
    AppleSignInCoordinator::Dependencies dependencies;
    dependencies.network = d_.network;
    dependencies.clock = &clock();
    dependencies.workspace = d_.workspace;
    dependencies.pageHosts = {websiteHost()};
    auto* coordinator = new AppleSignInCoordinator(std::move(dependencies), this);
    appleSignInCoordinator_ = coordinator;
    QPointer<CloudSyncStore> self(this);
    coordinator->start(*endpoint_, [self, generation, binding](AppleSignInCoordinator::Result result) {
        if (self)
            startDetached(self->finishAppleSignIn(std::move(result), generation, binding), logTag);
    });
}

void CloudSyncStore::failAppleSignIn(std::exception_ptr error, qint64 generation)
{
    if (generation != sessionGeneration_)
        return;
    QString description = cloudErrorDescription(error);
    // The English sentence closes the description with a full stop of its own, so a service
    // sentence's stop would stand doubled; the Chinese text keeps both, as it is written.
    if (VeskLanguage::current().isEnglish() && description.endsWith(QLatin1Char('.')))
        description.chop(1);
    setStatus(Status::failed(
        L10n::format(QStringLiteral("登录未完成：%@。本地结果保留，可稍后在设置中重试。"), description)));
    if (appleSignInCoordinator_)
        appleSignInCoordinator_->deleteLater();
    appleSignInCoordinator_ = nullptr;
}

QCoro::Task<void> CloudSyncStore::finishAppleSignIn(AppleSignInCoordinator::Result result, qint64 generation,
                                                    bool binding)
{
    if (generation != sessionGeneration_)
        co_return;
    QPointer<CloudSyncStore> self(this);
    const auto releaseCoordinator = [&] {
        if (!self || generation != sessionGeneration_)
            return;
        if (appleSignInCoordinator_)
            appleSignInCoordinator_->deleteLater();
        appleSignInCoordinator_ = nullptr;
    };
    if (gatewaySessionTask_.isValid() && !gatewaySessionTask_.isFinished()) {
        QFuture<std::exception_ptr> pending = gatewaySessionTask_;
        co_await pending;
        if (!self)
            co_return;
    }
    if (generation != sessionGeneration_)
        co_return;

    std::exception_ptr failure;
    try {
        if (const auto* error = std::get_if<std::exception_ptr>(&result))
            std::rethrow_exception(*error);
        const AppleSignInCoordinator::Credential credential = std::get<AppleSignInCoordinator::Credential>(result);
        if (!endpoint_)
            throw URLError(URLError::badURL);
        const QUrl endpoint = *endpoint_;
        HttpRequest request;
        request.url = http::appendingPath(endpoint, QStringLiteral("v1/auth/apple/exchange"));
        request.method = "POST";
        request.timeout = exchangeTimeout;
        request.setHeader("Content-Type", "application/json");
        QJsonObject body;
        body.insert(QStringLiteral("code"), credential.oneTimeCode);
        body.insert(QStringLiteral("state"), credential.state);
        if (binding) {
            std::shared_ptr<ModelGatewaySession> gateway = d_.gateway;
            const QString token = co_await gateway->authenticatedAccountToken(endpoint);
            if (!self)
                co_return;
            request.setHeader("Authorization", "Bearer " + token.toUtf8());
            body.insert(QStringLiteral("bind"), true);
        }
        request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        const HttpResponse response = co_await http::send(network(), std::move(request));
        if (!self)
            co_return;
        CloudServiceError::requireSuccess(response);
        const QJsonDocument document = QJsonDocument::fromJson(response.body);
        if (!document.isObject())
            throw DecodeError("the sign-in answer is not a JSON object");
        const QJsonObject answer = document.object();
        CloudSession session;
        session.accessToken = json::string(answer, QStringLiteral("accessToken")).required();
        session.refreshToken = json::string(answer, QStringLiteral("refreshToken")).required();
        const qint64 expiresIn = json::integer(answer, QStringLiteral("expiresIn")).required();
        session.userID = json::string(answer, QStringLiteral("userID")).required();
        session.email = json::string(answer, QStringLiteral("email")).optional();
        session.expiresAt = clock().now().addSecs(expiresIn);
        if (binding && (!session_ || session_->userID != session.userID))
            throw AccountServiceError(L10n::string(bindingMismatchMessage));
        if (generation != sessionGeneration_) {
            releaseCoordinator();
            co_return;
        }
        const bool installed = co_await installSession(session, generation);
        if (!self)
            co_return;
        if (installed) {
            setStatus(Status::signedIn(session.email.value_or(QStringLiteral("Vesk 用户"))));
            track(QStringLiteral("login_completed"),
                  {{QStringLiteral("method"), QStringLiteral("apple")}, {QStringLiteral("binding"), bindingText(binding)}});
            co_await loadAccountProfile();
            if (!self)
                co_return;
            scheduleSync();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        failAppleSignIn(failure, generation);
    releaseCoordinator();
}

} // namespace vesk
