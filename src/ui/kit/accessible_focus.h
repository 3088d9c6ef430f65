#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace vesk {

// Tells assistive programs which item the keys stand on where a list keeps the keyboard focus
// itself and moves a position along its rows (the sidebar's conversations): Qt Quick tells only
// of the item holding the focus, so a screen reader said the list had the focus on every row.
// Declared in the list with `item` bound to the row's control the keys are on, null while the list
// has no focus; each change tells the desktop that this item now has the focus. The item reads as
// focused by its own Accessible.focused. Main thread.
class AccessibleFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)

public:
    using QObject::QObject;

    QQuickItem* item() const;
    void setItem(QQuickItem* item);

signals:
    void itemChanged();

private:
    QPointer<QQuickItem> item_;
};

} // namespace vesk
