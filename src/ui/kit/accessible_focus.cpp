#include "ui/kit/accessible_focus.h"

#include <QAccessible>
#include <QQuickItem>

namespace vesk {

QQuickItem* AccessibleFocus::item() const
{
    return item_;
}

void AccessibleFocus::setItem(QQuickItem* item)
{
    if (item_ == item)
        return;
    item_ = item;
    emit itemChanged();
    if (item && QAccessible::isActive()) {
        QAccessibleEvent event(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace vesk
