#pragma once

#include "core/timeline/process_narrative.h"
#include "core/timeline/timeline_persistence.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>

#include <optional>

namespace vesk {

// The sample plan of a first start: three days ("今天", "明天", "后天") with six items, a
// narrative, two migration suggestions and one draft action. Fresh ids on every build. Pure.
struct TimelineDemoPlan {
    QList<TimelineDay> days;
    std::optional<ProcessNarrative> narrative;
    QList<MigrationSuggestion> migrationSuggestions;
    QList<DraftAction> draftActions;

    // Days start at local midnight in `timeZone`; every date is formed there.
    static TimelineDemoPlan build(const QDateTime& now, const QTimeZone& timeZone);
};

} // namespace vesk
