#pragma once

#include "platform/notifications.h"

#include <QDBusConnection>
#include <QHash>

#include <optional>

namespace vesk {

// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). Calls are sent without waiting for the
// service, so the main thread never blocks on it. A category's actions become the notification's
// action buttons; a click on the notification itself (the "default" action) is reported with an
// empty action identifier. Authorization is "authorized" while a notification service is present
// on the bus and "denied" otherwise: the desktop has no per-application permission to ask for.
// A service that reads bodies as markup (capability "body-markup") gets the body with &, < and >
// escaped, so that a task title is shown as written; the first post asks the service once and waits
// for its answer.
class LinuxLocalNotifications final : public LocalNotifications {
    Q_OBJECT
public:
    explicit LinuxLocalNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~LinuxLocalNotifications() override;

    Authorization authorization() override;
    Authorization requestAuthorization() override;
    void setCategory(const QString& categoryIdentifier, const QList<NotificationAction>& actions) override;
    bool post(const LocalNotification& notification) override;
    void remove(const QStringList& identifiers) override;

private slots:
    void onActionInvoked(uint serverId, const QString& actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    struct Shown {
        uint serverId = 0;  // 0 while the service has not answered yet
        QVariantMap userInfo;
        bool removeWhenKnown = false;
    };

    void close(uint serverId);
    // Sends the Notify call for a notification whose entry in shown_ is in place.
    void send(const LocalNotification& notification);
    void askCapabilities();

    // Whether the service reads the body as markup; unknown until it answered.
    std::optional<bool> bodyMarkup_;
    bool askingCapabilities_ = false;
    QList<LocalNotification> waiting_;  // posted before the service answered, in order

    QDBusConnection bus_;
    QHash<QString, QList<NotificationAction>> categories_;
    QHash<QString, Shown> shown_;  // by our identifier
};

} // namespace vesk
