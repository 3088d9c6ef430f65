#pragma once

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

} // namespace vesk
