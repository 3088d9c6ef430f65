// The spoken announcements on the test desktop's accessibility bus: a program with a window of its
// own posts them through the application's announcer, and a listener on the bus hears what a
// screen reader hears: an "object:announcement" event of the window's accessible object, from the
// connection that serves the program's accessibility tree, with the text to speak.
#include "x11_test_support.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::spinUntil;

// Keeps every announcement the bus carries.
class AnnouncementListener : public QObject {
    Q_OBJECT
public:
    QList<QDBusMessage> heard;

public slots:
    void onAnnouncement(const QDBusMessage& message) { heard.append(message); }
};

TEST(A11yAnnounceTest, AScreenReaderHearsTheAnnouncementOfTheMainWindow)
{
    VESK_REQUIRE_DISPLAY();
    const std::optional<QString> address = test::accessibilityBusAddress();
    if (!address)
        GTEST_SKIP() << "needs the accessibility bus (run under tests/desktop-session.sh)";
    QDBusConnection bus = QDBusConnection::connectToBus(*address, QStringLiteral("announcement-listener"));
    ASSERT_TRUE(bus.isConnected());
    AnnouncementListener listener;
    ASSERT_TRUE(bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                            QStringLiteral("Announcement"), &listener, SLOT(onAnnouncement(QDBusMessage))));

    test::TestWindow probe({}, {}, QStringLiteral(VESK_ANNOUNCE_PROBE));
    ASSERT_TRUE(spinUntil([&] {
        return std::any_of(probe.lines().cbegin(), probe.lines().cend(),
                           [](const QString& line) { return line.startsWith(QStringLiteral("ready ")); });
    }));
    const QString ready = *std::find_if(probe.lines().cbegin(), probe.lines().cend(),
                                        [](const QString& line) { return line.startsWith(QStringLiteral("ready ")); });
    const QStringList facts = ready.split(QLatin1Char(' '));
    ASSERT_EQ(facts.size(), 3);
    const QString sender = facts[1];
    const QString path = facts[2];
    EXPECT_NE(path, QStringLiteral("/org/a11y/atspi/accessible/root")) << "the window's own object";

    // A blank text announces nothing: what it posted would arrive before the next one.
    probe.send("say  ");
    probe.send("say \t派发完成：2 项已交给 Qoder。 ");
    ASSERT_TRUE(spinUntil([&] { return !listener.heard.isEmpty(); }));
    const QDBusMessage& event = listener.heard.constFirst();
    EXPECT_EQ(event.service(), sender) << "sent where the program's accessible objects are served";
    EXPECT_EQ(event.path(), path);
    EXPECT_EQ(event.signature(), QStringLiteral("siiva{sv}")) << "the event form the AT-SPI library reads";
    const QList<QVariant> arguments = event.arguments();
    ASSERT_GE(arguments.size(), 4);
    EXPECT_EQ(arguments[1].toInt(), 1) << "medium priority is polite";
    EXPECT_EQ(qvariant_cast<QDBusVariant>(arguments[3]).variant().toString(), QStringLiteral("派发完成：2 项已交给 Qoder。"));

    // What a screen reader asks next: which object spoke. It is the program's window.
    QDBusMessage name = QDBusMessage::createMethodCall(sender, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    name << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
    const QDBusReply<QDBusVariant> named = bus.call(name);
    ASSERT_TRUE(named.isValid()) << named.error().message().toStdString();
    EXPECT_EQ(named.value().variant().toString(), QStringLiteral("Vesk 播报"));
}

} // namespace
} // namespace vesk

#include "a11y_announce_test.moc"
