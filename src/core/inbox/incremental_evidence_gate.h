#pragma once

#include "core/inbox/incremental_suggestion_merge.h"

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

namespace vesk {

// Decides which new live-window suggestions are shown at once: a confident one directly, a less
// confident one only once the same title key comes back in a later minute of the recording. Pure
// apart from the first-window map the caller owns (one per recording, windows numbered from 0).
class IncrementalEvidenceGate {
public:
    IncrementalEvidenceGate() = delete;

    static constexpr double directPublishConfidence = 0.6;

    struct Outcome {
        QList<IncrementalSuggestionMerge::Candidate> kept; // in input order
        qint64 gatedCount = 0;                            // held back in this call
        qint64 directCount = 0;                           // passed on confidence alone
        bool operator==(const Outcome&) const = default;
    };

    // For each (candidate, confidence) in order: confidence >= 0.6 keeps it (a NaN does not); else a
    // key first held back in an earlier window keeps it; else it is held back and, when the key is
    // new, the map remembers `windowIndex` for it. A map entry is never lowered or replaced.
    static Outcome apply(const QList<std::pair<IncrementalSuggestionMerge::Candidate, double>>& candidates,
                         qint64 windowIndex, QHash<QString, qint64>& firstWindow);
};

} // namespace vesk
