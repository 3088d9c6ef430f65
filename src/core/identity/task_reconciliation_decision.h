#pragma once

#include "core/base/date_coding.h"
#include "core/identity/task_update_patch.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace vesk {

// What the reconciler decided about one observation.
enum class TaskReconciliationAction { add, update, none, related, unsure };
// On what grounds: its own rules, the identity judge's verdict, or no verdict at all.
enum class TaskReconciliationBasis { local, model, failure };

QString toRaw(TaskReconciliationAction action);
std::optional<TaskReconciliationAction> taskReconciliationActionFromRaw(const QString& raw);
QString toRaw(TaskReconciliationBasis basis);
std::optional<TaskReconciliationBasis> taskReconciliationBasisFromRaw(const QString& raw);

// The decision about one observation of a batch; identity is `observationID`. Travels only inside
// its receipt.
struct TaskReconciliationDecision {
    QString observationID;
    QString sourceRef;
    TaskReconciliationAction action = TaskReconciliationAction::add;
    std::optional<QString> targetID;
    std::optional<QString> groupID;
    QString reason; // Chinese
    TaskReconciliationBasis basis = TaskReconciliationBasis::local;
    QStringList relatedCandidateIDs;
    QStringList sharedTokens;
    std::optional<TaskUpdatePatch> contentPatch;
    std::optional<QString> carriedLiveID; // set only through carrying()

    bool operator==(const TaskReconciliationDecision&) const = default;
    const QString& id() const { return observationID; }

    // A copy that carries the live suggestion `liveID` forward; the target becomes `liveID` only
    // when there was none.
    TaskReconciliationDecision carrying(const QString& liveID) const;

    // The two lists read absent or null as empty; a failing patch fails the decision.
    static TaskReconciliationDecision fromJson(const QJsonObject& object, DateEncoding encoding);
    QJsonObject toJson(DateEncoding encoding) const;
};

} // namespace vesk
