#include "core/timeline/calendar_sync_policy.h"
#include "timeline/timeline_fixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::shanghai;

TEST(CalendarSyncPolicyTest, StaleIdsAreLocalRecordsInTheWindowThatTheRemoteLacks)
{
    const CalendarSyncPolicy::Window window{at(0, 0), at(7, 0)};
    const QList<CalendarSyncRecord> local{{QStringLiteral("lower"), at(0, 0)},
                                          {QStringLiteral("upper"), at(7, 0)},
                                          {QStringLiteral("kept"), at(1, 9)},
                                          {QStringLiteral("dup"), at(2, 9)},
                                          {QStringLiteral("dup"), at(3, 9)},
                                          {QStringLiteral("before"), at(-1, 9)}};
    const QList<CalendarSyncRecord> remote{{QStringLiteral("kept"), at(5, 9)}};
    EXPECT_EQ(CalendarSyncPolicy::idsToRemove(local, remote, window, true),
              (QSet<QString>{QStringLiteral("lower"), QStringLiteral("dup")}));
    EXPECT_TRUE(CalendarSyncPolicy::idsToRemove(local, {}, window, false).isEmpty());
    EXPECT_EQ(CalendarSyncPolicy::idsToRemove(local, {}, window, true).size(), 3);
}

TEST(CalendarSyncPolicyTest, DurationMinutes)
{
    const QDateTime start = at(0, 9);
    struct Case {
        std::optional<QDateTime> end;
        bool allDay;
        int defaultMinutes;
        int expected;
    };
    const Case cases[] = {
        {start.addMSecs(90'900 * 60), false, 30, 90},
        {start.addSecs(20), false, 30, 1},
        {start, false, 0, 1},
        {start.addSecs(-60), false, 25, 25},
        {std::nullopt, true, 30, 1440},
        {at(1, 9), true, 30, 1440},
        {std::nullopt, false, -3, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalendarSyncPolicy::durationMinutes(start, c.end, c.allDay, c.defaultMinutes), c.expected);
}

TEST(CalendarSyncPolicyTest, VisibleIntervalClipsToTheVisibleHoursOfTheDay)
{
    const auto visible = [](const QDateTime& start, std::optional<int> minutes, int on) {
        return CalendarSyncPolicy::visibleInterval(start, minutes, at(on, 12), 8, 20, shanghai);
    };
    EXPECT_EQ(visible(at(0, 7, 30), 60, 0), (CalendarSyncPolicy::Window{at(0, 8), at(0, 8, 30)}));
    EXPECT_FALSE(visible(at(0, 7, 30), 30, 0));          // ends exactly at the visible start
    EXPECT_EQ(visible(at(0, 19, 50), std::nullopt, 0), (CalendarSyncPolicy::Window{at(0, 19, 50), at(0, 20)}));
    EXPECT_EQ(visible(at(0, 10), 0, 0), (CalendarSyncPolicy::Window{at(0, 10), at(0, 10, 1)}));
    EXPECT_FALSE(visible(at(0, 10), 60, 1));             // another day than `on`
}

} // namespace
} // namespace vesk
