#include "core/vision/vlm_answer_parser.h"

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/config/vlm_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

QJsonDocument parseBody(const QByteArray& data)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError("reply is not valid JSON: " + error.errorString().toStdString());
    return document;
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
// Every scan below reads the answer a bounded number of times: an answer is outside input, and a
// backtracking pattern over it costs time that grows with the square of its length.

// The white space of a regular expression's \s: space, tab, line feed, vertical tab, form feed,
// carriage return.
bool isSpace(QChar ch)
{
    const char16_t c = ch.unicode();
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

qsizetype skipSpaces(QStringView text, qsizetype at)
{
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

bool isOpening(QChar ch) { return ch == u'{' || ch == u'['; }
bool isClosing(QChar ch) { return ch == u'}' || ch == u']'; }

const QString kFence = QStringLiteral("```");

// The body of the first fenced block that opens with a bracket: after "```", an optional "json" and
// white space, from that bracket to the first closing bracket that only white space separates from
// a fence. Only the first fence with such an opening can match: every later one opens further on
// and so has fewer closings to choose from.
std::optional<QString> fencedBody(QStringView text)
{
    for (qsizetype fence = text.indexOf(kFence); fence >= 0; fence = text.indexOf(kFence, fence + 1)) {
        const qsizetype afterFence = fence + kFence.size();
        const qsizetype open = skipSpaces(text, text.mid(afterFence).startsWith(u"json") ? afterFence + 4 : afterFence);
        if (open >= text.size() || !isOpening(text[open]))
            continue;
        for (qsizetype close = open + 1; close < text.size(); ++close) {
            if (isClosing(text[close]) && text.mid(skipSpaces(text, close + 1)).startsWith(kFence))
                return text.mid(open, close - open + 1).toString();
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// From the first `open` to the last `close` after it.
std::optional<QString> widestSpan(QStringView text, QChar open, QChar close)
{
    const qsizetype first = text.indexOf(open);
    const qsizetype last = text.lastIndexOf(close);
    if (first < 0 || last <= first)
        return std::nullopt;
    return text.mid(first, last - first + 1).toString();
}

// The extracted JSON of an answer as UTF-8 bytes.
QByteArray extractedBytes(const QString& content)
{
    return VLMAnswerParser::extractJSON(content).toUtf8();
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
    if (const auto span = widestSpan(content, u'[', u']')) {
        if (const auto value = parseValue(span->toUtf8()); value && value->isArray())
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

ActionSuggestion lenientSuggestion(const QJsonObject& object)
{
    ActionSuggestion suggestion;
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

SessionSynthesis lenientSynthesis(const QByteArray& bytes)
{
    const auto value = parseValue(bytes);
    if (!value || !value->isObject())
        throw VLMError::parseError(QStringLiteral("会话综合 JSON 结构不符合预期"));
    const QJsonObject object = value->toObject();

    SessionSynthesis synthesis;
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
        QList<GoalProgressUpdate> updates;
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

// The list of a list answer: on each candidate value, an object is read as its wrapper (the list
// under `wrapperKey`) and an array as the list itself; the first candidate that decodes wins.
template <class T>
QList<T> parseListAnswer(const QByteArray& data, const QString& wrapperKey, const QString& missingMessage,
                         const QString& mismatchMessage)
{
    const QString content = VLMAnswerParser::answerContent(data, missingMessage);
    for (const auto& value : listAnswerCandidates(content)) {
        try {
            if (value.isObject())
                return decodeRecordList<T>(json::array(value.toObject(), wrapperKey).required());
            return decodeRecordList<T>(value);
        } catch (const DecodeError&) {
        }
    }
    throw VLMError::parseError(mismatchMessage);
}

} // namespace

// choices[0].message.content of a reply body; the JSON reader's error when the body is not JSON,
// VLMError parseError(`missingMessage`) when the path is not there.
QString VLMAnswerParser::answerContent(const QByteArray& data, const QString& missingMessage)
{
    const QJsonDocument document = parseBody(data);
    const QJsonArray choices = document.object().value(QStringLiteral("choices")).toArray();
    if (!document.isObject() || choices.isEmpty() || !choices.first().isObject())
        throw VLMError::parseError(missingMessage);
    const QJsonValue message = choices.first().toObject().value(QStringLiteral("message"));
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    if (!message.isObject() || !content.isString())
        throw VLMError::parseError(missingMessage);
    return content.toString();
}

std::optional<QString> VLMAnswerParser::extractDeltaContent(const QJsonObject& event)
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

bool VLMAnswerParser::hasFinishReason(const QJsonObject& event)
{
    const QJsonArray choices = event.value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty())
        return false;
    const QJsonValue reason = choices.first().toObject().value(QStringLiteral("finish_reason"));
    return reason.isString() && !reason.toString().isEmpty();
}

std::optional<std::tuple<qint64, qint64, qint64>> VLMAnswerParser::extractUsage(const QJsonObject& object)
{
    const QJsonValue usage = object.value(QStringLiteral("usage"));
    if (!usage.isObject())
        return std::nullopt;
    const QJsonObject counts = usage.toObject();
    // A negative count is as good as none.
    const auto count = [&counts](const QString& key) { return std::max<qint64>(toInt(counts.value(key)).value_or(0), 0); };
    return std::make_tuple(count(QStringLiteral("prompt_tokens")), count(QStringLiteral("completion_tokens")),
                           count(QStringLiteral("image_tokens")));
}

std::optional<qint64> VLMAnswerParser::toInt(const QJsonValue& value)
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

QString VLMAnswerParser::extractJSON(const QString& text)
{
    if (auto body = fencedBody(text))
        return *std::move(body);
    if (auto object = widestSpan(text, u'{', u'}'))
        return *std::move(object);
    if (auto array = widestSpan(text, u'[', u']'))
        return *std::move(array);
    return text;
}

VLMAnalysis VLMAnswerParser::parseResponse(const QByteArray& data)
{
    return parseAnalysisResponse(answerContent(data, QStringLiteral("无法解析 API 响应结构")));
}

VLMAnalysis VLMAnswerParser::parseAnalysisResponse(const QString& content)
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

SessionSynthesis VLMAnswerParser::parseSessionSynthesis(const QByteArray& data)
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

QList<TaskGroupSemanticDecision> VLMAnswerParser::parseTaskGroupRefinementResponse(const QByteArray& data)
{
    return parseListAnswer<TaskGroupSemanticDecision>(data, QStringLiteral("items"), QStringLiteral("无法解析任务分组语义响应"),
                                                      QStringLiteral("任务分组语义响应 JSON 结构不符合预期"));
}

QList<StorylineDraft> VLMAnswerParser::parseStorylineResponse(const QByteArray& data)
{
    return parseListAnswer<StorylineDraft>(data, QStringLiteral("storylines"), QStringLiteral("无法解析主线归纳响应"),
                                           QStringLiteral("主线归纳响应结构不符合预期"));
}

QList<ParsedGoal> VLMAnswerParser::parseGoalsResponse(const QByteArray& data)
{
    return parseListAnswer<ParsedGoal>(data, QStringLiteral("goals"), QStringLiteral("无法解析目标拆分响应"),
                                       QStringLiteral("目标拆分 JSON 结构不符合预期"));
}

} // namespace vesk
