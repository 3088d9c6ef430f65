#include "core/config/api_failure.h"

#include "core/config/l10n.h"

#include "core/base/cancellation.h"
#include "core/config/l10n.h"
#include "core/config/url_error.h"
#include "core/config/vesk_config.h"
#include "core/config/vlm_error.h"

#include <QStringList>

#include <cxxabi.h>

#include <cstdlib>
#include <initializer_list>
#include <system_error>
#include <typeinfo>
#include <utility>

namespace vesk {

namespace {

using FailureKind = APIFailureKind;

const QString kArrearageMessage =
    QStringLiteral("API Key 所属的阿里云账号余额不足。请前往百炼控制台充值，或换一把有余额的 Key。");
const QString kInvalidKeyMessage = QStringLiteral("API Key 无效或已被吊销。请到「设置 → 隐私与授权」检查后重新填写。");
const QString kRateLimitedMessage = QStringLiteral("请求过于频繁，已被服务端限流。稍等一会儿再试。");
const QString kPayloadTooLargeMessage = QStringLiteral(
    "这一帧的画面上下文超出服务端允许的大小，精简重试后仍被拒绝。请更新到最新版本；若持续出现请反馈。");
const QString kModelServiceMessage =
    QStringLiteral("模型服务暂时不可用，已停止发送新的分析；本地记录都还在。请重新登录后再试。");
const QString kSignInMessage = QStringLiteral("登录状态已失效，请重新登录。你的工作记录和已确认的任务都还在。");
const QString kRepeatedRequestMessage = QStringLiteral("这次请求已经尝试过或仍在处理中，没有重复发送。");
const QString kCancelledMessage = QStringLiteral("这次请求被会话切换或新的录制打断，已自动跳过，不是故障。");

constexpr int kDetailBodyLimit = 600;

// One rule of fromHTTP: it applies when the lowercased body contains one of `fragments`, or (when
// `status` is set) when the status matches. The first rule that applies decides.
struct HTTPRule {
    std::initializer_list<const char*> fragments;
    int status = 0;          // 0: not a status rule
    bool belowServerRange = false; // applies to every status below 500
    FailureKind::Case kind;
    const QString* message;  // null: the status-bearing messages built below
};

bool matches(const HTTPRule& rule, int statusCode, const QString& lowered)
{
    for (const char* fragment : rule.fragments) {
        if (lowered.contains(QString::fromUtf8(fragment)))
            return true;
    }
    if (rule.status != 0 && rule.status == statusCode)
        return true;
    return rule.belowServerRange && statusCode < 500;
}

QString firstCharacters(const QString& text, int limit)
{
    // Counted in code points, so that a character outside the basic plane is never cut in half.
    qsizetype end = 0;
    int count = 0;
    while (end < text.size() && count < limit) {
        end += (text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()) ? 2 : 1;
        ++count;
    }
    return text.left(end);
}

QString demangledName(const std::type_info& type)
{
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString result = QString::fromUtf8(status == 0 && name ? name : type.name());
    std::free(name);
    return result;
}

QString unqualified(const QString& typeName)
{
    const qsizetype colon = typeName.lastIndexOf(QStringLiteral("::"));
    return colon < 0 ? typeName : typeName.mid(colon + 2);
}

} // namespace

APIFailure::APIFailure(FailureKind kind, QString userMessage, QString detail)
    : kind_(kind)
    , userMessage_(std::move(userMessage))
    , detail_(std::move(detail))
    , utf8_(userMessage_.toUtf8())
{
}

bool APIFailure::isRetriable() const
{
    switch (kind_.value) {
    case FailureKind::serverError:
    case FailureKind::rateLimited:
    case FailureKind::network:
    case FailureKind::interrupted:
    case FailureKind::badResponse:
        return true;
    default:
        return false;
    }
}

bool APIFailure::isFatalForRun() const
{
    return kind_.value == FailureKind::noKey || kind_.value == FailureKind::invalidKey || kind_.value == FailureKind::arrearage;
}

APIFailure APIFailure::noKey()
{
    return APIFailure(FailureKind::noKey, L10n::string(QStringLiteral("还没有可用的 API Key。请到「设置 → 隐私与授权」填写你的 DashScope Key。")),
                      QStringLiteral("resolveAPIKey() returned empty; no user key and no builtin key"));
}

APIFailure APIFailure::fromHTTP(int statusCode, const QString& body)
{
    // Body rules come before every status rule, so an error code in the body wins over the status.
    static const HTTPRule rules[] = {
        {{"ai_not_configured", "database_not_configured", "gemini_not_configured"}, 0, false, FailureKind::noKey, &kModelServiceMessage},
        {{"wrong_token_type", "unauthorized"}, 0, false, FailureKind::noKey, &kSignInMessage},
        {{"request_already_attempted", "request_in_progress"}, 0, false, FailureKind::unknown, &kRepeatedRequestMessage},
        {{"arrearage", "overdue", "in good standing"}, 0, false, FailureKind::arrearage, &kArrearageMessage},
        {{"invalid api-key", "invalidapikey", "incorrect api key"}, 0, false, FailureKind::invalidKey, &kInvalidKeyMessage},
        {{}, 429, false, FailureKind::rateLimited, &kRateLimitedMessage},
        {{}, 401, false, FailureKind::invalidKey, &kInvalidKeyMessage},
        {{"throttling", "rate limit"}, 0, false, FailureKind::rateLimited, &kRateLimitedMessage},
        {{}, 413, false, FailureKind::payloadTooLarge, &kPayloadTooLargeMessage},
        {{}, 403, false, FailureKind::invalidKey, nullptr},
        {{"input_limit_exceeded"}, 0, false, FailureKind::payloadTooLarge, &kPayloadTooLargeMessage},
        {{}, 0, true, FailureKind::unknown, nullptr},
    };

    const QString lowered = body.toLower();
    const QString status = QString::number(statusCode);
    const QString detail = QStringLiteral("HTTP ") + status + QStringLiteral(": ") + firstCharacters(body, kDetailBodyLimit);
    for (const HTTPRule& rule : rules) {
        if (!matches(rule, statusCode, lowered))
            continue;
        if (rule.message)
            return APIFailure(rule.kind, L10n::string(*rule.message), detail);
        if (rule.kind == FailureKind::invalidKey)
            return APIFailure(rule.kind, L10n::string(QStringLiteral("这把 API Key 没有调用该模型的权限。请到百炼控制台确认模型已开通。")), detail);
        return APIFailure(rule.kind, L10n::format(QStringLiteral("AI 调用失败（HTTP %@）。可在设置里点「测试连接」查看详情。"), status),
                          detail);
    }
    return APIFailure(FailureKind(FailureKind::serverError, statusCode),
                      L10n::format(QStringLiteral("服务端出错（HTTP %@），这不是你的问题。稍后重试即可。"), status), detail);
}

bool APIFailure::isCancellation(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const URLError& urlError) {
        return urlError.code() == URLError::cancelled;
    } catch (...) {
        return false;
    }
}

