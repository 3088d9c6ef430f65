#pragma once

#include "core/execution/dispatch_verification.h"

#include <QString>

#include <optional>

namespace vesk {

// The forms of each kind of high-risk action that the dispatch check looks for, and their search:
// the word lists, the patterns built from shared pieces, the command finders (a download run
// later, the whole environment printed, an order to someone). Each kind's forms are tried in scan
// order over the folded text (see DispatchRiskClassifier); the first one found is the kind's. The
// forms are compiled once, on first use. Takes time in proportion to the text. Any thread.
class DispatchRiskForms {
public:
    DispatchRiskForms() = delete;

    // Where a form of a kind was found in the folded text: the whole form, and its last step (what a
    // form of several steps ends with).
    struct Found {
        qsizetype start = 0;
        qsizetype end = 0;
        qsizetype lastStart = 0;
        qsizetype lastEnd = 0;
    };

    // The first of `kind`'s forms found in `folded`, the task's text folded as it reads; offsets
    // are into `folded`.
    static std::optional<Found> first(HighRiskAction::Kind kind, const QString& folded);
};

} // namespace vesk
