#include "core/vision/vlm_client.h"

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/config/api_failure.h"
#include "core/config/vesk_config.h"
#include "core/config/vlm_error.h"
#include "core/gateway/model_gateway_session.h"
#include "core/gateway/model_transport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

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

QJsonDocument parseBody(const QByteArray& data)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError("reply is not valid JSON: " + error.errorString().toStdString());
    return document;
}

// choices[0].message.content of a reply body; the JSON reader's error when the body is not JSON,
// VLMError parseError(`missing`) when the path is not there.
QString answerContent(const QByteArray& data, const QString& missing)
{
    const QJsonDocument document = parseBody(data);
    const QJsonArray choices = document.object().value(QStringLiteral("choices")).toArray();
    if (!document.isObject() || choices.isEmpty() || !choices.first().isObject())
        throw VLMError::parseError(missing);
    const QJsonValue message = choices.first().toObject().value(QStringLiteral("message"));
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    if (!message.isObject() || !content.isString())
        throw VLMError::parseError(missing);
    return content.toString();
}

std::optional<QJsonValue> parseValue(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return QJsonValue(document.object());
    if (document.isArray())
        return QJsonValue(document.array());
    return std::nullopt;
}

// A list of texts: every element must be a text (strict decoding).
std::optional<QStringList> strictStrings(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    if (!value.isArray())
        throw DecodeError("wrong type for key \"" + key.toStdString() + "\"");
    QStringList out;
    for (const auto& element : value.toArray()) {
        if (!element.isString())
            throw DecodeError("wrong type for an element of \"" + key.toStdString() + "\"");
        out.append(element.toString());
    }
    return out;
}

std::optional<QString> strictOptionalString(const QJsonObject& object, const QString& key)
{
    const auto field = json::string(object, key);
    if (field.wrongType())
        field.required();
    return field.optional();
}

template <class T>
QList<T> decodeList(const QJsonValue& value)
{
    if (!value.isArray())
        throw DecodeError("expected a JSON array");
    QList<T> out;
    for (const auto& element : value.toArray()) {
        if (!element.isObject())
            throw DecodeError("expected a JSON object in the array");
        out.append(T::fromJson(element.toObject()));
    }
    return out;
}

template <class T>
QJsonArray encodeList(const QList<T>& list)
{
    QJsonArray array;
    for (const auto& item : list)
        array.append(item.toJson());
    return array;
}

void insertList(QJsonObject& object, const QString& key, const std::optional<QStringList>& list)
{
    if (list)
        object.insert(key, QJsonArray::fromStringList(*list));
}

// The extracted JSON of an answer as UTF-8 bytes.
QByteArray extractedBytes(const QString& content)
{
    return VLMClient::extractJSON(content).toUtf8();
}

// What a list-or-wrapper answer may be read from: the extracted JSON first. The extraction prefers
// the widest object, which cuts a bare, unfenced array of objects (exactly what the refinement
// prompt asks for) down to invalid JSON; the widest array of the answer is tried after it so that
// such an answer is still read.
QList<QJsonValue> listAnswerCandidates(const QString& content)
{
    QList<QJsonValue> candidates;
    if (const auto value = parseValue(extractedBytes(content)))
        candidates.append(*value);
    static const QRegularExpression array(QStringLiteral("\\[[\\s\\S]*\\]"));
    if (const auto match = array.match(content); match.hasMatch()) {
        if (const auto value = parseValue(match.captured(0).toUtf8()); value && value->isArray())
            candidates.append(*value);
    }
    return candidates;
}

// --- field-by-field reading of the synthesis answer ---

bool isListOfObjects(const QJsonValue& value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); });
}

std::optional<QStringList> lenientStrings(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return std::nullopt;
    QStringList kept;
    for (const auto& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        if (!text::isBlank(element.toString()))
            kept.append(element.toString());
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept;
}

std::optional<double> lenientNumber(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isDouble())
        return value.toDouble();
    return std::nullopt;
}

