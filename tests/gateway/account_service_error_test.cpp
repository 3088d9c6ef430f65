#include "core/gateway/account_service_error.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(AccountServiceErrorTest, MessagesForCodes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"unauthorized", "登录已失效，请重新登录。"},
        {"wrong_token_type", "登录已失效，请重新登录。"},
        {"UNAUTHORIZED", "这次操作没有完成，请稍后重试。"},
        {"", "这次操作没有完成，请稍后重试。"},
        {"sms_budget_exhausted", "今天暂时无法发送更多验证码，请稍后再试或使用邮箱登录。"},
        {"google_token_invalid", "Google 验证没有完成，请重新登录。"},
        {"email_exchange_invalid", "这次登录已失效，请重新打开官网登录。"},
        {"account_has_identity", "这个登录方式已绑定账号，请使用原来的登录方式；需要合并时先联系支持。"},
        {"web_login_flow_cancelled", "授权请求已取消。"},
        {"web_login_exchange_invalid", "授权请求无效，请在网页端重新发起。"},
        {"browser_not_configured", "官网登录暂时不可用，请稍后重试。本机记录会保留。"},
    };
    for (const auto& [code, message] : cases)
        EXPECT_EQ(AccountServiceError::messageFor(QString::fromUtf8(code)), QString::fromUtf8(message)) << code;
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
