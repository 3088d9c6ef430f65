#pragma once

#include "core/identity/task_catalog_item.h"
#include "core/identity/task_observation.h"

#include <QString>

#include <optional>

namespace vesk {

// How an observation relates to a candidate task. `unsure` leaves the observation a separate
// suggestion, neither merged nor grouped.
enum class TaskRelation { same, related, different, unsure };

QString toRaw(TaskRelation relation);
// Exact and case-sensitive ("uncertain" is the judge's word, not a relation).
std::optional<TaskRelation> taskRelationFromRaw(const QString& raw);

// One question for the relation judge; lives for one judge call.
struct TaskRelationQuery {
    TaskObservation observation;
    TaskCatalogItem candidate; // a known task, or another observation of the batch as an item
    std::optional<QString> groupHint;

    bool operator==(const TaskRelationQuery&) const = default;
};

// One answer, matched to its question by position only.
struct TaskRelationDecision {
    TaskRelation relation = TaskRelation::unsure;
    std::optional<QString> groupHint; // for `related`, used in place of the question's hint
    QString reason;

    bool operator==(const TaskRelationDecision&) const = default;
};

} // namespace vesk
