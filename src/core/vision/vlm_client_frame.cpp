// The frame exchange of the vision client: the request built from one captured frame (screenshot,
// what the system reports about the frontmost window, recent input, earlier conclusions) and the
// path from the answer to a VLMAnalysis, with the streaming fallback and the payload retry.
#include "core/vision/vlm_client.h"

#include "core/base/background.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/config/api_failure.h"
#include "core/config/vlm_error.h"
#include "core/gateway/model_transport.h"
#include "core/vision/prompt_text_budget.h"
#include "core/vision/vlm_answer_parser.h"

#include <QFile>
#include <QJsonArray>
#include <QThreadPool>

#include <cmath>
#include <exception>

namespace vesk {

namespace {

QString normalizedModifier(const QString& modifier)
{
    const QString lower = modifier.toLower();
    if (lower == QStringLiteral("cmd"))
        return QStringLiteral("Cmd");
    if (lower == QStringLiteral("opt"))
        return QStringLiteral("Opt");
    if (lower == QStringLiteral("ctrl"))
        return QStringLiteral("Ctrl");
    if (lower == QStringLiteral("shift"))
        return QStringLiteral("Shift");
    return modifier;
}

// Truncated toward zero; a missing or non-finite coordinate is written as 0.
qint64 coordinate(const std::optional<double>& value)
{
    if (!value || !std::isfinite(*value) || std::fabs(*value) >= 9.0e18)
        return 0;
    return static_cast<qint64>(std::trunc(*value));
}

QString describe(const InputEvent& event)
{
    switch (event.type) {
    case InputEventType::mouseClick:
        return QStringLiteral("点击 (%1, %2)").arg(coordinate(event.x)).arg(coordinate(event.y));
    case InputEventType::mouseScroll: {
        const double y = event.y.value_or(0);
        return QStringLiteral("滚动 ") + (y > 0 ? QStringLiteral("向上") : y < 0 ? QStringLiteral("向下") : QStringLiteral("未知"));
    }
    case InputEventType::keyDown: {
        QString text = QStringLiteral("按键 ");
        if (event.modifiers && !event.modifiers->isEmpty()) {
            QStringList names;
            for (const auto& modifier : *event.modifiers)
                names.append(normalizedModifier(modifier));
            text += names.join(QLatin1Char('+')) + QLatin1Char('+');
        }
        const QString characters = event.characters.value_or(QString()).trimmed();
        if (!characters.isEmpty())
            return text + characters;
        if (event.keyCode)
            return text + QStringLiteral("key:") + QString::number(*event.keyCode);
        return text + QStringLiteral("未知键");
    }
    case InputEventType::mouseMove:
    case InputEventType::keyUp:
        break;
    }
    return {};
}

// A failure in one log line: the error's own text, cut to 200 characters.
QString failureLine(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return text::graphemePrefix(QString::fromUtf8(e.what()), 200);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

const QString kFrameAnalysisTag = QStringLiteral("VLM");

// A frame without a screenshot (the user keeps none): the model reads the window's text alone.
const QString kNoScreenshotNote =
    QStringLiteral("\n本帧没有截图（用户选择只采集文本），请只依据以上已知上下文分析，不要臆测画面内容。");

QJsonObject imagePart(const QString& screenshotBase64)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                       {QStringLiteral("image_url"),
                        QJsonObject{{QStringLiteral("url"), QStringLiteral("data:image/jpeg;base64,") + screenshotBase64}}}};
}

} // namespace

QString VLMClient::describeRecentInputEvents(const QList<InputEvent>& events, qsizetype limit)
{
    QList<InputEvent> qualifying;
    for (const auto& event : events) {
        if (event.type == InputEventType::mouseClick || event.type == InputEventType::mouseScroll
            || event.type == InputEventType::keyDown)
            qualifying.append(event);
    }
    QStringList descriptions;
    for (qsizetype i = std::max<qsizetype>(0, qualifying.size() - std::max<qsizetype>(limit, 0)); i < qualifying.size(); ++i) {
        const QString text = describe(qualifying[i]);
        if (!text.isEmpty())
            descriptions.append(text);
    }
    return descriptions.isEmpty() ? QStringLiteral("无近期操作") : descriptions.join(QStringLiteral(", "));
}

