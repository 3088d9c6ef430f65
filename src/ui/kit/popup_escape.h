#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// Closes a pop-up that never has the keyboard (a tip, which leaves the keys where the user types)
// on Escape while it shows, and lets that Escape go on to what has the keys behind it: the user
// pressed it for the sheet, menu or field under the pointer, not for the tip, and a tip that took
// it made the first Escape seem to do nothing. A pop-up that has the keyboard needs none of this:
// Qt gives it the Escape. Declared inside the pop-up, with the pop-up. While the pop-up shows, it
// watches the application's key events for the pop-up's window. Main thread.
class PopupEscape : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* popup READ popup WRITE setPopup NOTIFY popupChanged)

public:
    using QObject::QObject;
    ~PopupEscape() override;

    QObject* popup() const { return popup_; }
    void setPopup(QObject* popup);

signals:
    void popupChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // Watches the keys while the pop-up shows, and stops when it goes.
    void follow();

private:
    void watch(bool on);

    QPointer<QObject> popup_;
    QMetaObject::Connection visibleWatch_;
    bool watching_ = false;
};

} // namespace vesk
