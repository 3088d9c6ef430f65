#include "core/identity/task_catalog_item.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"

namespace vesk {

namespace strict = json::strict;

QString toRaw(TaskCatalogProvenance provenance)
{
    switch (provenance) {
    case TaskCatalogProvenance::openPending:
        return QStringLiteral("openPending");
    case TaskCatalogProvenance::handledInbox:
        return QStringLiteral("handledInbox");
    case TaskCatalogProvenance::handledTimeline:
        return QStringLiteral("handledTimeline");
    case TaskCatalogProvenance::handledDecision:
        return QStringLiteral("handledDecision");
    }
    return {};
}

std::optional<TaskCatalogProvenance> taskCatalogProvenanceFromRaw(const QString& raw)
{
    using P = TaskCatalogProvenance;
    for (const auto provenance : {P::openPending, P::handledInbox, P::handledTimeline, P::handledDecision}) {
        if (toRaw(provenance) == raw)
            return provenance;
    }
    return std::nullopt;
}

TaskCatalogItem TaskCatalogItem::fromObservation(const TaskObservation& observation, const QString& status,
                                                 const std::optional<QString>& groupID,
                                                 const std::optional<QString>& sourceKey, TaskCatalogProvenance provenance,
                                                 const std::optional<QDateTime>& lastActivityAt)
{
    TaskCatalogItem item;
    item.id = observation.id;
    item.title = observation.title;
    item.detail = observation.detail;
    item.deliverable = observation.deliverable;
    item.sourceTaskName = observation.sourceTaskName;
    item.projectID = observation.projectID;
    item.recipientName = observation.recipientName;
    item.account = observation.account;
    item.environment = observation.environment;
    item.instanceDate = observation.instanceDate;
    item.groupID = groupID;
    item.sourceKey = sourceKey;
    item.status = status;
    item.provenance = provenance;
    item.acceptanceCriteria = observation.acceptanceCriteria;
    item.userEdited = observation.userEdited;
    item.explicitNewInstance = observation.explicitNewInstance;
    item.lastActivityAt = lastActivityAt;
    return item;
}

bool TaskCatalogItem::isHandled() const
{
    return vesk::isHandled(provenance) || status != QLatin1String("pending");
}

TaskIdentityFields TaskCatalogItem::identityFields() const
{
    return TaskIdentityFields(id, title, detail, deliverable, projectID, recipientName, sourceTaskName, account, environment,
                              instanceDate, userEdited, explicitNewInstance);
}

TaskUpdatePatch::Body TaskCatalogItem::body() const
{
    return {detail, deliverable, acceptanceCriteria, lastActivityAt};
}

TaskCatalogItem TaskCatalogItem::withBody(const TaskUpdatePatch::Body& body) const
{
    TaskCatalogItem copy = *this;
    copy.detail = body.detail;
    copy.deliverable = body.deliverable;
    copy.acceptanceCriteria = body.acceptanceCriteria;
    copy.lastActivityAt = body.lastActivityAt;
    return copy;
}

std::optional<TaskCatalogItem> TaskCatalogItem::applying(const TaskUpdatePatch& patch) const
{
    if (userEdited || !patch.matchesBefore(detail, deliverable, acceptanceCriteria, lastActivityAt))
        return std::nullopt;
    return withBody(patch.after);
}

std::optional<TaskCatalogItem> TaskCatalogItem::undoing(const TaskUpdatePatch& patch) const
{
    if (userEdited || !patch.matchesAfter(detail, deliverable, acceptanceCriteria))
        return std::nullopt;
    return withBody(patch.before);
}

TaskCatalogItem TaskCatalogItem::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    TaskCatalogItem item;
    item.id = strict::requiredString(object, "id");
    item.title = strict::requiredString(object, "title");
    item.detail = strict::optionalString(object, "detail");
    item.deliverable = strict::optionalString(object, "deliverable");
    item.sourceTaskName = strict::optionalString(object, "sourceTaskName");
    item.projectID = strict::optionalString(object, "projectID");
    item.recipientName = strict::optionalString(object, "recipientName");
    item.account = strict::optionalString(object, "account");
    item.environment = strict::optionalString(object, "environment");
    item.instanceDate = strict::optionalString(object, "instanceDate");
    item.groupID = strict::optionalString(object, "groupID");
    item.sourceKey = strict::optionalString(object, "sourceKey");
    item.status = strict::optionalString(object, "status").value_or(QStringLiteral("pending"));
    if (const auto raw = strict::optionalString(object, "provenance")) {
        const auto provenance = taskCatalogProvenanceFromRaw(*raw);
        if (!provenance)
            throw DecodeError("unknown value for key \"provenance\"");
        item.provenance = *provenance;
    }
    item.acceptanceCriteria = strict::optionalStringList(object, "acceptanceCriteria");
    item.userEdited = strict::optionalBool(object, "userEdited").value_or(false);
    item.explicitNewInstance = strict::optionalBool(object, "explicitNewInstance").value_or(false);
    item.lastActivityAt = strict::optionalDate(object, "lastActivityAt", encoding);
    return item;
}

QJsonObject TaskCatalogItem::toJson(DateEncoding encoding) const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("provenance"), toRaw(provenance)},
                       {QStringLiteral("userEdited"), userEdited},
                       {QStringLiteral("explicitNewInstance"), explicitNewInstance}};
    json::insertIfPresent(object, QStringLiteral("detail"), detail);
    json::insertIfPresent(object, QStringLiteral("deliverable"), deliverable);
    json::insertIfPresent(object, QStringLiteral("sourceTaskName"), sourceTaskName);
    json::insertIfPresent(object, QStringLiteral("projectID"), projectID);
    json::insertIfPresent(object, QStringLiteral("recipientName"), recipientName);
    json::insertIfPresent(object, QStringLiteral("account"), account);
    json::insertIfPresent(object, QStringLiteral("environment"), environment);
    json::insertIfPresent(object, QStringLiteral("instanceDate"), instanceDate);
    json::insertIfPresent(object, QStringLiteral("groupID"), groupID);
    json::insertIfPresent(object, QStringLiteral("sourceKey"), sourceKey);
    strict::insertIfPresent(object, "acceptanceCriteria", acceptanceCriteria);
    json::insertIfPresent(object, QStringLiteral("lastActivityAt"), lastActivityAt, encoding);
    return object;
}

const TaskCatalogSnapshot& TaskCatalogSnapshot::empty()
{
    static const TaskCatalogSnapshot snapshot;
    return snapshot;
}

std::optional<TaskGroupRecord> TaskCatalogSnapshot::group(const QString& id) const
{
    for (const auto& group : groups) {
        if (group.id == id)
            return group;
    }
    return std::nullopt;
}

std::optional<TaskGroupRecord> TaskCatalogSnapshot::groupContaining(const QString& taskID) const
{
    for (const auto& group : groups) {
        if (group.memberIDs.contains(taskID))
            return group;
    }
    return std::nullopt;
}

} // namespace vesk
