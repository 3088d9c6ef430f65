#include "core/identity/task_reconciliation_decision.h"

#include "core/base/json.h"
#include "core/identity/record_json.h"

namespace vesk {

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
    decision.observationID = recordjson::requiredString(object, QStringLiteral("observationID"));
    decision.sourceRef = recordjson::requiredString(object, QStringLiteral("sourceRef"));
    const auto action = taskReconciliationActionFromRaw(recordjson::requiredString(object, QStringLiteral("action")));
    if (!action)
        throw DecodeError("unknown value for key \"action\"");
    decision.action = *action;
    decision.targetID = recordjson::optionalString(object, QStringLiteral("targetID"));
    decision.groupID = recordjson::optionalString(object, QStringLiteral("groupID"));
    decision.reason = recordjson::requiredString(object, QStringLiteral("reason"));
    const auto basis = taskReconciliationBasisFromRaw(recordjson::requiredString(object, QStringLiteral("basis")));
    if (!basis)
        throw DecodeError("unknown value for key \"basis\"");
    decision.basis = *basis;
    decision.relatedCandidateIDs =
        recordjson::optionalStringList(object, QStringLiteral("relatedCandidateIDs")).value_or(QStringList());
    decision.sharedTokens = recordjson::optionalStringList(object, QStringLiteral("sharedTokens")).value_or(QStringList());
    if (const auto patch = recordjson::optionalObject(object, QStringLiteral("contentPatch")))
        decision.contentPatch = TaskUpdatePatch::fromJson(*patch, encoding);
    decision.carriedLiveID = recordjson::optionalString(object, QStringLiteral("carriedLiveID"));
    return decision;
}

QJsonObject TaskReconciliationDecision::toJson(DateEncoding encoding) const
{
    QJsonObject object{{QStringLiteral("observationID"), observationID},
                       {QStringLiteral("sourceRef"), sourceRef},
                       {QStringLiteral("action"), toRaw(action)},
                       {QStringLiteral("reason"), reason},
                       {QStringLiteral("basis"), toRaw(basis)},
                       {QStringLiteral("relatedCandidateIDs"), recordjson::toArray(relatedCandidateIDs)},
                       {QStringLiteral("sharedTokens"), recordjson::toArray(sharedTokens)}};
    json::insertIfPresent(object, QStringLiteral("targetID"), targetID);
    json::insertIfPresent(object, QStringLiteral("groupID"), groupID);
    if (contentPatch)
        object.insert(QStringLiteral("contentPatch"), contentPatch->toJson(encoding));
    json::insertIfPresent(object, QStringLiteral("carriedLiveID"), carriedLiveID);
    return object;
}

} // namespace vesk
