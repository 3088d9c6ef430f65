#pragma once

#include "core/conversation/conversation_draft_task.h"
#include "core/execution/agent_execution_run.h"
#include "core/planning/work_context_snapshot.h"
#include "core/segmentation/pending_action.h"
#include "core/timeline/timeline_item.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>

#include <optional>

namespace vesk {

// What a work-context snapshot is assembled from, copied out of the stores on the main thread.
struct WorkContextSources {
    struct Conversation {
        bool isArchived = false;
        QList<ConversationDraftTask> drafts;  // in the conversation's draft order
    };

    QList<TimelineItem> openWorkItems;         // planned or active items of the plan's days, then of its archive
    QList<TimelineItem> unscheduledItems;      // the whole unscheduled list, whatever the status (names runs)
    QList<TimelineItem> openUnscheduledItems;  // its planned or active items
    QList<PendingAction> pendingSuggestions;   // awaiting the user's decision, in inbox order
    QList<Conversation> conversations;         // archived ones give no drafts but still name runs
    QList<AgentExecutionRun> runs;
};

// The snapshot of these sources: open plan items split into today, earlier and later by the day
// of `now` in `timeZone`; the suggestions; the drafts of conversations not archived (an empty
// detail left out); the 20 newest runs, titled by the task they run where any source names it;
// the open unscheduled items. `generatedAt` is the clock's reading, which may be another day
// than `now`. Pure; any thread.
WorkContextSnapshot assembleWorkContextSnapshot(const WorkContextSources& sources, const QDateTime& now,
                                                const QTimeZone& timeZone, const QDateTime& generatedAt);

// The item of an open plan item (scheduled, "进行中" or "已计划", its priority from the task) and of
// a suggestion awaiting the user ("待确认", its priority from the observation).
WorkContextItem workContextItem(const TimelineItem& plan);
WorkContextItem workContextItem(const PendingAction& suggestion);

// The item of a hand-off run: titled by `taskTitle`, else the package's verification headline,
// else "交给 <tool> 的执行"; the result's summary, else the last event's note, as detail; its
// status is runStatusText's, except "待你在目标工具中粘贴并提交" while a hand-off left on the
// clipboard waits for the paste.
WorkContextItem workContextItem(const AgentExecutionRun& run, const std::optional<QString>& taskTitle);

// The chat's label of a run's state (the target does not change it). Differs from the execution
// screens' labels: the chat groups the states the user cannot act on.
QString runStatusText(AgentExecutionStatus status, AgentTarget target);

} // namespace vesk
