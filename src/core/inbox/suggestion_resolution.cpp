#include "core/inbox/suggestion_resolution.h"

#include "core/identity/action_text_rules.h"

namespace vesk {

namespace {

bool bothSetAndUnequal(const QSet<QString>& a, const QSet<QString>& b)
{
    return !a.isEmpty() && !b.isEmpty() && a != b;
}

// Facts rebuilt from the texts alone: no explicit account, environment or date, both flags false.
TaskIdentityFields factsOf(const QString& id, const QString& title, const std::optional<QString>& detail,
                           const std::optional<QString>& deliverable, const std::optional<QString>& projectID,
                           const std::optional<QString>& recipientName, const std::optional<QString>& sourceTaskName)
{
    return TaskIdentityFields(id, title, detail, deliverable, projectID, recipientName, sourceTaskName, std::nullopt,
                              std::nullopt, std::nullopt, false, false);
}

} // namespace

bool SuggestionResolution::conflicts(const TaskIdentityFields& a, const TaskIdentityFields& b)
{
    if (SuggestionDuplicateRules::isDifferent(a.projectID, b.projectID) || SuggestionDuplicateRules::isDifferent(a.recipientName, b.recipientName))
        return true;
    if (bothSetAndUnequal(a.accounts, b.accounts) || bothSetAndUnequal(a.environments, b.environments)
        || bothSetAndUnequal(a.instanceDates, b.instanceDates))
        return true;
    if (a.deliverable && b.deliverable) {
        const QString keyA = ActionTextRules::dedupKey(*a.deliverable);
        const QString keyB = ActionTextRules::dedupKey(*b.deliverable);
        if (!keyA.isEmpty() && !keyB.isEmpty() && keyA != keyB && !keyA.contains(keyB) && !keyB.contains(keyA))
            return true;
    }
    return false;
}

QStringList SuggestionResolution::matchingSuggestionIDs(const QList<Candidate>& candidates, const TaskIdentityFields& item,
                                                        const std::optional<QDateTime>& itemCreatedAt, const QDateTime& /*now*/)
{
    const QString itemKey = ActionTextRules::dedupKey(item.title);
    if (itemKey.isEmpty())
        return {};
    const TaskIdentityFields itemFacts = factsOf(item.id, item.title, item.detail, item.deliverable, item.projectID,
                                                 item.recipientName, item.sourceTaskName);
    QStringList out;
    for (const auto& candidate : candidates) {
        if (candidate.explicitNewInstance || ActionTextRules::dedupKey(candidate.title) != itemKey)
            continue;
        if (itemCreatedAt && candidate.createdAt && *itemCreatedAt < candidate.createdAt->addSecs(-3600))
            continue;
        const TaskIdentityFields facts = factsOf(candidate.id, candidate.title, candidate.detail, candidate.deliverable,
                                                 candidate.projectID, candidate.recipientName, std::nullopt);
        if (!conflicts(facts, itemFacts))
            out.append(candidate.id);
    }
    return out;
}

} // namespace vesk
