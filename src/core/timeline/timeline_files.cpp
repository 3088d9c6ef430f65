#include "core/timeline/timeline_files.h"

#include "core/base/json.h"

#include <QFile>

namespace vesk::timelinefiles {

Read readDocument(const QString& path, const QString& warnTag)
{
    Read read;
    const JsonFile::ReadResult result = JsonFile::read(path, warnTag);
    switch (result.status) {
    case JsonFile::Status::missing:
        return read;
    case JsonFile::Status::ok:
        read.status = Read::Status::ok;
        read.document = result.document;
        return read;
    case JsonFile::Status::corrupt:
        read.status = Read::Status::failed;
        read.error = QStringLiteral("not a JSON document");
        read.mustNotOverwrite = result.keptAsidePath.isEmpty() && QFile::exists(path);
        return read;
    case JsonFile::Status::unreadable:
        read.status = Read::Status::failed;
        read.error = QStringLiteral("the file cannot be opened");
        read.mustNotOverwrite = !setAside(path, warnTag, read.error);
        return read;
    }
    return read;
}

bool setAside(const QString& path, const QString& warnTag, const QString& reason)
{
    if (!QFile::exists(path))
        return true;
    return !JsonFile::keepAside(path, warnTag, reason).isEmpty();
}

} // namespace vesk::timelinefiles
