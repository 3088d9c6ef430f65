#pragma once

#include "core/agentdb/agent_sql.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk::jsonbody {

// The JSON text of a body column: compact UTF-8.
QString text(const QJsonObject& object);
// The object a column holds as JSON text (and, with `acceptBlob`, as a BLOB of UTF-8); nothing
// when the column is missing, of another kind or not a JSON object.
std::optional<QJsonObject> object(const AgentSQLRow& row, const QString& column, bool acceptBlob = false);

} // namespace vesk::jsonbody
