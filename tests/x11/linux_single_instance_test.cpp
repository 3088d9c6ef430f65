#include "platform/linux/linux_single_instance.h"

#include "x11_test_support.h"

#include <QLocalServer>
#include <QUuid>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::spinUntil;

TEST(LinuxSingleInstanceTest, TheSecondInstanceHandsItsMessageToTheFirst)
{
    const QString name = QStringLiteral("vesk-test-") + QUuid::createUuid().toString(QUuid::Id128);
    LinuxSingleInstanceChannel primary;
    LinuxSingleInstanceChannel secondary;
    QList<QByteArray> received;
    QObject::connect(&primary, &SingleInstanceChannel::messageReceived,
                     [&](const QByteArray& message) { received.append(message); });

    EXPECT_FALSE(secondary.sendToPrimary(name, "nobody"));  // no primary yet
    ASSERT_TRUE(primary.becomePrimary(name));
    EXPECT_TRUE(primary.becomePrimary(name));
    EXPECT_FALSE(secondary.becomePrimary(name));

    EXPECT_TRUE(secondary.sendToPrimary(name, "vesk://open?task=1"));
    EXPECT_TRUE(secondary.sendToPrimary(name, QByteArray()));
    ASSERT_TRUE(spinUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], QByteArray("vesk://open?task=1"));
    EXPECT_EQ(received[1], QByteArray());
}

TEST(LinuxSingleInstanceTest, AStaleSocketDoesNotBlockTheNextPrimary)
{
    const QString name = QStringLiteral("vesk-test-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        // A server that vanished without removing its socket file, as after a crash.
        QLocalServer crashed;
        crashed.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(crashed.listen(LinuxSingleInstanceChannel::socketName(name)));
        crashed.close();
    }
    LinuxSingleInstanceChannel primary;
    EXPECT_TRUE(primary.becomePrimary(name));
}

} // namespace
} // namespace vesk
