#pragma once

#include "core/base/worker_pool.h"
#include "core/cloud/apple_sign_in_coordinator.h"
#include "core/cloud/cloud_session.h"
#include "core/cloud/cloud_sync_state.h"
#include "core/cloud/email_sign_in_coordinator.h"
#include "core/gateway/account_service_records.h"
#include "core/gateway/email_authentication.h"
#include "core/gateway/login_flow_guard.h"
#include "core/gateway/model_gateway_session.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <variant>

class QNetworkAccessManager;

namespace vesk {

class AgentExecutionStore;
class Clock;
class Preferences;
class RelationshipMemoryStore;
class SecretStore;
class SoftwareKnowledgeStore;
class Workspace;

// A keychain item that could not be written or read: the keychain's own message.
class CloudKeychainError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one object that knows whether the user is signed in to the account service: the account
// session (kept in the keychain), the sign-in flows (website, e-mail and Apple), sign-out, the
// hand-over of the account's tokens to the model gateway session, and the one-way cloud sync of
// the device, software knowledge, relationship graph, task episodes and execution runs.
//
// Main thread. Every asynchronous piece (sign-in attempts, polling, the stall watchdog, sync runs)
// is a task on the main thread that holds the store through a QPointer and notes the session
// generation when it starts: after each suspension it drops its work when the store is gone, the
// generation moved (a newer attempt, a cancel, a sign-out) or its stop token fired. Keychain calls
// and gateway hand-overs run on one serial worker thread, in the order they were asked for, so a
// sign-out's delete always follows an earlier write and nothing waits on the keychain on the main
// thread. Waits (poll, watchdog, sync debounce) run on the injected clock. Tokens are never logged.
class CloudSyncStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int statusKind READ statusKindValue NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY sessionChanged)
    Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)
    Q_PROPERTY(QString accountDisplayName READ accountDisplayName NOTIFY sessionChanged)
    Q_PROPERTY(int pendingCount READ pendingCountValue NOTIFY pendingCountChanged)
    Q_PROPERTY(int syncedObservationCount READ syncedObservationCountValue NOTIFY syncedObservationCountChanged)
    Q_PROPERTY(QDateTime lastSyncAt READ lastSyncAtValue NOTIFY lastSyncAtChanged)
    Q_PROPERTY(bool syncEnabled READ syncEnabled WRITE setSyncEnabled NOTIFY syncEnabledChanged)