APIFailure APIFailure::fromURLError(const URLError& error)
{
    const QString detail = QStringLiteral("URLError ") + QString::number(error.code()) + QStringLiteral(": ")
        + error.localizedDescription();
    QString message;
    switch (error.code()) {
    case URLError::secureConnectionFailed:
    case URLError::serverCertificateHasBadDate:
    case URLError::serverCertificateUntrusted:
    case URLError::serverCertificateHasUnknownRoot:
    case URLError::serverCertificateNotYetValid:
    case URLError::clientCertificateRejected:
    case URLError::appTransportSecurityRequiresSecureConnection:
        message = L10n::string(QStringLiteral("安全连接建立失败，通常是代理、VPN 或安全软件拦截了 HTTPS。请先关闭代理/VPN 再试；若仍不行，检查系统日期时间是否正确。"));
        break;
    case URLError::timedOut:
        message = L10n::string(QStringLiteral("连接服务器超时。请检查网络，或稍后重试。"));
        break;
    case URLError::networkConnectionLost:
        // The connection was there and broke off: saying there is no network would send the user
        // to check a network that works.
        return APIFailure(FailureKind::interrupted,
                          L10n::string(QStringLiteral("AI 的回复在中途断开了，没有收全。请重试一次。")), detail);
    case URLError::notConnectedToInternet:
    case URLError::dataNotAllowed:
        message = L10n::string(QStringLiteral("当前没有可用网络连接。请检查 Wi-Fi 或有线网络后重试。"));
        break;
    case URLError::cannotFindHost:
    case URLError::dnsLookupFailed:
        // Always the provider's host, whichever host the failed request went to.
        message = L10n::format(QStringLiteral("无法解析服务器地址（%@）。请检查 DNS 或代理设置。"),
                               VeskConfig::buildInfo().providerHost());
        break;
    case URLError::cannotConnectToHost:
        message = L10n::string(QStringLiteral("连不上服务器。如果你在公司网络或开着代理，请先关掉再试。"));
        break;
    default:
        message = L10n::format(QStringLiteral("网络请求失败：%@"), error.localizedDescription());
        break;
    }
    return APIFailure(FailureKind::network, message, detail);
}

