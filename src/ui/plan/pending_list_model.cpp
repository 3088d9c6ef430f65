#include "ui/plan/pending_list_model.h"

#include "core/config/l10n.h"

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
    // Per group (by position in the store's order): its first pending member and how many are
    // pending, worked out once for this build.
    QHash<QString, qsizetype> firstGroupOf; // suggestion id -> index of the first group naming it
    for (qsizetype g = 0; g < groups.size(); ++g) {
        for (const QString& member : groups.at(g).memberIDs)
            firstGroupOf.insert(member, std::min(firstGroupOf.value(member, g), g));
    }
    QList<qsizetype> pendingMembers(groups.size(), 0);
    QList<QString> firstMember(groups.size());
    for (const PendingAction& action : pending) {
        for (qsizetype g = 0; g < groups.size(); ++g) {
            if (!groups.at(g).memberIDs.contains(action.id))
                continue;
            if (pendingMembers[g]++ == 0)
                firstMember[g] = action.id;
        }
    }

    QList<Entry> entries;
    entries.reserve(pending.size());
    for (const PendingAction& action : pending) {
        const auto found = firstGroupOf.constFind(action.id);
        const qsizetype g = found == firstGroupOf.cend() ? -1 : *found;
        if (g < 0 || pendingMembers.at(g) < 2) {
            entries.append(Entry{false, QStringLiteral("r:") + action.id, action, {}, 0, false});
            continue;
        }
        const TaskGroupRecord& group = groups.at(g);
        const bool collapsed = collapsedGroupIDs.contains(group.id);
        if (firstMember.at(g) == action.id)
            entries.append(Entry{true, QStringLiteral("h:") + group.id, {}, group, group.memberIDs.size(), collapsed});
        if (!collapsed)
            entries.append(Entry{false, QStringLiteral("r:") + action.id, action, {}, 0, false});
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
