#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk {

// The records the account service answers with. Each is decoded from one JSON object whose keys are
// the field names exactly; unknown keys are ignored. A required field that is missing, null or of
// the wrong JSON type makes `fromJson` throw DecodeError (core/base/json.h); an optional field that
// is missing or null is empty. The records are only read, never written.

// A successful sign-in (phone code, e-mail or browser).
struct AccountAuthResponse {
    QString accessToken;
    QString refreshToken;
    qint64 expiresIn = 0; // seconds of life of the access token, counted from receipt
    QString userID;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> authMethod;

    static AccountAuthResponse fromJson(const QJsonObject& object);
};

// Which sign-in methods the service offers now. An absent optional flag means "not said".
struct AccountCapabilities {
    bool phoneLoginAvailable = false;
    std::optional<bool> emailLoginAvailable;
    std::optional<bool> browserLoginAvailable;
    std::optional<bool> googleLoginAvailable;
    std::optional<bool> appWebLoginAvailable;

    static AccountCapabilities fromJson(const QJsonObject& object);
};

// The signed-in account's bound identities.
struct AccountProfile {
    QString userID;
    bool appleBound = false;
    std::optional<QString> phoneMasked;
    std::optional<QString> emailMasked;
    std::optional<bool> googleBound;

    static AccountProfile fromJson(const QJsonObject& object);
};

// The answer to a request for a text-message code; its id and token go back with the code.
struct PhoneChallenge {
    QString challengeID;
    QString challengeToken;
    qint64 expiresIn = 0;
    qint64 retryAfter = 0;

    static PhoneChallenge fromJson(const QJsonObject& object);
};

// A website-login request before the user approves it. `status` is "pending", "expired",
// "consumed", "cancelled" or anything else (invalid).
struct WebLoginInspection {
    QString status;
    QString origin;
    qint64 expiresIn = 0;
    std::optional<QString> accountID;

    static WebLoginInspection fromJson(const QJsonObject& object);
    bool operator==(const WebLoginInspection&) const = default;
};

struct WebLoginApprovalResult {
    QString status;
    QString origin;
    qint64 expiresIn = 0;

    static WebLoginApprovalResult fromJson(const QJsonObject& object);
    bool operator==(const WebLoginApprovalResult&) const = default;
};

struct WebLoginCancelResult {
    QString status;
    std::optional<qint64> cancelled;

    static WebLoginCancelResult fromJson(const QJsonObject& object);
    bool operator==(const WebLoginCancelResult&) const = default;
};

} // namespace vesk
