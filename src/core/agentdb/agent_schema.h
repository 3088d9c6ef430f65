#pragma once

#include "core/agentdb/agent_sql.h"

#include <QList>

namespace vesk {

// The one place where the tables of the agent database are defined: fourteen numbered migrations,
// each run once and recorded in schema_version. The stores of the chat, operation log, memory,
// relationships, history search, skills and execution events own the behaviour of their tables.
namespace AgentSchema {

// Versions 1 to 14 in ascending order; built once, on first use.
const QList<AgentMigration>& migrations();

} // namespace AgentSchema

} // namespace vesk
