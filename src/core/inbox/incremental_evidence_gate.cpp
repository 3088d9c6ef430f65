#include "core/inbox/incremental_evidence_gate.h"

#include "core/identity/action_text_rules.h"

namespace vesk {

IncrementalEvidenceGate::Outcome
IncrementalEvidenceGate::apply(const QList<std::pair<IncrementalSuggestionMerge::Candidate, double>>& candidates,
                               qint64 windowIndex, QHash<QString, qint64>& firstWindow)
{
    Outcome outcome;
    for (const auto& [candidate, confidence] : candidates) {
        if (confidence >= directPublishConfidence) {
            outcome.kept.append(candidate);
            ++outcome.directCount;
            continue;
        }
        const QString key = ActionTextRules::dedupKey(candidate.title);
        const auto seen = firstWindow.constFind(key);
        if (seen != firstWindow.constEnd() && *seen < windowIndex) {
            outcome.kept.append(candidate);
            continue;
        }
        ++outcome.gatedCount;
        if (seen == firstWindow.constEnd())
            firstWindow.insert(key, windowIndex);
    }
    return outcome;
}

} // namespace vesk
