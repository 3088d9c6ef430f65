#include "app/single_instance_guard.h"
#include "support/fake_platform.h"

#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The next line a probe prints; empty when it printed none in time.
QByteArray nextLine(QProcess& process)
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            return {};
    }
    return process.readLine().trimmed();
}

// Two launches at one instant, round after round: each time exactly one becomes primary and the
// other hands over to it. Both probes wait on one FIFO and are let go together when the test closes
// its end.
TEST(SingleInstanceGuardTest, TwoProcessesStartedAtOneInstantMakeExactlyOnePrimary)
{
    const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/app_instance_probe");
    test::TempDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QByteArray fifo = QFile::encodeName(runtime.filePath(QStringLiteral("barrier")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("VESK_PROBE_BARRIER"), QString::fromLocal8Bit(fifo));

    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
        const int gate = ::open(fifo.constData(), O_RDWR | O_CLOEXEC);  // keeps the probes waiting
        ASSERT_GE(gate, 0);
        const QString channelName = QStringLiteral("vesk-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QProcess probes[2];
        for (QProcess& process : probes) {
            process.setProcessEnvironment(environment);
            process.start(probe, {channelName});
            ASSERT_TRUE(process.waitForStarted());
        }
        for (QProcess& process : probes)
            ASSERT_EQ(nextLine(process), QByteArray("waiting"));
        ::close(gate);
        ::unlink(fifo.constData());

        const QByteArray said[2] = {nextLine(probes[0]), nextLine(probes[1])};
        const int primary = said[0].startsWith("ready ") ? 0 : 1;
        const int other = 1 - primary;
        ASSERT_EQ(said[primary], QByteArray("ready ") + QByteArray::number(probes[primary].processId()));
        EXPECT_EQ(said[other], QByteArray("yield ") + QByteArray::number(probes[primary].processId()));
        ASSERT_TRUE(probes[other].waitForFinished(30000));
        EXPECT_EQ(probes[other].exitCode(), 0);
        EXPECT_EQ(nextLine(probes[primary]), QByteArray("reopen"));
        probes[primary].terminate();
        ASSERT_TRUE(probes[primary].waitForFinished(30000));
    }
}

} // namespace
} // namespace vesk
