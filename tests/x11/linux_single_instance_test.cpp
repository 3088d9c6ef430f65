#include "platform/linux/linux_single_instance.h"

#include "x11_test_support.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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

QString freshName()
{
    return QStringLiteral("vesk-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

// Without the session's runtime folder, the socket and its lock live in "<temp>/vesk-<uid>", made
// 0700 whatever the umask. A folder there that is not the user's own and private (and a runtime
// folder that is not) is refused: the process then runs alone, without a channel, rather than
// talk to whoever could have made that folder.
TEST(LinuxSingleInstanceTest, TheFallbackFolderIsPrivateOrRefused)
{
    test::TempDir temp;
    const test::ScopedEnvironmentVariable tmp("TMPDIR", QFile::encodeName(temp.path()));
    const test::ScopedEnvironmentVariable noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    const QString folder = temp.filePath(QStringLiteral("vesk-%1").arg(::getuid()));
    const QString name = freshName();
    {
        const test::ScopedUmask permissive(0);
        EXPECT_EQ(LinuxSingleInstanceChannel::runtimeFolder(), folder);
    }
    EXPECT_EQ(test::fileMode(folder), 0700);
    EXPECT_EQ(LinuxSingleInstanceChannel::socketName(name), folder + QLatin1Char('/') + name + QStringLiteral(".socket"));
    {
        // A runtime folder others may enter is not used either.
        const QString open = temp.filePath(QStringLiteral("open-runtime"));
        ASSERT_TRUE(QDir().mkpath(open));
        ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
        const test::ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", QFile::encodeName(open));
        EXPECT_EQ(LinuxSingleInstanceChannel::runtimeFolder(), folder);
    }

    const QByteArray path = QFile::encodeName(folder);
    const struct {
        const char* what;
        bool needsRoot;
        std::function<void()> make;
    } refused[] = {
        {"wider than 0700", false, [&] { ::chmod(path.constData(), 0755); }},
        {"a link to a private folder", false,
         [&] {
             const QByteArray real = QFile::encodeName(temp.filePath(QStringLiteral("real")));
             ::mkdir(real.constData(), 0700);
             ::rmdir(path.constData());
             ::symlink(real.constData(), path.constData());
         }},
        {"another user's", true, [&] { ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0); }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::getuid() != 0)
            continue;  // only root can give a folder away
        ::unlink(path.constData());
        QDir(folder).removeRecursively();
        ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
        c.make();
        QString error;
        EXPECT_EQ(LinuxSingleInstanceChannel::runtimeFolder(&error), std::nullopt);
        EXPECT_TRUE(error.startsWith(QStringLiteral("refusing ") + folder)) << error.toStdString();
        EXPECT_TRUE(LinuxSingleInstanceChannel::socketName(name).isEmpty());

        LinuxSingleInstanceChannel alone;
        EXPECT_TRUE(alone.becomePrimary(name));
        LinuxSingleInstanceChannel later;
        EXPECT_FALSE(later.sendToPrimary(name, "vesk://open"));
        EXPECT_EQ(later.primaryProcessId(name), std::nullopt);
        EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    }
    ::unlink(path.constData());
}

// A socket answered by a process of another user is never handed anything, nor named as the
// primary; this process takes the name itself.
TEST(LinuxSingleInstanceTest, APeerOfAnotherUserIsNeverYieldedTo)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    test::TempDir runtime;
    const test::ScopedEnvironmentVariable xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString name = freshName();
    const QByteArray path = QFile::encodeName(LinuxSingleInstanceChannel::socketName(name));
    ASSERT_FALSE(path.isEmpty());

    // The listener binds the name, then becomes user "nobody" before it listens: the kernel names
    // the user of the listen() call as the peer. It reports each connection: 'd' when data came.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(listener, 8) != 0)
            ::_exit(1);
        (void)!::write(report[1], "L", 1);
        for (;;) {
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0)
                ::_exit(0);
            char buffer[64];
            bool data = false;
            for (ssize_t n; (n = ::read(connection, buffer, sizeof(buffer))) != 0;) {
                if (n < 0 && errno != EINTR)
                    break;
                data = data || n > 0;
            }
            ::close(connection);
            (void)!::write(report[1], data ? "d" : "e", 1);
        }
    }
    ::close(listener);
    ::close(report[1]);
    char said[2] = {};
    ASSERT_EQ(::read(report[0], said, 1), 1);
    ASSERT_EQ(said[0], 'L');

    LinuxSingleInstanceChannel channel;
    EXPECT_FALSE(channel.sendToPrimary(name, "vesk://open?task=1"));
    EXPECT_EQ(channel.primaryProcessId(name), std::nullopt);
    for (ssize_t got = 0; got < 2;) {
        const ssize_t n = ::read(report[0], said + got, size_t(2 - got));
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_EQ(QByteArray(said, 2), QByteArray("ee"));  // connected, then left without a byte
    EXPECT_TRUE(channel.becomePrimary(name));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(report[0]);
}

} // namespace
} // namespace vesk
