#include "core/agentdb/agent_sql.h"

#include "core/base/hex_digit.h"
#include "core/base/text_units.h"
#include "core/base/uuid.h"

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <memory>

namespace vesk {

// ---- AgentDatabaseError ------------------------------------------------------------------------

AgentDatabaseError::AgentDatabaseError(Kind kind)
    : kind_(kind)
{
}

void AgentDatabaseError::finish()
{
    what_ = description().toUtf8();
}

AgentDatabaseError AgentDatabaseError::openFailed(int code, const QString& message)
{
    AgentDatabaseError error(Kind::openFailed);
    error.code_ = code;
    error.message_ = message;
    error.finish();
    return error;
}

AgentDatabaseError AgentDatabaseError::sqlFailed(int code, const QString& message, const QString& sql)
{
    AgentDatabaseError error(Kind::sqlFailed);
    error.code_ = code;
    error.message_ = message;
    error.sql_ = sql;
    error.finish();
    return error;
}

AgentDatabaseError AgentDatabaseError::invalidMigrations(const QString& text)
{
    AgentDatabaseError error(Kind::invalidMigrations);
    error.message_ = text;
    error.finish();
    return error;
}

AgentDatabaseError AgentDatabaseError::schemaTooNew(const QList<qint64>& unknownVersions)
{
    AgentDatabaseError error(Kind::schemaTooNew);
    error.versions_ = unknownVersions;
    error.finish();
    return error;
}

AgentDatabaseError AgentDatabaseError::migrationFailed(qint64 version, const QString& name, const QString& message)
{
    AgentDatabaseError error(Kind::migrationFailed);
    error.version_ = version;
    error.name_ = name;
    error.message_ = message;
    error.finish();
    return error;
}

AgentDatabaseError AgentDatabaseError::closed()
{
    return openFailed(21, QStringLiteral("数据库已关闭"));
}

QString AgentDatabaseError::description() const
{
    switch (kind_) {
    case Kind::openFailed:
        return QStringLiteral("打开 agent 数据库失败（%1）：%2").arg(code_).arg(message_);
    case Kind::sqlFailed:
        return QStringLiteral("SQL 失败（%1）：%2 · %3").arg(code_).arg(message_, sql_.left(120));
    case Kind::invalidMigrations:
        return QStringLiteral("迁移清单不合法：") + message_;
    case Kind::schemaTooNew: {
        QStringList numbers;
        for (qint64 v : versions_)
            numbers.append(QString::number(v));
        return QStringLiteral("数据库含有更新版本的迁移 [") + numbers.join(QStringLiteral(", "))
            + QStringLiteral("]，当前程序不认识，拒绝写入");
    }
    case Kind::migrationFailed:
        return QStringLiteral("迁移 v%1（%2）失败：%3").arg(version_).arg(name_, message_);
    }
    return {};
}

QString databaseFailureReason(const std::exception& error)
{
    const auto* database = dynamic_cast<const AgentDatabaseError*>(&error);
    if (database == nullptr)
        return QString::fromUtf8(error.what());
    if ((database->code() & 0xff) == SQLITE_FULL)
        return QStringLiteral("磁盘已满");
    return database->message().isEmpty() ? QString::fromUtf8(error.what()) : database->message();
}

bool AgentDatabaseError::operator==(const AgentDatabaseError& other) const
{
    return kind_ == other.kind_ && code_ == other.code_ && message_ == other.message_ && sql_ == other.sql_
        && versions_ == other.versions_ && version_ == other.version_ && name_ == other.name_;
}

// ---- AgentSQLValue -----------------------------------------------------------------------------

AgentSQLValue AgentSQLValue::integer(std::optional<qint64> value)
{
    return value ? AgentSQLValue(*value) : AgentSQLValue();
}

AgentSQLValue AgentSQLValue::text(const std::optional<QString>& value)
{
    return value ? AgentSQLValue(*value) : AgentSQLValue();
}

AgentSQLValue AgentSQLValue::blob(const QByteArray& value)
{
    AgentSQLValue result;
    result.value_ = value;
    return result;
}

AgentSQLValue AgentSQLValue::uuid(const std::optional<QUuid>& value)
{
    return value ? AgentSQLValue(uuidString(*value)) : AgentSQLValue();
}

AgentSQLValue AgentSQLValue::date(const std::optional<QDateTime>& value)
{
    return value ? AgentSQLValue(static_cast<double>(value->toMSecsSinceEpoch()) / 1000.0) : AgentSQLValue();
}

qint64 AgentSQLValue::integerValue() const
{
    const qint64* value = std::get_if<qint64>(&value_);
    return value ? *value : 0;
}

double AgentSQLValue::realValue() const
{
    const double* value = std::get_if<double>(&value_);
    return value ? *value : 0;
}

const QString& AgentSQLValue::textValue() const
{
    static const QString none;
    const QString* value = std::get_if<QString>(&value_);
    return value ? *value : none;
}

const QByteArray& AgentSQLValue::blobValue() const
{
    static const QByteArray none;
    const QByteArray* value = std::get_if<QByteArray>(&value_);
    return value ? *value : none;
}

// ---- AgentSQLRow -------------------------------------------------------------------------------

AgentSQLRow::AgentSQLRow(std::shared_ptr<const Columns> columns, QList<AgentSQLValue> values)
    : columns_(std::move(columns))
    , values_(std::move(values))
{
}

const AgentSQLValue* AgentSQLRow::find(const QString& column) const
{
    if (!columns_)
        return nullptr;
    const auto it = columns_->index.constFind(column);
    if (it == columns_->index.constEnd() || it.value() >= values_.size())
        return nullptr;
    return &values_.at(it.value());
}

AgentSQLValue AgentSQLRow::operator[](const QString& column) const
{
    const AgentSQLValue* value = find(column);
    return value ? *value : AgentSQLValue();
}

QMap<QString, AgentSQLValue> AgentSQLRow::values() const
{
    QMap<QString, AgentSQLValue> map;
    if (columns_) {
        for (qsizetype i = 0; i < columns_->names.size(); ++i)
            map.insert(columns_->names.at(i), values_.at(i));
    }
    return map;
}

std::optional<QString> AgentSQLRow::string(const QString& column) const
{
    const AgentSQLValue* value = find(column);
    if (!value || value->type() != AgentSQLValue::Type::text)
        return std::nullopt;
    return value->textValue();
}

std::optional<qint64> AgentSQLRow::integer(const QString& column) const
{
    const AgentSQLValue* value = find(column);
    if (!value || value->type() != AgentSQLValue::Type::integer)
        return std::nullopt;
    return value->integerValue();
}

std::optional<double> AgentSQLRow::real(const QString& column) const
{
    const AgentSQLValue* value = find(column);
    if (!value)
        return std::nullopt;
    if (value->type() == AgentSQLValue::Type::real)
        return value->realValue();
    if (value->type() == AgentSQLValue::Type::integer)
        return static_cast<double>(value->integerValue());
    return std::nullopt;
}

std::optional<QDateTime> AgentSQLRow::date(const QString& column) const
{
    const std::optional<double> seconds = real(column);
    if (!seconds || !std::isfinite(*seconds))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(*seconds * 1000.0), Qt::UTC);
}

