#include "core/base/private_storage.h"

#include "core/base/json.h"
#include "core/base/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>

namespace vesk {

namespace {

const QString kStorageTag = QStringLiteral("Storage");

constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                             QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

} // namespace

bool PrivateStorage::makeFolder(const QString& path, QString* error)
{
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    // The missing folders, outermost first. Each is made with its final mode: a folder created
    // wider and narrowed afterwards could be opened by someone else in between.
    QStringList missing;
    for (QString folder = target; !QFileInfo(folder).isDir();) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString& folder : std::as_const(missing)) {
        // Another thread may create the same folder at the same moment: only its absence fails.
        if (QDir().mkdir(folder, folderMode))
            continue;
        const int cause = errno;
        if (!QFileInfo(folder).isDir()) {
            // The folder is named in the log; the caller's error is the cause alone, which the
            // user may read ("磁盘已满" for a full disk).
            const QString why = cause != 0 ? JsonFile::writeErrorText(cause) : QStringLiteral("the folder could not be made");
            logLine(QStringLiteral("PrivateStorage"), QStringLiteral("cannot create folder %1: %2").arg(folder, why));
            if (error)
                *error = why;
            return false;
        }
    }
    return true;
}

bool PrivateStorage::narrowFolder(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return true;
    if (!(info.permissions() & kOthers))
        return true;
    if (!QFile::setPermissions(path, info.permissions() & ~kOthers)) {
        logLine(kStorageTag, QStringLiteral("cannot make %1 private to the user").arg(path));
        return false;
    }
    return true;
}

bool PrivateStorage::restrictFile(QFileDevice& file)
{
    return file.setPermissions(fileMode);
}

bool PrivateStorage::restrictFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        return true;
    return QFile::setPermissions(path, fileMode);
}

} // namespace vesk
