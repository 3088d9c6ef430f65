#include "core/identity/task_reconciliation_receipt.h"

#include "core/base/json.h"
#include "core/identity/record_json.h"

namespace vesk {

QList<TaskUpdatePatch> TaskReconciliationReceipt::updates() const
{
    QList<TaskUpdatePatch> out;
    for (const auto& decision : decisions) {
        if (decision.contentPatch)
            out.append(*decision.contentPatch);
    }
    return out;
}

QSet<QString> TaskReconciliationReceipt::retainedObservationIDs() const
{
    QSet<QString> out;
    for (const auto& decision : decisions) {
        const bool keeps = decision.action == TaskReconciliationAction::add || decision.action == TaskReconciliationAction::related
            || decision.action == TaskReconciliationAction::unsure;
        if (keeps && !decision.carriedLiveID)
            out.insert(decision.observationID);
    }
    return out;
}

QStringList TaskReconciliationReceipt::finalNotificationObservationIDs() const
{
    QStringList out;
    for (const auto& decision : decisions) {
        if (decision.action == TaskReconciliationAction::add && !decision.carriedLiveID)
            out.append(decision.observationID);
    }
    return out;
}

QStringList TaskReconciliationReceipt::notifications() const
{
    QStringList out;
    for (const auto& decision : decisions) {
        if (decision.action == TaskReconciliationAction::add)
            out.append(decision.observationID);
    }
    return out;
}

QStringList TaskReconciliationReceipt::relatedGroupIDs() const
{
    QStringList out;
    for (const auto& decision : decisions) {
        if (decision.groupID && !out.contains(*decision.groupID))
            out.append(*decision.groupID);
    }
    return out;
}

QSet<QString> TaskReconciliationReceipt::carriedLiveIDs() const
{
    QSet<QString> out;
    for (const auto& decision : decisions) {
        if (decision.carriedLiveID)
            out.insert(*decision.carriedLiveID);
    }
    return out;
}

TaskReconciliationReceipt TaskReconciliationReceipt::degradedForPersistenceFailure(const QString& error) const
{
    TaskReconciliationReceipt degraded;
    degraded.receiptKey = receiptKey;
    degraded.batchID = batchID;
    degraded.sourceKey = sourceKey;
    degraded.contentFingerprint = contentFingerprint;
    degraded.createdAt = createdAt;
    degraded.judgedObservationIDs = judgedObservationIDs;
    degraded.persistenceError = error;
    const QString reason = QString::fromUtf8("身份事实保存失败（") + error + QString::fromUtf8("）：保留独立建议，未应用任何合并、归组或补全");
    for (const auto& decision : decisions) {
        TaskReconciliationDecision kept;
        kept.observationID = decision.observationID;
        kept.sourceRef = decision.sourceRef;
        kept.action = TaskReconciliationAction::unsure;
        kept.reason = reason;
        kept.basis = TaskReconciliationBasis::failure;
        kept.sharedTokens = decision.sharedTokens;
        degraded.decisions.append(kept);
        degraded.sourceLinks.append({kept.observationID, kept.sourceRef, std::nullopt, std::nullopt, TaskReconciliationAction::unsure});
    }
    return degraded;
}

TaskReconciliationReceipt TaskReconciliationReceipt::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    using namespace recordjson;
    const auto decodeGroup = [encoding](const QJsonObject& o) { return TaskGroupRecord::fromJson(o, encoding); };
    TaskReconciliationReceipt receipt;
    receipt.receiptKey = requiredString(object, QStringLiteral("receiptKey"));
    receipt.batchID = requiredString(object, QStringLiteral("batchID"));
    receipt.sourceKey = requiredString(object, QStringLiteral("sourceKey"));
    receipt.contentFingerprint = requiredString(object, QStringLiteral("contentFingerprint"));
    receipt.createdAt = requiredDate(object, QStringLiteral("createdAt"), encoding);
    receipt.decisions = decodeAll<TaskReconciliationDecision>(
        requiredArray(object, QStringLiteral("decisions")), QStringLiteral("decisions"),
        [encoding](const QJsonObject& o) { return TaskReconciliationDecision::fromJson(o, encoding); });
    receipt.groups = decodeAll<TaskGroupRecord>(requiredArray(object, QStringLiteral("groups")), QStringLiteral("groups"), decodeGroup);
    receipt.sourceLinks = decodeAll<TaskObservationSourceLink>(requiredArray(object, QStringLiteral("sourceLinks")),
                                                               QStringLiteral("sourceLinks"), &TaskObservationSourceLink::fromJson);
    receipt.judgedObservationIDs = requiredStringList(object, QStringLiteral("judgedObservationIDs"));
    receipt.suspectedRelations = decodeAll<SuspectedRelation>(
        optionalArray(object, QStringLiteral("suspectedRelations")).value_or(QJsonArray()), QStringLiteral("suspectedRelations"),
        [encoding](const QJsonObject& o) { return SuspectedRelation::fromJson(o, encoding); });
    receipt.groupsBefore = decodeAll<TaskGroupRecord>(optionalArray(object, QStringLiteral("groupsBefore")).value_or(QJsonArray()),
                                                      QStringLiteral("groupsBefore"), decodeGroup);
    receipt.persistenceError = optionalString(object, QStringLiteral("persistenceError"));
    return receipt;
}

QJsonObject TaskReconciliationReceipt::toJson(DateEncoding encoding) const
{
    using namespace recordjson;
    const auto encodeGroup = [encoding](const TaskGroupRecord& g) { return g.toJson(encoding); };
    QJsonObject object{
        {QStringLiteral("receiptKey"), receiptKey},
        {QStringLiteral("batchID"), batchID},
        {QStringLiteral("sourceKey"), sourceKey},
        {QStringLiteral("contentFingerprint"), contentFingerprint},
        {QStringLiteral("createdAt"), dates::toJson(createdAt, encoding)},
        {QStringLiteral("decisions"),
         encodeAll(decisions, [encoding](const TaskReconciliationDecision& d) { return d.toJson(encoding); })},
        {QStringLiteral("groups"), encodeAll(groups, encodeGroup)},
        {QStringLiteral("sourceLinks"), encodeAll(sourceLinks, [](const TaskObservationSourceLink& l) { return l.toJson(); })},
        {QStringLiteral("judgedObservationIDs"), toArray(judgedObservationIDs)},
        {QStringLiteral("suspectedRelations"),
         encodeAll(suspectedRelations, [encoding](const SuspectedRelation& s) { return s.toJson(encoding); })},
        {QStringLiteral("groupsBefore"), encodeAll(groupsBefore, encodeGroup)},
    };
    json::insertIfPresent(object, QStringLiteral("persistenceError"), persistenceError);
    return object;
}

} // namespace vesk