VLMClient::ActionSuggestion lenientSuggestion(const QJsonObject& object)
{
    VLMClient::ActionSuggestion suggestion;
    suggestion.title = json::string(object, QStringLiteral("title")).valueOr(QString());
    suggestion.type = json::string(object, QStringLiteral("type")).valueOr(QStringLiteral("action"));
    suggestion.priority = json::integer(object, QStringLiteral("priority")).valueOr(2);
    suggestion.sourceTask = json::string(object, QStringLiteral("sourceTask")).optional();
    suggestion.detail = json::string(object, QStringLiteral("detail")).optional();
    suggestion.deliverable = json::string(object, QStringLiteral("deliverable")).optional();
    suggestion.confidence = std::clamp(lenientNumber(object, QStringLiteral("confidence")).value_or(0.5), 0.0, 1.0);
    suggestion.isMeetingTodo = json::boolean(object, QStringLiteral("isMeetingTodo")).optional();
    suggestion.recipientName = json::string(object, QStringLiteral("recipientName")).optional();
    suggestion.recipientAction = json::string(object, QStringLiteral("recipientAction")).optional();
    suggestion.acceptanceCriteria = lenientStrings(object, QStringLiteral("acceptanceCriteria"));
    suggestion.confirmationNotes = lenientStrings(object, QStringLiteral("confirmationNotes"));
    return suggestion;
}

VLMClient::SessionSynthesis lenientSynthesis(const QByteArray& bytes)
{
    const auto value = parseValue(bytes);
    if (!value || !value->isObject())
        throw VLMError::parseError(QStringLiteral("会话综合 JSON 结构不符合预期"));
    const QJsonObject object = value->toObject();

    VLMClient::SessionSynthesis synthesis;
    synthesis.narrative = json::string(object, QStringLiteral("narrative")).valueOr(QString());
    synthesis.coreGoal = json::string(object, QStringLiteral("coreGoal")).valueOr(QString());
    const QJsonValue suggestions = object.value(QStringLiteral("suggestions"));
    if (isListOfObjects(suggestions)) {
        for (const auto& element : suggestions.toArray()) {
            auto suggestion = lenientSuggestion(element.toObject());
            if (!suggestion.title.isEmpty())
                synthesis.suggestions.append(std::move(suggestion));
        }
    }
    if (synthesis.narrative.isEmpty() && synthesis.suggestions.isEmpty())
        throw VLMError::parseError(QStringLiteral("会话综合 JSON 结构不符合预期"));

    const QJsonValue progress = object.value(QStringLiteral("goalProgress"));
    if (isListOfObjects(progress)) {
        QList<VLMClient::GoalProgressUpdate> updates;
        for (const auto& element : progress.toArray()) {
            const QJsonObject entry = element.toObject();
            const QString id = json::string(entry, QStringLiteral("subGoalId")).valueOr(QString());
            if (entry.isEmpty() || id.isEmpty())
                continue;
            updates.append({id, json::string(entry, QStringLiteral("status")).valueOr(QStringLiteral("inProgress")),
                            json::string(entry, QStringLiteral("evidence")).optional(),
                            lenientNumber(entry, QStringLiteral("confidence"))});
        }
        if (!updates.isEmpty())
            synthesis.goalProgress = updates;
    }
    return synthesis;
}

// Placeholder of a frame answer that could not be decoded.
VLMAnalysis placeholderAnalysis(const QString& content)
{
    return VLMAnalysis{content, QStringLiteral("未知主题"), 30, QStringLiteral("无法预测"),
                       QStringLiteral("VLM 返回了非结构化内容"), std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, std::nullopt};
}

std::optional<VLMAnalysis> tryDecode(const QJsonObject& object)
{
    try {
        return VLMAnalysis::fromJson(object);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

} // namespace

// --- APIUsage ---

const QHash<QString, std::pair<double, double>>& APIUsage::pricePerMillion()
{
    static const QHash<QString, std::pair<double, double>> table{
        {QStringLiteral("qwen3-vl-plus"), {1.0, 10.0}},
        {QStringLiteral("qwen3-vl-flash"), {1.0, 10.0}},
        {QStringLiteral("qwen-vl-max"), {1.6, 4.0}},
    };
    return table;
}

double APIUsage::estimatedCostYuan() const
{
    const auto& table = pricePerMillion();
    const auto prices = table.value(model, table.value(QStringLiteral("qwen3-vl-plus")));
    return static_cast<double>(promptTokens) * prices.first / 1'000'000.0
        + static_cast<double>(completionTokens) * prices.second / 1'000'000.0;
}

QString APIUsage::report() const
{
    return QStringLiteral("模型: ") + model + QStringLiteral("\nAPI 调用: ") + QString::number(callCount)
        + QStringLiteral(" 次\n输入 tokens: ") + QString::number(promptTokens) + QStringLiteral(" (")
        + QString::number(imageTokens) + QStringLiteral(" 图片)\n输出 tokens: ") + QString::number(completionTokens)
        + QStringLiteral("\n总 tokens: ") + QString::number(totalTokens()) + QStringLiteral("\n预估费用: ¥")
        + QString::asprintf("%.4f", estimatedCostYuan());
}

// --- records ---

QJsonObject VLMClient::GoalProgressUpdate::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("subGoalId"), subGoalId);
    object.insert(QStringLiteral("status"), status);
    json::insertIfPresent(object, QStringLiteral("evidence"), evidence);
    json::insertIfPresent(object, QStringLiteral("confidence"), confidence);
    return object;
}