public:
    // The account and sync state shown to the user.
    struct Status {
        enum class Case { unavailable, signedOut, authenticating, signedIn, syncing, failed };
        Case kind = Case::unavailable;
        QString text;  // the signed-in label, or the failure's message; empty otherwise

        static Status unavailable() { return {Case::unavailable, {}}; }
        static Status signedOut() { return {Case::signedOut, {}}; }
        static Status authenticating() { return {Case::authenticating, {}}; }
        static Status signedIn(QString label) { return {Case::signedIn, std::move(label)}; }
        static Status syncing() { return {Case::syncing, {}}; }
        static Status failed(QString message) { return {Case::failed, std::move(message)}; }
        bool operator==(const Status&) const = default;
    };

    static inline const QString service = QStringLiteral("com.tandrel.vesk.cloud");
    static inline const QString legacyService = QStringLiteral("com.vesk.app.cloud");
    static inline const QString sessionAccount = QStringLiteral("aliyun-session");
    static inline const QString legacyAccount = QStringLiteral("supabase-session");
    static inline const QString deviceIDKey = QStringLiteral("vesk_cloud_device_id");
    static inline const QString syncEnabledKeyPrefix = QStringLiteral("vesk_cloud_sync_enabled.");
    static inline const QString logTag = QStringLiteral("[Vesk][LOGIN]");
    static inline const QString genericWebFailure = QStringLiteral("官网登录没有完成，请稍后重试。本机记录会保留。");
    static inline const QString bindingMismatchMessage = QStringLiteral("绑定没有完成，原账号保持不变。");
    static constexpr double loginStallTimeout = 90;
    static constexpr std::chrono::seconds stallTick{5};
    static constexpr std::chrono::seconds syncDelay{1};
    static constexpr std::chrono::seconds refreshMargin{60};
    static constexpr std::chrono::seconds exchangeTimeout{60};

    struct Dependencies {
        // Sources of the sync; any may be null (that family is then not sent).
        SoftwareKnowledgeStore* softwareKnowledge = nullptr;
        RelationshipMemoryStore* relationshipMemory = nullptr;
        AgentExecutionStore* agentExecutions = nullptr;
        QString taskMemoryDirectory;
        // The account service; absent: cloud features are unavailable (configuredEndpoint()).
        std::optional<QUrl> endpoint;
        QString dataDirectory;  // holds the sync state file
        Preferences* preferences = nullptr;
        SecretStore* secrets = nullptr;  // the keychain
        std::shared_ptr<ModelGatewaySession> gateway;
        Clock* clock = nullptr;                    // nullptr: systemClock()
        QNetworkAccessManager* network = nullptr;  // nullptr: sharedNetworkAccessManager()
        Workspace* workspace = nullptr;            // opens sign-in pages in the default browser
        // Where the website's sign-in page must lie (EmailAuthorizationProof::loginHost()).
        QString websiteHost;
        // An isolated test build: the session item is named after `bundleIdentifier`, nothing is
        // restored at launch and the legacy item is left alone at sign-out.
        bool isolatedTestBundle = false;
        QString bundleIdentifier;
        QString deviceName;  // the computer's name; empty: the host name
        QString appVersion;  // empty: "?"
        // Product funnel events; empty: ProductTelemetry::track.
        std::function<void(const QString&, const QMap<QString, QString>&)> track;
    };

    // Builds the store and restores the session from the keychain: the item is read on the
    // worker while the constructor waits, and the hand-over to the gateway is queued behind it.
    explicit CloudSyncStore(Dependencies dependencies, QObject* parent = nullptr);
    ~CloudSyncStore() override;
    CloudSyncStore(const CloudSyncStore&) = delete;
    CloudSyncStore& operator=(const CloudSyncStore&) = delete;

    // The build's account service: none in the smoke-test mode, without VESK_CLOUD_API_URL, or
    // when that text does not begin with "https://" (or "http://127.0.0.1" while the loopback switch
    // of the service clients is on); otherwise the text trimmed, if it parses.
    static std::optional<QUrl> configuredEndpoint();
    static std::optional<QUrl> endpointFrom(const std::optional<QString>& text, bool releaseSmokeTest);

    // --- Observable state ---
    const Status& status() const { return status_; }
    int statusKindValue() const { return int(status_.kind); }
    QString statusText() const { return status_.text; }
    const std::optional<CloudSession>& session() const { return session_; }
    bool isSignedIn() const { return session_.has_value(); }
    const std::optional<AccountProfile>& accountProfile() const { return accountProfile_; }
    qint64 sessionGeneration() const { return sessionGeneration_; }
    qsizetype pendingCount() const { return pendingCount_; }
    int pendingCountValue() const { return int(pendingCount_); }
    qsizetype syncedObservationCount() const { return syncedObservationCount_; }
    int syncedObservationCountValue() const { return int(syncedObservationCount_); }
    const std::optional<QDateTime>& lastSyncAt() const { return lastSyncAt_; }
    QDateTime lastSyncAtValue() const { return lastSyncAt_.value_or(QDateTime()); }
    bool syncEnabled() const { return syncEnabled_; }
    // Stores the signed-in user's opt-in; off cancels a scheduled or running sync. Without a
    // session only the value changes. Switching on schedules nothing: the caller calls scheduleSync().
    void setSyncEnabled(bool enabled);
    const QSet<QString>& syncedObservationIDs() const { return syncedObservationIDs_; }

    bool isConfigured() const { return endpoint_.has_value(); }
    const std::optional<QUrl>& endpoint() const { return endpoint_; }
    const QString& deviceID() const { return deviceID_; }
    const QString& sessionService() const { return service_; }
    QString stateFilePath() const { return stateFile_.path(); }

    QString accountDisplayName() const;
    AccountRequestScope accountRequestScope() const;
    static Status signedInStatus(const CloudSession& session) { return Status::signedIn(session.signedInLabel()); }

    // --- Session ---
    // Makes `session` the signed-in one when `generation` is still current: waits for the pending
    // gateway hand-over, writes the keychain item, hands the tokens to the gateway and loads the
    // user's sync record. False when the attempt became stale (before the write or after the
    // hand-over); keychain and hand-over failures are thrown. Sets no status and schedules nothing.
    QCoro::Task<bool> installSession(CloudSession session, qint64 generation);
    // Writes the session item on the worker; CloudKeychainError when the keychain refuses.
    QCoro::Task<void> storeSession(CloudSession session);
    // Loads the signed-in account's bound identities; failures leave the profile as it was.
    QCoro::Task<void> loadAccountProfile();

    // Forgets the account everywhere: cancels a running sign-in and sync, raises the generation,
    // queues the gateway's clearing behind any pending hand-over, deletes the session item (and
    // the legacy one) after any earlier keychain write, resets the sync bookkeeping and sets the
    // status to signedOut (unavailable without an account service). Keeps the sync opt-in, the
    // device id and the state file. Never fails; safe to call twice.
    Q_INVOKABLE void signOut();

    // --- Sign-in ---
    // A website sign-in (or, with `binding`, a further sign-in method for the signed-in account).
    // Returns at once; the outcome arrives through `status`.
    void startBrowserSignIn(bool binding, bool browserAuthentication, std::optional<BrowserAuthenticationMethod> method);
    Q_INVOKABLE void startWebsiteSignIn() { startBrowserSignIn(false, true, std::nullopt); }
    // Abandons the attempt in progress (only while `authenticating`) and restores the status.
    Q_INVOKABLE void cancelAuthentication();
    // A vesk://auth/browser or vesk://auth/email link from the browser; true when an attempt took it.
    bool handleSignInCallback(const QUrl& url);
    static bool isSignInCallback(const QUrl& url);
    Q_INVOKABLE void signInWithApple(bool binding);

    // --- Sync ---
    // Takes the software knowledge store when it is built after this store (the application builds
    // it after its first frame). The pending count follows it from its load on; a run in progress
    // sends its observations from its next step.
    void setSoftwareKnowledge(SoftwareKnowledgeStore* store);
    // Refreshes the pending count and, when sync is on, signed in and configured, runs one sync
    // after a 1 s wait; triggers during the wait and the run end in that run.
    Q_INVOKABLE void scheduleSync();
    // One sync run now. Never throws; the outcome shows in `status`.
    QCoro::Task<void> syncNow(std::stop_token stop = {});
    bool hasScheduledSync() const { return syncTask_ != nullptr; }

    // Waits for every keychain call and gateway hand-over asked for so far (tests, orderly exit).
    void waitForWorker();

