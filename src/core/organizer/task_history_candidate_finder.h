#pragma once

#include "core/organizer/task_history_record.h"
#include "core/vision/task_identity_fields.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vesk {

// Proposes clusters of history records that look like one task written down several times, from
// the tasks that live only in the inbox and are no longer pending. Local rules only: the hard
// identity rules and text similarity of titles and details. Pure; any thread; nothing kept
// between calls.
class TaskHistoryCandidateFinder {
public:
    TaskHistoryCandidateFinder() = delete;

    struct Policy {
        double minimumScore = 0.5;          // the last rule of the relation
        qsizetype minimumMembers = 2;
        double strongTitleSimilarity = 0.55; // relates outright and earns a bonus
        qsizetype maximumMembers = 12;      // the cap used is the larger of this and minimumMembers

        bool operator==(const Policy&) const = default;
    };

    struct Candidate {
        QString id;            // "history:" + the sorted member ids joined with "+"
        QStringList memberIDs; // the seed, then the others in the order they joined
        QStringList titles;
        QString primaryID;
        QString primaryTitle;
        QString reason;
        double score = 0; // mean similarity of the primary with each other member

        bool operator==(const Candidate&) const = default;
        ConfirmedHistoryCluster confirmedCluster() const { return {id, memberIDs}; }
    };

    struct DisplayList {
        QList<Candidate> candidates;
        qsizetype overflow = 0;
        qsizetype total = 0;

        bool operator==(const DisplayList&) const = default;
        bool hasOverflow() const { return overflow > 0; }
    };

    using Relation = std::function<bool(const TaskHistoryRecord& first, const TaskHistoryRecord& second)>;

    // The eligible records (inbox only, not "pending", a usable title) searched with areRelated.
    static QList<Candidate> candidates(const QList<TaskHistoryRecord>& records, const Policy& policy);
    // The cluster search over exactly these records, in their order.
    static QList<Candidate> cohesiveCandidates(const QList<TaskHistoryRecord>& records, const Relation& isRelated,
                                               const Policy& policy);
    // Same id; else not across a hard identity conflict; else same when the rules say so; else by
    // text similarity and shared project, source and deliverable.
    static bool areRelated(const TaskIdentityFields& a, const TaskIdentityFields& b, const Policy& policy);
    static bool areRelated(const TaskHistoryRecord& a, const TaskHistoryRecord& b, const Policy& policy);
    // The first max(limit, 1) by candidate order; candidates of at least `pinnedMemberCount`
    // members that did not make it replace the last shown one, each in turn.
    static DisplayList rankedForDisplay(const QList<Candidate>& candidates, qsizetype limit, qsizetype pinnedMemberCount);
};

} // namespace vesk
