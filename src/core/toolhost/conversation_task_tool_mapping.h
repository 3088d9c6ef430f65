#pragma once

#include "core/execution/agent_execution_run.h"
#include "core/planning/work_context_snapshot.h"
#include "core/tools/conversation_dispatch_status.h"
#include "core/tools/conversation_query_tasks_result_data.h"
#include "core/tools/operation_receipt.h"
#include "core/tools/task_query_scope.h"
#include "core/tools/work_item_reference.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <optional>

namespace vesk {

// Answers the task tools from the facts the host holds. Pure; the hosts call it on the main thread
// with copies of their lists.
namespace ConversationTaskToolMapping {

// The snapshot section a scope reads, as it stands (order and repeats kept); a text that is not
// exactly a scope's raw value reads nothing.
QList<WorkContextItem> pool(const WorkContextSnapshot& snapshot, TaskQueryScope scope);
QList<WorkContextItem> pool(const WorkContextSnapshot& snapshot, const QString& scope);
// The distinct references of the scope's section; nothing is excluded.
qsizetype count(const WorkContextSnapshot& snapshot, TaskQueryScope scope);

// One page of query_tasks. The candidates are the scope's section with repeats dropped (the first
// item stays) and then the excluded references dropped; given frozen references, those take the
// section's place and each page reference resolves to the first item that carries it in any
// section (today, unfinished, upcoming, suggestions, drafts, runs, unscheduled), a vanished one
// still counting as a page entry. The cursor defaults to 0 and is clamped at 0; the page size
// defaults to 5 and is clamped at 1, with no upper bound. The scope text is echoed as given.
// Never fails.
ConversationQueryTasksResultData queryTasks(const WorkContextSnapshot& snapshot, const QString& scope,
                                            std::optional<qint64> cursor, std::optional<qint64> limit,
                                            const QSet<WorkItemReference>& excludedRefs, const QString& resultSetID,
                                            const std::optional<QList<WorkItemReference>>& frozenRefs);
ConversationQueryTasksResultData queryTasks(const WorkContextSnapshot& snapshot, TaskQueryScope scope,
                                            std::optional<qint64> cursor, std::optional<qint64> limit,
                                            const QSet<WorkItemReference>& excludedRefs, const QString& resultSetID,
                                            const std::optional<QList<WorkItemReference>>& frozenRefs);

// queryTasks in its two steps, for a host that pages one set several times: the set's candidates
// are taken once and each page reads only its own entries of them.
struct QueryCandidates {
    QList<WorkItemReference> refs;
    // Frozen references resolve through a FrozenLookup page by page; the others have their scope's
    // item, one per reference.
    bool frozen = false;
    QList<const WorkContextItem*> items;
};
// The first item carrying each reference, sections in the order frozen references resolve; points
// into the snapshot, which must outlive it unchanged.
using FrozenLookup = QHash<WorkItemReference, const WorkContextItem*>;
FrozenLookup frozenLookup(const WorkContextSnapshot& snapshot);
// The candidates as queryTasks takes them; the items point into the snapshot.
QueryCandidates queryCandidates(const WorkContextSnapshot& snapshot, const QString& scope,
                                const QSet<WorkItemReference>& excludedRefs,
                                const std::optional<QList<WorkItemReference>>& frozenRefs);
// One page of the candidates, as queryTasks answers it; `lookup` (of the same snapshot) is read for
// frozen candidates only, and `revision` is the snapshot's.
ConversationQueryTasksResultData queryPage(const WorkContextSnapshot& snapshot, const QString& scope,
                                           const QueryCandidates& candidates, const FrozenLookup& lookup,
                                           std::optional<qint64> cursor, std::optional<qint64> limit,
                                           const QString& resultSetID, const QString& revision);

// The stage the user sees for a receipt state: a partial completion or an unknown result is still
// executing, never completed.
ConversationDispatchStatusItem::Phase phase(OperationReceiptStatus status);

// query_dispatch_status: the runs named by id (empty ids ignored), else the runs of the named
// tasks (by id alone, whatever the source), else the 20 created last; in the order given. A run carries a
// timeline reference only when its task was named. Never fails.
ConversationDispatchStatusResultData dispatchStatus(const QList<AgentExecutionRun>& runs,
                                                    const std::optional<QList<WorkItemReference>>& refs,
                                                    const std::optional<QStringList>& runIDs);

} // namespace ConversationTaskToolMapping

} // namespace vesk
