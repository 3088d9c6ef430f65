#include "core/cloud/cloud_sync_store.h"

#include "core/base/background.h"
#include "core/base/cancellation.h"
#include "core/base/clock.h"
#include "core/base/date_coding.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/preferences.h"
#include "core/base/secret_store.h"
#include "core/config/vesk_config.h"
#include "core/config/write_failure_text.h"
#include "core/connectors/product_telemetry.h"
#include "core/episodes/software_knowledge_store.h"
#include "core/gateway/account_billing_client.h"
#include "core/gateway/http_exchange.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace vesk {

struct CloudSyncStore::RestoredItems {
    std::optional<QByteArray> session;
    std::optional<GatewayPair> gateway;
};

std::optional<CloudSyncStore::GatewayPair> CloudSyncStore::readGatewayPair(SecretStore* secrets)
{
    if (!secrets)
        return std::nullopt;
    const SecretLookup lookup = secrets->read(ModelGatewaySession::service, ModelGatewaySession::accountName);
    if (!lookup.found())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(lookup.value);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto access = json::string(object, QStringLiteral("accessToken"));
    const auto refresh = json::string(object, QStringLiteral("refreshToken"));
    const auto expires = json::number(object, QStringLiteral("expiresAt"));
    if (!access.ok() || !refresh.ok() || !expires.ok())
        return std::nullopt;
    return GatewayPair{access.value, refresh.value, dates::fromReferenceSeconds(expires.value)};
}

