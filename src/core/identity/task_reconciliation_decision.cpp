#include "core/identity/task_reconciliation_decision.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"

namespace vesk {

namespace strict = json::strict;

QString toRaw(TaskReconciliationAction action)
{
    switch (action) {
    case TaskReconciliationAction::add:
        return QStringLiteral("add");
    case TaskReconciliationAction::update:
        return QStringLiteral("update");
    case TaskReconciliationAction::none:
        return QStringLiteral("none");
    case TaskReconciliationAction::related:
        return QStringLiteral("related");
    case TaskReconciliationAction::unsure:
        return QStringLiteral("unsure");
    }
    return {};
}

std::optional<TaskReconciliationAction> taskReconciliationActionFromRaw(const QString& raw)
{
    using A = TaskReconciliationAction;
    for (const auto action : {A::add, A::update, A::none, A::related, A::unsure}) {
        if (toRaw(action) == raw)
            return action;
    }
    return std::nullopt;
}

QString toRaw(TaskReconciliationBasis basis)
{
    switch (basis) {
    case TaskReconciliationBasis::local:
        return QStringLiteral("local");
    case TaskReconciliationBasis::model:
        return QStringLiteral("model");
    case TaskReconciliationBasis::failure:
        return QStringLiteral("failure");
    }
    return {};
}

std::optional<TaskReconciliationBasis> taskReconciliationBasisFromRaw(const QString& raw)
{
    using B = TaskReconciliationBasis;
    for (const auto basis : {B::local, B::model, B::failure}) {
        if (toRaw(basis) == raw)
            return basis;
    }
    return std::nullopt;
}

TaskReconciliationDecision TaskReconciliationDecision::carrying(const QString& liveID) const
{
    TaskReconciliationDecision copy = *this;
    copy.carriedLiveID = liveID;
    if (!copy.targetID)
        copy.targetID = liveID;
    return copy;
}

TaskReconciliationDecision TaskReconciliationDecision::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    TaskReconciliationDecision decision;
    decision.observationID = strict::requiredString(object, "observationID");
    decision.sourceRef = strict::requiredString(object, "sourceRef");
    const auto action = taskReconciliationActionFromRaw(strict::requiredString(object, "action"));
    if (!action)
        throw DecodeError("unknown value for key \"action\"");
    decision.action = *action;
    decision.targetID = strict::optionalString(object, "targetID");
    decision.groupID = strict::optionalString(object, "groupID");
    decision.reason = strict::requiredString(object, "reason");
    const auto basis = taskReconciliationBasisFromRaw(strict::requiredString(object, "basis"));
    if (!basis)
        throw DecodeError("unknown value for key \"basis\"");
    decision.basis = *basis;
    decision.relatedCandidateIDs =
        strict::optionalStringList(object, "relatedCandidateIDs").value_or(QStringList());
    decision.sharedTokens = strict::optionalStringList(object, "sharedTokens").value_or(QStringList());
    if (const auto patch = strict::optionalObject(object, "contentPatch"))
        decision.contentPatch = TaskUpdatePatch::fromJson(*patch, encoding);
    decision.carriedLiveID = strict::optionalString(object, "carriedLiveID");
    return decision;
}

QJsonObject TaskReconciliationDecision::toJson(DateEncoding encoding) const
{
    QJsonObject object{{QStringLiteral("observationID"), observationID},
                       {QStringLiteral("sourceRef"), sourceRef},
                       {QStringLiteral("action"), toRaw(action)},
                       {QStringLiteral("reason"), reason},
                       {QStringLiteral("basis"), toRaw(basis)},
                       {QStringLiteral("relatedCandidateIDs"), strict::stringArray(relatedCandidateIDs)},
                       {QStringLiteral("sharedTokens"), strict::stringArray(sharedTokens)}};
    json::insertIfPresent(object, QStringLiteral("targetID"), targetID);
    json::insertIfPresent(object, QStringLiteral("groupID"), groupID);
    if (contentPatch)
        object.insert(QStringLiteral("contentPatch"), contentPatch->toJson(encoding));
    json::insertIfPresent(object, QStringLiteral("carriedLiveID"), carriedLiveID);
    return object;
}

} // namespace vesk
