#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <optional>

namespace vesk {

// What tells one version of a file from another without reading it: a writer that replaces the
// file gives it a new inode, and size and modification time tell apart a file changed in place
// (except one changed twice within one tick of the clock file times are taken from, which keeps
// both). Times are nanoseconds since 1970.
struct FileStamp {
    qint64 inode = -1;
    qint64 size = -1;
    qint64 modifiedNanoseconds = 0;

    bool operator==(const FileStamp&) const = default;

    // Nothing when the file cannot be looked at.
    static std::optional<FileStamp> of(const QString& path);
    static std::optional<FileStamp> ofDescriptor(int fd);
    // The coarse wall-clock time file times are taken from, in the same units: a file changed
    // after this reads a later modification time, one changed within the same tick may not.
    static qint64 coarseNow();
};

// The digest of the stamps of a few files, to tell at a later look whether they changed. Only a file
// last changed before `tick` (FileStamp::coarseNow(), taken before the files are read) counts: one
// changed within that tick could change again in it and keep its stamp, so then the digest is
// empty (whatever was made from the files is made again next time). A missing file has a stamp of
// its own. The paths are part of the digest, in the order added.
class FileStampDigest {
public:
    explicit FileStampDigest(qint64 tick) : tick_(tick) {}
    void add(const QString& path);
    // Another digest this one depends on; an empty one makes this one empty too.
    void addDigest(const QByteArray& digest);
    // Sixteen bytes; empty when a file changed within the tick.
    QByteArray result() const { return trusted_ ? hash_.result().left(16) : QByteArray(); }

private:
    qint64 tick_;
    bool trusted_ = true;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
};

} // namespace vesk
