#pragma once

class QObject;
class QQuickItem;

namespace vesk {

// The item a Qt Quick pop-up shows itself in (the parent of its content and of its background), or
// null while it has neither. Main thread.
QQuickItem* popupItemOf(const QObject& popup);

} // namespace vesk
