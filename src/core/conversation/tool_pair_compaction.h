#pragma once

#include "core/conversation/conversation_model_message.h"
#include "core/conversation/turn_evidence_ledger.h"
#include "core/tools/conversation_tool_result.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace vesk {

// Folds finished read-only tool pairs of a running turn into one short local-record message, so
// that a turn over its context budget keeps what it learned without the long payloads. Pure; any
// thread (dates are written in the local time zone).
namespace ToolPairCompaction {

// The first line of every folded message.
QString marker();

// The one-line record of an executed call, or nothing for a call that must stay whole: a tool
// other than query_tasks, query_dispatch_status, search_history and query_relationships, a result
// with receipts, or one awaiting review. `evidence` is the newest query evidence of the call.
std::optional<QString> line(const QString& callID, const QString& name, const QString& arguments,
                            const ConversationToolResult& result, const std::optional<QueryEvidence>& evidence);

// The messages with every complete pair from `from` on that has a line for each of its calls
// replaced by those lines, gathered (with the lines of earlier folds) into one marker message
// before the next message that stays. The last complete pair of the list is never folded.
// Nothing when no pair was folded or the result would hold more messages or bytes.
std::optional<QList<ConversationModelMessage>> compact(const QList<ConversationModelMessage>& messages, qint64 from,
                                                       const QMap<QString, QString>& lines);

} // namespace ToolPairCompaction

} // namespace vesk
