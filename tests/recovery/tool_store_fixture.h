#pragma once

#include "core/agentdb/agent_database.h"
#include "support/test_helpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vesk::test {

// A tool's own store, written by its own connection (the tool), in write-ahead-log or
// rollback-journal mode, while a reader opens it read-only beside it.
inline std::shared_ptr<AgentDatabase> toolStore(const QString& path, const QString& schema, bool wal)
{
    auto db = AgentDatabase::open(path, {AgentMigration::sql(1, QStringLiteral("tool"), schema)});
    if (!wal)
        db->read([](AgentSQLSession& s) { s.query(QStringLiteral("PRAGMA journal_mode = DELETE")); });
    return db;
}

inline QString jsonText(const QJsonValue& value)
{
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

} // namespace vesk::test
