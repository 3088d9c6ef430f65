#include "core/agentdb/agent_database.h"

#include "core/base/private_storage.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace vesk {

namespace {

void validate(const QList<AgentMigration>& migrations)
{
    quint64 previous = 0;
    for (const AgentMigration& migration : migrations) {
        if (migration.version < 1) {
            throw AgentDatabaseError::invalidMigrations(QStringLiteral("版本号必须 ≥ 1（%1 = %2）")
                                                            .arg(migration.name)
                                                            .arg(migration.version));
        }
        const auto version = static_cast<quint64>(migration.version);
        if (version <= previous) {
            throw AgentDatabaseError::invalidMigrations(QStringLiteral("版本号必须严格升序且不重复：%1 的 v%2 出现在 v%3 之后")
                                                            .arg(migration.name)
                                                            .arg(migration.version)
                                                            .arg(previous));
        }
        previous = version;
    }
}

// Creates every missing folder of `path` private to the user, and keeps the database's own folder
// private even when it already existed.
void preparePrivateFolder(const QString& folder)
{
    QStringList missing;
    QString current = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo::exists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString& path : missing) {
        if (!QDir().mkdir(path) && !QFileInfo(path).isDir())
            throw std::runtime_error("cannot create the folder " + path.toStdString());
        QFile::setPermissions(path, PrivateStorage::folderMode);
    }
    QFile::setPermissions(folder, PrivateStorage::folderMode);
}

// SQLite gives the -wal and -shm files the permissions of the database file, so the file is
// created 0600 before SQLite opens it, and files of an earlier run are narrowed to 0600 too.
void preparePrivateFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    for (const QString& file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        if (QFileInfo::exists(file))
            QFile::setPermissions(file, PrivateStorage::fileMode);
    }
}

// How long opening waits for another connection (another Vesk process opening the same new file)
// in all: the busy timeout of every statement, and the time the steps below are tried again.
constexpr int busyTimeoutMilliseconds = 5000;

bool isBusy(const AgentDatabaseError& error)
{
    const int primary = error.code() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Runs `step` again while another connection keeps the file busy, until the busy timeout has
// passed. Some steps get SQLITE_BUSY at once, without SQLite's busy handler: changing the journal
// mode of a file another connection is creating, or a lock upgrade that could deadlock.
template <class Step>
void retryWhileBusy(Step step)
{
    const QDeadlineTimer deadline(busyTimeoutMilliseconds);
    for (;;) {
        try {
            step();
            return;
        } catch (const AgentDatabaseError& error) {
            if (!isBusy(error) || deadline.hasExpired())
                throw;
        }
        sqlite3_sleep(10);
    }
}

QString describe(const std::exception& error)
{
    if (const auto* database = dynamic_cast<const AgentDatabaseError*>(&error))
        return database->description();
    return QString::fromUtf8(error.what());
}

} // namespace

void AgentDatabase::ConnectionCloser::operator()(sqlite3* handle) const
{
    // Defers the close while statements are unfinalised; none are: every statement is scoped or
    // kept by the statement cache, which goes first.
    sqlite3_close_v2(handle);
}

AgentDatabase::AgentDatabase(QString path, sqlite3* handle)
    : path_(std::move(path))
    , handle_(handle)
{
}

AgentDatabase::~AgentDatabase() = default;

std::shared_ptr<AgentDatabase> AgentDatabase::open(const QString& path, const QList<AgentMigration>& migrations)
{
    validate(migrations);
    preparePrivateFolder(QFileInfo(path).absolutePath());
    preparePrivateFile(path);

    sqlite3* handle = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const int result = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, flags, nullptr);
    if (result != SQLITE_OK) {
        QString message = QStringLiteral("未知错误");
        if (handle) {
            message = QString::fromUtf8(sqlite3_errmsg(handle));
            sqlite3_close_v2(handle);
        }
        throw AgentDatabaseError::openFailed(result, message);
    }
    std::shared_ptr<AgentDatabase> database(new AgentDatabase(path, handle));
    database->configure();
    database->migrate(migrations);
    return database;
}

AgentSQLSession AgentDatabase::sessionLocked()
{
    if (!handle_)
        throw AgentDatabaseError::closed();
    return AgentSQLSession(handle_.get(), &statements_);
}

void AgentDatabase::rollbackQuietly(AgentSQLSession& session)
{
    try {
        session.execute(QStringLiteral("ROLLBACK"));
    } catch (const AgentDatabaseError&) {
        // The original failure is what the caller needs; a failed ROLLBACK (no transaction left
        // open, for example) adds nothing to it.
    }
}