APIFailure APIFailure::from(std::exception_ptr error)
{
    if (!error)
        return APIFailure(FailureKind::unknown, L10n::format(QStringLiteral("AI 调用失败：%@"), QStringLiteral("unknown error")),
                          QStringLiteral("no error"));
    if (isCancellation(error)) {
        QString typeName = QStringLiteral("unknown");
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            typeName = unqualified(demangledName(typeid(e)));
        } catch (...) {
        }
        return APIFailure(FailureKind::network, L10n::string(kCancelledMessage), QStringLiteral("cancelled — ") + typeName);
    }
    try {
        std::rethrow_exception(error);
    } catch (const APIFailure& failure) {
        return failure;
    } catch (const URLError& urlError) {
        return fromURLError(urlError);
    } catch (const VLMError& vlmError) {
        switch (vlmError.kind()) {
        case VLMError::Case::apiError:
            return fromHTTP(vlmError.statusCode(), vlmError.message());
        case VLMError::Case::parseError:
            return APIFailure(FailureKind::badResponse, L10n::string(QStringLiteral("AI 返回的内容无法解析，请重试一次。")),
                              QStringLiteral("VLMError.parseError: ") + vlmError.message());
        case VLMError::Case::invalidResponse:
            break;
        }
        return APIFailure(FailureKind::network, L10n::string(QStringLiteral("服务器返回异常，通常是网络抖动。请稍后重试。")),
                          QStringLiteral("VLMError.invalidResponse"));
    } catch (const std::exception& e) {
        const QString typeName = demangledName(typeid(e));
        const QString description = QString::fromUtf8(e.what());
        QString domain = typeName;
        int code = 0;
        if (const auto* systemError = dynamic_cast<const std::system_error*>(&e)) {
            domain = QString::fromUtf8(systemError->code().category().name());
            code = systemError->code().value();
        }
        return APIFailure(FailureKind::unknown, L10n::format(QStringLiteral("AI 调用失败：%@"), description),
                          unqualified(typeName) + QStringLiteral(" domain=") + domain + QStringLiteral(" code=")
                              + QString::number(code) + QStringLiteral(" — ") + description);
    } catch (...) {
        return APIFailure(FailureKind::unknown, L10n::format(QStringLiteral("AI 调用失败：%@"), QStringLiteral("unknown error")),
                          QStringLiteral("unknown domain=unknown code=0 — unknown error"));
    }
}

} // namespace vesk
