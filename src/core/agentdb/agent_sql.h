#pragma once

#include <QByteArray>
#include <QHash>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace vesk {

// A failure of the agent database. `description()` is the Chinese text written to the log.
class AgentDatabaseError : public std::exception {
public:
    enum class Kind { openFailed, sqlFailed, invalidMigrations, schemaTooNew, migrationFailed };

    static AgentDatabaseError openFailed(int code, const QString& message);
    static AgentDatabaseError sqlFailed(int code, const QString& message, const QString& sql);
    static AgentDatabaseError invalidMigrations(const QString& text);
    static AgentDatabaseError schemaTooNew(const QList<qint64>& unknownVersions);
    static AgentDatabaseError migrationFailed(qint64 version, const QString& name, const QString& message);
    // openFailed 21 "数据库已关闭": a scope found no open connection.
    static AgentDatabaseError closed();

    Kind kind() const { return kind_; }
    int code() const { return code_; }
    const QString& message() const { return message_; }
    const QString& sql() const { return sql_; }
    const QList<qint64>& unknownVersions() const { return versions_; }
    qint64 version() const { return version_; }
    const QString& name() const { return name_; }

    QString description() const;
    const char* what() const noexcept override { return what_.constData(); }

    bool operator==(const AgentDatabaseError& other) const;

private:
    AgentDatabaseError(Kind kind);
    void finish();

    Kind kind_;
    int code_ = 0;
    QString message_; // also the text of invalidMigrations
    QString sql_;
    QList<qint64> versions_;
    qint64 version_ = 0;
    QString name_;
    QByteArray what_;
};

// What the user is told of a failed step: a full disk as "磁盘已满" (which the window puts into its
// language), else the database's own reason, not the statement that met it (the log keeps that);
// any other exception's text as it is.
QString databaseFailureReason(const std::exception& error);

// A value bound to a statement parameter or read from a column.
class AgentSQLValue {
public:
    enum class Type { integer, real, text, blob, null };

    AgentSQLValue() = default; // null
    AgentSQLValue(std::nullptr_t) {}
    AgentSQLValue(int value)
        : value_(static_cast<qint64>(value))
    {
    }
    AgentSQLValue(qint64 value)
        : value_(value)
    {
    }
    AgentSQLValue(double value)
        : value_(value)
    {
    }
    AgentSQLValue(const QString& value)
        : value_(value)
    {
    }
    AgentSQLValue(const char* value)
        : AgentSQLValue(QString::fromUtf8(value))
    {
    }

    static AgentSQLValue null() { return {}; }
    static AgentSQLValue integer(std::optional<qint64> value);
    static AgentSQLValue real(double value) { return AgentSQLValue(value); }
    static AgentSQLValue text(const std::optional<QString>& value);
    static AgentSQLValue blob(const QByteArray& value);
    // The identifier's canonical upper-case text.
    static AgentSQLValue uuid(const std::optional<QUuid>& value);
    // REAL seconds since 1970-01-01 00:00 UTC.
    static AgentSQLValue date(const std::optional<QDateTime>& value);

    Type type() const { return static_cast<Type>(value_.index()); }
    qint64 integerValue() const;
    double realValue() const;
    // The empty text / buffer for a value of another type.
    const QString& textValue() const;
    const QByteArray& blobValue() const;

    bool operator==(const AgentSQLValue& other) const { return value_ == other.value_; }

private:
    // Alternatives in the order of Type.
    std::variant<qint64, double, QString, QByteArray, std::monostate> value_{std::monostate()};
};

// One result row: column name to value. A later column with the same name as an earlier one
// replaces it. Each typed reader gives nothing when the column is missing or of another kind.
class AgentSQLRow {
public:
    // The columns of one statement: names in order, and each name's index (the later of two
    // columns with one name).
    struct Columns {
        QStringList names;
        QHash<QString, qsizetype> index;
    };

    AgentSQLRow() = default;
    AgentSQLRow(std::shared_ptr<const Columns> columns, QList<AgentSQLValue> values);

    // Null when the column is missing.
    AgentSQLValue operator[](const QString& column) const;
    QMap<QString, AgentSQLValue> values() const;
    // The value of the column at this position of the statement; null past the last column.
    AgentSQLValue at(qsizetype index) const { return index >= 0 && index < values_.size() ? values_.at(index) : AgentSQLValue(); }

    std::optional<QString> string(const QString& column) const;    // TEXT
    std::optional<qint64> integer(const QString& column) const;    // INTEGER only (a REAL is not converted)
    std::optional<double> real(const QString& column) const;       // REAL, or INTEGER widened
    std::optional<QDateTime> date(const QString& column) const;    // REAL or INTEGER seconds since 1970
    std::optional<QUuid> uuid(const QString& column) const;        // TEXT that parses as an identifier
    std::optional<QByteArray> data(const QString& column) const;   // BLOB, or TEXT as its UTF-8 bytes

private:
    friend class AgentSQLSession;
    const AgentSQLValue* find(const QString& column) const;