void AgentDatabase::configure()
{
    std::lock_guard lock(mutex_);
    AgentSQLSession session = sessionLocked();
    session.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    session.execute(QStringLiteral("PRAGMA busy_timeout = %1").arg(busyTimeoutMilliseconds));
    // A file system that refuses WAL keeps its journal mode; that is no reason to fail. Another
    // process opening the same new file is: it is waited for.
    retryWhileBusy([&] { session.query(QStringLiteral("PRAGMA journal_mode = WAL")); });
    session.execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
}

QList<qint64> AgentDatabase::appliedVersionsLocked()
{
    AgentSQLSession session = sessionLocked();
    QList<qint64> versions;
    for (const AgentSQLRow& row : session.query(QStringLiteral("SELECT version FROM schema_version ORDER BY version"))) {
        if (const std::optional<qint64> version = row.integer(QStringLiteral("version")))
            versions.append(*version);
    }
    return versions;
}

void AgentDatabase::migrate(const QList<AgentMigration>& migrations)
{
    {
        std::lock_guard lock(mutex_);
        AgentSQLSession session = sessionLocked();
        retryWhileBusy([&] {
            session.execute(QStringLiteral("BEGIN IMMEDIATE"));
            try {
                session.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (\n"
                                               "    version INTEGER PRIMARY KEY,\n"
                                               "    name TEXT NOT NULL,\n"
                                               "    applied_at REAL NOT NULL\n"
                                               ");"));
                session.execute(QStringLiteral("COMMIT"));
            } catch (const AgentDatabaseError&) {
                rollbackQuietly(session);
                throw;
            }
        });
    }

    QList<qint64> applied;
    {
        std::lock_guard lock(mutex_);
        applied = appliedVersionsLocked();
    }

    QList<qint64> unknown;
    for (qint64 version : applied) {
        const bool known = std::any_of(migrations.begin(), migrations.end(),
                                       [version](const AgentMigration& m) { return m.version == version; });
        if (!known)
            unknown.append(version);
    }
    if (!unknown.isEmpty()) {
        std::sort(unknown.begin(), unknown.end());
        throw AgentDatabaseError::schemaTooNew(unknown);
    }

    for (const AgentMigration& migration : migrations) {
        if (applied.contains(migration.version))
            continue;
        std::lock_guard lock(mutex_);
        try {
            AgentSQLSession session = sessionLocked();
            retryWhileBusy([&] {
                session.execute(QStringLiteral("BEGIN IMMEDIATE"));
                try {
                    // Asked again inside the transaction: another process opening the same file
                    // may have applied it since the list above was read.
                    const bool appliedMeanwhile =
                        !session.query(QStringLiteral("SELECT version FROM schema_version WHERE version = ?"),
                                       {AgentSQLValue(migration.version)})
                             .isEmpty();
                    if (!appliedMeanwhile) {
                        migration.apply(session);
                        session.execute(
                            QStringLiteral("INSERT INTO schema_version(version, name, applied_at) VALUES (?, ?, ?)"),
                            {AgentSQLValue(migration.version), AgentSQLValue(migration.name),
                             AgentSQLValue::date(QDateTime::currentDateTimeUtc())});
                    }
                    session.execute(QStringLiteral("COMMIT"));
                } catch (const std::exception&) {
                    rollbackQuietly(session);
                    throw;
                }
            });
        } catch (const std::exception& error) {
            throw AgentDatabaseError::migrationFailed(migration.version, migration.name, describe(error));
        }
    }
}

QList<qint64> AgentDatabase::appliedVersions()
{
    std::lock_guard lock(mutex_);
    try {
        return appliedVersionsLocked();
    } catch (const AgentDatabaseError&) {
        return {}; // documented: a failed read reports no versions
    }
}

qint64 AgentDatabase::schemaVersion()
{
    const QList<qint64> versions = appliedVersions();
    return versions.isEmpty() ? 0 : versions.last();
}

qint64 AgentDatabase::totalChanges()
{
    std::lock_guard lock(mutex_);
    return handle_ ? sqlite3_total_changes(handle_.get()) : 0;
}

void AgentDatabase::releaseCache()
{
    std::lock_guard lock(mutex_);
    if (handle_)
        sqlite3_db_release_memory(handle_.get());
}

qint64 AgentDatabase::cacheBytes()
{
    std::lock_guard lock(mutex_);
    int current = 0;
    int highest = 0;
    if (!handle_ || sqlite3_db_status(handle_.get(), SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0) != SQLITE_OK)
        return 0;
    return current;
}

} // namespace vesk
