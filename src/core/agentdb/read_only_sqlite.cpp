#include "core/agentdb/read_only_sqlite.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace vesk {

ReadOnlySQLite::ReadOnlySQLite(sqlite3* handle)
    : handle_(handle)
    , session_(handle)
{
}

ReadOnlySQLite::~ReadOnlySQLite()
{
    sqlite3_close_v2(handle_);
}

bool ReadOnlySQLite::canPrepare(const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    const int prepared = sqlite3_prepare_v2(handle_, text.constData(), static_cast<int>(text.size()), &statement, nullptr);
    const bool accepted = prepared == SQLITE_OK && statement != nullptr;
    sqlite3_finalize(statement);
    return accepted;
}

QString ReadOnlySQLite::uri(const QString& path)
{
    QString escaped = path;
    escaped.replace(u'%', QStringLiteral("%25"));
    escaped.replace(u'?', QStringLiteral("%3f"));
    escaped.replace(u'#', QStringLiteral("%23"));
    return QStringLiteral("file:") + escaped + QStringLiteral("?mode=ro");
}

std::unique_ptr<ReadOnlySQLite> ReadOnlySQLite::open(const QString& path, int busyTimeoutMilliseconds)
{
    if (!QFileInfo(path).isFile())
        return nullptr;
    sqlite3* handle = nullptr;
    const int result = sqlite3_open_v2(uri(path).toUtf8().constData(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                                       nullptr);
    if (result != SQLITE_OK) {
        sqlite3_close_v2(handle); // harmless on a null handle
        return nullptr;
    }
    sqlite3_busy_timeout(handle, busyTimeoutMilliseconds);
    return std::unique_ptr<ReadOnlySQLite>(new ReadOnlySQLite(handle));
}

} // namespace vesk