VLMClient::GoalProgressUpdate VLMClient::GoalProgressUpdate::fromJson(const QJsonObject& object)
{
    GoalProgressUpdate update;
    update.subGoalId = json::string(object, QStringLiteral("subGoalId")).required();
    update.status = json::string(object, QStringLiteral("status")).required();
    const auto evidence = json::string(object, QStringLiteral("evidence"));
    if (!evidence.absent())
        update.evidence = evidence.required();
    const auto confidence = json::number(object, QStringLiteral("confidence"));
    if (!confidence.absent())
        update.confidence = confidence.required();
    return update;
}

QJsonObject VLMClient::ActionSuggestion::toJson() const
{
    QJsonObject object{{QStringLiteral("title"), title},
                       {QStringLiteral("type"), type},
                       {QStringLiteral("priority"), priority},
                       {QStringLiteral("confidence"), confidence}};
    json::insertIfPresent(object, QStringLiteral("sourceTask"), sourceTask);
    json::insertIfPresent(object, QStringLiteral("detail"), detail);
    json::insertIfPresent(object, QStringLiteral("deliverable"), deliverable);
    json::insertIfPresent(object, QStringLiteral("isMeetingTodo"), isMeetingTodo);
    json::insertIfPresent(object, QStringLiteral("recipientName"), recipientName);
    json::insertIfPresent(object, QStringLiteral("recipientAction"), recipientAction);
    insertList(object, QStringLiteral("acceptanceCriteria"), acceptanceCriteria);
    insertList(object, QStringLiteral("confirmationNotes"), confirmationNotes);
    return object;
}

VLMClient::ActionSuggestion VLMClient::ActionSuggestion::fromJson(const QJsonObject& object)
{
    ActionSuggestion suggestion;
    suggestion.title = json::string(object, QStringLiteral("title")).required();
    suggestion.type = json::string(object, QStringLiteral("type")).required();
    suggestion.priority = json::integer(object, QStringLiteral("priority")).required();
    suggestion.sourceTask = strictOptionalString(object, QStringLiteral("sourceTask"));
    suggestion.detail = strictOptionalString(object, QStringLiteral("detail"));
    suggestion.deliverable = strictOptionalString(object, QStringLiteral("deliverable"));
    suggestion.confidence = json::number(object, QStringLiteral("confidence")).required();
    const auto meeting = json::boolean(object, QStringLiteral("isMeetingTodo"));
    if (meeting.wrongType())
        meeting.required();
    suggestion.isMeetingTodo = meeting.optional();
    suggestion.recipientName = strictOptionalString(object, QStringLiteral("recipientName"));
    suggestion.recipientAction = strictOptionalString(object, QStringLiteral("recipientAction"));
    suggestion.acceptanceCriteria = strictStrings(object, QStringLiteral("acceptanceCriteria"));
    suggestion.confirmationNotes = strictStrings(object, QStringLiteral("confirmationNotes"));
    return suggestion;
}

QJsonObject VLMClient::SessionSynthesis::toJson() const
{
    QJsonObject object{{QStringLiteral("narrative"), narrative},
                       {QStringLiteral("coreGoal"), coreGoal},
                       {QStringLiteral("suggestions"), encodeList(suggestions)}};
    if (goalProgress)
        object.insert(QStringLiteral("goalProgress"), encodeList(*goalProgress));
    return object;
}

