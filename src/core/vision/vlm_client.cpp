#include "core/vision/vlm_client.h"

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/config/api_failure.h"
#include "core/config/url_error.h"
#include "core/config/vesk_config.h"
#include "core/config/vlm_error.h"
#include "core/gateway/model_gateway_session.h"
#include "core/gateway/model_transport.h"
#include "core/gateway/server_sent_events.h"
#include "core/vision/vlm_answer_parser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>


namespace vesk {

namespace {

const QString kOperation = QStringLiteral("vision");

// The text of the reply body, "unknown" when it is not valid UTF-8.
QString bodyText(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    return decoder.hasError() ? QStringLiteral("unknown") : text;
}

} // namespace

// --- the client ---

QUrl VLMClient::defaultBaseURL()
{
    return VeskConfig::buildInfo().providerChatCompletionsURL();
}

VLMClient::VLMClient(QString apiKey, QString model, bool useStreaming)
    : VLMClient(std::move(apiKey), std::move(model), useStreaming, defaultBaseURL())
{
}

VLMClient::VLMClient(QString apiKey, QString model, bool useStreaming, QUrl baseURL)
    : apiKey_(std::move(apiKey))
    , model_(std::move(model))
    , gatewayScope_(ModelGatewaySession::shared()->requestScope())
    , useStreaming_(useStreaming && !ModelTransport::isGateway(apiKey_))
    , baseURL_(std::move(baseURL))
{
    usage_.model = model_;
}

APIUsage VLMClient::usage() const
{
    std::lock_guard lock(usageMutex_);
    return usage_;
}

void VLMClient::resetUsage()
{
    std::lock_guard lock(usageMutex_);
    usage_ = APIUsage{};
    usage_.model = model_;
}

void VLMClient::countUsage(qint64 prompt, qint64 completion, qint64 image)
{
    // Counts come from the reply: a negative one is no count, and the sums stop at the largest
    // value rather than overflow.
    const auto add = [](qint64& sum, qint64 count) { sum = APIUsage::saturatingSum(sum, std::max<qint64>(count, 0)); };
    std::lock_guard lock(usageMutex_);
    add(usage_.callCount, 1);
    add(usage_.promptTokens, prompt);
    add(usage_.completionTokens, completion);
    add(usage_.imageTokens, image);
}

QJsonObject VLMClient::textBody(const QString& systemText, const QString& userText, int maxTokens,
                                QJsonValue temperature) const
{
    return QJsonObject{
        {QStringLiteral("model"), model_},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), systemText}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), userText}}}},
        {QStringLiteral("max_tokens"), maxTokens},
        {QStringLiteral("temperature"), temperature},
    };
}

namespace {

HttpRequest chatRequest(const QUrl& url, const QString& apiKey, const QJsonObject& body, std::chrono::seconds timeout)
{
    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.setHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeout = timeout;
    return request;
}

} // namespace

QCoro::Task<QByteArray> VLMClient::sendRequest(QJsonObject body)
{
    const HttpRequest request = chatRequest(baseURL_, apiKey_, body, wholeRequestTimeout);
    const HttpResponse response = co_await ModelTransport::data(request, apiKey_, kOperation, gatewayScope_);
    if (response.head.statusCode != 200)
        throw VLMError::apiError(response.head.statusCode.value_or(-1), bodyText(response.body));

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    const QJsonValue usage = document.object().value(QStringLiteral("usage"));
    if (error.error == QJsonParseError::NoError && document.isObject() && usage.isObject()) {
        const QJsonObject counts = usage.toObject();
        countUsage(json::integer(counts, QStringLiteral("prompt_tokens")).valueOr(0),
                   json::integer(counts, QStringLiteral("completion_tokens")).valueOr(0),
                   json::integer(counts, QStringLiteral("image_tokens")).valueOr(0));
    }
    co_return response.body;
}

QCoro::Task<QString> VLMClient::sendStreamingRequest(QJsonObject body, std::function<void(const QString&)> onChunk)
{
    const HttpRequest request = chatRequest(baseURL_, apiKey_, body, streamedRequestTimeout);
    HttpStreamResponse response = co_await ModelTransport::bytes(request, apiKey_, kOperation, gatewayScope_);
    if (!response.head.statusCode)
        throw VLMError::invalidResponse();

    ServerSentEventReader events(*response.stream);
    if (*response.head.statusCode != 200) {
        // An error page is read for at most 12 lines so that a long one is not drained.
        const QString page = co_await events.leadingText(12);
        throw VLMError::apiError(*response.head.statusCode, page);
    }

    QString answer;
    std::optional<std::tuple<qint64, qint64, qint64>> lastUsage;
    bool finished = false;
    while (true) {
        const std::optional<QJsonObject> event = co_await events.nextJsonObject();
        if (!event)
            break;
        finished = finished || VLMAnswerParser::hasFinishReason(*event);
        if (const auto delta = VLMAnswerParser::extractDeltaContent(*event); delta && !delta->isEmpty()) {
            answer += *delta;
            if (onChunk)
                onChunk(*delta);
        }
        if (auto usage = VLMAnswerParser::extractUsage(*event))
            lastUsage = usage;
    }
    if (lastUsage) {
        const auto [prompt, completion, image] = *lastUsage;
        countUsage(prompt, completion, image);
    }
    // A stream whose body ended before the answer's closing event ("[DONE]" or a finish reason)
    // was cut: what came is part of an answer, never taken as the whole of it.
    if (!events.endedByDone() && !finished)
        throw URLError(URLError::networkConnectionLost, QStringLiteral("the streamed answer ended before its closing event"));
    if (answer.trimmed().isEmpty())
        throw VLMError::parseError(QStringLiteral("流式响应为空"));
    co_return answer;
}

