#pragma once

#include <QtGlobal>

namespace vesk {

// The limits of one ingest and the thresholds of the match against already handled tasks. A plain
// value without defaults: every field is given when it is made. The reconciler keeps one for life.
struct TaskReconcilerPolicy {
    qint64 maximumCandidates;           // ranked candidates per observation, and queued live cards
    qint64 maximumObservationsPerBatch; // reconciled per batch (at least one); the rest wait
    qint64 minimumGroupMembers;         // fewest members of a task group
    double handledTitleSimilarity;      // title similarity that makes a handled task the same
    double handledTokenSimilarity;      // the same when the pair also shares tokens
    double suspectSimilarity;           // least similarity of a suspected duplicate of a handled task

    bool operator==(const TaskReconcilerPolicy&) const = default;

    // The application's values: 8, 4, 2, 0.72, 0.62, 0.45.
    static TaskReconcilerPolicy application()
    {
        return {8, 4, 2, 0.72, 0.62, 0.45};
    }
};

} // namespace vesk