VLMClient::SessionSynthesis VLMClient::SessionSynthesis::fromJson(const QJsonObject& object)
{
    SessionSynthesis synthesis;
    synthesis.narrative = json::string(object, QStringLiteral("narrative")).required();
    synthesis.coreGoal = json::string(object, QStringLiteral("coreGoal")).required();
    synthesis.suggestions = decodeList<ActionSuggestion>(json::array(object, QStringLiteral("suggestions")).required());
    const QJsonValue progress = object.value(QStringLiteral("goalProgress"));
    if (!progress.isNull() && !progress.isUndefined())
        synthesis.goalProgress = decodeList<GoalProgressUpdate>(progress);
    return synthesis;
}

QJsonObject VLMClient::StorylineDraft::toJson() const
{
    return QJsonObject{{QStringLiteral("title"), title},
                       {QStringLiteral("summary"), summary},
                       {QStringLiteral("taskIds"), QJsonArray::fromStringList(taskIds)}};
}

VLMClient::StorylineDraft VLMClient::StorylineDraft::fromJson(const QJsonObject& object)
{
    StorylineDraft draft;
    draft.title = json::string(object, QStringLiteral("title")).required();
    draft.summary = json::string(object, QStringLiteral("summary")).required();
    const auto ids = strictStrings(object, QStringLiteral("taskIds"));
    if (!ids)
        throw DecodeError("missing key \"taskIds\"");
    draft.taskIds = *ids;
    return draft;
}

QJsonObject VLMClient::ParsedGoal::toJson() const
{
    QJsonObject object{{QStringLiteral("text"), text}};
    json::insertIfPresent(object, QStringLiteral("note"), note);
    json::insertIfPresent(object, QStringLiteral("deadline"), deadline);
    insertList(object, QStringLiteral("subGoals"), subGoals);
    return object;
}

VLMClient::ParsedGoal VLMClient::ParsedGoal::fromJson(const QJsonObject& object)
{
    ParsedGoal goal;
    goal.text = json::string(object, QStringLiteral("text")).required();
    goal.note = strictOptionalString(object, QStringLiteral("note"));
    goal.deadline = strictOptionalString(object, QStringLiteral("deadline"));
    goal.subGoals = strictStrings(object, QStringLiteral("subGoals"));
    return goal;
}

VLMClient::TaskGroupSemanticDecisionWrapper VLMClient::TaskGroupSemanticDecisionWrapper::fromJson(const QJsonObject& object)
{
    return {decodeList<TaskGroupSemanticDecision>(json::array(object, QStringLiteral("items")).required())};
}

// --- the client ---

QUrl VLMClient::defaultBaseURL()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(VeskConfig::buildInfo().providerHost());
    url.setPath(QStringLiteral("/compatible-mode/v1/chat/completions"));
    return url;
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
    std::lock_guard lock(usageMutex_);
    usage_.callCount += 1;
    usage_.promptTokens += prompt;
    usage_.completionTokens += completion;
    usage_.imageTokens += image;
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

    if (*response.head.statusCode != 200) {
        // An error page is read for at most 12 lines so that a long one is not drained.
        QStringList lines;
        while (lines.size() < 12) {
            const auto line = co_await response.stream->readLine();
            if (!line)
                break;
            lines.append(QString::fromUtf8(*line));
        }
        throw VLMError::apiError(*response.head.statusCode, lines.join(QLatin1Char('\n')));
    }

    QString answer;
    std::optional<std::tuple<qint64, qint64, qint64>> lastUsage;
    while (true) {
        const auto raw = co_await response.stream->readLine();
        if (!raw)
            break;
        const QString line = QString::fromUtf8(*raw).trimmed();
        if (!line.startsWith(QStringLiteral("data: ")))
            continue;
        const QString payload = line.mid(6);
        if (payload == QStringLiteral("[DONE]"))
            break;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            continue;
        const QJsonObject event = document.object();
        if (const auto delta = extractDeltaContent(event); delta && !delta->isEmpty()) {
            answer += *delta;
            if (onChunk)
                onChunk(*delta);
        }
        if (auto usage = extractUsage(event))
            lastUsage = usage;
    }
    if (lastUsage) {
        const auto [prompt, completion, image] = *lastUsage;
        countUsage(prompt, completion, image);
    }
    if (answer.trimmed().isEmpty())
        throw VLMError::parseError(QStringLiteral("流式响应为空"));
    co_return answer;
}

// --- shared parsing ---

