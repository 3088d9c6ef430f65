#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_store.h"
#include "timeline/timeline_fixtures.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::planItem;
using test::u;
using Source = TimelineItemSource;
using Status = TimelineItemStatus;

using test::plan;
using test::archiveFile;

using test::idsOf;

TimelineItem event(const QString& id, const QDateTime& start, const QString& title = QStringLiteral("Event"))
{
    TimelineItem item = planItem(id, start, Source::calendar);
    item.title = title;
    item.estimatedMinutes = 60;
    item.timeIsUserSpecified = true;
    return item;
}

// Window 3/12-3/18. Day 1: dingtalk-keep (10:00), dingtalk-gone (14:00), a typed item; day 9 (after
// the window, kept): dingtalk-far.
class TimelineStoreCalendarTest : public test::TimelineStoreFixture {
protected:
    void SetUp() override
    {
        TimelineStoreFixture::SetUp();
        writePlan({{}, {event("dingtalk-keep", at(1, 10)), event("dingtalk-gone", at(1, 14)), planItem("typed", at(1, 15))},
                   {event("dingtalk-outside", at(2, 9))}});
        store = makeStore();
        forget(plan);
        log.clear();
    }
    const CalendarSyncPolicy::Window window{at(0, 0), at(2, 0)};
    std::unique_ptr<TimelineStore> store;
};

TEST_F(TimelineStoreCalendarTest, IncompleteSyncKeepsEveryLocalEvent)
{
    store->mergeDingTalkCalendarItems({}, window, false);
    EXPECT_EQ(store->days()[1].items.size(), 3);
    EXPECT_FALSE(exists(plan));
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelineStore] mergeDingTalkCalendarItems: incomplete result, preserving local events")));
}

TEST_F(TimelineStoreCalendarTest, CompleteSyncReplacesTheWindowsEvents)
{
    TimelineItem moved = event("dingtalk-keep", at(1, 11), QStringLiteral("Moved"));
    moved.detail = QStringLiteral("📍 Room 2");
    TimelineItem copy = event("dingtalk-copy", at(1, 11), QStringLiteral(" moved "));
    store->mergeDingTalkCalendarItems({moved, copy, event("dingtalk-new", at(0, 16)), event("dingtalk-far", at(12, 9))},
                                      window, true);
    EXPECT_EQ(idsOf(store->days()[0].items), QStringList{"dingtalk-new"});
    EXPECT_EQ(idsOf(store->days()[1].items), (QStringList{"dingtalk-keep", "typed"})); // the copy collapsed
    EXPECT_EQ(store->days()[1].items[0].detail, QStringLiteral("📍 Room 2"));
    EXPECT_EQ(idsOf(store->days()[2].items), QStringList{"dingtalk-outside"}); // outside the synced window
    EXPECT_TRUE(exists(plan));
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelineStore] mergeDingTalkCalendarItems: merged 4, removed stale 1, dedup 1")));
    EXPECT_TRUE(confirmed.isEmpty());
    EXPECT_TRUE(deleted.isEmpty());
}

// A complete sync used to drop what the user had done with a synced event.
TEST_F(TimelineStoreCalendarTest, LocalChangesOfASyncedEventSurviveACompleteSync)
{
    TimelineItem local = *store->storedItem(QStringLiteral("dingtalk-keep"));
    local.status = Status::done;
    local.subtasks = QList<SubTask>{SubTask{QStringLiteral("s"), QStringLiteral("notes"), true, SubTaskSource::manual, {}, {}}};
    local.reminders = QList<TaskReminder>{TaskReminder{QStringLiteral("r"), 10}};
    local.groupID = QStringLiteral("g");
    store->updateItem(local);

    TimelineItem incoming = event("dingtalk-keep", at(1, 10, 30), QStringLiteral("Renamed"));
    store->mergeDingTalkCalendarItems({incoming, event("dingtalk-gone", at(1, 14))}, window, true);
    const TimelineItem merged = *store->storedItem(QStringLiteral("dingtalk-keep"));
    EXPECT_EQ(merged.title, QStringLiteral("Renamed"));
    EXPECT_EQ(merged.scheduledDate, at(1, 10, 30));
    EXPECT_EQ(merged.status, Status::done);
    EXPECT_EQ(merged.subtasks, local.subtasks);
    EXPECT_EQ(merged.reminders, local.reminders);
    EXPECT_EQ(merged.groupID, QStringLiteral("g"));
    // An event the user never touched comes in as the calendar has it.
    EXPECT_EQ(store->storedItem(QStringLiteral("dingtalk-gone"))->status, Status::planned);
}

TEST_F(TimelineStoreCalendarTest, BackfillFilesOnlyNewPastEventsInTheArchive)
{
    store->backfillDingTalkHistory({});
    EXPECT_TRUE(log.lines().isEmpty());
    store->backfillDingTalkHistory({event("dingtalk-p1", at(-2, 9)), event("dingtalk-today", at(0, 8)),
                                    event("dingtalk-p2", at(-1, 9))});
    EXPECT_EQ(idsOf(store->archive()), (QStringList{"dingtalk-p1", "dingtalk-p2"}));
    EXPECT_TRUE(log.contains(u("[TimelineStore] backfillDingTalkHistory: 新增 2 条历史日程，归档共 2 条")));
    EXPECT_FALSE(exists(plan));

    forget(archiveFile);
    store->backfillDingTalkHistory({event("dingtalk-p1", at(-2, 9))});
    EXPECT_TRUE(log.contains(u("[TimelineStore] backfillDingTalkHistory: 无新增历史日程")));
    EXPECT_FALSE(exists(archiveFile));
}

