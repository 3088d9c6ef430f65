#pragma once

#include <QByteArray>
#include <QFile>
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

} // namespace vesk::test
