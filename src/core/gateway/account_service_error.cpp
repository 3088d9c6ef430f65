#include "core/gateway/account_service_error.h"

#include "core/base/json.h"
#include "core/config/l10n.h"

#include <QHash>
#include <QJsonDocument>

namespace vesk {

AccountServiceError::AccountServiceError(QString message, std::optional<QString> code)
    : message_(std::move(message))
    , code_(std::move(code))
    , utf8_(message_.toUtf8())
{
}

AccountServiceError AccountServiceError::forCode(const QString& code)
{
    return AccountServiceError(messageFor(code), code);
}

QString AccountServiceError::messageFor(const QString& code)
{
    struct Row {
        std::initializer_list<const char*> codes;
        const char* message;
    };
    static const QHash<QString, QString> table = [] {
        const Row rows[] = {
            {{"browser_not_configured"}, "官网登录暂时不可用，请稍后重试。本机记录会保留。"},
            {{"google_not_configured"}, "Google 登录暂未开放，请使用邮箱或手机号。"},
            {{"google_state_invalid", "google_verification_failed", "google_token_invalid"},
             "Google 验证没有完成，请重新登录。"},
            {{"auth_method_invalid"}, "登录方式已变更，请重新打开官网登录。"},
            {{"email_not_configured"}, "邮箱登录暂时不可用，请稍后重试。本机记录会保留。"},
            {{"email_flow_invalid", "email_flow_expired", "email_exchange_invalid"},
             "这次登录已失效，请重新打开官网登录。"},
            {{"email_origin_invalid"}, "无法确认官网登录页面，请从 App 重新打开。"},
            {{"identity_index_not_configured"}, "账号绑定暂未开放，原来的登录方式仍可使用。"},
            {{"phone_not_configured"}, "手机号登录暂未开放，请先用邮箱登录。"},
            {{"phone_invalid", "sms_input_invalid"}, "请填写中国大陆手机号和六位验证码。"},
            {{"sms_code_invalid"}, "验证码不正确，请重新输入。"},
            {{"sms_expired_or_used", "sms_challenge_invalid"}, "验证码已失效，请重新获取。"},
            {{"sms_retry_later"}, "请稍等一分钟再获取验证码。"},
            {{"sms_phone_limit", "sms_ip_limit", "sms_budget_exhausted"},
             "今天暂时无法发送更多验证码，请稍后再试或使用邮箱登录。"},
            {{"sms_send_failed", "sms_verify_failed"}, "短信验证暂时没有完成，请稍后重新获取验证码。"},
            {{"identity_already_bound", "account_has_identity"},
             "这个登录方式已绑定账号，请使用原来的登录方式；需要合并时先联系支持。"},
            {{"web_login_not_configured"}, "网页登录暂时不可用，请稍后重试。"},
            {{"web_login_flow_invalid", "web_login_exchange_invalid"}, "授权请求无效，请在网页端重新发起。"},
            {{"web_login_flow_expired"}, "授权请求已过期，请在网页端重新发起。"},
            {{"web_login_flow_consumed"}, "授权请求已被使用，请在网页端重新发起。"},
            {{"web_login_flow_cancelled"}, "授权请求已取消。"},
            {{"web_login_origin_invalid"}, "无法确认网页来源，请从官方网站重新发起。"},
            {{"web_login_rate_limited"}, "请求过于频繁，请稍后再试。"},
            {{"unauthorized", "wrong_token_type"}, "登录已失效，请重新登录。"},
        };
        QHash<QString, QString> byCode;
        for (const Row& row : rows) {
            for (const char* c : row.codes)
                byCode.insert(QString::fromUtf8(c), QString::fromUtf8(row.message));
        }
        return byCode;
    }();
    return L10n::string(table.value(code, QStringLiteral("这次操作没有完成，请稍后重试。")));
}

AccountServiceError AccountServiceError::fromFailureBody(const QByteArray& body)
{
    QString code;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const auto error = json::string(document.object(), QStringLiteral("error"));
        if (error.ok())
            code = error.value;
    }
    return forCode(code);
}

} // namespace vesk