    std::shared_ptr<const Columns> columns_;
    QList<AgentSQLValue> values_;
};

// The row a statement stands on, read where SQLite holds it; valid only during the visit. The
// accessors take a column's position and give what AgentSQLRow's of the same name give.
class AgentSQLCursor {
public:
    explicit AgentSQLCursor(sqlite3_stmt* statement)
        : statement_(statement)
    {
    }
    std::optional<QString> string(int column) const;
    std::optional<qint64> integer(int column) const;
    std::optional<QDateTime> date(int column) const;
    std::optional<QUuid> uuid(int column) const;
    // BLOB, or TEXT as its UTF-8 bytes; valid until the next step.
    std::optional<QByteArrayView> data(int column) const;

private:
    sqlite3_stmt* statement_;
};

// The prepared statements of one connection, kept for the next run of the same text: preparing an
// insert with its conflict clause, foreign keys and the table's triggers costs more than running
// it. A statement is taken out while it runs (a nested run of the same text prepares its own) and
// comes back reset with its bindings cleared. Used under the owner's lock; finalises every
// statement it holds before its connection closes (the owner keeps it declared after the handle).
class AgentStatementCache {
public:
    AgentStatementCache() = default;
    ~AgentStatementCache();
    AgentStatementCache(const AgentStatementCache&) = delete;
    AgentStatementCache& operator=(const AgentStatementCache&) = delete;

    // The kept statement of `sql`, now owned by the caller; null when none is kept.
    sqlite3_stmt* take(const QByteArray& sql);
    // Resets the statement and keeps it (or finalises it when one of the same text is kept, or the
    // cache is full).
    void giveBack(const QByteArray& sql, sqlite3_stmt* statement);

    static constexpr qsizetype capacity = 64;

private:
    QHash<QByteArray, sqlite3_stmt*> statements_;
};

// Runs statements on a borrowed connection inside one scope of AgentDatabase (or on a read-only
// connection). Valid only while the scope's body runs; holds no lock of its own.
class AgentSQLSession {
public:
    // Without values: the whole text through sqlite3_exec, every statement of it in order. With
    // values: only the first statement, as query() without its rows. sqlFailed on failure.
    void execute(const QString& sql, const QList<AgentSQLValue>& values = {});
    // Text is bound with its explicit UTF-8 byte length and read with the column's byte count, so
    // a U+0000 inside a text survives the round trip. sqlFailed on failure; an empty text is
    // sqlFailed with code 0.
    QList<AgentSQLRow> query(const QString& sql, const QList<AgentSQLValue>& values = {});
    // The same, handing each row to `visit` as it is stepped instead of collecting them; the row
    // is valid only during the call.
    void forEachRow(const QString& sql, const QList<AgentSQLValue>& values,
                    const std::function<void(const AgentSQLRow&)>& visit);
    // The same, reading each row in place through a cursor: columns by their position in the
    // statement, nothing converted that is not asked for. For reads of many rows.
    void forEachCursor(const QString& sql, const QList<AgentSQLValue>& values,
                       const std::function<void(const AgentSQLCursor&)>& visit);
    // Rows changed by the last completed INSERT, UPDATE or DELETE on the connection.
    qint64 changes() const;
    // Rows changed on the connection since it opened (sqlite3_total_changes).
    qint64 totalChanges() const;

private:
    friend class AgentDatabase;
    friend class ReadOnlySQLite;
    explicit AgentSQLSession(sqlite3* handle, AgentStatementCache* statements = nullptr)
        : handle_(handle)
        , statements_(statements)
    {
    }

    // Prepares `sql` (or takes it from the cache), binds `values`, hands the statement to
    // `prepared` (when given) and each row to `row`; throws AgentDatabaseError on any failure.
    void step(const QString& sql, const QList<AgentSQLValue>& values, const std::function<void(sqlite3_stmt*)>& prepared,
              const std::function<void(sqlite3_stmt*)>& row);

    sqlite3* handle_;
    AgentStatementCache* statements_; // null: every statement prepared afresh
};

// One versioned schema step; `apply` runs inside the migration's transaction.
struct AgentMigration {
    qint64 version = 0;
    QString name;
    std::function<void(AgentSQLSession&)> apply;

    // A migration that executes `sql` (all its statements) without parameters.
    static AgentMigration sql(qint64 version, const QString& name, const QString& sql);
};

} // namespace vesk
