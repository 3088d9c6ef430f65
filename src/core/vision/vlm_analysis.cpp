#include "core/vision/vlm_analysis.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"

#include <charconv>

namespace vesk {

namespace {

// What the model is sloppy about reads tolerantly: a text of another type is empty, a list with
// anything but texts is no list.
QString textOr(const jsontree::Value& object, const char* key)
{
    const auto value = object.member(key);
    return value && value->isString() ? value->string() : QString();
}

QStringList textsOnly(const jsontree::Value& object, const char* key)
{
    const auto value = object.member(key);
    if (!value || !value->isArray())
        return {};
    QStringList out;
    out.reserve(value->size());
    bool texts = true;
    value->forEachElement([&](const jsontree::Value& element) {
        if (!element.isString())
            texts = false;
        else if (texts)
            out.append(element.string());
    });
    return texts ? out : QStringList();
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

qint64 readConfidence(const jsontree::Value& object)
{
    const auto value = object.member("confidence");
    if (!value)
        return 50;
    if (value->isNumber())
        return value->integer().value_or(50);
    if (value->isString())
        return parseDecimal(value->string()).value_or(50);
    return 50;
}

} // namespace

AgentInsight AgentInsight::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw DecodeError("wrong type for key \"agentInsight\"");
    return jsontree::decodeQtObject(value.toObject(), [](const jsontree::Value& object) { return fromJson(object); });
}

AgentInsight AgentInsight::fromJson(const jsontree::Value& object)
{
    if (!object.isObject())
        throw DecodeError("wrong type for key \"agentInsight\"");
    AgentInsight insight;
    insight.goal = textOr(object, "goal");
    insight.intent = textOr(object, "intent");
    insight.evidenceRefs = textsOnly(object, "evidenceRefs");
    insight.confidenceReason = textOr(object, "confidenceReason");
    insight.blockers = textsOnly(object, "blockers");
    insight.suggestions = textsOnly(object, "suggestions");
    insight.contextLinks = textsOnly(object, "contextLinks");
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
    return jsontree::decodeQtObject(object, [](const jsontree::Value& tree) { return fromJson(tree); });
}

VLMAnalysis VLMAnalysis::fromJson(const jsontree::Value& object)
{
    VLMAnalysis analysis;
    analysis.currentStep = jsontree::requiredString(object, "currentStep");
    analysis.taskName = jsontree::requiredString(object, "taskName");
    analysis.confidence = readConfidence(object);
    analysis.predictedNextStep = textOr(object, "predictedNextStep");
    analysis.reasoning = textOr(object, "reasoning");
    analysis.isTaskSwitch = jsontree::optionalBool(object, "isTaskSwitch");

    if (const auto raw = jsontree::optionalString(object, "stateType")) {
        analysis.stateType = frameStateFromRaw(*raw);
        if (!analysis.stateType)
            throw DecodeError("invalid raw value \"" + raw->toStdString() + "\" for key \"stateType\"");
    }

    analysis.topic = jsontree::optionalString(object, "topic");
    if (!analysis.topic)
        analysis.topic = jsontree::optionalString(object, "informationTopic");

    analysis.contacts = jsontree::optionalStringList(object, "contacts");

    if (const auto insight = object.member("agentInsight"); insight && !insight->isNull())
        analysis.agentInsight = AgentInsight::fromJson(*insight);

    analysis.actualAppName = jsontree::optionalString(object, "actualAppName");
    return analysis;
}

VLMAnalysis VLMAnalysis::decode(const QByteArray& bytes)
{
    const jsontree::Tree tree(bytes);
    if (!tree.root().isObject())
        throw DecodeError("expected a JSON object");
    return fromJson(tree.root());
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
