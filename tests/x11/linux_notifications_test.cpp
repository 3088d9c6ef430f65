#include "platform/linux/linux_notifications.h"

#include "fake_notification_server.h"
#include "x11_test_support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::FakeNotificationServer;
using test::spinUntil;

TEST(LinuxNotificationsTest, PostsWithCategoryActionsAndReportsClicks)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a D-Bus session";
    QDBusConnection serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notify"));
    FakeNotificationServer server(serverBus);
    ASSERT_TRUE(server.registerOnBus());

    LinuxLocalNotifications notifications;
    EXPECT_EQ(notifications.authorization(), LocalNotifications::Authorization::authorized);
    notifications.setCategory(QStringLiteral("task"), {{QStringLiteral("done"), QStringLiteral("完成")},
                                                       {QStringLiteral("later"), QStringLiteral("稍后")}});
    QList<std::tuple<QString, QString, QVariantMap>> responses;
    QObject::connect(&notifications, &LocalNotifications::responded,
                     [&](const QString& id, const QString& action, const QVariantMap& info) {
                         responses.append({id, action, info});
                     });

    ASSERT_TRUE(notifications.post({QStringLiteral("n1"), QStringLiteral("Title"), QStringLiteral("Body"),
                                    QStringLiteral("task"), {{QStringLiteral("taskId"), 7}}}));
    ASSERT_TRUE(spinUntil([&] { return server.calls.size() == 1; }));
    EXPECT_EQ(server.calls[0].summary, QStringLiteral("Title"));
    EXPECT_EQ(server.calls[0].body, QStringLiteral("Body"));
    EXPECT_EQ(server.calls[0].actions,
              (QStringList{"default", "", "done", "完成", "later", "稍后"}));

    server.click(101, QStringLiteral("done"));
    ASSERT_TRUE(spinUntil([&] { return responses.size() == 1; }));
    EXPECT_EQ(std::get<0>(responses[0]), QStringLiteral("n1"));
    EXPECT_EQ(std::get<1>(responses[0]), QStringLiteral("done"));
    EXPECT_EQ(std::get<2>(responses[0]).value(QStringLiteral("taskId")).toInt(), 7);
    server.click(101, QStringLiteral("default"));
    ASSERT_TRUE(spinUntil([&] { return responses.size() == 2; }));
    EXPECT_EQ(std::get<1>(responses[1]), QString());  // the notification itself was clicked
    server.click(555, QStringLiteral("done"));        // someone else's notification

    // Posting the same identifier again replaces it; removing closes it.
    ASSERT_TRUE(notifications.post({QStringLiteral("n1"), QStringLiteral("Again"), {}, {}, {}}));
    ASSERT_TRUE(spinUntil([&] { return server.calls.size() == 2; }));
    EXPECT_EQ(server.calls[1].replaces, 101u);
    EXPECT_EQ(server.calls[1].actions, (QStringList{"default", ""}));
    notifications.remove({QStringLiteral("n1"), QStringLiteral("unknown")});
    ASSERT_TRUE(spinUntil([&] { return server.closed.size() == 1; }));
    EXPECT_EQ(server.closed[0], 101u);
    EXPECT_EQ(responses.size(), 2);

    serverBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notify"));
}

// A body is text: a service that reads markup gets &, < and > escaped, one that does not gets it
// as written. The service is asked once.
TEST(LinuxNotificationsTest, TheBodyIsEscapedForAServiceThatReadsMarkup)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a D-Bus session";
    const QString body = QStringLiteral("<b>Q&A</b> a<b & c>d");
    const struct {
        bool markup;
        QString expected;
    } cases[] = {{true, QStringLiteral("&lt;b&gt;Q&amp;A&lt;/b&gt; a&lt;b &amp; c&gt;d")}, {false, body}};
    for (const auto& c : cases) {
        QDBusConnection serverBus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notify-markup"));
        FakeNotificationServer server(serverBus);
        if (c.markup)
            server.capabilities << QStringLiteral("body-markup");
        ASSERT_TRUE(server.registerOnBus());

        LinuxLocalNotifications notifications;
        ASSERT_TRUE(notifications.post({QStringLiteral("n1"), QStringLiteral("<Title>"), body, {}, {}}));
        ASSERT_TRUE(notifications.post({QStringLiteral("n2"), QStringLiteral("T"), body, {}, {}}));
        ASSERT_TRUE(spinUntil([&] { return server.calls.size() == 2; }));
        ASSERT_TRUE(notifications.post({QStringLiteral("n3"), QStringLiteral("T"), body, {}, {}}));
        ASSERT_TRUE(spinUntil([&] { return server.calls.size() == 3; }));
        EXPECT_EQ(server.calls[0].summary, QStringLiteral("<Title>"));
        for (const auto& call : server.calls)
            EXPECT_EQ(call.body, c.expected) << c.markup;
        EXPECT_EQ(server.capabilityQueries, 1);

        serverBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notify-markup"));
    }
}

TEST(LinuxNotificationsTest, WithoutABusNothingIsPosted)
{
    LinuxLocalNotifications notifications{QDBusConnection(QStringLiteral("not-connected"))};
    EXPECT_EQ(notifications.requestAuthorization(), LocalNotifications::Authorization::denied);
    EXPECT_FALSE(notifications.post({QStringLiteral("n"), QStringLiteral("t"), {}, {}, {}}));
}

} // namespace
} // namespace vesk

