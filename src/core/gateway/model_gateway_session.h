#pragma once

#include "core/base/clock.h"
#include "core/config/api_failure.h"
#include "core/gateway/model_gateway_dispatch_gate.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;

namespace vesk {

class SecretStore;
struct HttpResponse;

// The signed-in account of the product's model gateway: its tokens, their refresh, the failure
// cooldown of the gateway, and the dispatch gate that ties gateway requests to the account state.
//
// The account lives in one secret-store item (service "com.tandrel.vesk.ai-gateway", account
// "account") as JSON {accessToken, refreshToken, expiresAt: seconds since 2001-01-01 UTC}; it is
// read once per process and rewritten or deleted on every change. Tokens never reach a log line.
//
// Thread-safe: the session's state sits behind one mutex held for short steps, never across a
// suspension (the refresh exchange runs unlocked, and its answer is checked against the state
// afterwards). requestScope(), checkRequestScope() and suspendRequests() take only the gate's
// mutex, so a sign-out can suspend gateway traffic at once from any thread. Coroutines must run on
// the thread of the network session (the main thread).
class ModelGatewaySession {
public:
    static inline const QString service = QStringLiteral("com.tandrel.vesk.ai-gateway");
    static inline const QString accountName = QStringLiteral("account");
    // A token with no more than this much life left is refreshed before it is handed out.
    static constexpr std::chrono::seconds expiryMargin{60};
    static constexpr std::chrono::seconds refreshTimeout{15};
    static constexpr std::chrono::seconds shortCooldown{60};
    static constexpr std::chrono::seconds longCooldown{3600};

    struct Setup {
        // Where the account item lives. nullptr keeps the account in memory only (an isolated test
        // build): the store is then never read, written or deleted.
        SecretStore* secrets = nullptr;
        Clock* clock = nullptr;                   // nullptr: systemClock()
        QNetworkAccessManager* network = nullptr; // nullptr: sharedNetworkAccessManager()
        // In the release smoke test the item is never touched and setAccount does nothing.
        bool releaseSmokeTest = false;

        // The setup of the running application: the keychain unless this is an isolated test build,
        // and the smoke-test switch of the process configuration.
        static Setup standard(SecretStore& keychain);
    };

    explicit ModelGatewaySession(Setup setup);
    ~ModelGatewaySession();
    ModelGatewaySession(const ModelGatewaySession&) = delete;
    ModelGatewaySession& operator=(const ModelGatewaySession&) = delete;

    // The process-wide session. The application state hub installs it at start-up with setShared();
    // until then (and in tests that install none) a memory-only session on the system clock is made
    // on first use. Callers keep the returned pointer for the length of their call.
    static std::shared_ptr<ModelGatewaySession> shared();
    static void setShared(std::shared_ptr<ModelGatewaySession> session);

    // --- The dispatch gate (any thread, synchronous) ---

    // The current dispatch revision: the request scope of model clients and analysis runs.
    qint64 requestScope() const;
    // Returns when `scope` is current (the gate shows it and is open); CancellationError otherwise.
    void checkRequestScope(qint64 scope) const;
    // Advances the revision and closes the gate: every gateway request of an older revision is
    // refused from now on. Called first thing on sign-out.
    void suspendRequests();
    ModelGatewayDispatchGate& dispatchGate() { return gate_; }

    // --- The account ---

    // Stores the account (memory and item) and opens the gate. The revision moves unless
    // `preservingRequestScope` or the refresh token is the one already stored. Throws
    // CancellationError when the revision is no longer `expectedScope` (absent: the current one),
    // and the gateway-unavailable APIFailure when the item cannot be written. Ends a cooldown.
    void setAccount(const QString& accessToken, const QString& refreshToken, const QDateTime& expiresAt,
                    std::optional<qint64> expectedScope, bool preservingRequestScope);
    // Forgets the account, deletes the item, ends a cooldown, advances the revision and closes the
    // gate. Never throws.
    void clearAccount();
    // Whether an account is stored (read from the item on first use).
    bool hasAccount();

    // A valid access token, refreshed first through `endpoint` + "v1/auth/refresh" when it has no
    // more than expiryMargin left. Callers that find the same token due while its refresh is under
    // way wait for that exchange and share its outcome. Throws CancellationError when the gate is closed or moves during
    // the refresh, the cooldown's failure while one runs and `applyCooldown`, AccountServiceError
    // when signed out, URLError for a failed exchange, the refusal's APIFailure (starting its
    // cooldown), DecodeError for an unreadable answer.
    QCoro::Task<QString> token(QUrl endpoint, bool applyCooldown, std::stop_token stop = {});
    // The token for an account-service call: like token() without the cooldown, after checking
    // that an account is stored (AccountServiceError "请先登录账号。" otherwise).
    QCoro::Task<QString> authenticatedAccountToken(QUrl endpoint, std::stop_token stop = {});

    // Starts the cooldown of the failure's kind (60 s or one hour; none for some kinds), unless
    // `scope` is given and no longer current. Never throws.
    void noteFailure(const APIFailure& failure, std::optional<qint64> scope);
    void clearCooldown();
    // Throws the remembered failure while a cooldown runs.
    void checkCooldown() const;

private:
    struct Account {
        QString accessToken;
        QString refreshToken;
        QDateTime expiresAt;
    };

    // One token refresh exchange under way; callers that find the same token due wait for it.
    struct PendingRefresh;

    // The exchange itself, and the checks of its answer against what changed meanwhile.
    QCoro::Task<QString> refresh(QUrl endpoint, Account account, qint64 generation, qint64 revision);
    void loadLocked();
    void setAccountLocked(const QString& accessToken, const QString& refreshToken, const QDateTime& expiresAt,
                          std::optional<qint64> expectedScope, bool preservingRequestScope);
    void noteFailureLocked(const APIFailure& failure);
    void checkCooldownLocked() const;
    void requireSuccessLocked(const HttpResponse& response);

    std::optional<QByteArray> read(const QString& account);
    void write(const QString& account, const QByteArray& data);
    void remove(const QString& account);

    SecretStore* secrets_;
    Clock& clock_;
    QNetworkAccessManager* network_;
    const bool releaseSmokeTest_;
    ModelGatewayDispatchGate gate_;

    mutable std::mutex mutex_;
    std::optional<Account> account_;
    // The cooldown runs on monotonic time, so setting the wall clock back cannot stretch it.
    std::optional<MonotonicTime> cooldownUntil_;
    std::optional<APIFailure> cooldownFailure_;
    bool isLoaded_ = false;
    qint64 generation_ = 0;
    std::shared_ptr<PendingRefresh> refresh_;
};

// The signed-in cloud user and the cloud session's generation, captured before an account-service
// call so that its answer can be dropped when the account changed meanwhile.
struct AccountRequestScope {
    std::optional<QString> userID;
    qint64 revision = 0;

    // False when the calling task was cancelled; otherwise whether `current` equals this scope.
    bool accepts(const AccountRequestScope& current, bool cancelled) const
    {
        return !cancelled && *this == current;
    }
    bool operator==(const AccountRequestScope&) const = default;
};

} // namespace vesk
