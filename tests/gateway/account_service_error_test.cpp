#include "core/gateway/account_service_error.h"

#include "core/config/vesk_language.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Each message in both languages: the Chinese one as the service's table has it, the English one
// while English runs. Codes are compared exactly.
TEST(AccountServiceErrorTest, MessagesForCodes)
{
    struct Row {
        const char* code;
        const char* zh;
        const char* en;
    };
    const Row cases[] = {
        {"unauthorized", "登录已失效，请重新登录。", "Your sign-in has expired. Please sign in again."},
        {"wrong_token_type", "登录已失效，请重新登录。", "Your sign-in has expired. Please sign in again."},
        {"UNAUTHORIZED", "这次操作没有完成，请稍后重试。", "That didn't go through. Please try again later."},
        {"", "这次操作没有完成，请稍后重试。", "That didn't go through. Please try again later."},
        {"browser_not_configured", "官网登录暂时不可用，请稍后重试。本机记录会保留。",
         "Website sign-in is unavailable right now. Please try again later; the records on this computer are kept."},
        {"google_not_configured", "Google 登录暂未开放，请使用邮箱或手机号。",
         "Google sign-in isn't open yet. Please use e-mail or a phone number."},
        {"google_token_invalid", "Google 验证没有完成，请重新登录。",
         "The Google verification did not complete. Please sign in again."},
        {"auth_method_invalid", "登录方式已变更，请重新打开官网登录。",
         "The sign-in method has changed. Please open the website sign-in again."},
        {"email_not_configured", "邮箱登录暂时不可用，请稍后重试。本机记录会保留。",
         "E-mail sign-in is unavailable right now. Please try again later; the records on this computer are kept."},
        {"email_exchange_invalid", "这次登录已失效，请重新打开官网登录。",
         "This sign-in has expired. Please open the website sign-in again."},
        {"email_origin_invalid", "无法确认官网登录页面，请从 App 重新打开。",
         "The website's sign-in page can't be confirmed. Please open it again from the app."},
        {"identity_index_not_configured", "账号绑定暂未开放，原来的登录方式仍可使用。",
         "Account binding isn't open yet; your existing login methods still work."},
        {"phone_not_configured", "手机号登录暂未开放，请先用邮箱登录。",
         "Phone sign-in isn't open yet. Please sign in with e-mail for now."},
        {"sms_input_invalid", "请填写中国大陆手机号和六位验证码。",
         "Enter a mainland China phone number and the six-digit code."},
        {"sms_code_invalid", "验证码不正确，请重新输入。", "The code is incorrect. Please enter it again."},
        {"sms_challenge_invalid", "验证码已失效，请重新获取。", "The code is no longer valid. Please request a new one."},
        {"sms_retry_later", "请稍等一分钟再获取验证码。", "Please wait a minute before requesting another code."},
        {"sms_budget_exhausted", "今天暂时无法发送更多验证码，请稍后再试或使用邮箱登录。",
         "No more codes can be sent today. Please try again later or sign in with e-mail."},
        {"sms_verify_failed", "短信验证暂时没有完成，请稍后重新获取验证码。",
         "The text-message verification did not complete. Please request a new code later."},
        {"account_has_identity", "这个登录方式已绑定账号，请使用原来的登录方式；需要合并时先联系支持。",
         "This login method is already bound to an account. Please use your original login method; to merge "
         "accounts, contact support first."},
        {"web_login_not_configured", "网页登录暂时不可用，请稍后重试。",
         "Website sign-in is unavailable right now. Please try again later."},
        {"web_login_exchange_invalid", "授权请求无效，请在网页端重新发起。",
         "This sign-in request isn't valid. Start it again on the web page."},
        {"web_login_flow_expired", "授权请求已过期，请在网页端重新发起。",
         "The sign-in request has expired. Start it again on the web page."},
        {"web_login_flow_consumed", "授权请求已被使用，请在网页端重新发起。",
         "The sign-in request has already been used. Start it again on the web page."},
        {"web_login_flow_cancelled", "授权请求已取消。", "The sign-in request was cancelled."},
        {"web_login_origin_invalid", "无法确认网页来源，请从官方网站重新发起。",
         "The page's origin can't be confirmed. Start again from the official website."},
        {"web_login_rate_limited", "请求过于频繁，请稍后再试。", "Too many requests. Please try again later."},
    };
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    for (const VeskLanguage::Value language : VeskLanguage::allCases) {
        VeskLanguage::setCurrent(language);
        for (const Row& row : cases) {
            const QString message = AccountServiceError::messageFor(QString::fromUtf8(row.code));
            EXPECT_EQ(message.toStdString(), language == VeskLanguage::en ? row.en : row.zh) << row.code;
            EXPECT_EQ(AccountServiceError::forCode(QString::fromUtf8(row.code)).message(), message) << row.code;
        }
    }
}

TEST(AccountServiceErrorTest, ForCodeKeepsTheCodeAsReceived)
{
    const auto error = AccountServiceError::forCode(QStringLiteral("Something_New"));
    EXPECT_EQ(error.message(), QStringLiteral("这次操作没有完成，请稍后重试。"));
    ASSERT_TRUE(error.code().has_value());
    EXPECT_EQ(*error.code(), QStringLiteral("Something_New"));

    const AccountServiceError own(QStringLiteral("请先登录账号。"));
    EXPECT_FALSE(own.code().has_value());
    EXPECT_STREQ(own.what(), "请先登录账号。");
}

} // namespace
} // namespace vesk
