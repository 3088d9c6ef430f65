#include "core/inbox/incremental_suggestion_merge.h"

#include "core/base/text_units.h"
#include "core/identity/action_text_rules.h"
#include "core/identity/text_equality.h"

#include <QSet>

#include <cmath>

namespace vesk {

bool IncrementalSuggestionMerge::Content::operator==(const Content& other) const
{
    using textequality::same;
    return same(title, other.title) && same(actionType, other.actionType) && priority == other.priority
        && same(sourceTaskName, other.sourceTaskName) && same(relatedApp, other.relatedApp) && same(detail, other.detail)
        && same(deliverable, other.deliverable) && confidence == other.confidence && same(projectID, other.projectID)
        && same(recipientName, other.recipientName) && same(recipientReason, other.recipientReason)
        && same(acceptanceCriteria, other.acceptanceCriteria) && same(confirmationNotes, other.confirmationNotes);
}

TaskIdentityFields IncrementalSuggestionMerge::Content::identityFields(const QString& id, const QString& title) const
{
    return TaskIdentityFields(id, title, detail, deliverable, projectID, recipientName, sourceTaskName, std::nullopt,
                              std::nullopt, std::nullopt, false, false);
}

namespace {

std::optional<QString> newOrOld(const std::optional<QString>& old, const std::optional<QString>& newer)
{
    return newer ? newer : old;
}

std::optional<QString> longer(const std::optional<QString>& old, const std::optional<QString>& newer)
{
    if (!old || !newer)
        return old ? old : newer;
    return text::graphemeCount(*newer) > text::graphemeCount(*old) ? newer : old;
}

} // namespace

std::optional<QStringList> IncrementalSuggestionMerge::unionLists(const std::optional<QStringList>& first,
                                                                  const std::optional<QStringList>& second)
{
    QStringList all = first.value_or(QStringList());
    all += second.value_or(QStringList());
    if (all.isEmpty())
        return std::nullopt;
    QStringList out;
    QSet<QString> taken;
    for (const QString& entry : all) {
        const QString key = text::trimmed(entry);
        if (taken.contains(key))
            continue;
        taken.insert(key);
        out.append(entry);
    }
    return out;
}

IncrementalSuggestionMerge::Content IncrementalSuggestionMerge::merge(const Content& old, const Content& newer)
{
    Content merged;
    merged.title = old.title;
    merged.actionType = newer.actionType;
    merged.priority = std::min(old.priority, newer.priority);
    merged.sourceTaskName = newOrOld(old.sourceTaskName, newer.sourceTaskName);
    merged.relatedApp = newOrOld(old.relatedApp, newer.relatedApp);
    merged.detail = longer(old.detail, newer.detail);
    merged.deliverable = longer(old.deliverable, newer.deliverable);
    merged.confidence = std::isnan(old.confidence) || std::isnan(newer.confidence) ? old.confidence
                                                                                     : std::max(old.confidence, newer.confidence);
    merged.projectID = newOrOld(old.projectID, newer.projectID);
    merged.recipientName = newOrOld(old.recipientName, newer.recipientName);
    merged.recipientReason = newOrOld(old.recipientReason, newer.recipientReason);
    merged.acceptanceCriteria = unionLists(newer.acceptanceCriteria, old.acceptanceCriteria);
    merged.confirmationNotes = unionLists(newer.confirmationNotes, old.confirmationNotes);
    return merged;
}

IncrementalSuggestionMerge::Selection IncrementalSuggestionMerge::select(const QList<std::pair<Candidate, Content>>& candidates,
                                                                         const QList<Existing>& existing,
                                                                         ActionDedupLedger& ledger, const QDateTime& now)
{
    Selection selection;
    QSet<QString> appendedKeys;
    QSet<QString> existingIDs;
    for (const auto& item : existing)
        existingIDs.insert(item.id);
    for (const auto& [candidate, content] : candidates) {
        const QString key = ActionTextRules::dedupKey(candidate.title);
        if (key.isEmpty() || existingIDs.contains(candidate.id) || appendedKeys.contains(key))
            continue;
        const auto match = std::find_if(existing.begin(), existing.end(),
                                        [&](const Existing& item) { return ActionTextRules::dedupKey(item.title) == key; });
        if (match != existing.end()) {
            if (!match->isPending)
                continue;
            const Content merged = merge(match->content, content);
            if (!(merged == match->content))
                selection.toUpdate.append({match->id, merged});
            selection.absorbedInto.append({candidate.id, match->id});
            continue;
        }
        if (ledger.suppressionStance(key, now))
            continue;
        appendedKeys.insert(key);
        selection.toAppend.append(candidate);
        ledger.note(key, ActionDedupLedger::Stance::surfaced, now);
    }
    return selection;
}

} // namespace vesk
