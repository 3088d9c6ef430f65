#include "ui/relationships/card_row_list.h"

namespace vesk {

int CardRowList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant CardRowList::data(const QModelIndex& index, int role) const
{
    if (role != Qt::UserRole || !index.isValid() || index.row() >= rows_.size())
        return {};
    return rows_.at(index.row());
}

QHash<int, QByteArray> CardRowList::roleNames() const
{
    return {{Qt::UserRole, "modelData"}};
}

void CardRowList::setRows(const QList<QVariantMap>& rows)
{
    qsizetype kept = 0;
    while (kept < rows_.size() && kept < rows.size() && rows_.at(kept) == rows.at(kept))
        ++kept;
    if (kept == rows_.size()) {
        if (rows.size() > kept) {
            beginInsertRows({}, int(kept), int(rows.size() - 1));
            rows_ = rows;
            endInsertRows();
        }
        return;
    }
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

} // namespace vesk
