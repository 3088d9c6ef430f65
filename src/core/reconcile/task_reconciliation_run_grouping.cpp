// Related observations and tasks joined into connected sets, and the task groups formed from them.
#include "core/reconcile/task_reconciliation_run.h"

#include "core/base/text_units.h"
#include "core/identity/action_text_rules.h"
#include "core/reconcile/text_order.h"

#include <algorithm>

namespace vesk {

namespace {

using Basis = TaskReconciliationBasis;

} // namespace

// --- connected sets of related observations and tasks ---

QString TaskReconciliationRun::find(const QString& id)
{
    if (!groupParents_.contains(id))
        groupParents_.insert(id, id);
    QString root = id;
    while (true) {
        const auto it = groupParents_.constFind(root);
        if (it == groupParents_.constEnd() || *it == root)
            break;
        root = *it;
    }
    QString node = id;
    while (node != root) {
        const QString next = groupParents_.value(node);
        groupParents_.insert(node, root);
        node = next;
    }
    return root;
}

void TaskReconciliationRun::unite(const QString& a, const QString& b)
{
    const QString rootA = find(a);
    const QString rootB = find(b);
    if (rootA == rootB)
        return;
    // The smaller id stays the root, so a root is always the smallest id of its set.
    if (reconcile::scalarLess(rootA, rootB))
        groupParents_.insert(rootB, rootA);
    else
        groupParents_.insert(rootA, rootB);
}

void TaskReconciliationRun::connectRelatedTasks()
{
    groupNodes_ = undecidedIDs_;
    for (auto it = edgesByObservation_.constBegin(); it != edgesByObservation_.constEnd(); ++it) {
        for (const auto& edge : *it) {
            groupNodes_.insert(edge.item.id);
            unite(it.key(), edge.item.id);
        }
    }
    for (const RelatedPair& pair : localRelatedPairs_) {
        groupNodes_.insert(pair.first);
        groupNodes_.insert(pair.second);
        unite(pair.first, pair.second);
    }
    for (const auto& edge : judgeEdges_) {
        const bool known = catalogByID_.contains(edge.candidateID) || undecidedIDs_.contains(edge.candidateID);
        if (!undecidedIDs_.contains(edge.observationID) || !known)
            continue;
        groupNodes_.insert(edge.observationID);
        groupNodes_.insert(edge.candidateID);
        unite(edge.observationID, edge.candidateID);
    }

    QStringList nodes(groupNodes_.begin(), groupNodes_.end());
    std::sort(nodes.begin(), nodes.end(), reconcile::scalarLess);
    QHash<QString, qsizetype> componentOf;
    for (const QString& id : nodes) {
        const QString root = find(id);
        auto it = componentOf.constFind(root);
        if (it == componentOf.constEnd()) {
            it = componentOf.insert(root, components_.size());
            components_.append({root, {}});
        }
        components_[*it].second.append(id);
    }
    std::sort(components_.begin(), components_.end(),
              [](const auto& a, const auto& b) { return reconcile::scalarLess(a.first, b.first); });
}

bool TaskReconciliationRun::pairInside(const QString& pairKey, const QSet<QString>& ids)
{
    const qsizetype separator = pairKey.indexOf(QChar(0x0001));
    if (separator < 0)
        return false;
    const QString first = pairKey.left(separator);
    const QString second = pairKey.mid(separator + 1);
    return !first.isEmpty() && !second.isEmpty() && ids.contains(first) && ids.contains(second);
}

std::optional<QString> TaskReconciliationRun::currentGroupID(const QString& taskID) const
{
    if (const auto group = catalog_.groupContaining(taskID))
        return group->id;
    if (const auto* item = catalogItem(taskID))
        return item->groupID;
    return std::nullopt;
}

// --- a group for every component large enough, joining an existing one where there is one ---

void TaskReconciliationRun::formTaskGroups()
{
    const auto& policy = reconciler_.policy();
    for (const auto& [root, members] : components_) {
        const QSet<QString> memberSet(members.begin(), members.end());
        QStringList obsMembers;
        for (const qsizetype index : undecided_) {
            if (memberSet.contains(admitted_[index].id))
                obsMembers.append(admitted_[index].id);
        }
        if (obsMembers.isEmpty())
            continue;
        QList<std::pair<qsizetype, QString>> itemPositions;
        for (const QString& id : members) {
            if (const auto it = catalogByID_.constFind(id); it != catalogByID_.constEnd())
                itemPositions.append({*it, id});
        }
        std::sort(itemPositions.begin(), itemPositions.end());
        QStringList itemMembers;
        for (const auto& entry : itemPositions)
            itemMembers.append(entry.second);

        QSet<QString> tokens;
        for (const QString& id : obsMembers) {
            for (const auto& edge : edgesByObservation_.value(id)) {
                if (memberSet.contains(edge.item.id)) {
                    for (const QString& token : edge.assessment.sharedTokens)
                        tokens.insert(token);
                }
            }
        }
        for (const RelatedPair& pair : localRelatedPairs_) {
            if (memberSet.contains(pair.first) && memberSet.contains(pair.second)) {
                for (const QString& token : pair.assessment.sharedTokens)
                    tokens.insert(token);
            }
        }
        QStringList sortedTokens(tokens.begin(), tokens.end());
        std::sort(sortedTokens.begin(), sortedTokens.end(), reconcile::scalarLess);
        componentTokens_.insert(root, sortedTokens);

        const auto anyInside = [&](const QSet<QString>& keys) {
            return std::any_of(keys.begin(), keys.end(), [&](const QString& key) { return pairInside(key, memberSet); });
        };
        Basis basis = Basis::local;
        if (anyInside(localRelatedPairKeys_))
            basis = Basis::local;
        else if (anyInside(judgedRelatedPairKeys_))
            basis = Basis::model;
        else if (std::any_of(obsMembers.begin(), obsMembers.end(),
                             [&](const QString& id) { return judgeFailedObservationIDs_.contains(id); }))
            basis = Basis::failure;
        componentBasis_.insert(root, basis);

        QStringList hints;
        for (const auto& edge : judgeEdges_) {
            if (!memberSet.contains(edge.observationID) || !memberSet.contains(edge.candidateID) || !edge.groupHint)
                continue;
            const QString hint = text::trimmed(*edge.groupHint);
            if (!hint.isEmpty())
                hints.append(hint);
        }

        QSet<QString> existingIDs;
        for (const QString& id : itemMembers) {
            if (const auto* item = catalogItem(id); item && item->groupID)
                existingIDs.insert(*item->groupID);
            if (const auto group = catalog_.groupContaining(id))
                existingIDs.insert(group->id);
        }
        for (const QString& hint : hints) {
            const auto it = std::find_if(catalog_.groups.begin(), catalog_.groups.end(),
                                         [&](const TaskGroupRecord& group) { return group.title == hint; });
            if (it != catalog_.groups.end())
                existingIDs.insert(it->id);
        }
        std::optional<TaskGroupRecord> existing;
        for (const QString& id : existingIDs) {
            const auto it = groupsByID_.constFind(id);
            if (it == groupsByID_.constEnd())
                continue;
            if (!existing || it->createdAt < existing->createdAt
                || (it->createdAt == existing->createdAt && reconcile::scalarLess(it->id, existing->id)))
                existing = *it;
        }

        QStringList eligibleItems;
        for (const QString& id : itemMembers) {
            const auto current = currentGroupID(id);
            if (!current || (existing && existing->id == *current))
                eligibleItems.append(id);
        }
        if (obsMembers.size() + eligibleItems.size() < policy.minimumGroupMembers)
            continue;

        const auto extended = [&](TaskGroupRecord record) {
            for (const QString& id : obsMembers + eligibleItems) {
                if (!record.memberIDs.contains(id))
                    record.memberIDs.append(id);
            }
            record.updatedAt = now_;
            return record;
        };
        TaskGroupRecord record;
        if (existing) {
            record = extended(*existing);
        } else {
            QList<TaskObservation> observations;
            for (const QString& id : obsMembers)
                observations.append(admitted_[observationsByID_.value(id)]);
            QList<TaskCatalogItem> items;
            for (const QString& id : eligibleItems)
                items.append(*catalogItem(id));
            auto descriptor = TaskReconciler::groupDescriptor(observations, items, batch_.source);
            if (!hints.isEmpty())
                descriptor = {QStringLiteral("hint:") + ActionTextRules::dedupKey(hints.first()), hints.first()};
            const QString id = TaskReconciler::groupID(descriptor.key);
            if (const auto it = groupsByID_.constFind(id); it != groupsByID_.constEnd())
                record = extended(*it);
            else
                record = TaskGroupRecord(id, descriptor.title, obsMembers + eligibleItems, TaskGroupRecord::Source::model,
                                         now_, now_);
        }
        groupsByID_.insert(record.id, record);
        touchedGroupIDs_.insert(record.id);
        for (const QString& id : obsMembers) {
            groupIDByObservation_.insert(id, record.id);
            componentRootByObservation_.insert(id, root);
        }
    }
}

} // namespace vesk
