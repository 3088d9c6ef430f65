#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// Tells a tooltip that what it explains is no longer where the pointer found it: `owner`, or any
// item it lies in, moved while the owner held the pointer as over it (a notice pushed the page
// down, a list moved its rows, the owner was put somewhere else), or the owner was hidden or
// turned off. A tip kept open then lies over whatever
// came to its place (over a notice's "撤销", say) and names a control no longer under the pointer.
// It closes `popup` then itself, shown or still waiting for its delay: a row on its way out of a
// list has its bindings and handlers already off, but the tip's own delay still runs.
// Main thread; holds the owner and the popup weakly.
class TipOwnerWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* owner READ owner WRITE setOwner NOTIFY ownerChanged)
    Q_PROPERTY(QObject* popup READ popup WRITE setPopup NOTIFY popupChanged)

public:
    using QObject::QObject;

    QQuickItem* owner() const { return owner_; }
    void setOwner(QQuickItem* owner);
    QObject* popup() const { return popup_; }
    void setPopup(QObject* popup);

signals:
    void ownerChanged();
    void popupChanged();
    // The owner left its place in the window, or was hidden or turned off.
    void left();

private:
    // Listens to the owner and each item up to the window's root, anew after a change of parent.
    void follow();
    // Closes the popup and says so.
    void leave();

    QPointer<QQuickItem> owner_;
    QPointer<QObject> popup_;
    QList<QMetaObject::Connection> connections_;
};

} // namespace vesk
