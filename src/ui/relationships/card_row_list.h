#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vesk {

// A column of cards as a list model for a view that creates only the cards on screen: each row
// is one map under the role "modelData", built when the view asks for it. Every row has an id;
// new rows update the cards whose ids stay in place, and only the rows between the unchanged head
// and tail of the list are removed and inserted, so a view keeps its scroll position.
class CardRowList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A page model owns its card lists")

public:
    // Builds row `index` (0 <= index < the ids' count); called on the main thread, any number of times.
    using RowBuilder = std::function<QVariantMap(qsizetype index)>;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows by id, built on demand by `build`. `keptRowsChanged` false says that a row whose id
    // stays builds as it did: its card is left alone (no dataChanged, which would have every card
    // on screen bind its whole row again).
    void setRows(const QStringList& ids, RowBuilder build, bool keptRowsChanged = true);
    // The rows built already, each with its "id".
    void setRows(const QList<QVariantMap>& rows);
    const QStringList& ids() const { return ids_; }
    QVariantMap row(qsizetype index) const;
    // For a view that makes a row's card itself: the row at `index` (empty outside the rows), and
    // the index of the row with `id` (-1 when none has it).
    Q_INVOKABLE QVariantMap rowAt(int index) const { return row(index); }
    Q_INVOKABLE int indexOf(const QString& id) const { return int(ids_.indexOf(id)); }

private:
    QStringList ids_;
    RowBuilder build_;
};

} // namespace vesk
