#pragma once

#include "core/planning/work_context_snapshot.h"

#include <QTimeZone>

#include <optional>

namespace vesk {

// The chat's local layer over a work-context snapshot: the intent of a message by fixed keyword
// tables, the items that matter for an intent, and their rendering as the block of facts the
// model may cite and as a summary readable without a model. Pure; any thread. Dates render as
// "M月d日 HH:mm" in `timeZone`, the device's time zone when none is given.
namespace WorkContextQuery {

using Intent = WorkContextQueryIntent;

struct Recommendation {
    QList<WorkContextItem> items;
    qsizetype remainingCount = 0;
};

// Lower-cased and trimmed first; the first of eighteen ordered rules decides.
Intent classifyIntent(const QString& message);
// The four listing intents.
bool isQuery(Intent intent);
bool allowsDrafts(Intent intent);

// The runs for queryExecutions, the suggestions for queryPending, otherwise suggestions, drafts,
// earlier, today's, later and unscheduled items; each reference once (its first occurrence), then
// ordered by priority (none last), dated before undated and earlier first, then title.
QList<WorkContextItem> pool(const WorkContextSnapshot& snapshot, Intent intent);
Recommendation recommendTop(const WorkContextSnapshot& snapshot, qsizetype limit, Intent intent);

// The numbered facts of the pool's first `maxItems` items under a line with the pool's size.
QString contextBlock(const WorkContextSnapshot& snapshot, Intent intent, qsizetype maxItems,
                     const std::optional<QTimeZone>& timeZone = std::nullopt);
QString localSummaryText(const WorkContextSnapshot& snapshot, Intent intent,
                         const std::optional<QTimeZone>& timeZone = std::nullopt);

} // namespace WorkContextQuery

} // namespace vesk
