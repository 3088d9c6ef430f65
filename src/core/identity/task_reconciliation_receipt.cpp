#include "core/identity/task_reconciliation_receipt.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"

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
    using namespace json::strict;
    const auto groupsIn = [encoding](const QJsonArray& array, const char* key) {
        return listOf<TaskGroupRecord>(
            array, [&](const QJsonValue& v) { return TaskGroupRecord::fromJson(asObject(v, key), encoding); });
    };
    TaskReconciliationReceipt receipt;
    receipt.receiptKey = requiredString(object, "receiptKey");
    receipt.batchID = requiredString(object, "batchID");
    receipt.sourceKey = requiredString(object, "sourceKey");
    receipt.contentFingerprint = requiredString(object, "contentFingerprint");
    receipt.createdAt = requiredDate(object, "createdAt", encoding);
    receipt.decisions = listOf<TaskReconciliationDecision>(requiredArray(object, "decisions"), [encoding](const QJsonValue& v) {
        return TaskReconciliationDecision::fromJson(asObject(v, "decisions"), encoding);
    });
    receipt.groups = groupsIn(requiredArray(object, "groups"), "groups");
    receipt.sourceLinks = listOf<TaskObservationSourceLink>(requiredArray(object, "sourceLinks"), [](const QJsonValue& v) {
        return TaskObservationSourceLink::fromJson(asObject(v, "sourceLinks"));
    });
    receipt.judgedObservationIDs = requiredStringList(object, "judgedObservationIDs");
    receipt.suspectedRelations = listOf<SuspectedRelation>(
        optionalArray(object, "suspectedRelations").value_or(QJsonArray()),
        [encoding](const QJsonValue& v) { return SuspectedRelation::fromJson(asObject(v, "suspectedRelations"), encoding); });
    receipt.groupsBefore = groupsIn(optionalArray(object, "groupsBefore").value_or(QJsonArray()), "groupsBefore");
    receipt.persistenceError = optionalString(object, "persistenceError");
    return receipt;
}

QJsonObject TaskReconciliationReceipt::toJson(DateEncoding encoding) const
{
    using namespace json::strict;
    const auto encodeGroup = [encoding](const TaskGroupRecord& g) { return g.toJson(encoding); };
    QJsonObject object{
        {QStringLiteral("receiptKey"), receiptKey},
        {QStringLiteral("batchID"), batchID},
        {QStringLiteral("sourceKey"), sourceKey},
        {QStringLiteral("contentFingerprint"), contentFingerprint},
        {QStringLiteral("createdAt"), dates::toJson(createdAt, encoding)},
        {QStringLiteral("decisions"),
         arrayOf(decisions, [encoding](const TaskReconciliationDecision& d) { return d.toJson(encoding); })},
        {QStringLiteral("groups"), arrayOf(groups, encodeGroup)},
        {QStringLiteral("sourceLinks"), arrayOf(sourceLinks, [](const TaskObservationSourceLink& l) { return l.toJson(); })},
        {QStringLiteral("judgedObservationIDs"), stringArray(judgedObservationIDs)},
        {QStringLiteral("suspectedRelations"),
         arrayOf(suspectedRelations, [encoding](const SuspectedRelation& s) { return s.toJson(encoding); })},
        {QStringLiteral("groupsBefore"), arrayOf(groupsBefore, encodeGroup)},
    };
    json::insertIfPresent(object, QStringLiteral("persistenceError"), persistenceError);
    return object;
}

} // namespace vesk
