#include "ui/relationships/card_row_list.h"

namespace vesk {

int CardRowList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(ids_.size());
}

QVariant CardRowList::data(const QModelIndex& index, int role) const
{
    if (role != Qt::UserRole || !index.isValid() || index.row() >= ids_.size())
        return {};
    return row(index.row());
}

QHash<int, QByteArray> CardRowList::roleNames() const
{
    return {{Qt::UserRole, "modelData"}};
}

QVariantMap CardRowList::row(qsizetype index) const
{
    if (index < 0 || index >= ids_.size() || !build_)
        return {};
    return build_(index);
}

void CardRowList::setRows(const QStringList& ids, RowBuilder build, bool keptRowsChanged)
{
    // Only the rows between the unchanged head and tail are removed and inserted, so a view keeps
    // its place (a reset would put it back at the top) and the cards that stay are updated.
    const qsizetype oldCount = ids_.size();
    const qsizetype newCount = ids.size();
    qsizetype head = 0;
    while (head < oldCount && head < newCount && ids_.at(head) == ids.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < oldCount - head && tail < newCount - head && ids_.at(oldCount - 1 - tail) == ids.at(newCount - 1 - tail))
        ++tail;
    const qsizetype removed = oldCount - head - tail;
    const qsizetype added = newCount - head - tail;
    if (removed > 0) {
        beginRemoveRows({}, int(head), int(head + removed - 1));
        ids_.remove(head, removed);
        // Until the new rows are in, the tail is found at its old place in the new rows.
        build_ = [build, head, added](qsizetype index) { return build(index < head ? index : index + added); };
        endRemoveRows();
    }
    if (added > 0) {
        beginInsertRows({}, int(head), int(head + added - 1));
        ids_ = ids;
        build_ = std::move(build);
        endInsertRows();
    } else {
        ids_ = ids;
        build_ = std::move(build);
    }
    if (keptRowsChanged && !ids_.isEmpty())
        emit dataChanged(index(0), index(int(ids_.size() - 1)), {Qt::UserRole});
}

void CardRowList::setRows(const QList<QVariantMap>& rows)
{
    QStringList ids;
    ids.reserve(rows.size());
    for (const QVariantMap& row : rows)
        ids.append(row.value(QStringLiteral("id")).toString());
    setRows(ids, [rows](qsizetype index) { return rows.at(index); });
}

} // namespace vesk