std::optional<QString> VLMClient::extractDeltaContent(const QJsonObject& event)
{
    const QJsonValue choices = event.value(QStringLiteral("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty() || !choices.toArray().first().isObject())
        return std::nullopt;
    const QJsonValue delta = choices.toArray().first().toObject().value(QStringLiteral("delta"));
    if (!delta.isObject())
        return std::nullopt;
    const QJsonValue content = delta.toObject().value(QStringLiteral("content"));
    if (content.isString())
        return content.toString();
    if (!content.isArray())
        return std::nullopt;
    QString joined;
    bool any = false;
    for (const auto& part : content.toArray()) {
        const QJsonValue text = part.toObject().value(QStringLiteral("text"));
        if (part.isObject() && text.isString()) {
            joined += text.toString();
            any = true;
        }
    }
    return any ? std::optional<QString>(joined) : std::nullopt;
}

std::optional<std::tuple<qint64, qint64, qint64>> VLMClient::extractUsage(const QJsonObject& object)
{
    const QJsonValue usage = object.value(QStringLiteral("usage"));
    if (!usage.isObject())
        return std::nullopt;
    const QJsonObject counts = usage.toObject();
    return std::make_tuple(toInt(counts.value(QStringLiteral("prompt_tokens"))).value_or(0),
                           toInt(counts.value(QStringLiteral("completion_tokens"))).value_or(0),
                           toInt(counts.value(QStringLiteral("image_tokens"))).value_or(0));
}

std::optional<qint64> VLMClient::toInt(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // 2^63 is exactly representable; every double below it and at or above -2^63 fits.
        if (!std::isfinite(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0)
            return std::nullopt;
        return static_cast<qint64>(std::trunc(number));
    }
    if (value.isString()) {
        static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text = value.toString();
        if (!pattern.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    return std::nullopt;
}

QString VLMClient::extractJSON(const QString& text)
{
    static const QRegularExpression fenced(
        QStringLiteral("```(?:json)?\\s*\\n?([\\{\\[][\\s\\S]*?[\\}\\]])\\s*\\n?```"));
    static const QRegularExpression widest(QStringLiteral("[\\{\\[][\\s\\S]*[\\}\\]]"));
    static const QRegularExpression object(QStringLiteral("\\{[\\s\\S]*\\}"));
    static const QRegularExpression array(QStringLiteral("\\[[\\s\\S]*\\]"));

    if (const auto match = fenced.match(text); match.hasMatch()) {
        if (const auto inner = widest.match(match.captured(0)); inner.hasMatch())
            return inner.captured(0);
    }
    if (const auto match = object.match(text); match.hasMatch())
        return match.captured(0);
    if (const auto match = array.match(text); match.hasMatch())
        return match.captured(0);
    return text;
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

VLMAnalysis VLMClient::parseResponse(const QByteArray& data)
{
    return parseAnalysisResponse(answerContent(data, QStringLiteral("无法解析 API 响应结构")));
}

VLMAnalysis VLMClient::parseAnalysisResponse(const QString& content)
{
    const QByteArray bytes = extractedBytes(content);
    QString strictError;
    try {
        return VLMAnalysis::decode(bytes);
    } catch (const DecodeError& error) {
        strictError = QString::fromStdString(error.what());
    }

    // Repair the slips models make, then decode again.
    if (const auto value = parseValue(bytes); value && value->isObject()) {
        QJsonObject repaired = value->toObject();
        const QJsonValue confidence = repaired.value(QStringLiteral("confidence"));
        if (confidence.isString()) {
            if (const auto parsed = toInt(confidence))
                repaired.insert(QStringLiteral("confidence"), *parsed);
        }
        const QJsonValue insight = repaired.value(QStringLiteral("agentInsight"));
        if (insight.isObject())
            repaired.insert(QStringLiteral("agentInsight"), AgentInsight::fromJson(insight).toJson());
        else if (insight.isNull())
            repaired.remove(QStringLiteral("agentInsight"));
        if (auto analysis = tryDecode(repaired))
            return *analysis;
        repaired.remove(QStringLiteral("agentInsight"));
        if (auto analysis = tryDecode(repaired))
            return *analysis;
    }

    logLine(QStringLiteral("VLM Parse"), QStringLiteral("❌ 解码完全失败: ") + strictError + QStringLiteral(", 原始前200字=")
                                             + text::graphemePrefix(content, 200));
    return placeholderAnalysis(content);
}

QList<TaskGroupSemanticDecision> VLMClient::parseTaskGroupRefinementResponse(const QByteArray& data)
{
    const QString content = answerContent(data, QStringLiteral("无法解析任务分组语义响应"));
    for (const auto& value : listAnswerCandidates(content)) {
        try {
            return decodeList<TaskGroupSemanticDecision>(value);
        } catch (const DecodeError&) {
        }
        try {
            if (value.isObject())
                return TaskGroupSemanticDecisionWrapper::fromJson(value.toObject()).items;
        } catch (const DecodeError&) {
        }
    }
    throw VLMError::parseError(QStringLiteral("任务分组语义响应 JSON 结构不符合预期"));
}

QList<VLMClient::StorylineDraft> VLMClient::parseStorylineResponse(const QByteArray& data)
{
    const QString content = answerContent(data, QStringLiteral("无法解析主线归纳响应"));
    for (const auto& value : listAnswerCandidates(content)) {
        try {
            if (value.isObject())
                return decodeList<StorylineDraft>(json::array(value.toObject(), QStringLiteral("storylines")).required());
        } catch (const DecodeError&) {
        }
        try {
            return decodeList<StorylineDraft>(value);
        } catch (const DecodeError&) {
        }
    }
    throw VLMError::parseError(QStringLiteral("主线归纳响应结构不符合预期"));
}

VLMClient::SessionSynthesis VLMClient::parseSessionSynthesis(const QByteArray& data)
{
    const QString content = answerContent(data, QStringLiteral("无法解析会话综合响应"));
    const QByteArray bytes = extractedBytes(content);
    if (const auto value = parseValue(bytes); value && value->isObject()) {
        try {
            SessionSynthesis synthesis = SessionSynthesis::fromJson(value->toObject());
            logLine(QStringLiteral("VLM Synthesis"),
                    QStringLiteral("✅ 直接解码成功: narrative=") + text::graphemePrefix(synthesis.narrative, 40)
                        + QStringLiteral("..., suggestions=") + QString::number(synthesis.suggestions.size())
                        + QStringLiteral("条"));
            return synthesis;
        } catch (const DecodeError&) {
        }
    }
    return lenientSynthesis(bytes);
}

QList<VLMClient::ParsedGoal> VLMClient::parseGoalsResponse(const QByteArray& data)
{
    const QString content = answerContent(data, QStringLiteral("无法解析目标拆分响应"));
    for (const auto& value : listAnswerCandidates(content)) {
        try {
            if (value.isObject())
                return decodeList<ParsedGoal>(json::array(value.toObject(), QStringLiteral("goals")).required());
        } catch (const DecodeError&) {
        }
        try {
            return decodeList<ParsedGoal>(value);
        } catch (const DecodeError&) {
        }
    }
    throw VLMError::parseError(QStringLiteral("目标拆分 JSON 结构不符合预期"));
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
    co_return parseTaskGroupRefinementResponse(reply);
}

QCoro::Task<QList<VLMClient::StorylineDraft>> VLMClient::summarizeStorylines(QList<StorylineTaskInput> tasks)
{
    if (tasks.isEmpty())
        co_return QList<StorylineDraft>{};
    const QJsonObject body = textBody(VisionPrompts::storylineSystemPrompt(), VisionPrompts::storylineUserText(tasks),
                                      2000, 0.2);
    const QByteArray reply = co_await sendRequest(body);
    co_return parseStorylineResponse(reply);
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
    co_return parseSessionSynthesis(reply);
}

QCoro::Task<QList<VLMClient::ParsedGoal>> VLMClient::parseGoals(QString text, QString referenceDate)
{
    const QJsonObject body = textBody(VisionPrompts::goalParsingSystemText(referenceDate), text, 1200, 0.2);
    const QByteArray reply = co_await sendRequest(body);
    co_return parseGoalsResponse(reply);
}

QCoro::Task<QList<TaskIdentityVerdict>> VLMClient::judgeTaskIdentity(QList<TaskIdentityJudge::JudgePair> pairs)
{
    const QJsonObject body = textBody(TaskIdentityJudge::judgeSystemPrompt, TaskIdentityJudge::judgeUserPrompt(pairs),
                                      600, 0);
    const QByteArray reply = co_await sendRequest(body);
    const QString content = answerContent(reply, QStringLiteral("无法解析任务身份判定响应"));
    auto verdicts = TaskIdentityJudge::parseJudgeResponse(content, pairs.size());
    if (!verdicts)
        throw VLMError::parseError(QStringLiteral("无法解析任务身份判定响应"));
    co_return *verdicts;
}

} // namespace vesk
