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

    // The sample plan was written in the language of the first start; after a switch of language
    // its texts that are still as written (in either language) are put into the running one, so
    // the sample does not stay in the other. An item, suggestion or draft whose text the user
    // changed is theirs and keeps every text. Returns whether anything changed.
    static bool speakRunningLanguage(QList<TimelineDay>& days, QList<TimelineItem>& unscheduled,
                                     std::optional<ProcessNarrative>& narrative,
                                     QList<MigrationSuggestion>& suggestions, QList<DraftAction>& drafts);

    // Whether `item` is still one of the sample's items as written: its title and detail both that
    // item's, in Chinese or in English. An item whose text the user changed is theirs.
    static bool isSampleItem(const TimelineItem& item);
};

} // namespace vesk
