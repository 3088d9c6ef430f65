#pragma once

#include "core/base/date_coding.h"
#include "core/identity/task_group.h"
#include "core/identity/task_merge_ledger.h"
#include "core/inbox/incremental_suggestion_merge.h"
#include "core/inbox/pending_actions_snapshot_item.h"
#include "core/organizer/task_history_record.h"
#include "core/organizer/task_history_workstream.h"
#include "core/vision/task_identity_judge.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesk {

struct HistoryOrganizerBatch;

// Plans, applies and undoes the organisation of past tasks: one confirmed cluster of duplicates,
// or one confirmed workstream, becomes one organizer batch over the inbox and the merge records.
// Every operation is a pure function of its arguments: no clock (the caller passes `now`), no
// file, no shared state, any thread. Refusals are values carrying a Chinese text the caller shows
// unchanged; a refusal leaves every in-out argument as it came.
//
// The stored result values (merged sources, held members, reports, absorbed records) are written
// inside organizer batches of "history-organizer.json". Their readers are strict: a missing
// required key or a value of another type throws DecodeError; an absent or null optional key
// reads as absent.
class TaskHistoryOrganizer {
public:
    TaskHistoryOrganizer() = delete;

    // What the report keeps of one absorbed task. Identity is `id`.
    struct MergedSource {
        QString id;
        QString title;
        std::optional<QString> detail;
        std::optional<QString> deliverable;
        QString status; // its inbox status
        QStringList executionRunIDs;

        bool operator==(const MergedSource&) const = default;
        static MergedSource of(const TaskHistoryRecord& record);
        static MergedSource fromJson(const QJsonObject& object);
        QJsonObject toJson() const;
    };

    // One member that stayed as it was, with the reason.
    struct Held {
        QString id;
        QString title;
        QString reason;

        bool operator==(const Held&) const = default;
        static Held fromJson(const QJsonObject& object);
        QJsonObject toJson() const;
    };

    // The outcome of one cluster or workstream; the four optional lists belong to workstreams.
    struct Report {
        QString clusterID;
        qint64 scanned = 0;
        qint64 merged = 0;
        qint64 kept = 0;
        std::optional<QString> primaryID;
        std::optional<QString> primaryTitle;
        QStringList absorbedTitles;
        QList<Held> held;
        QList<MergedSource> sources; // one per absorbed member, in absorption order
        std::optional<QStringList> groupedTitles;
        std::optional<QStringList> independentTitles;
        std::optional<QStringList> removedScheduleIDs;
        std::optional<QString> createdGroupID;

        bool operator==(const Report&) const = default;
        // "扫描 3 · 合并 2 · 保留 1".
        QString summaryLine() const;
        // "扫描 5 · 合并 1", then the non-empty workstream counts ("任务组 n", "独立 n", "日程移除 n").
        QString workstreamSummaryLine() const;
        static Report fromJson(const QJsonObject& object);
        QJsonObject toJson() const;
    };

    // One member folded into the primary, as it was when planned.
    struct Absorbed {
        TaskHistoryRecord record;
        QDateTime mergedAt;

        bool operator==(const Absorbed&) const = default;
        static Absorbed fromJson(const QJsonObject& object, DateEncoding encoding);
        QJsonObject toJson(DateEncoding encoding) const;
    };

    // --- Cluster plan and primary selection ---

    // Judges the primary's identity facts (first) against another member's. Called synchronously,
    // once per member the identity rules do not rule out; must be callable from any thread.
    using Decider = std::function<TaskIdentityVerdict(const TaskIdentityFields& primary, const TaskIdentityFields& member)>;
    // `same` when the identity rules say `same`, `uncertain` otherwise; never `different`.
    static TaskIdentityVerdict defaultDecider(const TaskIdentityFields& primary, const TaskIdentityFields& member);

    struct Plan {
        QString clusterID;
        std::optional<TaskHistoryRecord> primary;
        QList<Absorbed> absorbed;
        QList<Held> held;
        std::optional<IncrementalSuggestionMerge::Content> mergedContent;
        Report report;
        std::optional<QString> blockedReason;

        bool operator==(const Plan&) const = default;
        // A primary and something absorbed; `blockedReason` is not consulted.
        bool isMergeable() const { return primary.has_value() && !absorbed.isEmpty(); }
    };

    static Plan plan(const ConfirmedHistoryCluster& cluster, const QList<TaskHistoryRecord>& records, const Decider& decide,
                     const QDateTime& now);

    // The record that survives a merge: one with execution runs, then one placed in the plan (the
    // earlier date first), then the earlier of createdAt / lastActivityAt / archivedAt (undated
    // last), then the smaller id; on a full tie the earlier in the list. Nothing for an empty list.
    static std::optional<TaskHistoryRecord> selectPrimary(const QList<TaskHistoryRecord>& records);
    static std::optional<QString> selectPrimaryID(const QList<TaskHistoryRecord>& records);
    // True when `a` would replace `b` as the current best of the selection.
    static bool ranksBefore(const TaskHistoryRecord& a, const TaskHistoryRecord& b);