std::optional<QUuid> AgentSQLRow::uuid(const QString& column) const
{
    const std::optional<QString> text = string(column);
    if (!text)
        return std::nullopt;
    return uuidFromString(*text);
}

std::optional<QByteArray> AgentSQLRow::data(const QString& column) const
{
    const AgentSQLValue* value = find(column);
    if (!value)
        return std::nullopt;
    if (value->type() == AgentSQLValue::Type::blob)
        return value->blobValue();
    if (value->type() == AgentSQLValue::Type::text)
        return value->textValue().toUtf8();
    return std::nullopt;
}

// ---- AgentSQLSession ---------------------------------------------------------------------------

namespace {

QString errorMessage(sqlite3* handle)
{
    return QString::fromUtf8(sqlite3_errmsg(handle));
}

int bind(sqlite3_stmt* statement, int index, const AgentSQLValue& value)
{
    switch (value.type()) {
    case AgentSQLValue::Type::integer:
        return sqlite3_bind_int64(statement, index, value.integerValue());
    case AgentSQLValue::Type::real:
        return sqlite3_bind_double(statement, index, value.realValue());
    case AgentSQLValue::Type::text: {
        // The explicit byte length keeps everything after a U+0000.
        const QByteArray utf8 = value.textValue().toUtf8();
        return sqlite3_bind_text64(statement, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case AgentSQLValue::Type::blob:
        if (value.blobValue().isEmpty())
            return sqlite3_bind_zeroblob(statement, index, 0);
        return sqlite3_bind_blob64(statement, index, value.blobValue().constData(),
                                   static_cast<sqlite3_uint64>(value.blobValue().size()), SQLITE_TRANSIENT);
    case AgentSQLValue::Type::null:
        return sqlite3_bind_null(statement, index);
    }
    return SQLITE_MISUSE;
}

AgentSQLValue column(sqlite3_stmt* statement, int index)
{
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return AgentSQLValue(static_cast<qint64>(sqlite3_column_int64(statement, index)));
    case SQLITE_FLOAT:
        return AgentSQLValue(sqlite3_column_double(statement, index));
    case SQLITE_TEXT: {
        // Text first, then its byte count (the order SQLite documents); ill-formed UTF-8 is
        // repaired by the decoder.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
        const int bytes = sqlite3_column_bytes(statement, index);
        return AgentSQLValue(QString::fromUtf8(text, bytes));
    }
    case SQLITE_BLOB: {
        const int bytes = sqlite3_column_bytes(statement, index);
        const void* data = sqlite3_column_blob(statement, index);
        if (bytes <= 0 || !data)
            return AgentSQLValue::blob(QByteArray(""));
        return AgentSQLValue::blob(QByteArray(static_cast<const char*>(data), bytes));
    }
    default:
        return {};
    }
}

} // namespace

AgentStatementCache::~AgentStatementCache()
{
    for (sqlite3_stmt* statement : std::as_const(statements_))
        sqlite3_finalize(statement);
}

sqlite3_stmt* AgentStatementCache::take(const QByteArray& sql)
{
    return statements_.take(sql);
}

void AgentStatementCache::giveBack(const QByteArray& sql, sqlite3_stmt* statement)
{
    if (statements_.size() >= capacity || statements_.contains(sql)) {
        sqlite3_finalize(statement);
        return;
    }
    // The step's own error was reported by then; reset repeats it, and the statement stays usable.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    statements_.insert(sql, statement);
}

void AgentSQLSession::execute(const QString& sql, const QList<AgentSQLValue>& values)
{
    if (!values.isEmpty()) {
        query(sql, values);
        return;
    }
    char* reported = nullptr;
    const int result = sqlite3_exec(handle_, sql.toUtf8().constData(), nullptr, nullptr, &reported);
    if (result != SQLITE_OK) {
        const QString message = reported ? QString::fromUtf8(reported) : errorMessage(handle_);
        sqlite3_free(reported);
        throw AgentDatabaseError::sqlFailed(result, message, sql);
    }
    sqlite3_free(reported);
}

// ---- AgentSQLCursor ----------------------------------------------------------------------------

namespace {

// The identifier in the 8-4-4-4-12 layout uuidFromString() accepts, read from its bytes.
std::optional<QUuid> uuidFromBytes(const char* text, int size)
{
    if (size != 36 || !text)
        return std::nullopt;
    std::array<uchar, 16> bytes{};
    int at = 0;
    for (int i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[at++] = uchar(high << 4 | low);
        i += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), 16));
}

} // namespace

