#include "core/vision/vlm_analysis.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <charconv>

namespace vesk {

namespace {

// An array whose elements are all strings; anything else is no list.
std::optional<QStringList> stringsOnly(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const auto& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        out.append(element.toString());
    }
    return out;
}

QString insightText(const QJsonObject& object, const QString& key)
{
    return json::string(object, key).valueOr(QString());
}

QStringList insightList(const QJsonObject& object, const QString& key)
{
    return stringsOnly(object.value(key)).value_or(QStringList());
}

// "+7", "-3", "85"; no blanks, no fraction; must fit 64 bits.
std::optional<qint64> parseDecimal(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    const bool signed_ = begin != end && (*begin == '+' || *begin == '-');
    const char* firstDigit = signed_ ? begin + 1 : begin;
    if (firstDigit == end)
        return std::nullopt;
    for (const char* p = firstDigit; p != end; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
    }
    // from_chars reads a minus sign but not a plus sign.
    const char* from = (*begin == '+') ? firstDigit : begin;
    qint64 value = 0;
    const auto result = std::from_chars(from, end, value);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

qint64 readConfidence(const QJsonObject& object)
{
    const auto asInteger = json::integer(object, QStringLiteral("confidence"));
    if (asInteger.ok())
        return asInteger.value;
    const auto asText = json::string(object, QStringLiteral("confidence"));
    if (asText.ok())
        return parseDecimal(asText.value).value_or(50);
    return 50;
}

} // namespace

AgentInsight AgentInsight::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw DecodeError("wrong type for key \"agentInsight\"");
    const QJsonObject object = value.toObject();
    AgentInsight insight;
    insight.goal = insightText(object, QStringLiteral("goal"));
    insight.intent = insightText(object, QStringLiteral("intent"));
    insight.evidenceRefs = insightList(object, QStringLiteral("evidenceRefs"));
    insight.confidenceReason = insightText(object, QStringLiteral("confidenceReason"));
    insight.blockers = insightList(object, QStringLiteral("blockers"));
    insight.suggestions = insightList(object, QStringLiteral("suggestions"));
    insight.contextLinks = insightList(object, QStringLiteral("contextLinks"));
    return insight;
}

QJsonObject AgentInsight::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("goal"), goal);
    object.insert(QStringLiteral("intent"), intent);
    object.insert(QStringLiteral("evidenceRefs"), json::strict::stringArray(evidenceRefs));
    object.insert(QStringLiteral("confidenceReason"), confidenceReason);
    object.insert(QStringLiteral("blockers"), json::strict::stringArray(blockers));
    object.insert(QStringLiteral("suggestions"), json::strict::stringArray(suggestions));
    object.insert(QStringLiteral("contextLinks"), json::strict::stringArray(contextLinks));
    return object;
}

VLMAnalysis VLMAnalysis::fromJson(const QJsonObject& object)
{
    VLMAnalysis analysis;
    analysis.currentStep = json::string(object, QStringLiteral("currentStep")).required();
    analysis.taskName = json::string(object, QStringLiteral("taskName")).required();
    analysis.confidence = readConfidence(object);
    analysis.predictedNextStep = json::string(object, QStringLiteral("predictedNextStep")).valueOr(QString());
    analysis.reasoning = json::string(object, QStringLiteral("reasoning")).valueOr(QString());
    analysis.isTaskSwitch = json::strict::optionalBool(object, "isTaskSwitch");

    if (const auto raw = json::strict::optionalString(object, "stateType")) {
        analysis.stateType = frameStateFromRaw(*raw);
        if (!analysis.stateType)
            throw DecodeError("invalid raw value \"" + raw->toStdString() + "\" for key \"stateType\"");
    }

    analysis.topic = json::strict::optionalString(object, "topic");
    if (!analysis.topic)
        analysis.topic = json::strict::optionalString(object, "informationTopic");

    analysis.contacts = json::strict::optionalStringList(object, "contacts");

    const QJsonValue insight = object.value(QStringLiteral("agentInsight"));
    if (!insight.isNull() && !insight.isUndefined())
        analysis.agentInsight = AgentInsight::fromJson(insight);

    analysis.actualAppName = json::strict::optionalString(object, "actualAppName");
    return analysis;
}

VLMAnalysis VLMAnalysis::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError("data is not valid JSON: " + error.errorString().toStdString());
    if (!document.isObject())
        throw DecodeError("expected a JSON object");
    return fromJson(document.object());
}

QJsonObject VLMAnalysis::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("currentStep"), currentStep);
    object.insert(QStringLiteral("taskName"), taskName);
    object.insert(QStringLiteral("confidence"), confidence);
    object.insert(QStringLiteral("predictedNextStep"), predictedNextStep);
    object.insert(QStringLiteral("reasoning"), reasoning);
    json::insertIfPresent(object, QStringLiteral("isTaskSwitch"), isTaskSwitch);
    if (stateType)
        object.insert(QStringLiteral("stateType"), toRaw(*stateType));
    json::insertIfPresent(object, QStringLiteral("topic"), topic);
    if (contacts)
        object.insert(QStringLiteral("contacts"), json::strict::stringArray(*contacts));
    if (agentInsight)
        object.insert(QStringLiteral("agentInsight"), agentInsight->toJson());
    json::insertIfPresent(object, QStringLiteral("actualAppName"), actualAppName);
    return object;
}

} // namespace vesk
