#pragma once

#include "core/tools/conversation_execution_read_collector.h"
#include "core/tools/conversation_tool_result.h"

#include <QString>

#include <optional>

namespace vesk {

// What a turn does with the execution results it read: gather them, show them as Vesk read them
// from the stored runs, and keep the model from passing the outside tool's claims off as facts.
namespace ExecutionReadCollecting {

// Merges one read_execution_result answer: runs replace an earlier reading of the same run or are
// appended, runs not found add a failure line once; a failed answer without readable runs adds its
// reason (or "暂时无法得知结果。") once.
void record(ConversationExecutionReadCollector& collector, const ConversationToolResult& result);
// "【执行结果 · 由 Vesk 读取，不是模型转述】", then one numbered block per run and the failure lines.
QString render(const ConversationExecutionReadCollector& collector);
// The model's text without no-change claims (plus a caveat when it repeats what the outside tool
// only claimed), the rendering and the answer line, the non-empty ones joined by line feeds.
QString finalReply(const ConversationExecutionReadCollector& collector, const QString& modelText,
                   const std::optional<QString>& answer);

} // namespace ExecutionReadCollecting

} // namespace vesk
