#pragma once

#include "core/planning/work_context_snapshot.h"

#include <concepts>

namespace vesk {

// The counts the chat shows beside its task pools; each counts distinct references.
struct TaskQueryCounts {
    qsizetype suggestions = 0;
    qsizetype unscheduled = 0;
    qsizetype candidateRelationships = 0;  // as the caller passed it
    qsizetype sessionDrafts = 0;

    bool operator==(const TaskQueryCounts&) const = default;
};

// A relation between people and projects as far as the counts need it: its status, with a case
// for one the assistant proposed and the user has neither confirmed nor rejected. The relations
// live in a layer above this one, so they come in through this shape.
template <class Relation>
concept ProposableRelation = requires(const Relation& relation) {
    { relation.status == decltype(relation.status)::proposed } -> std::convertible_to<bool>;
};

namespace TaskQueryService {

qsizetype uniqueCount(const QList<WorkContextItem>& items);
TaskQueryCounts counts(const WorkContextSnapshot& snapshot, qsizetype candidateRelationships);

// The relations still awaiting the user's confirmation, each counted once.
template <ProposableRelation Relation>
qsizetype candidateRelationshipCount(const QList<Relation>& relations)
{
    qsizetype count = 0;
    for (const Relation& relation : relations) {
        if (relation.status == decltype(relation.status)::proposed)
            ++count;
    }
    return count;
}

} // namespace TaskQueryService

} // namespace vesk
