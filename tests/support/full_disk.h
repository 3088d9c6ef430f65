#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::test {

namespace detail {

inline bool writeWhole(const char* path, const QByteArray& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// A mount namespace of this (single-threaded, forked) process in which mounts stay private to it:
// as root directly, otherwise inside a user namespace where this user is root.
inline bool enterPrivateMountNamespace()
{
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return false;
    } else {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        writeWhole("/proc/self/setgroups", "deny");
        if (!writeWhole("/proc/self/uid_map", QByteArray("0 ") + QByteArray::number(uid) + " 1")
            || !writeWhole("/proc/self/gid_map", QByteArray("0 ") + QByteArray::number(gid) + " 1"))
            return false;
    }
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace detail

// Runs `body` in a child process in which the existing, empty folder `folder` is a fresh tmpfs of
// `bytes` bytes: a real full disk, whose writes fail with ENOSPC part-way, as on the user's
// machine. Returns what `body` returned; nothing when this machine lets no test mount a file
// system (the caller skips). The child shares nothing with this process afterwards: `body` checks
// what it needs and reports it in the bytes it returns. Throws when the child failed otherwise.
inline std::optional<QByteArray> onSmallTmpfs(const QString& folder, qint64 bytes,
                                              const std::function<QByteArray(const QString& folder)>& body)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(channel[0]);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (!detail::enterPrivateMountNamespace()
            || ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0)
            ::_exit(77);
        const QByteArray out = body(folder);
        qsizetype sent = 0;
        while (sent < out.size()) {
            const ssize_t n = ::write(channel[1], out.constData() + sent, size_t(out.size() - sent));
            if (n <= 0)
                ::_exit(2);
            sent += n;
        }
        ::_exit(0); // no destructors, no leak check: they belong to the parent's objects
    }
    ::close(channel[1]);
    QByteArray out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        out.append(buffer, n);
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the child on the small tmpfs failed");
    return out;
}

// The environment variable that names the small tmpfs in a child of runTestOnSmallTmpfs.
inline constexpr char kSmallTmpfsVariable[] = "VESK_TEST_SMALL_TMPFS";

// In a child of runTestOnSmallTmpfs: the folder that is a small tmpfs there; none in an ordinary
// run (the test it belongs to then has nothing to do).
inline std::optional<QString> smallTmpfsOfThisRun()
{
    const QString folder = qEnvironmentVariable(kSmallTmpfsVariable);
    return folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
}

struct ChildRun {
    int exitCode = 0;
    QByteArray output;  // standard output and error
};

// Runs this test executable again, in a child process, for the tests of `testFilter` (a
// GoogleTest filter) only, in which the existing, empty folder `folder` is a fresh tmpfs of `bytes`
// bytes that smallTmpfsOfThisRun() names, with `extra` added to its environment. Unlike onSmallTmpfs the child is a program of its own
// from its first instruction, so it may start threads, event loops and the application state; the
// mount happens between its fork and its exec, while it has one thread. Nothing when this machine
// lets no test mount a file system (the caller skips).
inline std::optional<ChildRun> runTestOnSmallTmpfs(const QString& folder, qint64 bytes, const QString& testFilter,
                                                   const QProcessEnvironment& extra = {})
{
    // Everything the child needs is made before the fork: after it, only system calls.
    const QByteArray target = QFile::encodeName(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    const QByteArray uidMap = "0 " + QByteArray::number(::geteuid()) + " 1";
    const QByteArray gidMap = "0 " + QByteArray::number(::getegid()) + " 1";
    const bool root = ::geteuid() == 0;
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--gtest_filter=") + testFilter});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kSmallTmpfsVariable), folder);
    environment.remove(QStringLiteral("GTEST_OUTPUT"));  // the parent's results file stays its own
    for (const QString& key : extra.keys())
        environment.insert(key, extra.value(key));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([&] {
        const auto write = [](const char* path, const QByteArray& text) {
            const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
            if (fd < 0)
                return false;
            const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
            ::close(fd);
            return ok;
        };
        bool entered = false;
        if (root) {
            entered = ::unshare(CLONE_NEWNS) == 0;
        } else if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
            write("/proc/self/setgroups", QByteArrayLiteral("deny"));
            entered = write("/proc/self/uid_map", uidMap) && write("/proc/self/gid_map", gidMap);
        }
        if (!entered || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", target.constData(), "tmpfs", 0, options.constData()) != 0)
            ::_exit(77);
    });
    child.start();
    if (!child.waitForStarted() || !child.waitForFinished(300'000)) {
        child.kill();
        child.waitForFinished();
        throw std::runtime_error("the child on the small tmpfs did not run to its end");
    }
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 77)
        return std::nullopt;
    return ChildRun{child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1, child.readAll()};
}

} // namespace vesk::test
