#pragma once

#include "core/timeline/timeline_item.h"
#include "core/timeline/timeline_persistence.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace vesk {

// The rules over the items of one day that the plan store applies everywhere: the day order, the
// first free start for a new item, and the collapse of copies of one external-calendar event.
// An item's length on the day board is its shown minutes, 30 when it has none. Pure; any thread.
class TimelineDayRules {
public:
    TimelineDayRules() = delete;

    // Ascending start; items with equal starts keep their order.
    static void sortDay(QList<TimelineItem>& items);

    // The first start from the item's own at which it overlaps none of the day's items (visited
    // once each in day order; touching is no overlap; every item counts). The item's own start
    // comes back when the pushes reach hour 23 or carry the start off the day's calendar day in
    // `timeZone`, so an item never lands in a bucket it does not belong to. The day must not hold
    // the item itself.
    static QDateTime resolveConflict(const TimelineItem& item, const TimelineDay& day, const QTimeZone& timeZone);
    // The same over items already in day order, walked as they stand; `dayStart` is the bucket's
    // date.
    static QDateTime resolveConflictInSorted(const TimelineItem& item, const QList<TimelineItem>& sortedItems,
                                             const QDateTime& dayStart, const QTimeZone& timeZone);

    // Among calendar items with the same duplicate key, the richer copy stays at the position of
    // the first; everything else passes unchanged, in order.
    static QList<TimelineItem> dedupCalendarItems(QList<TimelineItem> items);
    // True when `candidate` should replace `kept`: the only one of the two with a non-blank detail,
    // or (both or neither detailed) the one whose id sorts first by Unicode scalar values.
    static bool isRicher(const TimelineItem& candidate, const TimelineItem& kept);
    // The title trimmed, without ordinary and ideographic spaces, lower-cased; "@"; the start in
    // whole minutes since 1970 (UTC).
    static QString calendarDuplicateKey(const TimelineItem& item);
};

} // namespace vesk
