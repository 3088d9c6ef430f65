#include "ui/kit/focus_entry.h"

#include <QFocusEvent>

namespace vesk {

FocusEntry::FocusEntry(QQuickItem* parent)
    : QQuickItem(parent)
{
}

void FocusEntry::focusInEvent(QFocusEvent* event)
{
    QQuickItem::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    emit entered(reason == Qt::TabFocusReason ? 1 : reason == Qt::BacktabFocusReason ? -1 : 0);
}

} // namespace vesk
