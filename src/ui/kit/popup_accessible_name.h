#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace vesk {

// Names a pop-up's node for assistive programs: Qt Quick serves a sheet, a dialog or a menu as
// its own item with the dialog role but offers no way to name it from QML (Accessible attaches
// only to items, and a pop-up is none), so a screen reader announced every sheet as an unnamed
// dialog. Declared inside the pop-up, with the pop-up and the name. Main thread.
class PopupAccessibleName : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* popup READ popup WRITE setPopup NOTIFY popupChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)

public:
    using QObject::QObject;

    QObject* popup() const { return popup_; }
    void setPopup(QObject* popup);
    QString name() const { return name_; }
    void setName(const QString& name);

signals:
    void popupChanged();
    void nameChanged();

private slots:
    // Gives the pop-up's item the name, and the dialog role while it has no other.
    void apply();

private:
    QPointer<QObject> popup_;
    QString name_;
    QMetaObject::Connection contentWatch_;
};

} // namespace vesk
