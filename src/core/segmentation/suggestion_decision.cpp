#include "core/segmentation/suggestion_decision.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"

namespace vesk {

QString toRaw(DecisionType type)
{
    switch (type) {
    case DecisionType::accepted:
        return QStringLiteral("accepted");
    case DecisionType::skipped:
        return QStringLiteral("skipped");
    case DecisionType::draftOnly:
        return QStringLiteral("draftOnly");
    case DecisionType::completed:
        return QStringLiteral("completed");
    }
    return QStringLiteral("accepted");
}

std::optional<DecisionType> decisionTypeFromRaw(const QString& raw)
{
    for (const auto type : {DecisionType::accepted, DecisionType::skipped, DecisionType::draftOnly, DecisionType::completed}) {
        if (toRaw(type) == raw)
            return type;
    }
    return std::nullopt;
}

SuggestionDecision SuggestionDecision::fromJson(const QJsonObject& object, DateEncoding dateEncoding)
{
    return jsontree::decodeQtObject(object, [dateEncoding](const jsontree::Value& tree) { return fromJson(tree, dateEncoding); });
}

SuggestionDecision SuggestionDecision::fromJson(const jsontree::Value& object, DateEncoding dateEncoding)
{
    using namespace jsontree;
    SuggestionDecision decision;
    decision.id = requiredString(object, "id");
    decision.actionId = requiredString(object, "actionId");
    decision.actionTitle = requiredString(object, "actionTitle");
    decision.actionType = actionTypeFromStored(requiredString(object, "actionType"));
    const QString raw = requiredString(object, "decision");
    const auto type = decisionTypeFromRaw(raw);
    if (!type)
        throw DecodeError("invalid raw value \"" + raw.toStdString() + "\" for key \"decision\"");
    decision.decision = *type;
    decision.timestamp = requiredDate(object, "timestamp", dateEncoding);
    decision.source = optionalString(object, "source");
    return decision;
}

QList<SuggestionDecision> SuggestionDecision::listFromJson(const QJsonArray& array, DateEncoding dateEncoding)
{
    return json::strict::listOf<SuggestionDecision>(array, [dateEncoding](const QJsonValue& v) {
        return fromJson(json::strict::asObject(v, "decisions"), dateEncoding);
    });
}

QList<SuggestionDecision> SuggestionDecision::listFromJson(const jsontree::Value& array, DateEncoding dateEncoding)
{
    return jsontree::listOf<SuggestionDecision>(array, "decisions", [dateEncoding](const jsontree::Value& v) {
        return fromJson(v, dateEncoding);
    });
}

QJsonObject SuggestionDecision::toJson(DateEncoding dateEncoding) const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("actionId"), actionId},
                       {QStringLiteral("actionTitle"), actionTitle},
                       {QStringLiteral("actionType"), toRaw(actionType)},
                       {QStringLiteral("decision"), toRaw(decision)},
                       {QStringLiteral("timestamp"), dates::toJson(timestamp, dateEncoding)}};
    json::insertIfPresent(object, QStringLiteral("source"), source);
    return object;
}

} // namespace vesk
