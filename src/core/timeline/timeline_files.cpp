#include "core/timeline/timeline_files.h"

#include "core/base/json.h"
#include "core/base/log.h"

#include <QFile>

namespace vesk::timelinefiles {

Read readBytes(const QString& path, const QString& warnTag)
{
    Read read;
    QFile file(path);
    if (!file.exists())
        return read;
    if (!file.open(QIODevice::ReadOnly)) {
        read.status = Read::Status::failed;
        read.error = QStringLiteral("cannot open the file: ") + file.errorString();
        logLine(warnTag, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        read.mustNotOverwrite = !setAside(path, warnTag, read.error);
        return read;
    }
    std::optional<QByteArray> bytes = JsonFile::readOpenFile(file);
    if (!bytes) {
        read.status = Read::Status::failed;
        read.error = QStringLiteral("cannot read the file: ") + file.errorString();
        logLine(warnTag, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        read.mustNotOverwrite = !setAside(path, warnTag, read.error);
        return read;
    }
    read.bytes = std::move(*bytes);
    read.status = Read::Status::ok;
    return read;
}

bool setAside(const QString& path, const QString& warnTag, const QString& reason)
{
    if (!QFile::exists(path))
        return true;
    return !JsonFile::keepAside(path, warnTag, reason).isEmpty();
}

} // namespace vesk::timelinefiles
