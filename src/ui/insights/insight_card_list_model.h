#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// The cards of the insights grid as a list model, so that reading or dismissing one card changes
// that row alone and the other cells (and whether they were already seen) stay as they are.
// Each row is one card map as InsightsPageModel builds it. Main thread.
class InsightCardListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The insights page owns its grid")

public:
    enum Role { CardRole = Qt::UserRole + 1, CardIdRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes the new cards (each with an "id"): unchanged rows stay, changed rows report a change,
    // rows whose card went away are removed; any other change of order resets the list.
    void setCards(const QList<QVariantMap>& cards);
    const QList<QVariantMap>& cards() const { return cards_; }

private:
    QList<QVariantMap> cards_;
};

} // namespace vesk
