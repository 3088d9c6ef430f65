#include "core/timeline/timeline_day_rules.h"
#include "timeline/timeline_fixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::planItem;
using test::shanghai;
using Source = TimelineItemSource;
using Category = TimelineCategory;

TimelineDay dayOf(int offset, QList<TimelineItem> items)
{
    return TimelineDay{QStringLiteral("d"), test::dayStart(offset), std::move(items)};
}

TEST(TimelineDayRulesTest, ResolveConflictPushesPastOverlapsInDayOrder)
{
    // A 45-minute deep-work item at 09:00 and a 30-minute calendar event at 09:50, given out of order.
    const TimelineDay day = dayOf(1, {planItem(QStringLiteral("event"), at(1, 9, 50), Source::calendar),
                                      planItem(QStringLiteral("deep"), at(1, 9), Source::userInput, Category::deepWork)});
    struct Case {
        QDateTime asked;
        QDateTime expected;
    };
    const Case cases[] = {
        {at(1, 9, 30), at(1, 10, 20)}, // 09:45 after the first, then 10:20 after the event
        {at(1, 9, 45), at(1, 10, 20)}, // touching the first ending is no overlap, but the event is hit
        {at(1, 8, 45), at(1, 8, 45)},  // 08:45-09:00 touches 09:00: no overlap
        {at(1, 10, 20), at(1, 10, 20)},
    };
    for (const Case& c : cases) {
        const TimelineItem item = planItem(QStringLiteral("new"), c.asked);
        EXPECT_EQ(TimelineDayRules::resolveConflict(item, day, shanghai), c.expected) << c.asked.toString().toStdString();
    }
    EXPECT_EQ(day.items.first().id, QStringLiteral("event")); // the day itself is not sorted
}

TEST(TimelineDayRulesTest, LatePushesKeepTheRequestedStart)
{
    // Pushed into hour 23: the item keeps its own start, overlapping.
    const TimelineDay late = dayOf(1, {planItem(QStringLiteral("x"), at(1, 22, 30), Source::userInput, Category::deepWork)});
    EXPECT_EQ(TimelineDayRules::resolveConflict(planItem(QStringLiteral("n"), at(1, 22, 40)), late, shanghai), at(1, 22, 40));

    // Pushed past midnight (a long item ending at 00:30 the next day): the start would belong to
    // another day, so the item keeps its own start in this bucket.
    TimelineItem night = planItem(QStringLiteral("night"), at(1, 22, 0));
    night.estimatedMinutes = 150;
    const TimelineDay full = dayOf(1, {night});
    const QDateTime kept = TimelineDayRules::resolveConflict(planItem(QStringLiteral("n"), at(1, 22, 10)), full, shanghai);
    EXPECT_EQ(kept, at(1, 22, 10));
    EXPECT_EQ(kept.toTimeZone(shanghai).date(), QDate(2025, 3, 13));
}

TEST(TimelineDayRulesTest, DedupKeepsTheRicherCalendarCopyAtTheFirstPosition)
{
    TimelineItem first = planItem(QStringLiteral("dingtalk-b"), at(0, 10), Source::calendar);
    first.title = QStringLiteral("  Team  Sync\n");
    TimelineItem plain = planItem(QStringLiteral("plain"), at(0, 10), Source::userInput);
    plain.title = QStringLiteral("team sync");
    TimelineItem second = planItem(QStringLiteral("dingtalk-a"), at(0, 10, 0, 40), Source::calendar);
    second.title = QStringLiteral("TEAM\u3000SYNC");
    TimelineItem nextMinute = planItem(QStringLiteral("dingtalk-c"), at(0, 10, 1), Source::calendar);
    nextMinute.title = QStringLiteral("team sync");

    // Neither detailed: the smaller id survives, at the first copy's position.
    auto result = TimelineDayRules::dedupCalendarItems({first, plain, second, nextMinute});
    ASSERT_EQ(result.size(), 3);
    EXPECT_EQ(result[0].id, QStringLiteral("dingtalk-a"));
    EXPECT_EQ(result[1].id, QStringLiteral("plain"));
    EXPECT_EQ(result[2].id, QStringLiteral("dingtalk-c"));

    // A detailed copy wins over any id; a blank detail does not count.
    first.detail = QStringLiteral("📍 Room 1");
    second.detail = QStringLiteral("  \n");
    result = TimelineDayRules::dedupCalendarItems({second, first});
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result[0].id, QStringLiteral("dingtalk-b"));
}

TEST(TimelineDayRulesTest, SortIsStable)
{
    QList<TimelineItem> items{planItem(QStringLiteral("b"), at(0, 11)), planItem(QStringLiteral("a1"), at(0, 10)),
                              planItem(QStringLiteral("a2"), at(0, 10))};
    TimelineDayRules::sortDay(items);
    EXPECT_EQ(items[0].id, QStringLiteral("a1"));
    EXPECT_EQ(items[1].id, QStringLiteral("a2"));
}

} // namespace
} // namespace vesk