CloudSyncStore::CloudSyncStore(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , d_(std::move(dependencies))
    , endpoint_(d_.endpoint)
    , stateFile_(QDir(d_.dataDirectory).filePath(CloudSyncStateFile::fileName))
{
    worker_.setMaxThreadCount(1);
    // The keyring connection belongs to the worker thread; keep that thread for the store's life.
    worker_.setExpiryTimeout(-1);
    files_.setMaxThreadCount(1);
    // Without its state the next start uploads again what was sent and forgets the last sync: said
    // where the sync's status shows.
    stateFile_.onWriteFailed = [this](const QString& error) {
        setStatus(Status::failed(writeFailureText(QStringLiteral("同步状态保存失败：%@"), error)));
    };
    if (!d_.gateway)
        d_.gateway = ModelGatewaySession::shared();
    service_ = d_.isolatedTestBundle ? d_.bundleIdentifier + QStringLiteral(".cloud") : service;

    if (d_.preferences) {
        const auto stored = d_.preferences->stringValue(deviceIDKey);
        if (stored && !stored->isEmpty()) {
            deviceID_ = *stored;
        } else {
            deviceID_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
            d_.preferences->setString(deviceIDKey, deviceID_);
        }
    } else {
        deviceID_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    }

    if (!endpoint_) {
        setStatus(Status::unavailable());
        return;
    }
    restore();
}

CloudSyncStore::~CloudSyncStore()
{
    // Every task still running finds itself stale, and its waits and requests end.
    ++sessionGeneration_;
    if (syncTask_)
        syncTask_->stop.request_stop();
    if (emailSignInTask_)
        emailSignInTask_->request_stop();
    if (loginStallTask_)
        loginStallTask_->request_stop();
    if (emailSignInCoordinator_)
        emailSignInCoordinator_->cancel();
    worker_.waitForDone();
    files_.waitForDone();
    stateFile_.flush();
}

std::optional<QUrl> CloudSyncStore::endpointFrom(const std::optional<QString>& text, bool releaseSmokeTest)
{
    if (releaseSmokeTest || !text)
        return std::nullopt;
    const QUrl url(text->trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // https as written; plain http only to this machine, where the service switch allows it.
    const bool https = text->startsWith(QLatin1String("https://"));
    if (!https && !(text->startsWith(QLatin1String("http://127.0.0.1")) && http::isServiceURL(url)))
        return std::nullopt;
    return url;
}

std::optional<QUrl> CloudSyncStore::configuredEndpoint()
{
    return endpointFrom(VeskConfig::buildInfo().cloudApiUrl, VeskConfig::isReleaseSmokeTest());
}

Clock& CloudSyncStore::clock() const
{
    return d_.clock ? *d_.clock : systemClock();
}

QNetworkAccessManager& CloudSyncStore::network() const
{
    return d_.network ? *d_.network : sharedNetworkAccessManager();
}

QString CloudSyncStore::websiteHost() const
{
    return d_.websiteHost.isEmpty() ? EmailAuthorizationProof::loginHost() : d_.websiteHost;
}

void CloudSyncStore::track(const QString& event, const QMap<QString, QString>& properties) const
{
    if (d_.track)
        d_.track(event, properties);
    else
        ProductTelemetry::track(event, properties);
}

// --- Observable state ---

void CloudSyncStore::setStatus(Status status)
{
    if (status.kind == Status::Case::signedIn)
        logLine(logTag, QStringLiteral("status=signedIn user=") + status.text);
    else if (status.kind == Status::Case::failed)
        logLine(logTag, QStringLiteral("status=failed message=") + status.text);
    if (status == status_)
        return;
    status_ = std::move(status);
    emit statusChanged();
}

void CloudSyncStore::setSession(std::optional<CloudSession> session)
{
    const bool changed = session != session_;
    session_ = std::move(session);
    if (changed)
        emit sessionChanged();
}

void CloudSyncStore::raiseGeneration()
{
    ++sessionGeneration_;
    emit sessionGenerationChanged();
}

void CloudSyncStore::setPendingCount(qsizetype count)
{
    if (count == pendingCount_)
        return;
    pendingCount_ = count;
    emit pendingCountChanged();
}

void CloudSyncStore::setSyncedObservationCount(qsizetype count)
{
    if (count == syncedObservationCount_)
        return;
    syncedObservationCount_ = count;
    emit syncedObservationCountChanged();
}

void CloudSyncStore::setLastSyncAt(std::optional<QDateTime> time)
{
    if (time == lastSyncAt_)
        return;
    lastSyncAt_ = std::move(time);
    emit lastSyncAtChanged();
}

void CloudSyncStore::setSyncEnabled(bool enabled)
{
    const bool changed = enabled != syncEnabled_;
    syncEnabled_ = enabled;
    if (session_) {
        if (d_.preferences)
            d_.preferences->setBool(syncEnabledKeyPrefix + session_->userID, enabled);
        if (!enabled && syncTask_)
            syncTask_->stop.request_stop();
    }
    if (changed)
        emit syncEnabledChanged();
}

void CloudSyncStore::readSyncEnabled(const QString& userID)
{
    const bool enabled = d_.preferences && d_.preferences->boolValue(syncEnabledKeyPrefix + userID).value_or(false);
    if (enabled == syncEnabled_)
        return;
    syncEnabled_ = enabled;
    emit syncEnabledChanged();
}

QString CloudSyncStore::accountDisplayName() const
{
    if (!session_)
        return CloudSession().displayLabel();
    return session_->displayLabel();
}

AccountRequestScope CloudSyncStore::accountRequestScope() const
{
    AccountRequestScope scope;
    if (session_)
        scope.userID = session_->userID;
    scope.revision = sessionGeneration_;
    return scope;
}

// --- The serial worker ---

QFuture<std::exception_ptr> CloudSyncStore::handOver(CloudSession session, std::optional<qint64> expectedScope,
                                                     bool preserving)
{
    std::shared_ptr<ModelGatewaySession> gateway = d_.gateway;
    return runInPool(worker_, [gateway, session, expectedScope, preserving]() -> std::exception_ptr {
        try {
            gateway->setAccount(session.accessToken, session.refreshToken, session.expiresAt, expectedScope,
                                preserving);
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
}

QFuture<std::exception_ptr> CloudSyncStore::clearGateway()
{
    std::shared_ptr<ModelGatewaySession> gateway = d_.gateway;
    return runInPool(worker_, [gateway]() -> std::exception_ptr {
        gateway->clearAccount();
        return nullptr;
    });
}

void CloudSyncStore::removeSessionItems()
{
    SecretStore* secrets = d_.secrets;
    if (!secrets)
        return;
    const QString item = service_;
    const bool legacy = !d_.isolatedTestBundle;
    runInPool(worker_, [secrets, item, legacy] {
        secrets->remove(item, sessionAccount);
        if (legacy)
            secrets->remove(legacyService, legacyAccount);
        return true;
    });
}

void CloudSyncStore::waitForWorker()
{
    worker_.waitForDone();
    files_.waitForDone();
    stateFile_.flush();
}

QFuture<QString> CloudSyncStore::writeSessionItem(const CloudSession& session)
{
    SecretStore* secrets = d_.secrets;
    const QString item = service_;
    const QByteArray data = session.toJson();
    return runInPool(worker_, [secrets, item, data]() -> QString {
        if (!secrets)
            return {};
        QString failure;
        if (secrets->write(item, sessionAccount, data, &failure))
            return {};
        return failure.isEmpty() ? QStringLiteral("钥匙串拒绝了写入。") : failure;
    });
}

QCoro::Task<void> CloudSyncStore::storeSession(CloudSession session)
{
    // The job is made outside the coroutine: its captures must not be copies of frame variables.
    const QString error = co_await writeSessionItem(session);
    if (!error.isEmpty())
        throw CloudKeychainError(error.toStdString());
}

QFuture<CloudSyncStore::RestoredItems> CloudSyncStore::readItems()
{
    SecretStore* secrets = d_.secrets;
    const QString item = service_;
    return runInPool(worker_, [secrets, item] {
        RestoredItems read;
        const SecretLookup lookup = secrets->read(item, sessionAccount);
        if (lookup.found())
            read.session = lookup.value;
        read.gateway = readGatewayPair(secrets);
        return read;
    });
}

QFuture<std::optional<CloudSyncStore::GatewayPair>> CloudSyncStore::readGatewayItem()
{
    SecretStore* secrets = d_.secrets;
    return runInPool(worker_, [secrets] { return readGatewayPair(secrets); });
}

// --- Launch ---

void CloudSyncStore::restore()
{
    RestoredItems items;
    if (!d_.isolatedTestBundle && d_.secrets) {
        // The keyring is read on the worker, in that thread's own event loop; the main thread only
        // waits, so that the first screen already knows whether an account is signed in.
        QFuture<RestoredItems> read = readItems();
        read.waitForFinished();
        items = read.result();
    }

    std::optional<CloudSession> session;
    if (items.session) {
        try {
            session = CloudSession::fromJson(*items.session);
        } catch (const DecodeError&) {
            // Left in the keychain until the next sign-in overwrites it or a sign-out deletes it.
        }
    }

    if (session) {
        // The gateway renews its pair by itself and spends the old refresh token doing so: when it
        // holds a later pair than the session item, the session takes it over instead of handing
        // the spent one back.
        if (items.gateway && items.gateway->refreshToken != session->refreshToken
            && items.gateway->expiresAt > session->expiresAt) {
            session->accessToken = items.gateway->accessToken;
            session->refreshToken = items.gateway->refreshToken;
            session->expiresAt = items.gateway->expiresAt;
            writeSessionItem(*session);
        }
        setSession(session);
        loadState(session->userID);
        readSyncEnabled(session->userID);
        gatewaySessionTask_ = handOver(*session, d_.gateway->requestScope(), false);
        setStatus(signedInStatus(*session));
    } else {
        d_.gateway->suspendRequests();
        gatewaySessionTask_ = clearGateway();
        setStatus(Status::signedOut());
    }
    scheduleSync();
}

// --- Session ---

QCoro::Task<bool> CloudSyncStore::installSession(CloudSession session, qint64 generation)
{
    QPointer<CloudSyncStore> self(this);
    if (gatewaySessionTask_.isValid() && !gatewaySessionTask_.isFinished()) {
        QFuture<std::exception_ptr> pending = gatewaySessionTask_;
        co_await pending;
        if (!self)
            co_return false;
    }
    if (generation != sessionGeneration_)
        co_return false;

    const qint64 scope = d_.gateway->requestScope();
    co_await storeSession(session);
    if (!self)
        co_return false;
    const bool sameUser = session_ && session_->userID == session.userID;
    QFuture<std::exception_ptr> handedOver = handOver(session, scope, sameUser);
    gatewaySessionTask_ = handedOver;
    const std::exception_ptr failure = co_await handedOver;
    if (!self)
        co_return false;
    if (failure)
        std::rethrow_exception(failure);
    if (generation != sessionGeneration_)
        co_return false;

    const QString userID = session.userID;
    setSession(std::move(session));
    loadState(userID);
    readSyncEnabled(userID);
    co_return true;
}

QCoro::Task<void> CloudSyncStore::loadAccountProfile()
{
    if (!session_)
        co_return;
    QPointer<CloudSyncStore> self(this);
    const QString userID = session_->userID;
    const qint64 generation = sessionGeneration_;
    std::optional<AccountProfile> profile;
    try {
        const AccountBillingClient client(endpoint_, network());
        profile = co_await client.profile();
    } catch (...) {
        co_return;
    }
    if (!self || generation != sessionGeneration_ || !session_ || session_->userID != userID)
        co_return;
    accountProfile_ = std::move(profile);
    emit accountProfileChanged();
}

void CloudSyncStore::signOut()
{
    d_.gateway->suspendRequests();
    cancelAuthentication();
    raiseGeneration();
    if (syncTask_)
        syncTask_->stop.request_stop();
    // Queued on the worker behind the hand-over that may still be pending.
    gatewaySessionTask_ = clearGateway();
    setSession(std::nullopt);
    if (accountProfile_) {
        accountProfile_.reset();
        emit accountProfileChanged();
    }
    syncedObservationIDs_.clear();
    setSyncedObservationCount(0);
    setLastSyncAt(std::nullopt);
    setPendingCount(d_.softwareKnowledge ? d_.softwareKnowledge->observationCount() : 0);
    removeSessionItems();
    setStatus(isConfigured() ? Status::signedOut() : Status::unavailable());
}

} // namespace vesk
