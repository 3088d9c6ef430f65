#pragma once

#include "core/agentdb/agent_sql.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace vesk {

// The one connection to the agent database (agent.sqlite): opened, configured and migrated by
// open(), then shared by every store built on it. All use of the connection runs inside a read or
// a transaction scope under one non-recursive mutex, so a scope's body must never open another
// scope on the same database nor wait for a thread that does. Stores that have a lock of their own
// take it first and this database's lock second, and call nothing outside while holding either.
//
// The file is private to the user (0600, its folder 0700); the write-ahead log and shared-memory
// files SQLite creates beside it take the file's permissions.
class AgentDatabase {
public:
    // Validates the migrations (before touching the disk), creates the folder, opens the file,
    // sets foreign keys, a 5000 ms busy timeout, WAL and synchronous NORMAL, creates the
    // schema_version table, refuses a file that records a version the list does not know
    // (schemaTooNew, before any pending migration runs), then applies each pending migration in
    // its own BEGIN IMMEDIATE transaction together with its schema_version row.
    // Throws AgentDatabaseError, or std::runtime_error when the folder cannot be created.
    static std::shared_ptr<AgentDatabase> open(const QString& path, const QList<AgentMigration>& migrations);

    ~AgentDatabase();
    AgentDatabase(const AgentDatabase&) = delete;
    AgentDatabase& operator=(const AgentDatabase&) = delete;

    const QString& url() const { return path_; }

    // Runs `body(AgentSQLSession&)` under the lock without BEGIN (each statement in SQLite's own
    // automatic transaction) and returns its value; its exceptions pass through.
    template <class Body>
    auto read(Body&& body) -> std::invoke_result_t<Body, AgentSQLSession&>
    {
        std::lock_guard lock(mutex_);
        AgentSQLSession session = sessionLocked();
        return std::forward<Body>(body)(session);
    }

    // Runs `body(AgentSQLSession&)` between BEGIN IMMEDIATE and COMMIT under the lock. A body that
    // throws, or a COMMIT that fails, is rolled back and its error rethrown; a failing BEGIN is
    // thrown without a rollback.
    template <class Body>
    auto transaction(Body&& body) -> std::invoke_result_t<Body, AgentSQLSession&>
    {
        using Result = std::invoke_result_t<Body, AgentSQLSession&>;
        std::lock_guard lock(mutex_);
        AgentSQLSession session = sessionLocked();
        session.execute(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            if constexpr (std::is_void_v<Result>) {
                std::forward<Body>(body)(session);
                session.execute(QStringLiteral("COMMIT"));
            } else {
                Result result = std::forward<Body>(body)(session);
                session.execute(QStringLiteral("COMMIT"));
                return result;
            }
        } catch (...) {
            rollbackQuietly(session);
            throw; // the body's or the commit's own error
        }
    }

    // Applied versions ascending; empty on any failure.
    QList<qint64> appliedVersions();
    // The highest applied version; 0 when none or on any failure.
    qint64 schemaVersion();
    // Rows changed on this connection since it opened (sqlite3_total_changes): lets measurements
    // count what a save wrote.
    qint64 totalChanges();
    // Hands back the pages the connection caches that no statement holds (sqlite3_db_release_memory):
    // after a pass over many rows, such as a back-fill of the whole history, so that its pages do
    // not stay resident; later reads fill the cache again from the file. cacheBytes() is what the
    // cache holds now (SQLITE_DBSTATUS_CACHE_USED).
    void releaseCache();
    qint64 cacheBytes();

private:
    struct ConnectionCloser {
        void operator()(sqlite3* handle) const;
    };

    AgentDatabase(QString path, sqlite3* handle);
    AgentSQLSession sessionLocked();
    static void rollbackQuietly(AgentSQLSession& session);
    void configure();
    void migrate(const QList<AgentMigration>& migrations);
    QList<qint64> appliedVersionsLocked();

    QString path_;
    std::unique_ptr<sqlite3, ConnectionCloser> handle_;
    // After the handle: its statements are finalised before the connection closes.
    AgentStatementCache statements_;
    std::mutex mutex_;
};

} // namespace vesk
