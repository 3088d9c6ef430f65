#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace vesk::test {

// A notification service on its own bus connection: records calls and can send the user's clicks.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
    };

    explicit FakeNotificationServer(QDBusConnection connection)
        : connection_(std::move(connection))
    {
    }
    bool registerOnBus()
    {
        return connection_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                          QDBusConnection::ExportAllSlots)
               && connection_.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    void click(uint id, const QString& action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        connection_.send(signal);
    }

    QList<Call> calls;
    QList<uint> closed;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    int capabilityQueries = 0;

public slots:
    QStringList GetCapabilities()
    {
        ++capabilityQueries;
        return capabilities;
    }
    uint Notify(const QString&, uint replaces, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int)
    {
        calls.append({replaces, summary, body, actions});
        return replaces != 0 ? replaces : uint(100 + calls.size());
    }
    void CloseNotification(uint id) { closed.append(id); }

private:
    QDBusConnection connection_;
};

} // namespace vesk::test
