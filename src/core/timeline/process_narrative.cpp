#include "core/timeline/process_narrative.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/timeline/timeline_json.h"

#include <array>

namespace vesk {

namespace {

namespace strict = json::strict;

constexpr std::array<const char*, 3> decisionNames{"pending", "accepted", "dismissed"};
constexpr std::array<const char*, 4> draftTypeNames{"message", "note", "reminder", "generic"};
constexpr std::array<const char*, 3> draftStatusNames{"pending", "applied", "discarded"};

using timelinejson::fromRawList;
using timelinejson::requiredEnum;

} // namespace

FlowStatus FlowStatus::fromJson(const QJsonObject& object)
{
    const QString type = strict::requiredString(object, "type");
    if (type == QLatin1String("blocked"))
        return blocked(strict::requiredString(object, "reason"));
    if (type == QLatin1String("flowing"))
        return flowing(strict::requiredString(object, "note"));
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
    return {strict::requiredString(object, "currentDoing"),
            FlowStatus::fromJson(strict::requiredObject(object, "flowStatus")),
            strict::requiredString(object, "suggestion")};
}

QJsonObject ProcessNarrative::toJson() const
{
    return {{QStringLiteral("currentDoing"), currentDoing},
            {QStringLiteral("flowStatus"), flowStatus.toJson()},
            {QStringLiteral("suggestion"), suggestion}};
}

QString toRaw(MigrationDecision decision)
{
    return QLatin1String(decisionNames[static_cast<std::size_t>(decision)]);
}

std::optional<MigrationDecision> migrationDecisionFromRaw(const QString& raw)
{
    return fromRawList<MigrationDecision>(decisionNames, raw);
}

QString toRaw(DraftActionType type)
{
    return QLatin1String(draftTypeNames[static_cast<std::size_t>(type)]);
}

std::optional<DraftActionType> draftActionTypeFromRaw(const QString& raw)
{
    return fromRawList<DraftActionType>(draftTypeNames, raw);
}

QString toRaw(DraftStatus status)
{
    return QLatin1String(draftStatusNames[static_cast<std::size_t>(status)]);
}

std::optional<DraftStatus> draftStatusFromRaw(const QString& raw)
{
    return fromRawList<DraftStatus>(draftStatusNames, raw);
}

MigrationSuggestion MigrationSuggestion::fromJson(const QJsonObject& object)
{
    MigrationSuggestion suggestion;
    suggestion.id = strict::requiredString(object, "id");
    suggestion.title = strict::requiredString(object, "title");
    suggestion.whyToday = strict::requiredString(object, "whyToday");
    suggestion.sourceContext = strict::optionalString(object, "sourceContext");
    suggestion.suggestedTimeSlot = strict::optionalString(object, "suggestedTimeSlot");
    suggestion.sourceActionID = strict::optionalString(object, "sourceActionID");
    suggestion.sourcePriority = strict::optionalInt(object, "sourcePriority");
    suggestion.deliverable = strict::optionalString(object, "deliverable");
    suggestion.suggestionConfidence = timelinejson::optionalNumber(object, "suggestionConfidence");
    suggestion.decision = requiredEnum<MigrationDecision>(object, "decision", &migrationDecisionFromRaw);
    suggestion.projectID = strict::optionalString(object, "projectID");
    suggestion.recipientName = strict::optionalString(object, "recipientName");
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
    DraftAction draft;
    draft.id = strict::requiredString(object, "id");
    draft.title = strict::requiredString(object, "title");
    draft.draftContent = strict::requiredString(object, "draftContent");
    draft.actionType = requiredEnum<DraftActionType>(object, "actionType", &draftActionTypeFromRaw);
    draft.generatedAt = strict::requiredDate(object, "generatedAt", encoding);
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
