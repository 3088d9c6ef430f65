#include "ui/kit/tip_owner_watch.h"

#include <QQuickWindow>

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

void TipOwnerWatch::setPopup(QObject* popup)
{
    if (popup == popup_)
        return;
    popup_ = popup;
    emit popupChanged();
}

void TipOwnerWatch::leave()
{
    if (popup_)
        QMetaObject::invokeMethod(popup_, "close");
    emit left();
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
            leave();
    };
    connections_.append(connect(owner_, &QQuickItem::visibleChanged, this, [this] {
        if (owner_ && !owner_->isVisible())
            leave();
    }));
    connections_.append(connect(owner_, &QQuickItem::enabledChanged, this, [this] {
        if (owner_ && !owner_->isEnabled())
            leave();
    }));
    // Out of its window (a row taken out of its list while it is still alive), the owner has no
    // place at all: a tip then shown, or still waiting for its delay, has nowhere to open.
    connections_.append(connect(owner_, &QQuickItem::windowChanged, this, [this](QQuickWindow* window) {
        if (!window)
            leave();
    }));
    for (QQuickItem* item = owner_; item; item = item->parentItem()) {
        connections_.append(connect(item, &QQuickItem::xChanged, this, moved));
        connections_.append(connect(item, &QQuickItem::yChanged, this, moved));
        connections_.append(connect(item, &QQuickItem::parentChanged, this, [this] {
            follow();
            if (owner_ && underPointer(*owner_))
                leave();
        }));
    }
}

} // namespace vesk