TEST_F(TimelineStoreCalendarTest, CalendarItemsOverlappingADay)
{
    TimelineItem lateYesterday = event("dingtalk-late", at(-1, 23, 30));
    TimelineItem endsAtMidnight = event("dingtalk-edge", at(-1, 23));
    store->backfillDingTalkHistory({lateYesterday, endsAtMidnight, event("dingtalk-keep", at(-1, 8))});
    // An event ending exactly at the day's start does not touch it.
    EXPECT_EQ(idsOf(store->calendarItems(at(0, 12))), QStringList{"dingtalk-late"});
    EXPECT_EQ(idsOf(store->calendarItems(at(1, 0))), (QStringList{"dingtalk-keep", "dingtalk-gone"}));
    // The window's copy of dingtalk-keep does not touch that day, so its archived copy counts.
    EXPECT_EQ(idsOf(store->calendarItems(at(-1, 12))), (QStringList{"dingtalk-keep", "dingtalk-edge", "dingtalk-late"}));
    EXPECT_TRUE(store->calendarItems(at(5, 12)).isEmpty());
}

// The archive read ahead on a worker is the archive a first need reads; a change made while that
// read is still under way waits for it and keeps what the file held.
TEST_F(TimelineStoreCalendarTest, AnArchiveReadAheadIsTheSameAsOneReadWhenNeeded)
{
    store->backfillDingTalkHistory({event("dingtalk-p1", at(-2, 9)), event("dingtalk-late", at(-1, 23, 30))});
    store->flushWrites();

    // A view that must not wait sees the window's events until the read lands and says so.
    auto ahead = makeStore();
    QSignalSpy landed(ahead.get(), &TimelineStore::archiveChanged);
    ahead->prefetchArchive();
    EXPECT_TRUE(ahead->windowCalendarItems(at(0, 12)).isEmpty());
    ASSERT_TRUE(test::spinUntil([&] { return landed.count() == 1; }));
    EXPECT_TRUE(ahead->isArchiveRead());
    EXPECT_EQ(idsOf(ahead->archive()), (QStringList{"dingtalk-p1", "dingtalk-late"}));
    EXPECT_EQ(idsOf(ahead->calendarItems(at(0, 12))), QStringList{"dingtalk-late"});
    EXPECT_TRUE(ahead->windowCalendarItems(at(0, 12)).isEmpty());

    auto racing = makeStore();
    racing->prefetchArchive();
    racing->backfillDingTalkHistory({event("dingtalk-p0", at(-3, 9))});
    EXPECT_EQ(idsOf(racing->archive()), (QStringList{"dingtalk-p0", "dingtalk-p1", "dingtalk-late"}));
    racing->prefetchArchive(); // once read, nothing more is read
    racing->flushWrites();
    EXPECT_EQ(idsOf(makeStore()->archive()), (QStringList{"dingtalk-p0", "dingtalk-p1", "dingtalk-late"}));
}

// The archive let go while no view shows it is read again as it was; it is let go only while the
// file holds everything it does, so no change is lost to it.
TEST_F(TimelineStoreCalendarTest, AnArchiveLetGoIsReadAgainAndNoChangeIsLost)
{
    store->backfillDingTalkHistory({event("dingtalk-p1", at(-2, 9)), event("dingtalk-late", at(-1, 23, 30))});
    EXPECT_FALSE(store->releaseArchive()); // its save still waits
    store->flushWrites();
    const QList<TimelineItem> held = store->archive();
    ASSERT_TRUE(store->releaseArchive());
    EXPECT_FALSE(store->isArchiveRead());
    EXPECT_FALSE(store->releaseArchive()); // nothing left to let go
    EXPECT_EQ(store->archive(), held);
    EXPECT_EQ(idsOf(store->calendarItems(at(0, 12))), QStringList{"dingtalk-late"});

    // The next save after it encodes the archive whole: another store reads what this one holds.
    ASSERT_TRUE(store->releaseArchive());
    store->backfillDingTalkHistory({event("dingtalk-p0", at(-3, 9))});
    store->flushWrites();
    ASSERT_TRUE(store->releaseArchive());
    EXPECT_EQ(idsOf(store->archive()), (QStringList{"dingtalk-p0", "dingtalk-p1", "dingtalk-late"}));
    EXPECT_EQ(makeStore()->archive(), store->archive());

    // A read ahead let go before it lands is not taken in; the next need reads the file.
    ASSERT_TRUE(store->releaseArchive());
    QSignalSpy landed(store.get(), &TimelineStore::archiveChanged);
    store->prefetchArchive();
    EXPECT_TRUE(store->releaseArchive());
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(test::holdsFalseFor([&] { return store->isArchiveRead() || landed.count() > 0; }, std::chrono::milliseconds(100)));
    EXPECT_EQ(idsOf(store->archive()), (QStringList{"dingtalk-p0", "dingtalk-p1", "dingtalk-late"}));

    // A save that failed leaves the change only in memory: it stays.
    QFile::remove(path(archiveFile));
    ASSERT_TRUE(QDir().mkdir(path(archiveFile)));
    store->backfillDingTalkHistory({event("dingtalk-p2", at(-4, 9))});
    store->flushWrites();
    ASSERT_TRUE(store->saveError());
    EXPECT_FALSE(store->releaseArchive());
    EXPECT_TRUE(store->isArchiveRead());
    EXPECT_EQ(idsOf(store->archive()), (QStringList{"dingtalk-p2", "dingtalk-p0", "dingtalk-p1", "dingtalk-late"}));
}

} // namespace
} // namespace vesk
