#include "platform/linux/linux_notifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include <utility>

namespace vesk {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
} // namespace

LinuxLocalNotifications::LinuxLocalNotifications(QDBusConnection bus, QObject* parent)
    : LocalNotifications(parent)
    , bus_(std::move(bus))
{
    if (bus_.isConnected()) {
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(onActionInvoked(uint, QString)));
        bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(onNotificationClosed(uint, uint)));
    }
}

LinuxLocalNotifications::~LinuxLocalNotifications() = default;

LocalNotifications::Authorization LinuxLocalNotifications::authorization()
{
    if (!bus_.isConnected() || !bus_.interface())
        return Authorization::denied;
    const auto registered = bus_.interface()->isServiceRegistered(kService);
    if (registered.isValid() && registered.value())
        return Authorization::authorized;
    // A service that D-Bus starts on demand counts too.
    const auto activatable = bus_.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kService) ? Authorization::authorized
                                                                          : Authorization::denied;
}

LocalNotifications::Authorization LinuxLocalNotifications::requestAuthorization()
{
    return authorization();
}

void LinuxLocalNotifications::setCategory(const QString& categoryIdentifier, const QList<NotificationAction>& actions)
{
    categories_.insert(categoryIdentifier, actions);
}

bool LinuxLocalNotifications::post(const LocalNotification& notification)
{
    if (authorization() != Authorization::authorized)
        return false;
    Shown& entry = shown_[notification.identifier];
    entry.userInfo = notification.userInfo;
    entry.removeWhenKnown = false;
    if (bodyMarkup_) {
        send(notification);
        return true;
    }
    // A second post of the same identifier before the answer replaces the first.
    waiting_.removeIf([&](const LocalNotification& queued) { return queued.identifier == notification.identifier; });
    waiting_.append(notification);
    askCapabilities();
    return true;
}

void LinuxLocalNotifications::askCapabilities()
{
    if (askingCapabilities_)
        return;
    askingCapabilities_ = true;
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QStringList> reply = *w;
        // A service that does not say is taken to read markup: an escaped body at worst shows an
        // entity, an unescaped one may lose text or gain a link.
        bodyMarkup_ = reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
        askingCapabilities_ = false;
        const QList<LocalNotification> waiting = std::exchange(waiting_, {});
        for (const LocalNotification& notification : waiting) {
            if (shown_.contains(notification.identifier))
                send(notification);
        }
    });
}

void LinuxLocalNotifications::send(const LocalNotification& notification)
{
    QString body = notification.body;
    if (bodyMarkup_.value_or(true)) {
        body.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
        body.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
        body.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    }
    QStringList actions{kDefaultAction, QString()};
    for (const NotificationAction& action : categories_.value(notification.categoryIdentifier)) {
        actions << action.identifier << action.title;
    }
    // Posting an identifier again replaces the shown notification.
    const uint replaces = shown_.value(notification.identifier).serverId;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << QStringLiteral("Vesk") << replaces << QString() << notification.title << body << actions
         << QVariantMap() << int(-1);

    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    const QString identifier = notification.identifier;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        auto it = shown_.find(identifier);
        if (it == shown_.end())
            return;
        if (reply.isError()) {
            shown_.erase(it);
            return;
        }
        it->serverId = reply.value();
        if (it->removeWhenKnown) {
            close(it->serverId);
            shown_.erase(it);
        }
    });
}

void LinuxLocalNotifications::remove(const QStringList& identifiers)
{
    for (const QString& identifier : identifiers) {
        auto it = shown_.find(identifier);
        if (it == shown_.end())
            continue;
        const qsizetype queued = waiting_.removeIf(
            [&](const LocalNotification& notification) { return notification.identifier == identifier; });
        if (queued > 0 && it->serverId == 0) {
            shown_.erase(it);  // never sent
            continue;
        }
        if (it->serverId == 0) {
            it->removeWhenKnown = true;  // closed as soon as the service tells us its id
            continue;
        }
        close(it->serverId);
        shown_.erase(it);
    }
}

void LinuxLocalNotifications::close(uint serverId)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << serverId;
    bus_.asyncCall(call);
}

void LinuxLocalNotifications::onActionInvoked(uint serverId, const QString& actionKey)
{
    for (auto it = shown_.cbegin(); it != shown_.cend(); ++it) {
        if (it->serverId == serverId) {
            const QString identifier = it.key();
            const QVariantMap userInfo = it->userInfo;
            emit responded(identifier, actionKey == kDefaultAction ? QString() : actionKey, userInfo);
            return;
        }
    }
}

void LinuxLocalNotifications::onNotificationClosed(uint serverId, uint)
{
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
        if (it->serverId == serverId) {
            shown_.erase(it);
            return;
        }
    }
}

} // namespace vesk
