#include "core/automation/action_verifier.h"

#include "core/automation/automation_error_text.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/base/uuid.h"
#include "core/capture/screen_capture.h"
#include "core/config/vesk_config.h"
#include "core/gateway/model_transport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>

namespace vesk {

namespace {

using text::u;

QString quoted(const QString& value)
{
    QString escaped;
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\': escaped += QStringLiteral("\\\\"); break;
        case '"': escaped += QStringLiteral("\\\""); break;
        case '\n': escaped += QStringLiteral("\\n"); break;
        case '\r': escaped += QStringLiteral("\\r"); break;
        case '\t': escaped += QStringLiteral("\\t"); break;
        default: escaped += c;
        }
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString answerBlock()
{
    return u("仅返回 JSON：\n{\n  \"success\": true 或 false,\n  \"reason\": \"简短原因\"\n}");
}

// Removes the capture folder however the call ends.
struct FolderRemoval {
    QString path;
    ~FolderRemoval() { QDir(path).removeRecursively(); }
};

} // namespace

ActionVerifier::ActionVerifier(std::optional<QUrl> endpoint, ScreenGrabber& grabber, WindowSystem* windows, QString temporaryFolder,
                               std::chrono::milliseconds requestTimeout)
    : endpoint_(std::move(endpoint))
    , grabber_(grabber)
    , windows_(windows)
    , temporaryFolder_(temporaryFolder.isEmpty() ? QDir::tempPath() : std::move(temporaryFolder))
    , requestTimeout_(requestTimeout)
{
}

QString ActionVerifier::mapLiteral(const QMap<QString, QString>& params)
{
    if (params.isEmpty())
        return QStringLiteral("[:]");
    QStringList entries;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        entries.append(quoted(it.key()) + QStringLiteral(": ") + quoted(it.value()));
    return QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString ActionVerifier::actionPrompt(const QString& actionType, const QMap<QString, QString>& params)
{
    return u("请判断当前截图是否符合以下动作执行结果：\n动作类型：") + actionType + u("\n参数：") + mapLiteral(params)
           + QStringLiteral("\n\n") + answerBlock();
}

QString ActionVerifier::loopPrompt(const AgentLoopVerificationContext& loop)
{
    const AgentLoopAction& action = loop.decision.action;
    QString requirement = text::trimmed(loop.decision.verificationPrompt);
    if (requirement.isEmpty())
        requirement = u("判断这一步动作是否已成功完成。");
    return u("目标：") + loop.goal + u("\n当前步骤：") + QString::number(loop.stepIndex) + u("\n动作类型：") + toRaw(action.kind)
           + u("\n动作说明：") + action.description + u("\n参数：") + mapLiteral(action.params) + u("\n执行结果：")
           + loop.execution.message + u("\n验证要求：") + requirement + QStringLiteral("\n\n") + answerBlock();
}

QCoro::Task<ActionVerifier::VerifyResult> ActionVerifier::verify(QString actionType, QMap<QString, QString> params, QString apiKey)
{
    // Named first: g++ 12 mishandles temporaries inside a co_await expression.
    auto verifying = verifyPrompt(actionPrompt(actionType, params), apiKey);
    co_return co_await std::move(verifying);
}

QCoro::Task<ActionVerifier::VerifyResult> ActionVerifier::verify(AgentLoopVerificationContext loop, QString apiKey, std::stop_token stop)
{
    auto verifying = verifyPrompt(loopPrompt(loop), apiKey, std::move(stop));
    co_return co_await std::move(verifying);
}

QCoro::Task<ActionVerifier::VerifyResult> ActionVerifier::verifyPrompt(QString userText, QString apiKey, std::stop_token stop)
{
    const QString key = text::trimmed(apiKey);
    if (key.isEmpty())
        co_return VerifyResult{false, L10n::string(u("API Key 未配置，无法验证"))};
    if (!endpoint_)
        co_return VerifyResult{false, L10n::string(u("验证接口不可用"))};

    const FolderRemoval folder{QDir(temporaryFolder_).filePath(QStringLiteral("quimbo-action-verify-") + newUUIDString())};
    std::optional<ScreenCapture::CaptureResult> capture;
    {
        ScreenCapture capturer(folder.path, grabber_, windows_);
        auto capturing = capturer.captureScreen(400, 0.3);
        capture = co_await std::move(capturing);
    }
    if (!capture)
        co_return VerifyResult{false, L10n::string(u("截图失败，无法验证"))};

    const QJsonArray parts{
        QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                    {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), QStringLiteral("data:image/jpeg;base64,") + capture->base64()}}}},
        QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), userText}}};
    const QJsonObject body{
        {QStringLiteral("model"), VeskConfig::defaultVLMModel},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                {QStringLiteral("content"), u("你是 UI 执行验证助手，请基于截图判断动作是否成功。仅输出 JSON。")}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), parts}}}},
        {QStringLiteral("temperature"), 0.1},
        {QStringLiteral("max_tokens"), 300},
        {QStringLiteral("response_format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}}}};

    HttpRequest request;
    request.url = *endpoint_;
    request.method = "POST";
    request.headers = {{"Authorization", "Bearer " + key.toUtf8()}, {"Content-Type", "application/json"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeout = requestTimeout_;

    HttpResponse response;
    std::exception_ptr failure;
    try {
        auto sending = ModelTransport::data(request, key, QStringLiteral("verify"), std::nullopt, stop);
        response = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return VerifyResult{false, L10n::format(u("验证异常: %@"), automationErrorText(failure))};
    if (response.head.statusCode.value_or(0) != 200) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(response.body);
        if (decoder.hasError())
            text = QStringLiteral("unknown");
        co_return VerifyResult{false, L10n::format(u("验证请求失败: %@"), text)};
    }

    QJsonParseError error{};
    const QJsonDocument reply = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError)
        co_return VerifyResult{false, L10n::format(u("验证异常: %@"), error.errorString())};
    const QJsonValue choices = reply.object().value(QStringLiteral("choices"));
    if (!reply.isObject() || !choices.isArray() || choices.toArray().isEmpty() || !choices.toArray().first().isObject())
        co_return VerifyResult{false, L10n::string(u("验证结果解析失败"))};
    const QJsonValue message = choices.toArray().first().toObject().value(QStringLiteral("message"));
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    if (!message.isObject() || !content.isString())
        co_return VerifyResult{false, L10n::string(u("验证结果解析失败"))};

    // The content is read as it is: an answer wrapped in a fence or prose is no verdict.
    const QJsonDocument verdict = QJsonDocument::fromJson(content.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        co_return VerifyResult{false, L10n::format(u("验证异常: %@"), error.errorString())};
    if (!verdict.isObject())
        co_return VerifyResult{false, L10n::string(u("验证结果解析失败"))};
    const QJsonValue success = verdict.object().value(QStringLiteral("success"));
    const bool passed = success.isBool() && success.toBool();
    const QJsonValue reason = verdict.object().value(QStringLiteral("reason"));
    co_return VerifyResult{passed, reason.isString() ? reason.toString() : L10n::string(passed ? u("验证通过") : u("验证未通过"))};
}

} // namespace vesk
