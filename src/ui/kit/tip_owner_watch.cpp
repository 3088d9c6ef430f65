#include "tip_owner_watch.h"

namespace vesk {

void TipOwnerWatch::setOwner(QQuickItem* owner)
{
    if (owner == owner_)
        return;
    owner_ = owner;
    follow();
    emit ownerChanged();
}

void TipOwnerWatch::follow()
{
    for (const QMetaObject::Connection& connection : std::as_const(connections_))
        disconnect(connection);
    connections_.clear();
    if (!owner_)
        return;
    const auto moved = [this] { emit left(); };
    connections_.append(connect(owner_, &QQuickItem::visibleChanged, this, [this] {
        if (owner_ && !owner_->isVisible())
            emit left();
    }));
    connections_.append(connect(owner_, &QQuickItem::enabledChanged, this, [this] {
        if (owner_ && !owner_->isEnabled())
            emit left();
    }));
    for (QQuickItem* item = owner_; item; item = item->parentItem()) {
        connections_.append(connect(item, &QQuickItem::xChanged, this, moved));
        connections_.append(connect(item, &QQuickItem::yChanged, this, moved));
        connections_.append(connect(item, &QQuickItem::parentChanged, this, [this] {
            follow();
            emit left();
        }));
    }
}

} // namespace vesk