bool VLMClient::isPayloadTooLarge(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIFailure& failure) {
        return failure.kind().value == APIFailure::Kind::payloadTooLarge;
    } catch (const VLMError& vlmError) {
        return vlmError.kind() == VLMError::Case::apiError && vlmError.statusCode() == 413;
    } catch (...) {
        return false;
    }
}

QList<QList<TaskGroupSummary>> VLMClient::taskGroupBatches(const QList<TaskGroupSummary>& groups, qsizetype batchSize)
{
    QList<QList<TaskGroupSummary>> batches;
    if (groups.isEmpty() || batchSize < 1)
        return batches;
    for (qsizetype start = 0; start < groups.size(); start += batchSize)
        batches.append(groups.mid(start, batchSize));
    return batches;
}

// --- text exchanges ---

QCoro::Task<QList<TaskGroupSemanticDecision>> VLMClient::refineTaskGroups(QList<TaskGroupSummary> groups,
                                                                          std::optional<QString> knowledgeContext)
{
    QList<TaskGroupSemanticDecision> decisions;
    for (const auto& batch : taskGroupBatches(groups, taskGroupBatchSize))
        decisions += co_await refineTaskGroupBatch(batch, knowledgeContext);
    co_return decisions;
}

QCoro::Task<QList<TaskGroupSemanticDecision>> VLMClient::refineTaskGroupBatch(QList<TaskGroupSummary> groups,
                                                                              std::optional<QString> knowledgeContext)
{
    QJsonArray array;
    for (const auto& group : groups)
        array.append(group.toJson());
    // Pretty-printed with sorted keys: QJsonObject keeps its keys sorted.
    const QString groupsJson = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)).trimmed();
    const QJsonObject body = textBody(VisionPrompts::taskGroupRefinementSystemText(knowledgeContext),
                                      VisionPrompts::taskGroupRefinementUserText(groupsJson), 2600, 0.1);
    const QByteArray reply = co_await sendRequest(body);
    co_return VLMAnswerParser::parseTaskGroupRefinementResponse(reply);
}

QCoro::Task<QList<VLMClient::StorylineDraft>> VLMClient::summarizeStorylines(QList<StorylineTaskInput> tasks)
{
    if (tasks.isEmpty())
        co_return QList<StorylineDraft>{};
    const QJsonObject body = textBody(VisionPrompts::storylineSystemPrompt(), VisionPrompts::storylineUserText(tasks),
                                      2000, 0.2);
    const QByteArray reply = co_await sendRequest(body);
    co_return VLMAnswerParser::parseStorylineResponse(reply);
}

QCoro::Task<VLMClient::SessionSynthesis> VLMClient::synthesizeSession(QString taskSummariesText,
                                                                      std::optional<QString> userIdentityHint,
                                                                      std::optional<QString> focusGoal,
                                                                      QStringList rejectedExamples,
                                                                      QStringList acceptedExamples,
                                                                      std::optional<QString> knowledgeContext)
{
    const QJsonObject body = textBody(
        VisionPrompts::sessionSynthesisSystemText(userIdentityHint, focusGoal, rejectedExamples, acceptedExamples,
                                                  knowledgeContext),
        VisionPrompts::sessionSynthesisUserText(taskSummariesText), 1500, 0.3);
    const QByteArray reply = co_await sendRequest(body);
    co_return VLMAnswerParser::parseSessionSynthesis(reply);
}

QCoro::Task<QList<VLMClient::ParsedGoal>> VLMClient::parseGoals(QString text, QString referenceDate)
{
    const QJsonObject body = textBody(VisionPrompts::goalParsingSystemText(referenceDate), text, 1200, 0.2);
    const QByteArray reply = co_await sendRequest(body);
    co_return VLMAnswerParser::parseGoalsResponse(reply);
}

QCoro::Task<QList<TaskIdentityVerdict>> VLMClient::judgeTaskIdentity(QList<TaskIdentityJudge::JudgePair> pairs)
{
    const QJsonObject body = textBody(TaskIdentityJudge::judgeSystemPrompt, TaskIdentityJudge::judgeUserPrompt(pairs),
                                      600, 0);
    const QByteArray reply = co_await sendRequest(body);
    const QString content = VLMAnswerParser::answerContent(reply, QStringLiteral("无法解析任务身份判定响应"));
    auto verdicts = TaskIdentityJudge::parseJudgeResponse(content, pairs.size());
    if (!verdicts)
        throw VLMError::parseError(QStringLiteral("无法解析任务身份判定响应"));
    co_return *verdicts;
}

} // namespace vesk
