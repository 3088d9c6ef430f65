#pragma once

#include <QAbstractListModel>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// Rows of maps (each with an "id") as a list model whose one role, "modelData", is the row's map:
// a Repeater over it keeps its delegates when the rows change. Rows whose ids stay in place are
// changed in place, a row that moved is moved, anything else resets. Main thread.
class ChatRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the list it belongs to")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(const QVariantList& rows);
    const QVariantList& rows() const { return rows_; }
    int count() const { return int(rows_.size()); }
    // The row's map, or an empty map past the end.
    Q_INVOKABLE QVariantMap at(int row) const { return rows_.value(row).toMap(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QVariantList rows_;
};

} // namespace vesk