QString VLMClient::buildKnownContextText(const AccessibilitySnapshot& accessibility, const QList<InputEvent>& recentEvents,
                                         qsizetype byteBudget)
{
    const QString recent = describeRecentInputEvents(recentEvents, 3);
    const qsizetype field = PromptTextBudget::perFieldByteBudget;
    const QString title = PromptTextBudget::clamp(accessibility.windowTitle, field);
    const QString path = PromptTextBudget::clamp(accessibility.documentPath, field);
    const QString focused = PromptTextBudget::clamp(accessibility.focusedElement, field);

    QStringList lines{
        QStringLiteral("- 前台应用：") + (accessibility.appName.isEmpty() ? QStringLiteral("未知") : accessibility.appName),
        QStringLiteral("- 窗口标题：") + (title.isEmpty() ? QStringLiteral("未知") : title),
        QStringLiteral("- 文档路径：") + (path.isEmpty() ? QStringLiteral("未知") : path),
        QStringLiteral("- 焦点元素：") + (focused.isEmpty() ? QStringLiteral("无") : focused),
        QStringLiteral("- 最近操作：") + recent,
    };

    QStringList elementLines;
    for (const auto& element : accessibility.visibleElements) {
        if (elementLines.size() == 8)
            break;
        if (text::isBlank(element.title.value_or(QString())) && text::isBlank(element.value.value_or(QString())))
            continue;
        const QString elementTitle = PromptTextBudget::clamp(element.title, field);
        const QString elementValue = PromptTextBudget::clamp(element.value, field);
        QString line = QStringLiteral("  · ") + element.role + QStringLiteral(": ")
            + (elementTitle.isEmpty() ? QStringLiteral("（无标题）") : elementTitle);
        if (!elementValue.isEmpty())
            line += QStringLiteral(" = ") + elementValue;
        elementLines.append(line);
    }
    if (!elementLines.isEmpty()) {
        lines.append(QStringLiteral("- 可见的关键UI元素："));
        lines += elementLines;
    }

    logLine(kFrameAnalysisTag, QStringLiteral("上下文: %1 个UI元素, %2 个事件")
                                        .arg(accessibility.visibleElements.size())
                                        .arg(recentEvents.size()));
    return PromptTextBudget::clamp(lines.join(QLatin1Char('\n')), byteBudget);
}

QString VLMClient::knownContextText(const AccessibilitySnapshot& accessibility, const QList<InputEvent>& recentEvents)
{
    return buildKnownContextText(accessibility, recentEvents, PromptTextBudget::defaultContextByteBudget);
}

QString VLMClient::buildHistoryContextText(const QList<FrameHistoryEntry>& recentHistory)
{
    return VisionPrompts::buildHistoryContextText(recentHistory);
}

QJsonObject VLMClient::frameRequestBody(const FrameRequest& request, bool streaming, qsizetype contextByteBudget) const
{
    const bool withImage = !request.screenshotBase64.isEmpty();
    QString userText = VisionPrompts::frameUserText(
        buildKnownContextText(request.accessibility, request.recentEvents, contextByteBudget),
        buildHistoryContextText(request.recentHistory), request.sceneHint);
    QJsonArray content;
    if (withImage)
        content.append(imagePart(request.screenshotBase64));
    else
        userText += kNoScreenshotNote;
    content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), userText}});
    QJsonObject body{
        {QStringLiteral("model"), model_},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                {QStringLiteral("content"), VisionPrompts::frameSystemContent(request.userIdentityHint)}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), content}}}},
        {QStringLiteral("max_tokens"), streaming ? 800 : 1000},
        {QStringLiteral("temperature"), 0.1},
    };
    if (streaming) {
        body.insert(QStringLiteral("stream"), true);
        body.insert(QStringLiteral("stream_options"), QJsonObject{{QStringLiteral("include_usage"), true}});
    }
    return body;
}

