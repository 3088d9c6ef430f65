#pragma once

#include "core/base/date_coding.h"
#include "core/identity/relation_review.h"
#include "core/identity/task_group.h"
#include "core/identity/task_observation.h"
#include "core/identity/task_reconciliation_decision.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QStringList>

#include <optional>

namespace vesk {

// The whole outcome of reconciling one batch; stored under `receiptKey` and returned again when
// the same batch content from the same source comes back. The derived members are recomputed from
// `decisions` on every read.
struct TaskReconciliationReceipt {
    QString receiptKey;
    QString batchID;
    QString sourceKey;
    QString contentFingerprint;
    QDateTime createdAt;
    QList<TaskReconciliationDecision> decisions;
    QList<TaskGroupRecord> groups;
    QList<TaskObservationSourceLink> sourceLinks;
    QStringList judgedObservationIDs;
    QList<SuspectedRelation> suspectedRelations;
    QList<TaskGroupRecord> groupsBefore;
    std::optional<QString> persistenceError; // absent when stored

    bool operator==(const TaskReconciliationReceipt&) const = default;

    bool isPersisted() const { return !persistenceError.has_value(); }
    // The content patch of every decision that has one, in decision order.
    QList<TaskUpdatePatch> updates() const;
    // add, related and unsure decisions without a carried live ID: observations that stay
    // suggestions of their own.
    QSet<QString> retainedObservationIDs() const;
    // add decisions without a carried live ID, in decision order.
    QStringList finalNotificationObservationIDs() const;
    // Every add decision, carried or not, in decision order.
    QStringList notifications() const;
    QStringList newlyAddedIDs() const { return notifications(); }
    // The group IDs of the decisions, each once, in order of first appearance.
    QStringList relatedGroupIDs() const;
    QSet<QString> carriedLiveIDs() const;

    // Nothing of the batch applied: every decision becomes an uncarried `unsure` with basis
    // failure and the error in its reason; groups, suspects and groupsBefore are dropped.
    TaskReconciliationReceipt degradedForPersistenceFailure(const QString& error) const;

    // suspectedRelations and groupsBefore read absent or null as empty; any failing element fails
    // the whole receipt.
    static TaskReconciliationReceipt fromJson(const QJsonObject& object, DateEncoding encoding);
    QJsonObject toJson(DateEncoding encoding) const;
};

} // namespace vesk
