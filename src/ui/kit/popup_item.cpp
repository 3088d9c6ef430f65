#include "ui/kit/popup_item.h"

#include <QQuickItem>

namespace vesk {

QQuickItem* popupItemOf(const QObject& popup)
{
    for (const char* part : {"contentItem", "background"}) {
        const auto* item = popup.property(part).value<QQuickItem*>();
        if (item && item->parentItem() && item->parentItem()->inherits("QQuickPopupItem"))
            return item->parentItem();
    }
    return nullptr;
}

} // namespace vesk
