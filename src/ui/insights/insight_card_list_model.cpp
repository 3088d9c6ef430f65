#include "ui/insights/insight_card_list_model.h"

#include <QStringList>

namespace vesk {

namespace {

QStringList idsOf(const QList<QVariantMap>& cards)
{
    QStringList ids;
    for (const QVariantMap& card : cards)
        ids.append(card.value(QStringLiteral("id")).toString());
    return ids;
}

// Whether `smaller` is `larger` with some entries left out, order kept.
bool isSubsequence(const QStringList& smaller, const QStringList& larger)
{
    qsizetype at = 0;
    for (const QString& id : larger) {
        if (at < smaller.size() && smaller[at] == id)
            ++at;
    }
    return at == smaller.size();
}

} // namespace

int InsightCardListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(cards_.size());
}

QVariant InsightCardListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= cards_.size())
        return {};
    const QVariantMap& card = cards_[index.row()];
    switch (role) {
    case CardRole:
        return card;
    case CardIdRole:
        return card.value(QStringLiteral("id"));
    default:
        return {};
    }
}

QHash<int, QByteArray> InsightCardListModel::roleNames() const
{
    return {{CardRole, "card"}, {CardIdRole, "cardId"}};
}

void InsightCardListModel::setCards(const QList<QVariantMap>& cards)
{
    const QStringList oldIds = idsOf(cards_);
    const QStringList newIds = idsOf(cards);
    if (oldIds == newIds) {
        for (qsizetype row = 0; row < cards.size(); ++row) {
            if (cards_[row] == cards[row])
                continue;
            cards_[row] = cards[row];
            const QModelIndex changed = index(int(row));
            emit dataChanged(changed, changed, {CardRole});
        }
        return;
    }
    if (newIds.size() < oldIds.size() && isSubsequence(newIds, oldIds)) {
        for (qsizetype row = cards_.size() - 1; row >= 0; --row) {
            if (newIds.contains(oldIds[row]))
                continue;
            beginRemoveRows({}, int(row), int(row));
            cards_.removeAt(row);
            endRemoveRows();
        }
        setCards(cards); // now the same ids: report what else changed
        return;
    }
    beginResetModel();
    cards_ = cards;
    endResetModel();
}

} // namespace vesk
