#pragma once

#include "core/base/json.h"
#include "core/gateway/account_service_records.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace vesk {

// The REST client of the product's account service (capabilities, profile, phone sign-in and
// website-login approval), under the same base URL as the model gateway. It does not pass the
// model transport or the gateway limiter, and ignores the gateway cooldown.
//
// An immutable value that stores nothing; create one per operation. Every request is sent once
// (no retry), with "Content-Type: application/json", a 20 s time-out and, where the call needs the
// account, "Authorization: Bearer <access token>" from ModelGatewaySession. Errors:
// AccountServiceError for the client's own refusals and for failure answers (the service's
// "error" code turned into its message); the token refresh's errors, URLError for transport
// failures and DecodeError for a success body that does not decode, all unchanged.
// Coroutines run on the network session's thread (the main thread).
class AccountBillingClient {
public:
    static constexpr std::chrono::seconds timeout{20};

    // `endpoint`: the base URL (ModelTransport::endpoint(); absent when none is configured).
    // `session`: the network session requests go through.
    AccountBillingClient(std::optional<QUrl> endpoint, QNetworkAccessManager& session);

    // The generic call: `path` is relative to the base URL, optionally with "?" and an already
    // percent-encoded query; `payload` is sent as the JSON body when present; `account` adds the
    // account's bearer token. Returns the success body decoded as T (T::fromJson).
    template <class T>
    QCoro::Task<T> call(QString path, QByteArray method, std::optional<QJsonObject> payload, bool account) const
    {
        const QByteArray body = co_await send(endpoint_, session_, std::move(path), std::move(method),
                                              std::move(payload), account);
        co_return T::fromJson(decodeObject(body));
    }

    QCoro::Task<AccountCapabilities> capabilities() const;
    QCoro::Task<AccountProfile> profile() const;
    // `binding`: a signed-in user binds the number (sent with the account token), else a sign-in.
    QCoro::Task<PhoneChallenge> sendCode(QString phone, bool binding) const;
    QCoro::Task<AccountAuthResponse> verifyCode(QString phone, QString code, PhoneChallenge challenge,
                                                bool binding) const;

    // Website-login approval. A flow must be 43 characters of A-Z, a-z, 0-9, "_" and "-"; any other
    // fails with "授权请求标识无效。" before anything is sent.
    QCoro::Task<WebLoginInspection> inspectWebLogin(QString flow) const;
    QCoro::Task<WebLoginApprovalResult> approveWebLogin(QString flow) const;
    QCoro::Task<WebLoginCancelResult> cancelWebLogin(QString flow) const;
    QCoro::Task<WebLoginCancelResult> cancelAllWebLogins() const;
    // The same for the account whose access token this is, sent as it stands: sign-out takes the
    // token before it clears the account, so that the withdrawal still speaks for that account.
    QCoro::Task<WebLoginCancelResult> cancelAllWebLogins(QString accessToken) const;

private:
    // Sends one request and returns the body of a 200-299 answer.
    // `bearer`: a given access token, sent instead of the session's.
    static QCoro::Task<QByteArray> send(std::optional<QUrl> endpoint, QNetworkAccessManager* session, QString path,
                                        QByteArray method, std::optional<QJsonObject> payload, bool account,
                                        std::optional<QString> bearer = std::nullopt);
    // The body as a JSON object, or DecodeError.
    static QJsonObject decodeObject(const QByteArray& body);

    std::optional<QUrl> endpoint_;
    QNetworkAccessManager* session_;
};

} // namespace vesk
