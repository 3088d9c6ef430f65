#include "ui/chat/chat_rows_model.h"

#include <QVariantMap>

namespace vesk {

namespace {

QString idOf(const QVariant& row)
{
    return row.toMap().value(QStringLiteral("id")).toString();
}

} // namespace

void ChatRowsModel::setRows(const QVariantList& rows)
{
    const qsizetype before = rows_.size();
    QStringList oldIDs;
    QStringList newIDs;
    for (const QVariant& row : std::as_const(rows_))
        oldIDs.append(idOf(row));
    for (const QVariant& row : rows)
        newIDs.append(idOf(row));

    if (oldIDs != newIDs && oldIDs.size() == newIDs.size() && !oldIDs.isEmpty()) {
        // One row moved (a conversation that just had a reply goes to the top): moved, not rebuilt.
        qsizetype first = 0;
        while (oldIDs.at(first) == newIDs.at(first))
            ++first;
        qsizetype last = oldIDs.size() - 1;
        while (oldIDs.at(last) == newIDs.at(last))
            --last;
        int from = -1;
        int to = -1;
        if (oldIDs.at(last) == newIDs.at(first) && oldIDs.mid(first, last - first) == newIDs.mid(first + 1, last - first)) {
            from = int(last); // moved up to `first`
            to = int(first);
        } else if (oldIDs.at(first) == newIDs.at(last)
                   && oldIDs.mid(first + 1, last - first) == newIDs.mid(first, last - first)) {
            from = int(first); // moved down to `last`
            to = int(last);
        }
        if (from >= 0) {
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
            rows_.move(from, to);
            endMoveRows();
            oldIDs.move(from, to);
        }
    }

    if (oldIDs == newIDs) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows_.at(i) != rows.at(i)) {
                rows_[i] = rows.at(i);
                emit dataChanged(index(int(i)), index(int(i)));
            }
        }
        return;
    }
    beginResetModel();
    rows_ = rows;
    endResetModel();
    if (rows_.size() != before)
        emit countChanged();
}

int ChatRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ChatRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size() || role != Qt::UserRole + 1)
        return {};
    return rows_.at(index.row());
}

QHash<int, QByteArray> ChatRowsModel::roleNames() const
{
    return {{Qt::UserRole + 1, "modelData"}};
}

} // namespace vesk
