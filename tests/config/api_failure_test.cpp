#include "core/config/api_failure.h"

#include "core/base/cancellation.h"
#include "core/config/url_error.h"
#include "core/config/vesk_config.h"
#include "core/config/vlm_error.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Kind = APIFailureKind;

const QString kInvalidKey = QStringLiteral("API Key 无效或已被吊销。请到「设置 → 隐私与授权」检查后重新填写。");
const QString kRateLimited = QStringLiteral("请求过于频繁，已被服务端限流。稍等一会儿再试。");
const QString kTooLarge =
    QStringLiteral("这一帧的画面上下文超出服务端允许的大小，精简重试后仍被拒绝。请更新到最新版本；若持续出现请反馈。");
const QString kArrearage = QStringLiteral("API Key 所属的阿里云账号余额不足。请前往百炼控制台充值，或换一把有余额的 Key。");
const QString kCancelled = QStringLiteral("这次请求被会话切换或新的录制打断，已自动跳过，不是故障。");

template <class E>
std::exception_ptr thrown(E error)
{
    return std::make_exception_ptr(std::move(error));
}

TEST(APIFailureTest, FromHTTPFollowsItsRulesInOrder)
{
    struct Case {
        int status;
        const char* body;
        Kind kind;
        QString message; // empty: not checked here
    };
    const Case cases[] = {
        {429, "", Kind::rateLimited, kRateLimited},
        {401, "{\"code\":\"InvalidApiKey\"}", Kind::invalidKey, kInvalidKey},
        {200, "Incorrect API key provided", Kind::invalidKey, kInvalidKey},
        {401, "Unauthorized", Kind::noKey, {}},
        {401, "wrong_token_type", Kind::noKey, {}},
        {500, "{\"error\":\"ai_not_configured\"}", Kind::noKey, {}},
        {409, "request_in_progress", Kind::unknown, {}},
        {400, "Arrearage: account overdue", Kind::arrearage, kArrearage},
        {401, "Access denied, account is not in good standing", Kind::arrearage, kArrearage},
        {500, "Throttling.RateQuota", Kind::rateLimited, kRateLimited},
        {401, "rate limit exceeded", Kind::invalidKey, kInvalidKey},
        {413, "", Kind::payloadTooLarge, kTooLarge},
        {400, "Input_Limit_Exceeded", Kind::payloadTooLarge, kTooLarge},
        {403, "", Kind::invalidKey, QStringLiteral("这把 API Key 没有调用该模型的权限。请到百炼控制台确认模型已开通。")},
        {404, "", Kind::unknown, QStringLiteral("AI 调用失败（HTTP 404）。可在设置里点「测试连接」查看详情。")},
        {503, "", Kind(Kind::serverError, 503), QStringLiteral("服务端出错（HTTP 503），这不是你的问题。稍后重试即可。")},
        {502, "input_limit_exceeded", Kind::payloadTooLarge, kTooLarge},
    };
    for (const Case& c : cases) {
        const APIFailure failure = APIFailure::fromHTTP(c.status, QString::fromUtf8(c.body));
        EXPECT_EQ(failure.kind(), c.kind) << c.status << " " << c.body;
        if (!c.message.isEmpty()) {
            EXPECT_EQ(failure.userMessage(), c.message) << c.status << " " << c.body;
        }
        EXPECT_EQ(failure.detail(), QStringLiteral("HTTP %1: %2").arg(c.status).arg(QString::fromUtf8(c.body)));
    }
}

TEST(APIFailureTest, KindFlagsAndEquality)
{
    EXPECT_NE(Kind(Kind::serverError, 500), Kind(Kind::serverError, 503));
    EXPECT_EQ(Kind(Kind::serverError, 503), Kind(Kind::serverError, 503));
    EXPECT_EQ(Kind(Kind::noKey, 503), Kind(Kind::noKey));

    struct Flags {
        Kind kind;
        bool retriable;
        bool fatal;
    };
    const Flags table[] = {
        {Kind(Kind::serverError, 500), true, false}, {Kind::noKey, false, true},     {Kind::invalidKey, false, true},
        {Kind::arrearage, false, true},              {Kind::rateLimited, true, false}, {Kind::network, true, false},
        {Kind::badResponse, true, false},            {Kind::payloadTooLarge, false, false}, {Kind::unknown, false, false},
    };
    for (const Flags& f : table) {
        const APIFailure failure(f.kind, QStringLiteral("m"), QStringLiteral("d"));
        EXPECT_EQ(failure.isRetriable(), f.retriable) << f.kind.value;
        EXPECT_EQ(failure.isFatalForRun(), f.fatal) << f.kind.value;
    }
    const APIFailure noKey = APIFailure::noKey();
    EXPECT_EQ(noKey.errorDescription(), QStringLiteral("还没有可用的 API Key。请到「设置 → 隐私与授权」填写你的 DashScope Key。"));
    EXPECT_EQ(noKey.detail(), QStringLiteral("resolveAPIKey() returned empty; no user key and no builtin key"));
    EXPECT_STREQ(noKey.what(), noKey.userMessage().toUtf8().constData());
}

