#pragma once

#include "core/inbox/incremental_suggestion_merge.h"

#include <QStringList>

#include <variant>

namespace vesk {

// The result of merging two suggestion bodies: the merged body, or the fields on which both sides
// carry disagreeing user edits.
struct TaskMergeOutcome {
    struct Conflict {
        QStringList fields; // in the order of the conflict check
        bool operator==(const Conflict&) const = default;
    };

    std::variant<IncrementalSuggestionMerge::Content, Conflict> value;

    bool operator==(const TaskMergeOutcome&) const = default;
    bool isMerged() const { return std::holds_alternative<IncrementalSuggestionMerge::Content>(value); }
    const IncrementalSuggestionMerge::Content* merged() const { return std::get_if<IncrementalSuggestionMerge::Content>(&value); }
    const Conflict* conflict() const { return std::get_if<Conflict>(&value); }
};

// Folds an absorbed suggestion body into its primary: the primary keeps its title, its own texts
// win where the user edited it, and two bodies with disagreeing user edits are not merged at all.
// Pure; any thread.
class TaskMergePolicy {
public:
    TaskMergePolicy() = delete;

    static TaskMergeOutcome merge(const IncrementalSuggestionMerge::Content& primary, bool primaryUserEdited,
                                  const IncrementalSuggestionMerge::Content& absorbed, bool absorbedUserEdited);
};

} // namespace vesk