std::optional<QString> AgentSQLCursor::string(int column) const
{
    if (sqlite3_column_type(statement_, column) != SQLITE_TEXT)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // A read of many rows keeps what it reads: each text at its own size.
    return text::fromUtf8Fitted(text, sqlite3_column_bytes(statement_, column));
}

std::optional<qint64> AgentSQLCursor::integer(int column) const
{
    if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER)
        return std::nullopt;
    return qint64(sqlite3_column_int64(statement_, column));
}

std::optional<QDateTime> AgentSQLCursor::date(int column) const
{
    const int type = sqlite3_column_type(statement_, column);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
        return std::nullopt;
    const double seconds =
        type == SQLITE_FLOAT ? sqlite3_column_double(statement_, column) : double(sqlite3_column_int64(statement_, column));
    if (!std::isfinite(seconds))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0), Qt::UTC);
}

std::optional<QUuid> AgentSQLCursor::uuid(int column) const
{
    if (sqlite3_column_type(statement_, column) != SQLITE_TEXT)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return uuidFromBytes(text, sqlite3_column_bytes(statement_, column));
}

std::optional<QByteArrayView> AgentSQLCursor::data(int column) const
{
    switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return QByteArrayView(text ? text : "", sqlite3_column_bytes(statement_, column));
    }
    case SQLITE_BLOB: {
        const void* blob = sqlite3_column_blob(statement_, column);
        const int bytes = sqlite3_column_bytes(statement_, column);
        return blob && bytes > 0 ? QByteArrayView(static_cast<const char*>(blob), bytes) : QByteArrayView("", 0);
    }
    default:
        return std::nullopt;
    }
}

