#include "core/timeline/process_narrative.h"

#include "core/base/enum_names.h"
#include "core/base/json.h"
#include "core/base/json_tree.h"

namespace vesk {

namespace {

namespace tj = jsontree;

const char* const migrationDecisionNames[] = {"pending", "accepted", "dismissed"};
const char* const draftActionTypeNames[] = {"message", "note", "reminder", "generic"};
const char* const draftStatusNames[] = {"pending", "applied", "discarded"};

using jsontree::requiredEnum;

} // namespace

FlowStatus FlowStatus::fromJson(const QJsonObject& object)
{
    const QByteArray text = tj::compactText(object);
    const tj::Tree tree(text);
    return fromJson(tree.root());
}

FlowStatus FlowStatus::fromJson(const tj::Value& object)
{
    const QString type = tj::requiredString(object, "type");
    if (type == QLatin1String("blocked"))
        return blocked(tj::requiredString(object, "reason"));
    if (type == QLatin1String("flowing"))
        return flowing(tj::requiredString(object, "note"));
    if (type == QLatin1String("uncertain"))
        return uncertain();
    throw DecodeError("unknown value \"" + type.toStdString() + "\" for key \"type\"");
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
    const QByteArray text = tj::compactText(object);
    const tj::Tree tree(text);
    return fromJson(tree.root());
}

ProcessNarrative ProcessNarrative::fromJson(const tj::Value& object)
{
    return {tj::requiredString(object, "currentDoing"), FlowStatus::fromJson(tj::requiredObject(object, "flowStatus")),
            tj::requiredString(object, "suggestion")};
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
    const QByteArray text = tj::compactText(object);
    const tj::Tree tree(text);
    return fromJson(tree.root());
}

MigrationSuggestion MigrationSuggestion::fromJson(const tj::Value& object)
{
    MigrationSuggestion suggestion;
    suggestion.id = tj::requiredString(object, "id");
    suggestion.title = tj::requiredString(object, "title");
    suggestion.whyToday = tj::requiredString(object, "whyToday");
    suggestion.sourceContext = tj::optionalString(object, "sourceContext");
    suggestion.suggestedTimeSlot = tj::optionalString(object, "suggestedTimeSlot");
    suggestion.sourceActionID = tj::optionalString(object, "sourceActionID");
    suggestion.sourcePriority = tj::optionalInt(object, "sourcePriority");
    suggestion.deliverable = tj::optionalString(object, "deliverable");
    suggestion.suggestionConfidence = tj::optionalNumber(object, "suggestionConfidence");
    suggestion.decision = requiredEnum<MigrationDecision>(object, "decision", &migrationDecisionFromRaw);
    suggestion.projectID = tj::optionalString(object, "projectID");
    suggestion.recipientName = tj::optionalString(object, "recipientName");
    return suggestion;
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
    const QByteArray text = tj::compactText(object);
    const tj::Tree tree(text);
    return fromJson(tree.root(), encoding);
}

DraftAction DraftAction::fromJson(const tj::Value& object, DateEncoding encoding)
{
    DraftAction draft;
    draft.id = tj::requiredString(object, "id");
    draft.title = tj::requiredString(object, "title");
    draft.draftContent = tj::requiredString(object, "draftContent");
    draft.actionType = requiredEnum<DraftActionType>(object, "actionType", &draftActionTypeFromRaw);
    draft.generatedAt = tj::requiredDate(object, "generatedAt", encoding);
    draft.status = requiredEnum<DraftStatus>(object, "status", &draftStatusFromRaw);
    return draft;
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