    // 64 lowercase hex digits over the cluster id and the records' ids, titles, details,
    // deliverables, statuses and creation dates (whole seconds); independent of record order.
    static QString fingerprint(const QString& clusterID, const QList<TaskHistoryRecord>& records);

    // --- Cluster apply, undo and restore ---

    struct ApplyOutcome; // defined with HistoryOrganizerBatch

    struct UndoOutcome {
        qsizetype restoredRecords = 0;
        qsizetype restoredSchedules = 0; // placements the caller puts back on the plan
        std::optional<QString> failedReason;
        qsizetype preservedUserEdits = 0;
        QStringList removedGroupIDs; // groups the caller removes

        bool operator==(const UndoOutcome&) const = default;
    };

    // "organize:" + clusterID + ":" + batchID: the tag of every merge record of one batch.
    static QString mergeSource(const QString& clusterID, const QString& batchID);
    // One merge record per absorbed member, pointing at the primary, tagged with `source`.
    static QList<TaskMergeRecord> mergeRecords(const QList<Absorbed>& absorbed, const QString& primaryID,
                                               const QString& source, const QDateTime& now);
    // Replaces every ledger record tagged with `source` by `records`.
    static void replaceLedgerSource(QList<TaskMergeRecord>& ledger, const QString& source,
                                    const QList<TaskMergeRecord>& records);

    // Writes the merged primary in place of the primary's inbox item, drops the absorbed items and
    // replaces the ledger records of this batch's source with one record per absorbed member.
    // Refuses with the plan's reason (or "没有可合并的成员") for a plan that is not mergeable, and
    // with "簇成员不在收件箱里" unless the primary and at least one absorbed member are in the inbox.
    static ApplyOutcome apply(const Plan& plan, QList<PendingActionsSnapshotItem>& inbox, QList<TaskMergeRecord>& ledger,
                              const QString& batchID, const QDateTime& now);
    // Puts the batch's saved inbox items back (keeping later user edits), removes its ledger
    // records and marks it undone at `now`. Refuses a batch that is not applied or already undone
    // with "本批次已经撤销或未应用". Timeline placements and groups are reported, not touched.
    static UndoOutcome undo(HistoryOrganizerBatch& batch, QList<PendingActionsSnapshotItem>& inbox,
                            QList<TaskMergeRecord>& ledger, const QDateTime& now);
    // The inbox step of undo alone, for a batch that was prepared but never finished; returns the
    // number of user edits kept. Checks no batch state and touches nothing else.
    static qsizetype restorePrepared(const HistoryOrganizerBatch& batch, QList<PendingActionsSnapshotItem>& inbox);

    // --- Workstream plan and apply ---

    struct WorkstreamPlan {
        QString workstreamID;
        QString groupTitle;
        std::optional<TaskHistoryRecord> primary;
        QList<Absorbed> absorbed;
        QList<TaskHistoryRecord> related;
        QList<TaskHistoryRecord> independent;
        QList<Held> held;
        std::optional<IncrementalSuggestionMerge::Content> mergedContent;
        std::optional<TaskGroupRecord> group;
        QList<PlacedRecordSnapshot> removals; // plan items of absorbed members, in absorption order
        Report report;
        std::optional<QString> blockedReason;

        bool operator==(const WorkstreamPlan&) const = default;
        // A group alone is not worth a batch.
        bool isApplicable() const { return primary.has_value() && !absorbed.isEmpty(); }
        // A member counts once for each list that holds it.
        qsizetype keptCount() const;
    };

    static WorkstreamPlan planWorkstream(const ConfirmedHistoryWorkstream& workstream, const QList<TaskHistoryRecord>& records,
                                         const QDateTime& now);
    // "group:" + the first 16 hex digits of SHA-256 over the workstream id and the sorted ids.
    static QString groupID(const QString& workstreamID, const QStringList& memberIDs);

    struct WorkstreamApplyOutcome; // defined with HistoryOrganizerBatch

    // The cluster apply for a workstream plan: related, independent and held members count as
    // members and stay unchanged; the batch lists the plan items to take off and the group to
    // create, which the caller carries out. Refuses with the plan's reason (or
    // "没有可应用的工作流整理") and with "工作流成员不在收件箱或日程里".
    static WorkstreamApplyOutcome applyWorkstream(const WorkstreamPlan& plan, QList<PendingActionsSnapshotItem>& inbox,
                                                  QList<TaskMergeRecord>& ledger, const QString& batchID, const QDateTime& now);
    static QString workstreamFingerprint(const QString& workstreamID, const QList<TaskHistoryRecord>& records);

private:
    static qsizetype restore(const HistoryOrganizerBatch& batch, QList<PendingActionsSnapshotItem>& inbox);
};

} // namespace vesk
