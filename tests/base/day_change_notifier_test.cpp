// The change of the local day as the views hear of it, driven by the manual clock.

#include "core/base/day_change_notifier.h"
#include "support/manual_clock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// The change itself: once per new day, not before midnight, and within a minute of a wall clock
// that jumped (the system time set, the machine woken); nothing waits on the clock while nobody
// listens.
TEST(DayChangeNotifier, AnnouncesEachNewDayOnceWhileSomethingListens)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    ManualClock clock{QDateTime(QDate(2026, 3, 10), QTime(23, 58), zone)};
    {
        DayChangeNotifier days(clock, zone);
        EXPECT_EQ(clock.sleeperCount(), 0) << "a timer with nobody listening";
        QList<std::pair<QDate, QDate>> changes;
        QObject::connect(&days, &DayChangeNotifier::dayChanged, [&](const QDate& previous, const QDate& today) {
            changes.append({previous, today});
        });
        EXPECT_EQ(clock.sleeperCount(), 1);
        clock.advance(1min + 59s);
        EXPECT_TRUE(changes.isEmpty()) << "announced before midnight";
        clock.advance(1s);
        ASSERT_EQ(changes.size(), 1);
        EXPECT_EQ(changes.first(), std::make_pair(QDate(2026, 3, 10), QDate(2026, 3, 11)));
        clock.advance(23h);
        EXPECT_EQ(changes.size(), 1) << "announced twice for one day";

        clock.setNow(QDateTime(QDate(2026, 3, 14), QTime(8, 0), zone));
        clock.advance(DayChangeNotifier::longestWait);
        ASSERT_EQ(changes.size(), 2);
        EXPECT_EQ(changes.last().second, QDate(2026, 3, 14));
        EXPECT_EQ(days.today(), QDate(2026, 3, 14));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(clock.sleeperCount(), 0) << "the watch outlived its notifier";
}

} // namespace
} // namespace vesk
