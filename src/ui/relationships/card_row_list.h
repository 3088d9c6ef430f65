#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// A column of cards as a list model, each row one map under the role "modelData": rows
// appended at the end come as insertions, so the cards already built stay as they are.
class CardRowList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A page model owns its card lists")

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes the new rows: the old rows that stay in front unchanged are kept and the rest come as
    // insertions; any other change replaces the whole list.
    void setRows(const QList<QVariantMap>& rows);
    const QList<QVariantMap>& rows() const { return rows_; }

private:
    QList<QVariantMap> rows_;
};

} // namespace vesk
