#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// Rows of maps, each under a key, as a list model whose one role, "modelData", is the row's map,
// for a view that makes only the rows on screen. New rows change in place the rows whose keys
// stay where they were, and only those whose map differs (a view redraws those alone); the rows
// between the unchanged head and tail are removed and inserted, so a view keeps its place, where
// a reset would rebuild every delegate and put it back at the top. Main thread.
class KeyedRowList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A page model owns its row lists")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    // `keys` and `rows` have the same length; a key names its row across calls.
    void setRows(const QStringList& keys, const QVariantList& rows);
    const QVariantList& rows() const { return rows_; }
    int count() const { return int(rows_.size()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QStringList keys_;
    QVariantList rows_;
};

} // namespace vesk
