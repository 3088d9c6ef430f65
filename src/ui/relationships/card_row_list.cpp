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

void CardRowList::setRows(const QStringList& ids, RowBuilder build)
{
    if (ids == ids_) {
        build_ = std::move(build);
        if (!ids_.isEmpty())
            emit dataChanged(index(0), index(int(ids_.size() - 1)), {Qt::UserRole});
        return;
    }
    beginResetModel();
    ids_ = ids;
    build_ = std::move(build);
    endResetModel();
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
