#pragma once

#include "platform/availability.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace vesk {

// One action button of a notification category.
struct NotificationAction {
    QString identifier;
    QString title;
};

// A local notification to show now.
struct LocalNotification {
    QString identifier;
    QString title;
    QString body;
    QString categoryIdentifier;  // selects the action buttons registered for it
    QVariantMap userInfo;        // returned with the response
};

// Local (desktop) notifications with action buttons. Main thread only.
class LocalNotifications : public QObject {
    Q_OBJECT
public:
    enum class Authorization { notDetermined, denied, authorized };

    using QObject::QObject;
    ~LocalNotifications() override = default;

    virtual Authorization authorization() = 0;
    // Asks for permission to notify; returns the state afterwards.
    virtual Authorization requestAuthorization() = 0;
    virtual void setCategory(const QString& categoryIdentifier, const QList<NotificationAction>& actions) = 0;
    virtual bool post(const LocalNotification& notification) = 0;
    virtual void remove(const QStringList& identifiers) = 0;

signals:
    // The user clicked the notification (actionIdentifier empty) or one of its buttons.
    void responded(const QString& notificationIdentifier, const QString& actionIdentifier, const QVariantMap& userInfo);
};

} // namespace vesk