QCoro::Task<QString> VLMClient::loadScreenshotBase64(QString path)
{
    struct Loaded {
        QByteArray base64;
        QString error;
    };
    // Off the caller's thread: a screenshot file is read whole. The future is a named local: a
    // lambda temporary inside the awaited expression is destroyed twice by g++ 12 (AddressSanitizer
    // catches it when the read fails).
    auto read = [path] {
        QFile file(path);
        Loaded result;
        if (file.open(QIODevice::ReadOnly))
            result.base64 = file.readAll().toBase64();
        else
            result.error = file.errorString();
        return result;
    };
    QFuture<Loaded> reading = runInPool(*QThreadPool::globalInstance(), std::move(read));
    const Loaded loaded = co_await reading;
    if (!loaded.error.isEmpty())
        throw ScreenshotReadError(("cannot read screenshot " + path + ": " + loaded.error).toStdString());
    co_return QString::fromLatin1(loaded.base64);
}

QCoro::Task<VLMAnalysis> VLMClient::analyzeFrame(QString screenshotBase64, AccessibilitySnapshot accessibility,
                                                 QList<InputEvent> recentEvents, QList<FrameHistoryEntry> recentHistory,
                                                 QStringList previousTaskNames, QStringList previousIntents,
                                                 std::optional<QString> sceneHint,
                                                 std::optional<QString> userIdentityHint)
{
    // The previous names and intents reach the model only through the history.
    Q_UNUSED(previousTaskNames);
    Q_UNUSED(previousIntents);
    const FrameRequest request{std::move(screenshotBase64), std::move(accessibility), std::move(recentEvents),
                               std::move(recentHistory), std::move(sceneHint), std::move(userIdentityHint)};
    if (useStreaming_) {
        bool streamed = false;
        QString text;
        try {
            const std::function<void(const QString&)> noChunkHandler;
            text = co_await sendStreamingRequest(
                frameRequestBody(request, true, PromptTextBudget::defaultContextByteBudget), noChunkHandler);
            streamed = true;
        } catch (...) {
            // Any failure of the stream, an empty one included, falls back to a whole request.
            logLine(kFrameAnalysisTag, QStringLiteral("frame stream failed, sending the whole request: ")
                              + failureLine(std::current_exception()));
        }
        if (streamed)
            co_return VLMAnswerParser::parseAnalysisResponse(text);
    }
    co_return co_await analyzeFrameWhole(request);
}

QCoro::Task<VLMAnalysis> VLMClient::analyzeFrameSyncWithPayloadRetry(
    QString screenshotBase64, AccessibilitySnapshot accessibility, QList<InputEvent> recentEvents,
    QList<FrameHistoryEntry> recentHistory, QStringList previousTaskNames, QStringList previousIntents,
    std::optional<QString> sceneHint, std::optional<QString> userIdentityHint)
{
    Q_UNUSED(previousTaskNames);
    Q_UNUSED(previousIntents);
    FrameRequest request{std::move(screenshotBase64), std::move(accessibility), std::move(recentEvents),
                         std::move(recentHistory), std::move(sceneHint), std::move(userIdentityHint)};
    co_return co_await analyzeFrameWhole(std::move(request));
}

