#pragma once

#include "core/organizer/task_history_candidate_finder.h"
#include "core/organizer/task_history_record.h"
#include "core/organizer/task_history_workstream.h"

#include <QList>

namespace vesk {

// One look over the whole task history: the duplicate clusters and the workstreams, cross-checked
// so that one group of records is offered once, each side cut to a display list beside its full
// list and counts. Pure; any thread.
struct TaskHistoryCandidateScan {
    QList<TaskHistoryCandidateFinder::Candidate> candidates; // shown
    QList<TaskHistoryWorkstreamCandidate> workstreams;       // shown, at most max(limit, 1)
    QList<TaskHistoryCandidateFinder::Candidate> allCandidates;
    QList<TaskHistoryWorkstreamCandidate> allWorkstreams;
    qsizetype candidateTotal = 0;
    qsizetype candidateOverflow = 0;
    qsizetype workstreamTotal = 0;
    qsizetype workstreamOverflow = 0;

    bool operator==(const TaskHistoryCandidateScan&) const = default;

    // An all-same workstream inside a cluster gives way to the cluster; a cluster inside a kept
    // workstream gives way to the workstream. `limit` applies to each side; groups of six or more
    // members are pinned into the shown lists.
    static TaskHistoryCandidateScan scan(const QList<TaskHistoryRecord>& records, qsizetype limit);
};

} // namespace vesk
