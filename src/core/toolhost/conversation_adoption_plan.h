#pragma once

#include "core/conversation/conversation_schedule.h"
#include "core/tools/conversation_task_tool_arguments.h"
#include "core/tools/work_item_reference.h"

#include <QDateTime>
#include <QList>

namespace vesk {

// What a host carries out for an adopt_tasks call: place the items on a day, or adopt them into
// the unscheduled list. plan() always schedules; a host that meets an unscheduled plan adopts to
// the unscheduled list.
struct ConversationAdoptionPlan {
    enum class Case { schedule, unscheduled };

    Case kind = Case::schedule;
    ConversationScheduleRequest request; // schedule
    QList<WorkItemReference> refs;       // unscheduled

    bool operator==(const ConversationAdoptionPlan&) const = default;

    // The references (none when absent) on the arguments' targetDate, else their explicitTime, else
    // `now`; the explicit time as given; hasExplicitDate absent reads false. Tool-call resolution has
    // already turned a result set into references, so resultSetID plays no part. Pure.
    static ConversationAdoptionPlan plan(const ConversationAdoptTasksArguments& arguments, const QDateTime& now);
};

} // namespace vesk
