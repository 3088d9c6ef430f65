#include "core/timeline/process_narrative.h"

#include "core/base/enum_names.h"
#include "core/base/json.h"
#include "core/base/json_tree.h"
#include "core/timeline/plan_json_reader.h"

namespace vesk {

namespace {

const char* const migrationDecisionNames[] = {"pending", "accepted", "dismissed"};
const char* const draftActionTypeNames[] = {"message", "note", "reminder", "generic"};
const char* const draftStatusNames[] = {"pending", "applied", "discarded"};

} // namespace

FlowStatus FlowStatus::fromJson(const QJsonObject& object)
{
    return planjson::flowStatus(jsontree::compactText(object));
}

QJsonObject FlowStatus::toJson() const
{
    switch (kind) {
    case Kind::blocked:
        return {{QStringLiteral("type"), QStringLiteral("blocked")}, {QStringLiteral("reason"), text}};
    case Kind::flowing:
        return {{QStringLiteral("type"), QStringLiteral("flowing")}, {QStringLiteral("note"), text}};
    case Kind::uncertain:
        break;
    }
    return {{QStringLiteral("type"), QStringLiteral("uncertain")}};
}

ProcessNarrative ProcessNarrative::fromJson(const QJsonObject& object)
{
    return planjson::narrative(jsontree::compactText(object));
}

QJsonObject ProcessNarrative::toJson() const
{
    return {{QStringLiteral("currentDoing"), currentDoing},
            {QStringLiteral("flowStatus"), flowStatus.toJson()},
            {QStringLiteral("suggestion"), suggestion}};
}

QString toRaw(MigrationDecision decision)
{
    return enums::rawName(migrationDecisionNames, decision);
}

std::optional<MigrationDecision> migrationDecisionFromRaw(const QString& raw)
{
    return enums::fromRawName<MigrationDecision>(migrationDecisionNames, raw);
}

QString toRaw(DraftActionType type)
{
    return enums::rawName(draftActionTypeNames, type);
}

std::optional<DraftActionType> draftActionTypeFromRaw(const QString& raw)
{
    return enums::fromRawName<DraftActionType>(draftActionTypeNames, raw);
}

QString toRaw(DraftStatus status)
{
    return enums::rawName(draftStatusNames, status);
}

std::optional<DraftStatus> draftStatusFromRaw(const QString& raw)
{
    return enums::fromRawName<DraftStatus>(draftStatusNames, raw);
}

MigrationSuggestion MigrationSuggestion::fromJson(const QJsonObject& object)
{
    return planjson::migrationSuggestion(jsontree::compactText(object));
}

QJsonObject MigrationSuggestion::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("whyToday"), whyToday},
                       {QStringLiteral("decision"), toRaw(decision)}};
    json::insertIfPresent(object, QStringLiteral("sourceContext"), sourceContext);
    json::insertIfPresent(object, QStringLiteral("suggestedTimeSlot"), suggestedTimeSlot);
    json::insertIfPresent(object, QStringLiteral("sourceActionID"), sourceActionID);
    if (sourcePriority)
        object.insert(QStringLiteral("sourcePriority"), *sourcePriority);
    json::insertIfPresent(object, QStringLiteral("deliverable"), deliverable);
    json::insertIfPresent(object, QStringLiteral("suggestionConfidence"), suggestionConfidence);
    json::insertIfPresent(object, QStringLiteral("projectID"), projectID);
    json::insertIfPresent(object, QStringLiteral("recipientName"), recipientName);
    return object;
}

DraftAction DraftAction::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    return planjson::draftAction(jsontree::compactText(object), encoding);
}

QJsonObject DraftAction::toJson(DateEncoding encoding) const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("draftContent"), draftContent},
            {QStringLiteral("actionType"), toRaw(actionType)},
            {QStringLiteral("generatedAt"), dates::toJson(generatedAt, encoding)},
            {QStringLiteral("status"), toRaw(status)}};
}

} // namespace vesk