QList<AgentSQLRow> AgentSQLSession::query(const QString& sql, const QList<AgentSQLValue>& values)
{
    QList<AgentSQLRow> rows;
    forEachRow(sql, values, [&rows](const AgentSQLRow& row) { rows.append(row); });
    return rows;
}

void AgentSQLSession::step(const QString& sql, const QList<AgentSQLValue>& values,
                           const std::function<void(sqlite3_stmt*)>& prepared,
                           const std::function<void(sqlite3_stmt*)>& row)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = statements_ ? statements_->take(text) : nullptr;
    if (!raw) {
        const int made = sqlite3_prepare_v3(handle_, text.constData(), static_cast<int>(text.size()),
                                            statements_ ? SQLITE_PREPARE_PERSISTENT : 0, &raw, nullptr);
        if (made != SQLITE_OK || !raw) {
            sqlite3_finalize(raw);
            throw AgentDatabaseError::sqlFailed(made, errorMessage(handle_), sql);
        }
    }
    // Back to the cache however the run ends (finalised when there is none).
    const auto release = [this, &text](sqlite3_stmt* used) {
        if (statements_)
            statements_->giveBack(text, used);
        else
            sqlite3_finalize(used);
    };
    const std::unique_ptr<sqlite3_stmt, decltype(release)> statement(raw, release);

    for (qsizetype i = 0; i < values.size(); ++i) {
        const int bound = bind(statement.get(), static_cast<int>(i + 1), values.at(i));
        if (bound != SQLITE_OK)
            throw AgentDatabaseError::sqlFailed(bound, errorMessage(handle_), sql);
    }
    if (prepared)
        prepared(statement.get());

    while (true) {
        const int stepped = sqlite3_step(statement.get());
        if (stepped == SQLITE_ROW) {
            row(statement.get());
            continue;
        }
        if (stepped == SQLITE_DONE)
            return;
        throw AgentDatabaseError::sqlFailed(stepped, errorMessage(handle_), sql);
    }
}

void AgentSQLSession::forEachRow(const QString& sql, const QList<AgentSQLValue>& values,
                                 const std::function<void(const AgentSQLRow&)>& visit)
{
    int count = 0;
    auto columns = std::make_shared<AgentSQLRow::Columns>();
    AgentSQLRow row(columns, {});
    const auto named = [&count, &columns](sqlite3_stmt* statement) {
        count = sqlite3_column_count(statement);
        columns->names.reserve(count);
        for (int c = 0; c < count; ++c) {
            columns->names.append(QString::fromUtf8(sqlite3_column_name(statement, c)));
            columns->index.insert(columns->names.last(), c); // a later column replaces an earlier one
        }
    };
    step(sql, values, named, [&count, &row, &visit](sqlite3_stmt* statement) {
        row.values_.clear();
        row.values_.reserve(count);
        for (int c = 0; c < count; ++c)
            row.values_.append(column(statement, c));
        visit(row);
    });
}

void AgentSQLSession::forEachCursor(const QString& sql, const QList<AgentSQLValue>& values,
                                    const std::function<void(const AgentSQLCursor&)>& visit)
{
    step(sql, values, {}, [&visit](sqlite3_stmt* statement) { visit(AgentSQLCursor(statement)); });
}

qint64 AgentSQLSession::changes() const
{
    return sqlite3_changes(handle_);
}

qint64 AgentSQLSession::totalChanges() const
{
    return sqlite3_total_changes64(handle_);
}

AgentMigration AgentMigration::sql(qint64 version, const QString& name, const QString& sql)
{
    return AgentMigration{version, name, [sql](AgentSQLSession& session) { session.execute(sql); }};
}

} // namespace vesk
