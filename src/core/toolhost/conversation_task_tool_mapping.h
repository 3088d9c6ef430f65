#pragma once

#include "core/execution/agent_execution_run.h"
#include "core/tools/conversation_dispatch_status.h"
#include "core/tools/operation_receipt.h"
#include "core/tools/work_item_reference.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace vesk {

// Answers the task tools from the facts the host holds. Pure; the hosts call it on the main thread
// with copies of their lists.
namespace ConversationTaskToolMapping {

// The stage the user sees for a receipt state: a partial completion or an unknown result is still
// executing, never completed.
ConversationDispatchStatusItem::Phase phase(OperationReceiptStatus status);

// query_dispatch_status: the runs named by id (empty ids ignored), else the runs of the named
// tasks (by id alone, whatever the source), else the last 20; in the order given. A run carries a
// timeline reference only when its task was named. Never fails.
ConversationDispatchStatusResultData dispatchStatus(const QList<AgentExecutionRun>& runs,
                                                    const std::optional<QList<WorkItemReference>>& refs,
                                                    const std::optional<QStringList>& runIDs);

} // namespace ConversationTaskToolMapping

} // namespace vesk
