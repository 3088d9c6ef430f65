#include "ui/kit/keyed_row_list.h"

#include <algorithm>

namespace vesk {

namespace {

constexpr int rowRole = Qt::UserRole + 1;

} // namespace

void KeyedRowList::setRows(const QStringList& keys, const QVariantList& rows)
{
    Q_ASSERT(keys.size() == rows.size());
    const qsizetype oldCount = keys_.size();
    const qsizetype newCount = std::min(keys.size(), rows.size());
    qsizetype head = 0;
    while (head < oldCount && head < newCount && keys_.at(head) == keys.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < oldCount - head && tail < newCount - head && keys_.at(oldCount - 1 - tail) == keys.at(newCount - 1 - tail))
        ++tail;

    // The kept rows whose maps differ, by their place in the new rows.
    QList<qsizetype> changed;
    for (qsizetype i = 0; i < head; ++i)
        if (rows_.at(i) != rows.at(i))
            changed.append(i);
    for (qsizetype t = tail; t > 0; --t)
        if (rows_.at(oldCount - t) != rows.at(newCount - t))
            changed.append(newCount - t);

    const qsizetype removed = oldCount - head - tail;
    const qsizetype added = newCount - head - tail;
    if (removed > 0) {
        beginRemoveRows({}, int(head), int(head + removed - 1));
        keys_.remove(head, removed);
        rows_.remove(head, removed);
        endRemoveRows();
    }
    if (added > 0) {
        beginInsertRows({}, int(head), int(head + added - 1));
        keys_ = keys.mid(0, newCount);
        rows_ = rows.mid(0, newCount);
        endInsertRows();
    } else {
        keys_ = keys.mid(0, newCount);
        rows_ = rows.mid(0, newCount);
    }
    for (qsizetype i = 0; i < changed.size();) {
        qsizetype last = i;
        while (last + 1 < changed.size() && changed.at(last + 1) == changed.at(last) + 1)
            ++last;
        emit dataChanged(index(int(changed.at(i))), index(int(changed.at(last))), {rowRole});
        i = last + 1;
    }
    if (oldCount != newCount)
        emit countChanged();
}

int KeyedRowList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant KeyedRowList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size() || role != rowRole)
        return {};
    return rows_.at(index.row());
}

QHash<int, QByteArray> KeyedRowList::roleNames() const
{
    return {{rowRole, "modelData"}};
}

} // namespace vesk
