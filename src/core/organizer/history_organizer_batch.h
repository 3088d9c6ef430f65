#pragma once

#include "core/base/date_coding.h"
#include "core/identity/task_group.h"
#include "core/identity/task_merge_ledger.h"
#include "core/inbox/pending_actions_snapshot_item.h"
#include "core/organizer/task_history_organizer.h"
#include "core/organizer/task_history_record.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace vesk {

// The two-phase record of one confirmed clean-up of the task history, kept in the organizer
// archive: prepared, then applied, possibly undone later. Only `applied`, `appliedAt` and
// `undoneAt` ever change. Compared field by field.
struct HistoryOrganizerBatch {
    QString batchID;
    QString clusterID;
    QString source; // "organize:" + clusterID + ":" + batchID; the tag of its merge records
    QString fingerprint;
    QDateTime createdAt;
    QString primaryID;
    QString primaryTitle;
    QList<PendingActionsSnapshotItem> inboxBefore;
    QList<PendingActionsSnapshotItem> inboxAfter;
    QList<TaskHistoryOrganizer::Absorbed> absorbed;
    QList<TaskMergeRecord> mappings;
    TaskHistoryOrganizer::Report report;
    std::optional<QList<PlacedRecordSnapshot>> placedBefore;
    std::optional<QList<TaskGroupRecord>> createdGroups;
    std::optional<QMap<QString, QString>> groupAssignments; // task id -> group id
    bool applied = false;
    std::optional<QDateTime> appliedAt;
    std::optional<QDateTime> undoneAt;

    bool operator==(const HistoryOrganizerBatch&) const = default;

    QList<PlacedRecordSnapshot> placedRecords() const { return placedBefore.value_or(QList<PlacedRecordSnapshot>{}); }
    QList<TaskGroupRecord> groupsCreated() const { return createdGroups.value_or(QList<TaskGroupRecord>{}); }
    QMap<QString, QString> assignments() const { return groupAssignments.value_or(QMap<QString, QString>{}); }

    // Every field but the three optional lists and the two optional dates is required; any
    // failing nested record fails the batch (DecodeError).
    static HistoryOrganizerBatch fromJson(const QJsonObject& object, DateEncoding encoding);
    // Absent optionals are left out.
    QJsonObject toJson(DateEncoding encoding) const;
};

// `batch` is present exactly when `applied`; `blockedReason` exactly when not.
struct TaskHistoryOrganizer::ApplyOutcome {
    bool applied = false;
    std::optional<QString> blockedReason;
    std::optional<HistoryOrganizerBatch> batch;

    bool operator==(const ApplyOutcome&) const = default;
};

struct TaskHistoryOrganizer::WorkstreamApplyOutcome {
    bool applied = false;
    std::optional<QString> blockedReason;
    std::optional<HistoryOrganizerBatch> batch;

    bool operator==(const WorkstreamApplyOutcome&) const = default;
};

} // namespace vesk
