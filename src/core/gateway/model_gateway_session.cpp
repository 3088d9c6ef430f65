#include "core/gateway/model_gateway_session.h"

#include "core/base/cancellation.h"
#include "core/base/date_coding.h"
#include "core/base/json.h"
#include "core/base/secret_store.h"
#include "core/base/waker.h"
#include "core/config/vesk_config.h"
#include "core/gateway/account_service_error.h"
#include "core/gateway/http_exchange.h"
#include "core/gateway/model_transport.h"

#include <QJsonDocument>
#include <QCoro/QCoroSignal>
#include <QJsonObject>

namespace vesk {

namespace {

std::mutex& sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ModelGatewaySession>& sharedSession()
{
    static std::shared_ptr<ModelGatewaySession> instance;
    return instance;
}

// The cooldown of a failure's kind; none for kinds a later attempt would not fix by waiting.
std::optional<std::chrono::seconds> cooldownFor(const APIFailure& failure)
{
    switch (failure.kind().value) {
    case APIFailureKind::serverError:
    case APIFailureKind::rateLimited:
    case APIFailureKind::network:
    case APIFailureKind::badResponse:
        return ModelGatewaySession::shortCooldown;
    case APIFailureKind::noKey:
    case APIFailureKind::invalidKey:
        return ModelGatewaySession::longCooldown;
    case APIFailureKind::arrearage:
    case APIFailureKind::payloadTooLarge:
    // The gateway answered; the way back broke off. The request is asked again at once (a cut
    // frame), which a cool-down would hold back.
    case APIFailureKind::interrupted:
    case APIFailureKind::unknown:
        break;
    }
    return std::nullopt;
}

} // namespace

struct ModelGatewaySession::PendingRefresh {
    QString refreshToken;
    qint64 generation = 0;
    bool done = false;
    QString accessToken;
    std::exception_ptr error;
    Waker waker; // woken (queued) once the outcome is in
};

ModelGatewaySession::Setup ModelGatewaySession::Setup::standard(SecretStore& keychain)
{
    Setup setup;
    setup.secrets = VeskConfig::isIsolatedTestBundle() ? nullptr : &keychain;
    setup.releaseSmokeTest = VeskConfig::isReleaseSmokeTest();
    return setup;
}

ModelGatewaySession::ModelGatewaySession(Setup setup)
    : secrets_(setup.secrets)
    , clock_(setup.clock ? *setup.clock : systemClock())
    , network_(setup.network)
    , releaseSmokeTest_(setup.releaseSmokeTest)
{
}

ModelGatewaySession::~ModelGatewaySession() = default;

std::shared_ptr<ModelGatewaySession> ModelGatewaySession::shared()
{
    std::lock_guard guard(sharedMutex());
    auto& instance = sharedSession();
    if (!instance) {
        Setup setup;
        setup.releaseSmokeTest = VeskConfig::isReleaseSmokeTest();
        instance = std::make_shared<ModelGatewaySession>(setup);
    }
    return instance;
}

void ModelGatewaySession::setShared(std::shared_ptr<ModelGatewaySession> session)
{
    std::lock_guard guard(sharedMutex());
    sharedSession() = std::move(session);
}

qint64 ModelGatewaySession::requestScope() const
{
    return gate_.revision();
}

void ModelGatewaySession::checkRequestScope(qint64 scope) const
{
    gate_.checkCurrent(scope);
}

void ModelGatewaySession::suspendRequests()
{
    gate_.suspend();
}

bool ModelGatewaySession::hasAccount()
{
    std::lock_guard lock(mutex_);
    loadLocked();
    return account_.has_value();
}

void ModelGatewaySession::loadLocked()
{
    if (isLoaded_ || releaseSmokeTest_)
        return;
    isLoaded_ = true;
    const auto data = read(accountName);
    if (!data)
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject object = document.object();
    const auto access = json::string(object, QStringLiteral("accessToken"));
    const auto refresh = json::string(object, QStringLiteral("refreshToken"));
    const auto expires = json::number(object, QStringLiteral("expiresAt"));
    if (!access.ok() || !refresh.ok() || !expires.ok())
        return;
    account_ = Account{access.value, refresh.value, dates::fromReferenceSeconds(expires.value)};
}

void ModelGatewaySession::setAccount(const QString& accessToken, const QString& refreshToken,
                                     const QDateTime& expiresAt, std::optional<qint64> expectedScope,
                                     bool preservingRequestScope)
{
    std::lock_guard guard(mutex_);
    setAccountLocked(accessToken, refreshToken, expiresAt, expectedScope, preservingRequestScope);
}

void ModelGatewaySession::setAccountLocked(const QString& accessToken, const QString& refreshToken,
                                           const QDateTime& expiresAt, std::optional<qint64> expectedScope,
                                           bool preservingRequestScope)
{
    if (releaseSmokeTest_)
        return;
    loadLocked();
    const qint64 scope = expectedScope ? *expectedScope : gate_.revision();
    // A closed gate with the expected revision is how a sign-in reopens it.
    gate_.checkRevision(scope);
    const bool invalidate = !preservingRequestScope && (!account_ || account_->refreshToken != refreshToken);

    QJsonObject object;
    object.insert(QStringLiteral("accessToken"), accessToken);
    object.insert(QStringLiteral("refreshToken"), refreshToken);
    object.insert(QStringLiteral("expiresAt"), dates::toReferenceSeconds(expiresAt));
    write(accountName, QJsonDocument(object).toJson(QJsonDocument::Compact));

    ++generation_;
    account_ = Account{accessToken, refreshToken, expiresAt.toUTC()};
    // Checked again together with opening the gate: a suspendRequests() that landed since keeps
    // the gate closed, and this caller learns that its sign-in came too late.
    gate_.transition(true, invalidate, scope);
    cooldownUntil_.reset();
    cooldownFailure_.reset();
}

void ModelGatewaySession::clearAccount()
{
    std::lock_guard guard(mutex_);
    loadLocked();
    ++generation_;
    account_.reset();
    remove(accountName);
    cooldownUntil_.reset();
    cooldownFailure_.reset();
    gate_.suspend();
}

QCoro::Task<QString> ModelGatewaySession::token(QUrl endpoint, bool applyCooldown, std::stop_token stop)
{
    Account account;
    qint64 generation = 0;
    const qint64 revision = gate_.revision();
    std::shared_ptr<PendingRefresh> pending;
    bool leads = false;
    {
        std::lock_guard guard(mutex_);
        loadLocked();
        gate_.checkCurrent(revision);
        if (applyCooldown)
            checkCooldownLocked();
        if (!account_)
            throw AccountServiceError(QStringLiteral("请先登录 Vesk。已有录制和分析保存在本机。"));
        account = *account_;
        generation = generation_;
        if (account.expiresAt > clock_.now().addSecs(expiryMargin.count()))
            co_return account.accessToken;
        // Callers that find the same token due while its exchange is under way wait for that one:
        // a refresh token is spent once, and every caller gets the renewed access token.
        if (refresh_ && refresh_->refreshToken == account.refreshToken && refresh_->generation == generation) {
            pending = refresh_;
        } else {
            pending = std::make_shared<PendingRefresh>();
            pending->refreshToken = account.refreshToken;
            pending->generation = generation;
            refresh_ = pending;
            leads = true;
        }
    }

    if (leads) {
        try {
            pending->accessToken = co_await refresh(endpoint, account, generation, revision);
        } catch (...) {
            pending->error = std::current_exception();
        }
        {
            std::lock_guard guard(mutex_);
            pending->done = true;
            if (refresh_ == pending)
                refresh_.reset();
        }
        pending->waker.wakeQueued();
    } else {
        bool done = false;
        {
            std::lock_guard guard(mutex_);
            done = pending->done;
        }
        if (!done)
            co_await qCoro(&pending->waker, &Waker::woken);
    }

    throwIfStopped(stop);
    if (pending->error)
        std::rethrow_exception(pending->error);
    gate_.checkCurrent(revision);
    // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return, and other callers still
    // read the shared outcome.
    const QString renewed = pending->accessToken;
    co_return renewed;
}

QCoro::Task<QString> ModelGatewaySession::refresh(QUrl endpoint, Account account, qint64 generation, qint64 revision)
{
    HttpRequest request;
    request.url = http::appendingPath(endpoint, QStringLiteral("v1/auth/refresh"));
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    QJsonObject body;
    body.insert(QStringLiteral("refreshToken"), account.refreshToken);
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeout = refreshTimeout;

    // Unlocked while the exchange runs: other calls (a sign-out, a new account) go ahead, and the
    // answer is checked against what they changed before anything is stored. The exchange is not
    // tied to one caller's cancellation, since other callers may be waiting for it.
    QNetworkAccessManager& network = network_ ? *network_ : sharedNetworkAccessManager();
    const HttpResponse response = co_await http::send(network, std::move(request));

    std::lock_guard guard(mutex_);
    if (generation_ != generation)
        throw CancellationError();
    if (!account_ || account_->refreshToken != account.refreshToken)
        throw CancellationError();
    gate_.checkCurrent(revision);
    requireSuccessLocked(response);

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw DecodeError("token refresh answer is not a JSON object");
    const QJsonObject object = document.object();
    const QString accessToken = json::string(object, QStringLiteral("accessToken")).required();
    const QString refreshToken = json::string(object, QStringLiteral("refreshToken")).required();
    const qint64 expiresIn = json::integer(object, QStringLiteral("expiresIn")).required();

    setAccountLocked(accessToken, refreshToken, clock_.now().addSecs(expiresIn), revision, true);
    co_return accessToken;
}

QCoro::Task<QString> ModelGatewaySession::authenticatedAccountToken(QUrl endpoint, std::stop_token stop)
{
    {
        std::lock_guard guard(mutex_);
        loadLocked();
        if (!account_)
            throw AccountServiceError(QStringLiteral("请先登录账号。"));
    }
    co_return co_await token(std::move(endpoint), false, std::move(stop));
}

void ModelGatewaySession::noteFailure(const APIFailure& failure, std::optional<qint64> scope)
{
    if (scope && !gate_.isCurrent(*scope))
        return;
    std::lock_guard guard(mutex_);
    noteFailureLocked(failure);
}

void ModelGatewaySession::noteFailureLocked(const APIFailure& failure)
{
    const auto duration = cooldownFor(failure);
    if (!duration)
        return;
    cooldownFailure_ = failure;
    cooldownUntil_ = clock_.monotonicNow() + *duration;
}

void ModelGatewaySession::clearCooldown()
{
    std::lock_guard guard(mutex_);
    cooldownUntil_.reset();
    cooldownFailure_.reset();
}

void ModelGatewaySession::checkCooldown() const
{
    std::lock_guard guard(mutex_);
    checkCooldownLocked();
}

void ModelGatewaySession::checkCooldownLocked() const
{
    if (cooldownUntil_ && *cooldownUntil_ > clock_.monotonicNow() && cooldownFailure_)
        throw *cooldownFailure_;
}

void ModelGatewaySession::requireSuccessLocked(const HttpResponse& response)
{
    if (response.head.isSuccess())
        return;
    const int status = response.head.statusCode.value_or(-1);
    const APIFailure failure = APIFailure::fromHTTP(status, http::strictUtf8(response.body));
    noteFailureLocked(failure);
    throw failure;
}

std::optional<QByteArray> ModelGatewaySession::read(const QString& account)
{
    if (!secrets_ || releaseSmokeTest_)
        return std::nullopt;
    const SecretLookup lookup = secrets_->read(service, account);
    if (!lookup.found())
        return std::nullopt;
    return lookup.value;
}

void ModelGatewaySession::write(const QString& account, const QByteArray& data)
{
    if (!secrets_ || releaseSmokeTest_)
        return;
    if (!secrets_->write(service, account, data))
        throw ModelTransport::unavailable();
}

void ModelGatewaySession::remove(const QString& account)
{
    if (!secrets_ || releaseSmokeTest_)
        return;
    secrets_->remove(service, account);
}

} // namespace vesk
