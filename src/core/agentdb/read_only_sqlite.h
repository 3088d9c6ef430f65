#pragma once

#include "core/agentdb/agent_sql.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace vesk {

// The one way the program opens another application's SQLite file: strictly read-only through a
// file URI with mode=ro, never creating or changing anything. Owners may be writing at the same
// moment, so the file is never opened as immutable: SQLite's locks, journal and write-ahead log are
// honoured and a busy owner is waited for up to the busy timeout.
class ReadOnlySQLite {
public:
    // Nothing when the file does not exist or SQLite refuses it. Every caller passes 1500 ms.
    static std::unique_ptr<ReadOnlySQLite> open(const QString& path, int busyTimeoutMilliseconds);
    // The URI tried for a path: "file:" + the path with "%", "?" and "#" escaped (in that order) +
    // "?mode=ro".
    static QString uri(const QString& path);

    ~ReadOnlySQLite();
    ReadOnlySQLite(const ReadOnlySQLite&) = delete;
    ReadOnlySQLite& operator=(const ReadOnlySQLite&) = delete;

    // Statements on the connection (writes fail with SQLite's read-only error).
    AgentSQLSession& session() { return session_; }
    // Whether SQLite accepts the statement here (its tables and columns exist); nothing is run.
    // Lets a reader tell a changed schema from a store that cannot be read just now.
    bool canPrepare(const QString& sql);

private:
    explicit ReadOnlySQLite(sqlite3* handle);

    sqlite3* handle_;
    AgentSQLSession session_;
};

} // namespace vesk
