#include "core/inbox/pending_backfill.h"

#include "core/identity/task_identity_rules.h"
#include "core/inbox/task_merge_policy.h"

namespace vesk {

QList<std::pair<TaskIdentityFields, TaskIdentityFields>> PendingBackfill::candidatePairs(const QList<Entry>& entries)
{
    QList<std::pair<TaskIdentityFields, TaskIdentityFields>> pairs;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].identity.explicitNewInstance)
            continue;
        for (qsizetype j = i + 1; j < entries.size(); ++j) {
            if (!entries[j].identity.explicitNewInstance)
                pairs.append({entries[i].identity, entries[j].identity});
        }
    }
    return pairs;
}

PendingBackfill::PairOutcome PendingBackfill::decide(const TaskIdentityFields& primary,
                                                     const IncrementalSuggestionMerge::Content& primaryContent,
                                                     const TaskIdentityFields& absorbed,
                                                     const IncrementalSuggestionMerge::Content& absorbedContent)
{
    if (TaskIdentityRules::assess(primary, absorbed).verdict != TaskIdentityRules::Verdict::same)
        return Unrelated{};
    const TaskMergeOutcome outcome =
        TaskMergePolicy::merge(primaryContent, primary.userEdited, absorbedContent, absorbed.userEdited);
    if (const auto* merged = outcome.merged())
        return Merge{primary.id, absorbed.id, *merged};
    return Keep{QStringLiteral("字段冲突（") + outcome.conflict()->fields.join(QStringLiteral("、"))
                + QStringLiteral("），不自动合并")};
}

PendingBackfill::SnapshotDecision PendingBackfill::snapshotDecision(const QString& version, const QStringList& completedVersions,
                                                                   const QStringList& undoneVersions)
{
    if (undoneVersions.contains(version))
        return SnapshotDecision::takeSnapshot;
    if (completedVersions.contains(version))
        return SnapshotDecision::alreadyDone;
    return SnapshotDecision::takeSnapshot;
}

} // namespace vesk
