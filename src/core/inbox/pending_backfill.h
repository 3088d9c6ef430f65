#pragma once

#include "core/inbox/incremental_suggestion_merge.h"
#include "core/inbox/pending_actions_snapshot_item.h"
#include "core/vision/task_identity_fields.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>

namespace vesk {

// The record of one backfill run. Memory only.
struct PendingBackfillReport {
    struct Merge {
        QString absorbedID;
        QString absorbedTitle;
        QString primaryID;
        QString primaryTitle;
        std::optional<QString> heldReason; // present for a pair held for the user
        bool operator==(const Merge&) const = default;
    };

    QList<Merge> merges;
    QList<Merge> held;
    qint64 scanned = 0;
    std::optional<QString> failureReason; // why the run stopped when a storage step failed

    bool operator==(const PendingBackfillReport&) const = default;
};

// The per-pair decisions of the inbox's de-duplication backfill: a pair that the local identity
// rules call the same task is merged, unless both sides carry disagreeing user edits, in which case
// it is held for the user. No model is asked. Pure; any thread.
class PendingBackfill {
public:
    PendingBackfill() = delete;

    struct Merge {
        QString primaryID;
        QString absorbedID;
        IncrementalSuggestionMerge::Content content; // the body the primary takes
        bool operator==(const Merge&) const = default;
    };
    struct Keep {
        QString heldReason;
        bool operator==(const Keep&) const = default;
    };
    struct Unrelated {
        bool operator==(const Unrelated&) const = default;
    };
    using PairOutcome = std::variant<Merge, Keep, Unrelated>;

    enum class SnapshotDecision { takeSnapshot, alreadyDone };

    struct Entry {
        QString id;
        QString title;
        TaskIdentityFields identity;
    };

    // Every pair (i, j) with i < j, in that order, leaving out entries flagged as explicit new
    // instances; the earlier entry first.
    static QList<std::pair<TaskIdentityFields, TaskIdentityFields>> candidatePairs(const QList<Entry>& entries);

    // `same` by the local rules: merged by the task merge policy, or held with "字段冲突（…），不自动合并"
    // when both sides' edits disagree; anything else is unrelated.
    static PairOutcome decide(const TaskIdentityFields& primary, const IncrementalSuggestionMerge::Content& primaryContent,
                              const TaskIdentityFields& absorbed, const IncrementalSuggestionMerge::Content& absorbedContent);

    // An undone version may run again; a completed one is done; an unseen one runs.
    static SnapshotDecision snapshotDecision(const QString& version, const QStringList& completedVersions,
                                             const QStringList& undoneVersions);

    static QList<PendingActionsSnapshotItem> restore(const PendingActionsSnapshot& snapshot) { return snapshot.actions; }
};

} // namespace vesk
