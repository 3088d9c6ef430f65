#include "app/single_instance_guard.h"
#include "support/fake_platform.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::FakeSingleInstanceChannel;

const QString kLogin = QStringLiteral("vesk://auth/web-login?flow=") + QString(43, QLatin1Char('a'));

TEST(SingleInstanceGuardTest, YieldsToTheHolderOfTheChannelUnlessItIsThePredecessor)
{
    FakeSingleInstanceChannel channel;
    SingleInstanceGuard::Launch launch{QStringLiteral("test"), 10, {QStringLiteral("vesk")}, false};
    EXPECT_EQ(SingleInstanceGuard::existingInstance(channel, launch), std::nullopt);  // alone: primary

    channel.primary = false;
    channel.primaryPid = 42;
    EXPECT_EQ(SingleInstanceGuard::existingInstance(channel, launch), 42);

    launch.arguments << QStringLiteral("--vesk-relaunch-predecessor") << QStringLiteral("42");
    EXPECT_EQ(SingleInstanceGuard::existingInstance(channel, launch), std::nullopt);

    // A holder the system cannot name is still handed over to.
    channel.primaryPid.reset();
    EXPECT_EQ(SingleInstanceGuard::existingInstance(channel, launch), 0);

    launch.isIsolated = true;
    EXPECT_EQ(SingleInstanceGuard::existingInstance(channel, launch), std::nullopt);
}

TEST(SingleInstanceGuardTest, ForwarderSendsReopenThenEachLinkInOrder)
{
    FakeSingleInstanceChannel channel;
    channel.primary = false;
    const QStringList arguments{QStringLiteral("/usr/bin/vesk"), QStringLiteral("--vesk-relaunch-predecessor"),
                                QStringLiteral("7"),            kLogin,
                                QStringLiteral("/home/me/file.txt"), QStringLiteral("https://example.com/x")};
    EXPECT_EQ(SingleInstanceGuard::runForwarder(channel, QStringLiteral("test"), 42, arguments), 0);
    ASSERT_EQ(channel.sent.size(), 3);
    EXPECT_EQ(SingleInstanceGuard::decode(channel.sent[0])->kind, SingleInstanceGuard::Message::Kind::reopen);
    EXPECT_EQ(SingleInstanceGuard::decode(channel.sent[1])->url, QUrl(kLogin));
    EXPECT_EQ(SingleInstanceGuard::decode(channel.sent[2])->url, QUrl(QStringLiteral("https://example.com/x")));

    for (const QByteArray& junk : {QByteArray(), QByteArray("reopen "), QByteArray("open-url "),
                                   QByteArray("open-url not a url"), QByteArray("quit"),
                                   QByteArray("open-url vesk://auth/#a=b#c")})
        EXPECT_FALSE(SingleInstanceGuard::decode(junk)) << junk.constData();
}

// Two real processes on a real channel: the second launch hands its link to the first and quits.
TEST(SingleInstanceGuardTest, ASecondProcessHandsItsArgumentsToTheFirstAndQuits)
{
    const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/app_instance_probe");
    const QString channelName = QStringLiteral("vesk-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    QProcess first;
    first.start(probe, {channelName});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(first.waitForReadyRead(30000));
    const QByteArray ready = first.readLine().trimmed();
    EXPECT_EQ(ready, QByteArray("ready ") + QByteArray::number(first.processId()));

    QProcess second;
    second.start(probe, {channelName, kLogin});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardOutput().trimmed(), QByteArray("yield ") + QByteArray::number(first.processId()));

    QByteArray received;
    while (received.count('\n') < 2 && first.waitForReadyRead(30000))
        received += first.readAll();
    EXPECT_EQ(received, QByteArray("reopen\nopen ") + kLogin.toUtf8() + '\n');

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
}

} // namespace
} // namespace vesk
