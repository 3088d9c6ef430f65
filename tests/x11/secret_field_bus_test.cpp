// The saved model key as any program on the session's accessibility bus reads it: the privacy
// page's key field runs in a program of its own, and the test walks that program's whole tree over
// the bus, asking every object for its name, description and text, as a screen reader (or a
// snooping program) would. While masked, the field is a password text and nothing holds the key;
// revealed on the user's request, the field's text is the key, and masked again it is gone.
#include "x11_test_support.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <gtest/gtest.h>

namespace vesk {
namespace {

constexpr uint kPasswordTextRole = 40;  // ATSPI_ROLE_PASSWORD_TEXT

struct BusObject {
    uint role = 0;
    QString name;
    QString description;
    std::optional<QString> text;
};

class TreeReader {
public:
    TreeReader(QDBusConnection bus, QString service)
        : bus_(std::move(bus))
        , service_(std::move(service))
    {
    }

    // Every object of the program's tree, its application object first.
    QList<BusObject> read() const
    {
        QList<BusObject> found;
        QStringList pending{QStringLiteral("/org/a11y/atspi/accessible/root")};
        while (!pending.isEmpty() && found.size() < 2000) {
            const QString path = pending.takeFirst();
            BusObject object;
            const QDBusMessage role = call(path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole"));
            object.role = role.arguments().value(0).toUInt();
            object.name = property(path, QStringLiteral("Name"));
            object.description = property(path, QStringLiteral("Description"));
            const QDBusMessage text = call(path, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
            if (text.type() == QDBusMessage::ReplyMessage)
                object.text = text.arguments().value(0).toString();
            found.append(object);
            const QDBusMessage children = call(path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
            if (children.type() != QDBusMessage::ReplyMessage || children.arguments().isEmpty())
                continue;
            const QDBusArgument list = children.arguments().constFirst().value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString service;
                QDBusObjectPath child;
                list.beginStructure();
                list >> service >> child;
                list.endStructure();
                if (service == service_)
                    pending.append(child.path());
            }
            list.endArray();
        }
        return found;
    }

private:
    QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments = {}) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service_, path, interface, method);
        message.setArguments(arguments);
        return bus_.call(message);
    }

    QString property(const QString& path, const QString& name) const
    {
        const QDBusMessage reply = call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.a11y.atspi.Accessible"), name});
        return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toString();
    }

    QDBusConnection bus_;
    QString service_;
};

// What of the tree holds `part`: each object's role and where.
QStringList holding(const QList<BusObject>& tree, const QString& part)
{
    QStringList found;
    for (const BusObject& object : tree) {
        for (const auto& [where, text] : {std::pair{"name", object.name}, std::pair{"description", object.description},
                                          std::pair{"text", object.text.value_or(QString())}}) {
            if (text.contains(part))
                found.append(QStringLiteral("role %1 %2").arg(object.role).arg(QLatin1String(where)));
        }
    }
    return found;
}

TEST(SecretFieldBusTest, NoProgramOnTheAccessibilityBusReadsTheMaskedKey)
{
    VESK_REQUIRE_DISPLAY();
    const std::optional<QString> address = test::accessibilityBusAddress();
    if (!address)
        GTEST_SKIP() << "needs the accessibility bus (run under tests/desktop-session.sh)";
    QDBusConnection bus = QDBusConnection::connectToBus(*address, QStringLiteral("secret-field-reader"));
    ASSERT_TRUE(bus.isConnected());
    const QString key = QStringLiteral("sk-live-4be81f07c2d9a6e3");
    const QString part = QStringLiteral("81f07c2d");

    test::TestWindow probe({key}, {}, QStringLiteral(VESK_SECRET_FIELD_PROBE));
    ASSERT_TRUE(test::spinUntil([&] {
        return std::any_of(probe.lines().cbegin(), probe.lines().cend(),
                           [](const QString& line) { return line.startsWith(QStringLiteral("ready ")); });
    })) << probe.lines().join(u'\n').toStdString();
    const QString service = std::find_if(probe.lines().cbegin(), probe.lines().cend(), [](const QString& line) {
                                return line.startsWith(QStringLiteral("ready "));
                            })->mid(6);
    const TreeReader reader(bus, service);

    const QList<BusObject> masked = reader.read();
    const auto password = std::find_if(masked.cbegin(), masked.cend(), [](const BusObject& o) { return o.role == kPasswordTextRole; });
    ASSERT_NE(password, masked.cend()) << "the key field is a password text";
    EXPECT_EQ(password->text.value_or(QString()).size(), key.size()) << "its text is one mask character for each of the key's";
    EXPECT_EQ(password->name, QStringLiteral("DashScope API Key（必填）")) << "a screen reader names it by its label";
    EXPECT_EQ(holding(masked, part).join(u'|').toStdString(), "");

    probe.send("reveal");
    ASSERT_TRUE(probe.waitForLine(QStringLiteral("revealed")));
    const QList<BusObject> revealed = reader.read();
    EXPECT_TRUE(std::any_of(revealed.cbegin(), revealed.cend(), [&](const BusObject& o) { return o.text == key; }))
        << "revealed, the field shows the key";

    probe.send("mask");
    ASSERT_TRUE(probe.waitForLine(QStringLiteral("masked")));
    EXPECT_EQ(holding(reader.read(), part).join(u'|').toStdString(), "");
}

} // namespace
} // namespace vesk
