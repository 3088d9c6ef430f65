#include "core/segmentation/pending_action.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/log.h"

#include <QJsonDocument>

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
    return jsontree::decodeQtObject(object, [dateEncoding](const jsontree::Value& tree) { return fromJson(tree, dateEncoding); });
}

PendingAction PendingAction::fromJson(const jsontree::Value& object, DateEncoding dateEncoding)
{
    using namespace jsontree;
    PendingAction card;
    card.id = requiredString(object, "id");
    card.title = requiredString(object, "title");
    card.actionType = actionTypeFromStored(requiredString(object, "actionType"));
    card.priority = optionalInt(object, "priority").value_or(2);
    card.sourceTaskName = optionalString(object, "sourceTaskName");
    card.relatedApp = optionalString(object, "relatedApp");
    card.detail = optionalString(object, "detail");
    card.deliverable = optionalString(object, "deliverable");
    card.confidence = optionalNumber(object, "confidence").value_or(0.5);
    card.projectID = optionalString(object, "projectID");
    card.recipientName = optionalString(object, "recipientName");
    card.recipientReason = optionalString(object, "recipientReason");
    card.acceptanceCriteria = optionalStringList(object, "acceptanceCriteria");
    card.confirmationNotes = optionalStringList(object, "confirmationNotes");
    // An unknown status text must not make the card (and with it a whole session analysis)
    // unreadable: it reads as pending, the way the inbox converts its stored items.
    if (const auto status = optionalString(object, "status"))
        card.status = actionStatusFromRaw(*status).value_or(ActionStatus::pending);
    card.userEdited = optionalBool(object, "userEdited").value_or(false);
    card.createdAt = optionalDate(object, "createdAt", dateEncoding);
    card.lastActivityAt = optionalDate(object, "lastActivityAt", dateEncoding);
    card.archivedAt = optionalDate(object, "archivedAt", dateEncoding);
    card.resolvedBy = optionalString(object, "resolvedBy");
    card.suspectedCompleteAt = optionalDate(object, "suspectedCompleteAt", dateEncoding);
    card.suspectedCompleteEvidence = optionalString(object, "suspectedCompleteEvidence");
    card.groupID = optionalString(object, "groupID");
    return card;
}

QList<PendingAction> PendingAction::listFromJson(const QJsonArray& array, DateEncoding dateEncoding)
{
    const QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Compact);
    const jsontree::Tree tree(text);
    return listFromJson(tree.root(), dateEncoding);
}

QList<PendingAction> PendingAction::listFromJson(const jsontree::Value& array, DateEncoding dateEncoding)
{
    QList<PendingAction> cards;
    cards.reserve(array.size());
    qsizetype i = 0;
    array.forEachElement([&](const jsontree::Value& element) {
        try {
            if (!element.isObject())
                throw DecodeError("a card is not a JSON object");
            cards.append(fromJson(element, dateEncoding));
        } catch (const DecodeError& error) {
            const auto idValue = element.isObject() ? element.member("id") : std::nullopt;
            const QString id = idValue && idValue->isString() ? idValue->string() : QString();
            logLine(cardLogTag, QStringLiteral("跳过无法读取的建议卡片 #%1%2: %3")
                              .arg(i)
                              .arg(id.isEmpty() ? QString() : QStringLiteral(" (") + id + QStringLiteral(")"),
                                   QString::fromUtf8(error.what())));
        }
        ++i;
    });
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
