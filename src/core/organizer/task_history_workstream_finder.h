#pragma once

#include "core/organizer/task_history_record.h"
#include "core/organizer/task_history_workstream.h"

#include <QList>

namespace vesk {

// Proposes workstreams: tasks of the whole history (inbox and plan, not pending, not from an
// external calendar) that share a distinctive Latin-script topic word, each member marked as the
// same task, a related task of the same work, or one that only mentions the topic. Local rules
// only; pure; any thread; nothing kept between calls.
class TaskHistoryWorkstreamFinder {
public:
    TaskHistoryWorkstreamFinder() = delete;

    struct Policy {
        qsizetype minimumMembers = 3;
        qsizetype maximumMembers = 12;   // a token in more records is not indexed at all
        qsizetype minimumTokenLength = 4;
        qsizetype minimumTitleHits = 2;
        double sameFamilyTitleSimilarity = 0.3;
        double sameTitleSimilarity = 0.62; // for records without a family
        double peerTitleSimilarity = 0.35;

        bool operator==(const Policy&) const = default;
    };

    // Ordered by more members, higher score, longer token, smaller id; a candidate whose member set
    // lies within one ranked before it is left out.
    static QList<TaskHistoryWorkstreamCandidate> candidates(const QList<TaskHistoryRecord>& records, const Policy& policy);
};

} // namespace vesk
