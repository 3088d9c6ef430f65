#pragma once

#include "core/episodes/task_episode.h"
#include "core/segmentation/pending_action.h"
#include "core/timeline/timeline_item.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

class TaskEpisodeLoop;

// What this run's analysis and plan tell the task memory as they happen, so that an episode does
// not wait for the next start's history import: a proposal for each new suggestion, the user's
// confirmation of a plan item. Main thread (the loop locks against the start-up import).
namespace TaskMemoryFeed {

// One proposal per suggestion, in order: sourced from "session:<id>" (and "source-task:<name>"
// when the suggestion names one), with the session's applications, narrative and goal as context.
// A suggestion that already has an episode keeps it.
void recordProposals(TaskEpisodeLoop& memory, const QString& sessionID, const std::optional<QString>& coreGoal,
                     const std::optional<QString>& narrative, const QStringList& applicationNames,
                     const QList<PendingAction>& suggestions, const QDateTime& now);

// The confirmed task of a plan item: no scheduled time while the item sits in the unscheduled
// list, its shown duration, its category's raw value and its priority as 1 (high) to 3 (low).
TaskEpisodeTask confirmedTask(const TimelineItem& item, bool isUnscheduled);

} // namespace TaskMemoryFeed

} // namespace vesk