signals:
    void statusChanged();
    void sessionChanged();
    void accountProfileChanged();
    void sessionGenerationChanged();
    void pendingCountChanged();
    void syncedObservationCountChanged();
    void lastSyncAtChanged();
    void syncEnabledChanged();

private:
    struct SyncTask {
        std::stop_source stop;
    };
    // The pair the gateway session keeps in its own item: it renews its tokens by itself, and the
    // account session must follow it rather than spend an older refresh token again. Worker thread.
    struct GatewayPair {
        QString accessToken;
        QString refreshToken;
        QDateTime expiresAt;
    };
    static std::optional<GatewayPair> readGatewayPair(SecretStore* secrets);
    struct RestoredItems;
    // Worker jobs, made outside coroutines so that their captures are plain copies.
    QFuture<QString> writeSessionItem(const CloudSession& session);
    QFuture<RestoredItems> readItems();
    QFuture<std::optional<GatewayPair>> readGatewayItem();
    QFuture<QList<QByteArray>> episodeRows(const QString& userID);

    void setStatus(Status status);
    void setSession(std::optional<CloudSession> session);
    void raiseGeneration();
    void loadState(const QString& userID);
    // `addedIDs`: the ids put into syncedObservationIDs_ since the last save (a batch's).
    void persistState(const QStringList& addedIDs = {});
    void updatePending();
    qsizetype countPending() const;
    void setPendingCount(qsizetype count);
    void setSyncedObservationCount(qsizetype count);
    void setLastSyncAt(std::optional<QDateTime> time);
    void readSyncEnabled(const QString& userID);
    Clock& clock() const;
    QNetworkAccessManager& network() const;
    void track(const QString& event, const QMap<QString, QString>& properties) const;

    // Worker jobs.
    QFuture<std::exception_ptr> handOver(CloudSession session, std::optional<qint64> expectedScope, bool preserving);
    QFuture<std::exception_ptr> clearGateway();
    void removeSessionItems();
    QString websiteHost() const;
    void restore();

    // Website sign-in.
    QCoro::Task<void> prepareEmailSignIn(qint64 generation, bool binding, bool browserAuthentication,
                                         std::optional<BrowserAuthenticationMethod> method,
                                         std::optional<QString> originalUser, std::stop_token stop);
    void startEmailCoordinator(qint64 generation, bool binding, std::optional<QString> accountToken, bool browser,
                               std::optional<BrowserAuthenticationMethod> method, std::optional<QString> originalUser);
    QCoro::Task<void> finishEmailSignIn(EmailSignInCoordinator::Result result, qint64 generation, bool binding,
                                        std::optional<QString> originalUser, bool browserAuthentication);
    void startLoginStallWatchdog();
    QCoro::Task<void> runLoginStallWatchdog(std::stop_token stop);
    QCoro::Task<void> finishAppleSignIn(AppleSignInCoordinator::Result result, qint64 generation, bool binding);
    void failAppleSignIn(std::exception_ptr error, qint64 generation);

    // Sync.
    QCoro::Task<void> runScheduledSync(std::shared_ptr<SyncTask> task);
    void requireCurrentSync(qint64 generation, const std::stop_token& stop) const;
    bool isCurrentSync(qint64 generation, const std::stop_token& stop) const;
    QCoro::Task<CloudSession> refresh(CloudSession session, std::stop_token stop);
    QByteArray deviceRow(const QString& userID) const;
    QCoro::Task<void> upsertDevice(CloudSession session, QUrl endpoint, std::stop_token stop);
    QCoro::Task<void> uploadProfiles(CloudSession session, QUrl endpoint, std::stop_token stop);
    QCoro::Task<void> uploadRelationshipGraph(CloudSession session, QUrl endpoint, std::stop_token stop);
    QCoro::Task<void> uploadTaskEpisodes(CloudSession session, QUrl endpoint, std::stop_token stop);
    QCoro::Task<void> uploadAgentExecutions(CloudSession session, QUrl endpoint, std::stop_token stop);
    QCoro::Task<void> post(QString path, QList<QByteArray> rows, CloudSession session, QUrl endpoint,
                           std::stop_token stop);

    Dependencies d_;
    std::optional<QUrl> endpoint_;
    QString service_;
    QString deviceID_;
    CloudSyncStateFile stateFile_;
    // The serial worker of keychain calls and gateway hand-overs (one thread: call order).
    WorkerPool worker_;
    // Reads the task-memory folder off the main thread.
    WorkerPool files_;

    std::optional<AccountProfile> accountProfile_;
    Status status_;
    qsizetype pendingCount_ = 0;
    std::optional<QDateTime> lastSyncAt_;
    qsizetype syncedObservationCount_ = 0;
    bool syncEnabled_ = false;
    qint64 sessionGeneration_ = 0;
    std::optional<CloudSession> session_;

    QPointer<AppleSignInCoordinator> appleSignInCoordinator_;
    QPointer<EmailSignInCoordinator> emailSignInCoordinator_;
    std::optional<std::stop_source> emailSignInTask_;
    LoginFlowGuard loginGuard_{loginStallTimeout};
    std::optional<std::stop_source> loginStallTask_;
    std::shared_ptr<SyncTask> syncTask_;
    // The last gateway hand-over asked for; the next installation waits for it.
    QFuture<std::exception_ptr> gatewaySessionTask_;
    QSet<QString> syncedObservationIDs_;
};

} // namespace vesk
