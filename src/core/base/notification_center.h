#pragma once

#include <QObject>
#include <QString>

namespace vesk {

// Names of the in-process notifications.
namespace notification_names {
// The hide-menu-bar-icon setting was assigned (changed or not); the menu-bar item re-evaluates
// whether it is shown.
inline const QString veskHideMenuBarIconChanged = QStringLiteral("veskHideMenuBarIconChanged");
} // namespace notification_names

// In-process broadcast of named notifications without a sender. Main thread.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The process-wide centre.
    static NotificationCenter& defaultCenter();

    void post(const QString& name) { emit posted(name); }

signals:
    void posted(const QString& name);
};

} // namespace vesk
