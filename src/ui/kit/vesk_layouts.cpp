#include "ui/kit/vesk_layouts.h"

#include <QList>
#include <QQuickItem>

namespace vesk {

void VeskLayouts::remeasure(QQuickItem* item) const
{
    QQuickItem* outermost = nullptr;
    for (QQuickItem* up = item ? item->parentItem() : nullptr; up && up->inherits("QQuickLayout"); up = up->parentItem())
        outermost = up;
    // (Each layout's pass measures only the layouts inside it that know they changed, so every
    // one of them is given a pass of its own.)
    for (QList<QQuickItem*> pending{outermost}; outermost && !pending.isEmpty();) {
        QQuickItem* next = pending.takeFirst();
        if (next->inherits("QQuickLayout"))
            next->polish();
        pending += next->childItems();
    }
}

} // namespace vesk
