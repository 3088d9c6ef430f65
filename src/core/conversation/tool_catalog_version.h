#pragma once

#include "core/tools/conversation_tool_descriptor.h"

#include <QList>
#include <QString>

namespace vesk {

// Condenses the tools offered to the model in one turn into a short version text for the trace:
// 16 lower-case hex digits of a SHA-256 over each tool's name, purpose and parameter schema. The
// order of the tools, their availability, completion and callability play no part. Pure.
namespace ToolCatalogVersion {
QString of(const QList<ConversationToolDescriptor>& tools);
} // namespace ToolCatalogVersion

} // namespace vesk