QCoro::Task<VLMAnalysis> VLMClient::analyzeFrameWhole(FrameRequest request)
{
    std::exception_ptr failure;
    try {
        const QByteArray reply =
            co_await sendRequest(frameRequestBody(request, false, PromptTextBudget::defaultContextByteBudget));
        co_return VLMAnswerParser::parseResponse(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isPayloadTooLarge(failure))
        std::rethrow_exception(failure);

    logLine(kFrameAnalysisTag, QStringLiteral("请求文本超出网关上限（413），按精简预算重试一次"));
    const QByteArray reply =
        co_await sendRequest(frameRequestBody(request, false, PromptTextBudget::slimRetryContextByteBudget));
    co_return VLMAnswerParser::parseResponse(reply);
}

QList<FrameHistoryEntry> VLMClient::streamingHistory(const QString& appName, const std::optional<QString>& previousTaskName,
                                                     const QStringList& previousTaskNames, const QStringList& previousIntents)
{
    const QStringList names = previousTaskNames.mid(std::max<qsizetype>(0, previousTaskNames.size() - 3));
    const QStringList intents = previousIntents.mid(std::max<qsizetype>(0, previousIntents.size() - 3));
    QList<FrameHistoryEntry> history;
    for (qsizetype i = 0; i < std::min(names.size(), intents.size()); ++i)
        history.append({names[i], intents[i], appName});
    if (previousTaskName) {
        const QString step = history.isEmpty() ? QStringLiteral("未知步骤") : history.last().step;
        history.append({*previousTaskName, step, appName});
    }
    return history.mid(std::max<qsizetype>(0, history.size() - 3));
}

QCoro::Task<void> VLMClient::analyzeFrameStreaming(CaptureFrame frame, std::optional<QString> previousTaskName,
                                                   QStringList previousTaskNames, QStringList previousIntents,
                                                   std::optional<QString> userIdentityHint,
                                                   std::function<void(const QString&)> onChunk,
                                                   std::function<void(std::optional<VLMAnalysis>)> onComplete)
{
    QString screenshot;
    bool loaded = frame.screenshotPath.isEmpty(); // a frame taken without a screenshot is its text alone
    try {
        if (!loaded)
            screenshot = co_await loadScreenshotBase64(frame.screenshotPath);
        loaded = true;
    } catch (...) {
        logLine(kFrameAnalysisTag, QStringLiteral("stored frame not analysed: ") + failureLine(std::current_exception()));
    }
    if (!loaded) {
        onComplete(std::nullopt);
        co_return;
    }

    const FrameRequest request{screenshot, frame.accessibility, frame.inputEvents,
                               streamingHistory(frame.accessibility.appName, previousTaskName, previousTaskNames,
                                                previousIntents),
                               std::nullopt, std::move(userIdentityHint)};
    bool streamed = false;
    bool cut = false;
    QString text;
    try {
        text = co_await sendStreamingRequest(frameRequestBody(request, true, PromptTextBudget::defaultContextByteBudget),
                                             std::move(onChunk));
        streamed = true;
    } catch (...) {
        cut = APIFailure::from(std::current_exception()).kind().value == APIFailureKind::interrupted;
        logLine(kFrameAnalysisTag, QStringLiteral("stored-frame stream failed: ") + failureLine(std::current_exception()));
    }
    if (streamed) {
        onComplete(VLMAnswerParser::parseAnalysisResponse(text));
        co_return;
    }
    // Through the gateway a failed stream is final: no second request is spent on it. An answer
    // that was cut midway is the exception: the frame is asked again, once, as a whole request.
    if (apiKey_ == ModelTransport::gatewayMarker && !cut) {
        onComplete(std::nullopt);
        co_return;
    }

    std::optional<VLMAnalysis> analysis;
    try {
        const QByteArray reply =
            co_await sendRequest(frameRequestBody(request, false, PromptTextBudget::defaultContextByteBudget));
        analysis = VLMAnswerParser::parseResponse(reply);
    } catch (...) {
        logLine(kFrameAnalysisTag, QStringLiteral("stored frame not analysed, whole request failed: ")
                          + failureLine(std::current_exception()));
    }
    onComplete(std::move(analysis));
}

} // namespace vesk