TEST(APIFailureTest, DetailKeepsAtMost600CharactersOfTheBody)
{
    const QString body = QString(1400, QLatin1Char('a')) + QString(600, QLatin1Char('b'));
    const APIFailure failure = APIFailure::fromHTTP(500, body);
    EXPECT_EQ(failure.detail(), QStringLiteral("HTTP 500: ") + QString(600, QLatin1Char('a')));

    // Characters outside the basic plane count once and are never split.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const APIFailure wide = APIFailure::fromHTTP(500, emoji.repeated(700));
    EXPECT_EQ(wide.detail(), QStringLiteral("HTTP 500: ") + emoji.repeated(600));
}

TEST(APIFailureTest, CancellationsKeepTheirOwnMessage)
{
    for (const auto& error : {thrown(CancellationError()), thrown(URLError(URLError::cancelled)),
                              thrown(URLError::fromReply(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled")))}) {
        EXPECT_TRUE(APIFailure::isCancellation(error));
        const APIFailure failure = APIFailure::from(error);
        EXPECT_EQ(failure.kind(), Kind::network);
        EXPECT_EQ(failure.userMessage(), kCancelled);
        EXPECT_TRUE(failure.isRetriable());
    }
    EXPECT_EQ(APIFailure::from(thrown(CancellationError())).detail(), QStringLiteral("cancelled — CancellationError"));
    EXPECT_EQ(APIFailure::from(thrown(URLError(URLError::cancelled))).detail(), QStringLiteral("cancelled — URLError"));
    EXPECT_FALSE(APIFailure::isCancellation(thrown(URLError(URLError::timedOut))));
    // Qt reports its own transfer time-out as a cancelled operation.
    const URLError timeout = URLError::fromReply(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"), false);
    EXPECT_EQ(APIFailure::from(thrown(timeout)).userMessage(), QStringLiteral("连接服务器超时。请检查网络，或稍后重试。"));
    EXPECT_EQ(URLError::fromReply(QNetworkReply::OperationCanceledError, {}, true).code(), URLError::cancelled);
}

TEST(APIFailureTest, URLErrorsBecomeNetworkFailuresByCode)
{
    struct Case {
        QNetworkReply::NetworkError reply;
        int code;
        QString message;
        APIFailure::Kind kind = Kind::network;
    };
    const QString tls = QStringLiteral("安全连接建立失败，通常是代理、VPN 或安全软件拦截了 HTTPS。请先关闭代理/VPN 再试；若仍不行，检查系统日期时间是否正确。");
    const QString offline = QStringLiteral("当前没有可用网络连接。请检查 Wi-Fi 或有线网络后重试。");
    const Case cases[] = {
        {QNetworkReply::TimeoutError, -1001, QStringLiteral("连接服务器超时。请检查网络，或稍后重试。")},
        {QNetworkReply::SslHandshakeFailedError, -1200, tls},
        {QNetworkReply::TemporaryNetworkFailureError, -1009, offline},
        // A connection that broke off is no missing network: the reply was cut.
        {QNetworkReply::RemoteHostClosedError, -1005, QStringLiteral("AI 的回复在中途断开了，没有收全。请重试一次。"), Kind::interrupted},
        {QNetworkReply::HostNotFoundError, -1003, QStringLiteral("无法解析服务器地址（") + VeskConfig::buildInfo().providerHost() + QStringLiteral("）。请检查 DNS 或代理设置。")},
        {QNetworkReply::ConnectionRefusedError, -1004, QStringLiteral("连不上服务器。如果你在公司网络或开着代理，请先关掉再试。")},
        {QNetworkReply::UnknownNetworkError, -1, QStringLiteral("网络请求失败：boom")},
    };
    for (const Case& c : cases) {
        const URLError urlError = URLError::fromReply(c.reply, QStringLiteral("boom"));
        EXPECT_EQ(urlError.code(), c.code);
        const APIFailure failure = APIFailure::from(thrown(urlError));
        EXPECT_EQ(failure.kind(), c.kind);
        EXPECT_TRUE(failure.isRetriable());
        EXPECT_EQ(failure.userMessage(), c.message);
        EXPECT_EQ(failure.detail(), QStringLiteral("URLError %1: boom").arg(c.code));
    }
    for (int code : {-1201, -1202, -1203, -1204, -1205, -1022})
        EXPECT_EQ(APIFailure::from(thrown(URLError(code))).userMessage(), tls) << code;
    EXPECT_EQ(APIFailure::from(thrown(URLError(URLError::dataNotAllowed))).userMessage(), offline);
    EXPECT_TRUE(APIFailure::from(thrown(URLError(URLError::dnsLookupFailed))).userMessage().startsWith(QStringLiteral("无法解析服务器地址（")));
}

TEST(APIFailureTest, TransportFailuresExcludeErrorsThatCarryAStatus)
{
    const struct {
        QNetworkReply::NetworkError error;
        bool hasStatus;
        bool transport;
    } cases[] = {
        {QNetworkReply::NoError, true, false},
        {QNetworkReply::TimeoutError, false, true},
        {QNetworkReply::ProxyNotFoundError, false, true},
        {QNetworkReply::ContentNotFoundError, false, true},
        {QNetworkReply::ContentNotFoundError, true, false},
        {QNetworkReply::AuthenticationRequiredError, true, false},
        {QNetworkReply::InternalServerError, true, false},
        {QNetworkReply::ProtocolInvalidOperationError, true, false},
        {QNetworkReply::ProxyAuthenticationRequiredError, true, false},
        {QNetworkReply::RemoteHostClosedError, true, true},
        {QNetworkReply::ProtocolFailure, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(URLError::isTransportFailure(c.error, c.hasStatus), c.transport) << c.error << " " << c.hasStatus;
}

TEST(APIFailureTest, FromMapsVisionErrorsAndPassesFailuresThrough)
{
    const APIFailure api = APIFailure::from(thrown(VLMError::apiError(401, QStringLiteral("InvalidApiKey"))));
    EXPECT_EQ(api, APIFailure::fromHTTP(401, QStringLiteral("InvalidApiKey")));

    const APIFailure parse = APIFailure::from(thrown(VLMError::parseError(QStringLiteral("流式响应为空"))));
    EXPECT_EQ(parse.kind(), Kind::badResponse);
    EXPECT_EQ(parse.userMessage(), QStringLiteral("AI 返回的内容无法解析，请重试一次。"));
    EXPECT_EQ(parse.detail(), QStringLiteral("VLMError.parseError: 流式响应为空"));

    const APIFailure invalid = APIFailure::from(thrown(VLMError::invalidResponse()));
    EXPECT_EQ(invalid.kind(), Kind::network);
    EXPECT_EQ(invalid.userMessage(), QStringLiteral("服务器返回异常，通常是网络抖动。请稍后重试。"));
    EXPECT_EQ(invalid.detail(), QStringLiteral("VLMError.invalidResponse"));

    const APIFailure original(Kind(Kind::serverError, 502), QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_EQ(APIFailure::from(thrown(original)), original);
}

TEST(APIFailureTest, OtherErrorsAreUnknownWithTheirDescription)
{
    const std::filesystem::filesystem_error fileError("cannot open", std::make_error_code(std::errc::no_such_file_or_directory));
    const APIFailure failure = APIFailure::from(thrown(fileError));
    EXPECT_EQ(failure.kind(), Kind::unknown);
    EXPECT_FALSE(failure.isRetriable());
    const QString description = QString::fromUtf8(fileError.what());
    EXPECT_EQ(failure.userMessage(), QStringLiteral("AI 调用失败：") + description);
    EXPECT_EQ(failure.detail(),
              QStringLiteral("filesystem_error domain=generic code=%1 — %2").arg(ENOENT).arg(description));

    const APIFailure plain = APIFailure::from(thrown(std::runtime_error("bad")));
    EXPECT_EQ(plain.detail(), QStringLiteral("runtime_error domain=std::runtime_error code=0 — bad"));
    EXPECT_EQ(APIFailure::from(thrown(42)).kind(), Kind::unknown);
}

} // namespace
} // namespace vesk
