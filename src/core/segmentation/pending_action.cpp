#include "core/segmentation/pending_action.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/log.h"

#include <algorithm>
#include <cmath>

namespace vesk {

namespace strict = json::strict;

namespace {

const QString cardLogTag = QStringLiteral("PendingAction");

} // namespace

QString toRaw(ActionType type)
{
    switch (type) {
    case ActionType::communication:
        return QStringLiteral("communication");
    case ActionType::documentation:
        return QStringLiteral("documentation");
    case ActionType::action:
        return QStringLiteral("action");
    case ActionType::attention:
        return QStringLiteral("attention");
    case ActionType::meeting:
        return QStringLiteral("meeting");
    }
    return QStringLiteral("action");
}

std::optional<ActionType> actionTypeFromRaw(const QString& raw)
{
    for (const auto type : {ActionType::communication, ActionType::documentation, ActionType::action,
                            ActionType::attention, ActionType::meeting}) {
        if (toRaw(type) == raw)
            return type;
    }
    return std::nullopt;
}

ActionType actionTypeFromStored(const QString& text)
{
    if (const auto type = actionTypeFromRaw(text))
        return *type;
    if (text == QLatin1String("followUp"))
        return ActionType::communication;
    if (text == QLatin1String("noteUpdate"))
        return ActionType::documentation;
    if (text == QLatin1String("reminder"))
        return ActionType::attention;
    return ActionType::action; // "openURL" and anything else
}

QString toRaw(ActionStatus status)
{
    switch (status) {
    case ActionStatus::pending:
        return QStringLiteral("pending");
    case ActionStatus::done:
        return QStringLiteral("done");
    case ActionStatus::skipped:
        return QStringLiteral("skipped");
    }
    return QStringLiteral("pending");
}

std::optional<ActionStatus> actionStatusFromRaw(const QString& raw)
{
    for (const auto status : {ActionStatus::pending, ActionStatus::done, ActionStatus::skipped}) {
        if (toRaw(status) == raw)
            return status;
    }
    return std::nullopt;
}

CardConfidence::CardConfidence(double value)
    : value_(std::isnan(value) ? 1.0 : std::min(1.0, std::max(0.0, value)))
{
}

PendingAction PendingAction::withPatchedBody(const std::optional<QString>& newDetail,
                                             const std::optional<QString>& newDeliverable,
                                             const std::optional<QStringList>& newCriteria) const
{
    PendingAction result = *this;
    result.detail = newDetail;
    result.deliverable = newDeliverable;
    result.acceptanceCriteria = newCriteria;
    return result;
}

PendingAction PendingAction::fromJson(const QJsonObject& object, DateEncoding dateEncoding)
{
    PendingAction card;
    card.id = json::string(object, QStringLiteral("id")).required();
    card.title = json::string(object, QStringLiteral("title")).required();
    card.actionType = actionTypeFromStored(json::string(object, QStringLiteral("actionType")).required());
    card.priority = strict::optionalInt(object, "priority").value_or(2);
    card.sourceTaskName = strict::optionalString(object, "sourceTaskName");
    card.relatedApp = strict::optionalString(object, "relatedApp");
    card.detail = strict::optionalString(object, "detail");
    card.deliverable = strict::optionalString(object, "deliverable");
    card.confidence = strict::optionalDouble(object, "confidence").value_or(0.5);
    card.projectID = strict::optionalString(object, "projectID");
    card.recipientName = strict::optionalString(object, "recipientName");
    card.recipientReason = strict::optionalString(object, "recipientReason");
    card.acceptanceCriteria = strict::optionalStringList(object, "acceptanceCriteria");
    card.confirmationNotes = strict::optionalStringList(object, "confirmationNotes");
    // An unknown status text must not make the card (and with it a whole session analysis)
    // unreadable: it reads as pending, the way the inbox converts its stored items.
    if (const auto status = strict::optionalString(object, "status"))
        card.status = actionStatusFromRaw(*status).value_or(ActionStatus::pending);
    card.userEdited = strict::optionalBool(object, "userEdited").value_or(false);
    card.createdAt = strict::optionalDate(object, "createdAt", dateEncoding);
    card.lastActivityAt = strict::optionalDate(object, "lastActivityAt", dateEncoding);
    card.archivedAt = strict::optionalDate(object, "archivedAt", dateEncoding);
    card.resolvedBy = strict::optionalString(object, "resolvedBy");
    card.suspectedCompleteAt = strict::optionalDate(object, "suspectedCompleteAt", dateEncoding);
    card.suspectedCompleteEvidence = strict::optionalString(object, "suspectedCompleteEvidence");
    card.groupID = strict::optionalString(object, "groupID");
    return card;
}

QList<PendingAction> PendingAction::listFromJson(const QJsonArray& array, DateEncoding dateEncoding)
{
    QList<PendingAction> cards;
    cards.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        try {
            if (!element.isObject())
                throw DecodeError("a card is not a JSON object");
            cards.append(fromJson(element.toObject(), dateEncoding));
        } catch (const DecodeError& error) {
            const QString id = element.toObject().value(QStringLiteral("id")).toString();
            logLine(cardLogTag, QStringLiteral("跳过无法读取的建议卡片 #%1%2: %3")
                              .arg(i)
                              .arg(id.isEmpty() ? QString() : QStringLiteral(" (") + id + QStringLiteral(")"),
                                   QString::fromUtf8(error.what())));
        }
    }
    return cards;
}

QJsonObject PendingAction::toJson(DateEncoding dateEncoding) const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("actionType"), toRaw(actionType)},
                       {QStringLiteral("priority"), priority}};
    json::insertIfPresent(object, QStringLiteral("sourceTaskName"), sourceTaskName);
    json::insertIfPresent(object, QStringLiteral("relatedApp"), relatedApp);
    json::insertIfPresent(object, QStringLiteral("detail"), detail);
    json::insertIfPresent(object, QStringLiteral("deliverable"), deliverable);
    object.insert(QStringLiteral("confidence"), double(confidence));
    json::insertIfPresent(object, QStringLiteral("projectID"), projectID);
    json::insertIfPresent(object, QStringLiteral("recipientName"), recipientName);
    json::insertIfPresent(object, QStringLiteral("recipientReason"), recipientReason);
    strict::insertIfPresent(object, "acceptanceCriteria", acceptanceCriteria);
    strict::insertIfPresent(object, "confirmationNotes", confirmationNotes);
    object.insert(QStringLiteral("status"), toRaw(status));
    object.insert(QStringLiteral("userEdited"), userEdited);
    json::insertIfPresent(object, QStringLiteral("createdAt"), createdAt, dateEncoding);
    json::insertIfPresent(object, QStringLiteral("lastActivityAt"), lastActivityAt, dateEncoding);
    json::insertIfPresent(object, QStringLiteral("archivedAt"), archivedAt, dateEncoding);
    json::insertIfPresent(object, QStringLiteral("resolvedBy"), resolvedBy);
    json::insertIfPresent(object, QStringLiteral("suspectedCompleteAt"), suspectedCompleteAt, dateEncoding);
    json::insertIfPresent(object, QStringLiteral("suspectedCompleteEvidence"), suspectedCompleteEvidence);
    json::insertIfPresent(object, QStringLiteral("groupID"), groupID);
    return object;
}

QJsonArray PendingAction::listToJson(const QList<PendingAction>& actions, DateEncoding dateEncoding)
{
    QJsonArray array;
    for (const auto& action : actions)
        array.append(action.toJson(dateEncoding));
    return array;
}

} // namespace vesk
