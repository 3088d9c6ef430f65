#include "core/base/exclusive_file_lock.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vesk {

ExclusiveFileLock::ExclusiveFileLock(QString path, int fd)
    : path_(std::move(path))
    , fd_(fd)
{
}

ExclusiveFileLock::~ExclusiveFileLock()
{
    if (fd_ >= 0)
        ::close(fd_);  // drops the lock
}

ExclusiveFileLock::Attempt ExclusiveFileLock::tryTake(const QString& path)
{
    Attempt attempt;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        attempt.error = QStringLiteral("cannot open the lock file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return attempt;
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int cause = errno;
        ::close(fd);
        attempt.heldElsewhere = cause == EWOULDBLOCK;
        attempt.error = attempt.heldElsewhere
                            ? QStringLiteral("%1 is held by another process").arg(path)
                            : QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(cause)));
        return attempt;
    }
    attempt.lock.reset(new ExclusiveFileLock(path, fd));
    return attempt;
}

} // namespace vesk
