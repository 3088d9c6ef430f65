#include "core/organizer/task_history_candidate_scan.h"

#include "core/organizer/task_history_workstream_finder.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace vesk {

namespace {
namespace candidatescan {

constexpr qsizetype pinnedMemberCount = 6;

QSet<QString> memberSet(const QStringList& ids)
{
    return QSet<QString>(ids.begin(), ids.end());
}

bool workstreamBefore(const TaskHistoryWorkstreamCandidate& a, const TaskHistoryWorkstreamCandidate& b)
{
    if (a.members.size() != b.members.size())
        return a.members.size() > b.members.size();
    if (a.score != b.score)
        return a.score > b.score;
    return a.id < b.id;
}

struct WorkstreamDisplay {
    QList<TaskHistoryWorkstreamCandidate> shown;
    qsizetype overflow = 0;
};

WorkstreamDisplay rankedWorkstreams(const QList<TaskHistoryWorkstreamCandidate>& workstreams, qsizetype limit)
{
    WorkstreamDisplay display;
    if (workstreams.isEmpty())
        return display;
    QList<TaskHistoryWorkstreamCandidate> sorted = workstreams;
    std::stable_sort(sorted.begin(), sorted.end(), workstreamBefore);
    const qsizetype cap = limit > 1 ? limit : 1;
    display.shown = sorted.mid(0, cap);
    QSet<QString> initiallyShown;
    for (const auto& workstream : display.shown)
        initiallyShown.insert(workstream.id);
    for (const auto& workstream : sorted) {
        if (workstream.members.size() < pinnedMemberCount || initiallyShown.contains(workstream.id))
            continue;
        if (display.shown.size() >= cap)
            display.shown.removeLast();
        display.shown.append(workstream);
    }
    QHash<QString, qsizetype> position;
    for (qsizetype i = sorted.size() - 1; i >= 0; --i)
        position.insert(sorted[i].id, i);
    std::stable_sort(display.shown.begin(), display.shown.end(),
                     [&position](const auto& a, const auto& b) { return position.value(a.id) < position.value(b.id); });
    display.overflow = std::max<qsizetype>(0, sorted.size() - display.shown.size());
    return display;
}

} // namespace candidatescan
} // namespace

TaskHistoryCandidateScan TaskHistoryCandidateScan::scan(const QList<TaskHistoryRecord>& records, qsizetype limit)
{
    using namespace candidatescan;
    const QList<TaskHistoryCandidateFinder::Candidate> clusters =
        TaskHistoryCandidateFinder::candidates(records, TaskHistoryCandidateFinder::Policy{});
    const QList<TaskHistoryWorkstreamCandidate> found =
        TaskHistoryWorkstreamFinder::candidates(records, TaskHistoryWorkstreamFinder::Policy{});

    QList<QSet<QString>> clusterSets;
    for (const auto& cluster : clusters)
        clusterSets.append(memberSet(cluster.memberIDs));

    QList<TaskHistoryWorkstreamCandidate> kept;
    QList<QSet<QString>> keptSets;
    for (const auto& workstream : found) {
        const QSet<QString> members = memberSet(workstream.memberIDs());
        if (workstream.isAllSame()
            && std::any_of(clusterSets.begin(), clusterSets.end(), [&members](const auto& set) { return set.contains(members); }))
            continue;
        kept.append(workstream);
        keptSets.append(members);
    }

    TaskHistoryCandidateScan result;
    for (qsizetype i = 0; i < clusters.size(); ++i) {
        const auto& set = clusterSets[i];
        const bool covered = std::any_of(keptSets.begin(), keptSets.end(),
                                         [&set](const auto& workstream) { return set.size() <= workstream.size() && workstream.contains(set); });
        if (!covered)
            result.allCandidates.append(clusters[i]);
    }

    std::stable_sort(kept.begin(), kept.end(), workstreamBefore);
    QList<QSet<QString>> acceptedSets;
    for (const auto& workstream : kept) {
        const QSet<QString> members = memberSet(workstream.memberIDs());
        if (std::any_of(acceptedSets.begin(), acceptedSets.end(), [&members](const auto& set) { return set.contains(members); }))
            continue;
        result.allWorkstreams.append(workstream);
        acceptedSets.append(members);
    }

    const auto clusterDisplay = TaskHistoryCandidateFinder::rankedForDisplay(result.allCandidates, limit, pinnedMemberCount);
    result.candidates = clusterDisplay.candidates;
    result.candidateTotal = clusterDisplay.total;
    result.candidateOverflow = clusterDisplay.overflow;
    const WorkstreamDisplay workstreamDisplay = rankedWorkstreams(result.allWorkstreams, limit);
    result.workstreams = workstreamDisplay.shown;
    result.workstreamTotal = result.allWorkstreams.size();
    result.workstreamOverflow = workstreamDisplay.overflow;
    return result;
}

} // namespace vesk
