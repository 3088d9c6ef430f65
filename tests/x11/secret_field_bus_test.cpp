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

// What of the tree holds `part`: each object's role and where.
QStringList holding(const QList<test::BusObject>& tree, const QString& part)
{
    QStringList found;
    for (const test::BusObject& object : tree) {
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
    const test::AccessibleTreeReader reader(bus, service);

    const QList<test::BusObject> masked = reader.read();
    const auto password = std::find_if(masked.cbegin(), masked.cend(), [](const test::BusObject& o) { return o.role == kPasswordTextRole; });
    ASSERT_NE(password, masked.cend()) << "the key field is a password text";
    EXPECT_EQ(password->text.value_or(QString()).size(), key.size()) << "its text is one mask character for each of the key's";
    EXPECT_EQ(password->name, QStringLiteral("DashScope API Key（必填）")) << "a screen reader names it by its label";
    EXPECT_EQ(holding(masked, part).join(u'|').toStdString(), "");

    probe.send("reveal");
    ASSERT_TRUE(probe.waitForLine(QStringLiteral("revealed")));
    const QList<test::BusObject> revealed = reader.read();
    EXPECT_TRUE(std::any_of(revealed.cbegin(), revealed.cend(), [&](const test::BusObject& o) { return o.text == key; }))
        << "revealed, the field shows the key";

    probe.send("mask");
    ASSERT_TRUE(probe.waitForLine(QStringLiteral("masked")));
    EXPECT_EQ(holding(reader.read(), part).join(u'|').toStdString(), "");
}

} // namespace
} // namespace vesk
