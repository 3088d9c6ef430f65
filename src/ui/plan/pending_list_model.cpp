#include "ui/plan/pending_list_model.h"

#include "core/config/l10n.h"
#include "core/inbox/pending_grouping.h"

#include <QHash>

namespace vesk {

PendingListModel::PendingListModel(CardMaker makeCard, QObject* parent)
    : QAbstractListModel(parent)
    , makeCard_(std::move(makeCard))
{
}

int PendingListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant PendingListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= entries_.size())
        return {};
    const Entry& entry = entries_.at(index.row());
    switch (role) {
    case KindRole: return entry.header ? QStringLiteral("header") : QStringLiteral("row");
    case KeyRole: return entry.header ? entry.group.id : entry.action.id;
    case CardRole: return entry.header || !makeCard_ ? QVariant() : QVariant(makeCard_(entry.action));
    case GroupTitleRole: return entry.header ? L10n::format(QStringLiteral("任务组 · %@"), entry.group.title) : QString();
    case GroupCountTextRole:
        return entry.header ? L10n::format(QStringLiteral("%lld 项相关工作 · 组只改变分组，不改变状态、日程和执行记录"),
                                           qint64(entry.memberCount))
                            : QString();
    case CollapsedRole: return entry.collapsed;
    default: return {};
    }
}

QHash<int, QByteArray> PendingListModel::roleNames() const
{
    return {{KindRole, "kind"},
            {KeyRole, "key"},
            {CardRole, "card"},
            {GroupTitleRole, "groupTitle"},
            {GroupCountTextRole, "groupCountText"},
            {CollapsedRole, "collapsed"}};
}

QList<PendingListModel::Entry> PendingListModel::build(const QList<PendingAction>& pending,
                                                       const QList<TaskGroupRecord>& groups,
                                                       const QSet<QString>& collapsedGroupIDs)
{
    QList<PendingActionsSnapshotItem> items;
    items.reserve(pending.size());
    QHash<QString, const PendingAction*> byID;
    for (const PendingAction& action : pending) {
        PendingActionsSnapshotItem item;
        item.id = action.id;
        items.append(std::move(item));
        byID.insert(action.id, &action);
    }

    QList<Entry> entries;
    entries.reserve(pending.size());
    // A row under a group is keyed by the group too: a suggestion shown under two groups is listed
    // in both, and its rows stay apart.
    const auto appendRow = [&](const QString& id, const QString& groupID) {
        const auto found = byID.constFind(id);
        if (found == byID.cend())
            return;
        const QString key = groupID.isEmpty() ? QStringLiteral("r:") + id : QStringLiteral("r:") + groupID + QLatin1Char('/') + id;
        entries.append(Entry{false, key, **found, {}, 0, false});
    };
    for (const PendingGrouping::Section& section : PendingGrouping::sections(items, groups, minimumGroupMembers)) {
        if (!section.group) {
            for (const QString& id : section.itemIDs)
                appendRow(id, QString());
            continue;
        }
        const TaskGroupRecord& group = *section.group;
        const bool collapsed = collapsedGroupIDs.contains(group.id);
        entries.append(Entry{true, QStringLiteral("h:") + group.id, {}, group, group.memberIDs.size(), collapsed});
        if (collapsed)
            continue;
        for (const QString& id : section.itemIDs)
            appendRow(id, group.id);
    }
    return entries;
}

void PendingListModel::update(const QList<PendingAction>& pending, const QList<TaskGroupRecord>& groups,
                              const QSet<QString>& collapsedGroupIDs)
{
    QList<Entry> next = build(pending, groups, collapsedGroupIDs);
    QSet<QString> oldKeys;
    QSet<QString> newKeys;
    for (const Entry& entry : entries_)
        oldKeys.insert(entry.key);
    for (const Entry& entry : next)
        newKeys.insert(entry.key);

    // Walk both lists: entries only in the old list are removed, entries only in the new one are
    // inserted where they stand; a change of order is a reset.
    qsizetype i = 0;
    qsizetype j = 0;
    bool moved = false;
    while (i < entries_.size() || j < next.size()) {
        if (i < entries_.size() && j < next.size() && entries_.at(i).key == next.at(j).key) {
            entries_[i] = next.at(j);
            ++i;
            ++j;
        } else if (i < entries_.size() && !newKeys.contains(entries_.at(i).key)) {
            beginRemoveRows({}, int(i), int(i));
            entries_.removeAt(i);
            endRemoveRows();
        } else if (j < next.size() && !oldKeys.contains(next.at(j).key)) {
            beginInsertRows({}, int(i), int(i));
            entries_.insert(i, next.at(j));
            endInsertRows();
            ++i;
            ++j;
        } else {
            moved = true;
            break;
        }
    }
    if (moved) {
        beginResetModel();
        entries_ = std::move(next);
        endResetModel();
        return;
    }
    if (!entries_.isEmpty())
        emit dataChanged(index(0), index(int(entries_.size()) - 1));
}

QStringList PendingListModel::keys() const
{
    QStringList keys;
    for (const Entry& entry : entries_)
        keys.append(entry.key);
    return keys;
}

} // namespace vesk
