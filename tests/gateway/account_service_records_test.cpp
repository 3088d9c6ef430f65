#include "core/base/json.h"
#include "core/gateway/account_service_records.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(AccountServiceRecordsTest, CapabilitiesNeedOnlyThePhoneFlag)
{
    const auto caps = AccountCapabilities::fromJson(parse(R"({"phoneLoginAvailable":true,"extra":1})"));
    EXPECT_TRUE(caps.phoneLoginAvailable);
    EXPECT_FALSE(caps.emailLoginAvailable.has_value());
    EXPECT_FALSE(caps.appWebLoginAvailable.has_value());

    const auto full = AccountCapabilities::fromJson(
        parse(R"({"phoneLoginAvailable":false,"emailLoginAvailable":true,"googleLoginAvailable":null})"));
    EXPECT_EQ(full.emailLoginAvailable, std::optional<bool>(true));
    EXPECT_FALSE(full.googleLoginAvailable.has_value());

    EXPECT_THROW(AccountCapabilities::fromJson(parse(R"({"emailLoginAvailable":true})")), DecodeError);
}

TEST(AccountServiceRecordsTest, RequiredFieldsMustHaveTheirType)
{
    EXPECT_THROW(AccountProfile::fromJson(parse(R"({"userID":"u1","appleBound":"true"})")), DecodeError);
    EXPECT_THROW(AccountAuthResponse::fromJson(
                     parse(R"({"accessToken":"a","refreshToken":"r","expiresIn":3600.5,"userID":"u"})")),
                 DecodeError);
    EXPECT_THROW(PhoneChallenge::fromJson(
                     parse(R"({"challengeID":"c","challengeToken":"t","expiresIn":300,"retryAfter":null})")),
                 DecodeError);

    const auto auth = AccountAuthResponse::fromJson(
        parse(R"({"accessToken":"a","refreshToken":"r","expiresIn":3600,"userID":"u","email":"e@x"})"));
    EXPECT_EQ(auth.expiresIn, 3600);
    EXPECT_EQ(auth.email, std::optional<QString>(QStringLiteral("e@x")));
    EXPECT_FALSE(auth.displayName.has_value());
}

TEST(AccountServiceRecordsTest, WebLoginRecords)
{
    EXPECT_EQ(WebLoginCancelResult::fromJson(parse(R"({"status":"ok"})")),
              (WebLoginCancelResult{QStringLiteral("ok"), std::nullopt}));
    EXPECT_THROW(WebLoginCancelResult::fromJson(parse(R"({"cancelled":2})")), DecodeError);

    const auto inspection = WebLoginInspection::fromJson(
        parse(R"({"status":"pending","origin":"https://example.com","expiresIn":120})"));
    EXPECT_EQ(inspection.status, QStringLiteral("pending"));
    EXPECT_FALSE(inspection.accountID.has_value());
}

} // namespace
} // namespace vesk
