#pragma once

#include <QByteArray>
#include <QString>

// Reading the three plan files so that a file which cannot be used is never written over: the
// owner moves it aside ("<file>.corrupt-<time>", with a warning line) as soon as the load finds it
// unusable, and when it cannot be moved the owner does not write that file at all.
namespace vesk::timelinefiles {

struct Read {
    enum class Status { missing, ok, failed };
    Status status = Status::missing;
    QByteArray bytes; // for ok
    QString error;    // for failed: why, for the owner's load-error line
    // For failed: the file is still where it was (it could not be moved aside).
    bool mustNotOverwrite = false;
};

// Reads the whole file. A file that exists but cannot be opened ends as `failed` and has been
// moved aside.
Read readBytes(const QString& path, const QString& warnTag);

// Moves a file whose content could not be decoded aside. Returns whether the path is now free to
// be written (false: the file is still there).
bool setAside(const QString& path, const QString& warnTag, const QString& reason);

} // namespace vesk::timelinefiles
