#include "core/base/file_stamp.h"

#include <QFile>

#include <sys/stat.h>
#include <time.h>

namespace vesk {

namespace {

FileStamp stampOf(const struct stat& info)
{
    return {qint64(info.st_ino), qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

} // namespace

std::optional<FileStamp> FileStamp::of(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return stampOf(info);
}

std::optional<FileStamp> FileStamp::ofDescriptor(int fd)
{
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return std::nullopt;
    return stampOf(info);
}

qint64 FileStamp::coarseNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void FileStampDigest::add(const QString& path)
{
    hash_.addData(path.toUtf8());
    const std::optional<FileStamp> stamp = FileStamp::of(path);
    if (!stamp) {
        hash_.addData(QByteArrayView("\0missing\0", 9));
        return;
    }
    if (stamp->modifiedNanoseconds >= tick_)
        trusted_ = false;
    const qint64 fields[] = {stamp->inode, stamp->size, stamp->modifiedNanoseconds};
    hash_.addData(QByteArrayView(reinterpret_cast<const char*>(fields), sizeof(fields)));
}

void FileStampDigest::addDigest(const QByteArray& digest)
{
    if (digest.isEmpty())
        trusted_ = false;
    hash_.addData(digest);
}

} // namespace vesk
