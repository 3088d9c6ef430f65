#include "core/gateway/account_service_records.h"

#include "core/base/json.h"

namespace vesk {

namespace {

// An optional field: absent or null gives nothing; a value of the wrong type fails the record,
// like a required one would (the service either says it properly or not at all).
template <class T>
std::optional<T> optionalField(const json::Field<T>& field)
{
    if (field.absent())
        return std::nullopt;
    return field.required();
}

} // namespace

AccountAuthResponse AccountAuthResponse::fromJson(const QJsonObject& o)
{
    AccountAuthResponse r;
    r.accessToken = json::string(o, QStringLiteral("accessToken")).required();
    r.refreshToken = json::string(o, QStringLiteral("refreshToken")).required();
    r.expiresIn = json::integer(o, QStringLiteral("expiresIn")).required();
    r.userID = json::string(o, QStringLiteral("userID")).required();
    r.email = optionalField(json::string(o, QStringLiteral("email")));
    r.displayName = optionalField(json::string(o, QStringLiteral("displayName")));
    r.authMethod = optionalField(json::string(o, QStringLiteral("authMethod")));
    return r;
}

AccountCapabilities AccountCapabilities::fromJson(const QJsonObject& o)
{
    AccountCapabilities r;
    r.phoneLoginAvailable = json::boolean(o, QStringLiteral("phoneLoginAvailable")).required();
    r.emailLoginAvailable = optionalField(json::boolean(o, QStringLiteral("emailLoginAvailable")));
    r.browserLoginAvailable = optionalField(json::boolean(o, QStringLiteral("browserLoginAvailable")));
    r.googleLoginAvailable = optionalField(json::boolean(o, QStringLiteral("googleLoginAvailable")));
    r.appWebLoginAvailable = optionalField(json::boolean(o, QStringLiteral("appWebLoginAvailable")));
    return r;
}

AccountProfile AccountProfile::fromJson(const QJsonObject& o)
{
    AccountProfile r;
    r.userID = json::string(o, QStringLiteral("userID")).required();
    r.appleBound = json::boolean(o, QStringLiteral("appleBound")).required();
    r.phoneMasked = optionalField(json::string(o, QStringLiteral("phoneMasked")));
    r.emailMasked = optionalField(json::string(o, QStringLiteral("emailMasked")));
    r.googleBound = optionalField(json::boolean(o, QStringLiteral("googleBound")));
    return r;
}

PhoneChallenge PhoneChallenge::fromJson(const QJsonObject& o)
{
    PhoneChallenge r;
    r.challengeID = json::string(o, QStringLiteral("challengeID")).required();
    r.challengeToken = json::string(o, QStringLiteral("challengeToken")).required();
    r.expiresIn = json::integer(o, QStringLiteral("expiresIn")).required();
    r.retryAfter = json::integer(o, QStringLiteral("retryAfter")).required();
    return r;
}

WebLoginInspection WebLoginInspection::fromJson(const QJsonObject& o)
{
    WebLoginInspection r;
    r.status = json::string(o, QStringLiteral("status")).required();
    r.origin = json::string(o, QStringLiteral("origin")).required();
    r.expiresIn = json::integer(o, QStringLiteral("expiresIn")).required();
    r.accountID = optionalField(json::string(o, QStringLiteral("accountID")));
    return r;
}

WebLoginApprovalResult WebLoginApprovalResult::fromJson(const QJsonObject& o)
{
    WebLoginApprovalResult r;
    r.status = json::string(o, QStringLiteral("status")).required();
    r.origin = json::string(o, QStringLiteral("origin")).required();
    r.expiresIn = json::integer(o, QStringLiteral("expiresIn")).required();
    return r;
}

WebLoginCancelResult WebLoginCancelResult::fromJson(const QJsonObject& o)
{
    WebLoginCancelResult r;
    r.status = json::string(o, QStringLiteral("status")).required();
    r.cancelled = optionalField(json::integer(o, QStringLiteral("cancelled")));
    return r;
}

} // namespace vesk
