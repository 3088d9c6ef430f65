#include "ui/kit/tip_owner_watch.h"

namespace vesk {

namespace {

// Whether the item took the pointer as over it when it last heard of the pointer: a control's
// hover, a mouse area's.
bool underPointer(const QQuickItem& item)
{
    const QVariant hovered = item.property("hovered");
    if (hovered.isValid())
        return hovered.toBool();
    const QVariant containsMouse = item.property("containsMouse");
    return containsMouse.isValid() && containsMouse.toBool();
}

} // namespace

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
    // Only a tip shown for the pointer over its owner goes with a move: one shown for another
    // reason (told to show, its owner not under the pointer) is placed anew with its owner.
    const auto moved = [this] {
        if (owner_ && underPointer(*owner_))
            emit left();
    };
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
            if (owner_ && underPointer(*owner_))
                emit left();
        }));
    }
}

} // namespace vesk
