#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_store.h"
#include "timeline/timeline_fixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::planItem;
using test::u;
using test::unscheduledInput;
using Kind = TimelineStore::UnscheduleOutcome::Kind;
using ScheduleKind = TimelineStore::ScheduleFromUnscheduledOutcome::Kind;
using Source = TimelineItemSource;
using Status = TimelineItemStatus;

using test::plan;

using test::idsOf;

// Day 0: a (10:00), a calendar event that is done (14:00), a done item (15:00); day 1: a user item
// 09:00-10:00; unscheduled: u; archive: old.
class TimelineStoreUnscheduledTest : public test::TimelineStoreFixture {
protected:
    void SetUp() override
    {
        TimelineStoreFixture::SetUp();
        TimelineItem event = planItem("event", at(0, 14), Source::calendar);
        event.status = Status::done;
        TimelineItem done = planItem("done", at(0, 15));
        done.status = Status::done;
        TimelineItem hour = planItem("hour", at(1, 9));
        hour.estimatedMinutes = 60;
        TimelineItem a = planItem("a", at(0, 10));
        a.status = Status::active;
        a.timeIsUserSpecified = true;
        writePlan({{a, event, done}, {hour}}, {planItem("u", at(0, 12))});
        ASSERT_TRUE(TimelineArchive::save(dir.path(), {planItem("old", at(-3, 9))}, test::timelineT0));
        store = makeStore();
        forget(plan);
        log.clear();
    }

    std::unique_ptr<TimelineStore> store;
};

TEST_F(TimelineStoreUnscheduledTest, UnscheduleRefusalsAndMisses)
{
    struct Case {
        const char* id;
        TimelineStore::UnscheduleOutcome expected;
    };
    const Case cases[] = {
        {"u", {Kind::alreadyUnscheduled, QStringLiteral("u"), {}}},
        {"event", {Kind::refused, {}, u("日历同步来的事件不能撤回到待排期")}},
        {"done", {Kind::refused, {}, u("已完成的任务不用再排期")}},
        {"old", {Kind::refused, {}, u("这条任务已在历史归档里，不能撤回到待排期")}},
        {"nothing", {Kind::notFound, {}, {}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store->unschedule(QString::fromLatin1(c.id)), c.expected) << c.id;
    EXPECT_FALSE(exists(plan));
    EXPECT_TRUE(confirmed.isEmpty());
}

TEST_F(TimelineStoreUnscheduledTest, UnscheduleMovesTheItemUnchanged)
{
    const TimelineItem before = *store->storedItem(QStringLiteral("a"));
    EXPECT_EQ(store->unschedule(QStringLiteral("a")), (TimelineStore::UnscheduleOutcome{Kind::unscheduled, "a", {}}));
    EXPECT_EQ(idsOf(store->unscheduledItems()), (QStringList{"u", "a"}));
    EXPECT_EQ(store->unscheduledItems().last(), before);
    EXPECT_TRUE(exists(plan));
    EXPECT_EQ(confirmed, QStringList{"a"});
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelineStore] unschedule: 'Task a'")));
}

TEST_F(TimelineStoreUnscheduledTest, ScheduleWithAnExplicitTimeKeepsItEvenOverlapping)
{
    EXPECT_EQ(store->scheduleUnscheduled(QStringLiteral("u"), at(1, 0), at(9, 9)).kind, ScheduleKind::dayOutOfWindow);
    EXPECT_EQ(store->scheduleUnscheduled(QStringLiteral("a"), at(1, 0), std::nullopt).kind, ScheduleKind::notFound);
    EXPECT_FALSE(exists(plan));

    EXPECT_EQ(store->scheduleUnscheduled(QStringLiteral("u"), at(9, 0), at(1, 9, 30)).kind, ScheduleKind::scheduled);
    const TimelineItem placed = store->days()[1].items.last();
    EXPECT_EQ(placed.id, QStringLiteral("u"));
    EXPECT_EQ(placed.scheduledDate, at(1, 9, 30));
    EXPECT_EQ(placed.timeIsUserSpecified, true);
    EXPECT_TRUE(log.contains(u("[TimelineStore] scheduleUnscheduled: 'Task u' -> 2025-03-13 01:30:00 +0000")));
}

TEST_F(TimelineStoreUnscheduledTest, ScheduleWithoutATimeTakesAFreeSlot)
{
    // Tomorrow: 09:00 is taken until 10:00; a communication item without estimate takes 10:00.
    TimelineItem u = *store->storedItem(QStringLiteral("u"));
    u.category = TimelineCategory::communication;
    u.timeIsUserSpecified = true;
    store->updateItem(u);
    EXPECT_EQ(store->scheduleUnscheduled(QStringLiteral("u"), at(1, 18), std::nullopt).kind, ScheduleKind::scheduled);
    EXPECT_EQ(store->storedItem(QStringLiteral("u"))->scheduledDate, at(1, 10));
    EXPECT_EQ(store->storedItem(QStringLiteral("u"))->timeIsUserSpecified, false);

    // Today at 14:10:25: starts now, pushed past what overlaps it from there.
    clock.setNow(at(0, 14, 10, 25));
    store->addUnscheduledItem(unscheduledInput(QStringLiteral("n"), QStringLiteral("now")));
    EXPECT_EQ(store->scheduleUnscheduled(QStringLiteral("n"), at(0, 8), std::nullopt).kind, ScheduleKind::scheduled);
    EXPECT_EQ(store->storedItem(QStringLiteral("n"))->scheduledDate, at(0, 14, 30)); // after the event 14:00-14:30
}

TEST_F(TimelineStoreUnscheduledTest, AddUnscheduledReportsKnownTasksAndFoldsSameTitles)
{
    // Absorbed earlier into an archived item: already on the plan under the stored item's id,
    // nothing written.
    ledger->record(QStringLiteral("gone"), QStringLiteral("old"), QStringLiteral("x"), {}, {}, test::timelineT0);
    const qsizetype records = ledger->recordCount();
    EXPECT_EQ(store->addUnscheduledItem(unscheduledInput(QStringLiteral("gone"), QStringLiteral("t"))),
              (TimelineStore::AddUnscheduledResult{QStringLiteral("old"), true}));
    EXPECT_EQ(ledger->recordCount(), records);
    EXPECT_FALSE(exists(plan));

    // A title differing only in case and outer spaces from an open unscheduled item.
    EXPECT_EQ(store->addUnscheduledItem(unscheduledInput(QStringLiteral("twin"), QStringLiteral("  TASK U \n"))),
              (TimelineStore::AddUnscheduledResult{QStringLiteral("u"), true}));
    EXPECT_EQ(ledger->records().last().source, QStringLiteral("adopt"));
    EXPECT_EQ(ledger->primaryID(QStringLiteral("twin")), QStringLiteral("u"));
    EXPECT_FALSE(exists(plan));

    // When that item is done, a new one is added.
    store->markItemDone(QStringLiteral("u"));
    clearCalls();
    EXPECT_EQ(store->addUnscheduledItem(unscheduledInput(QStringLiteral("fresh"), QStringLiteral("task u"))),
              (TimelineStore::AddUnscheduledResult{QStringLiteral("fresh"), false}));
    const TimelineItem fresh = store->unscheduledItems().last();
    EXPECT_EQ(fresh.scheduledDate, test::timelineT0);
    EXPECT_EQ(fresh.source, Source::aiInferred);
    EXPECT_EQ(fresh.suggestionConfidence, 0.5);
    EXPECT_EQ(confirmed, QStringList{"fresh"});
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelineStore] addUnscheduledItem: 'task u'")));
}

TEST_F(TimelineStoreUnscheduledTest, OpenUnscheduledAndRemoval)
{
    store->addUnscheduledItem(unscheduledInput(QStringLiteral("later"), QStringLiteral("deferred one")));
    TimelineItem deferred = store->unscheduledItems().last();
    deferred.status = Status::deferred;
    store->updateItem(deferred);
    EXPECT_EQ(idsOf(store->openUnscheduledItems()), QStringList{"u"});

    EXPECT_FALSE(store->removeUnscheduledItem(QStringLiteral("a")));
    EXPECT_TRUE(store->removeUnscheduledItem(QStringLiteral("later")));
    EXPECT_EQ(deleted, QStringList{"later"});
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelineStore] removeUnscheduledItem: deferred one")));
}

TEST_F(TimelineStoreUnscheduledTest, EditingAnUnscheduledItemSchedulesItOnlyForANewWindowDate)
{
    TimelineItem u = *store->storedItem(QStringLiteral("u"));
    u.title = QStringLiteral("same date");
    EXPECT_TRUE(store->updateUnscheduledItem(u)); // its date lies in the window but did not change
    EXPECT_TRUE(store->isUnscheduled(QStringLiteral("u")));
    u.scheduledDate = at(30, 9);
    store->updateItem(u);
    EXPECT_TRUE(store->isUnscheduled(QStringLiteral("u")));
    EXPECT_EQ(store->storedItem(QStringLiteral("u"))->scheduledDate, at(30, 9));
    u.scheduledDate = at(2, 16);
    store->updateItem(u);
    EXPECT_FALSE(store->isUnscheduled(QStringLiteral("u")));
    EXPECT_EQ(idsOf(store->days()[2].items), QStringList{"u"});
    EXPECT_FALSE(store->updateUnscheduledItem(u));
    EXPECT_EQ(confirmed, (QStringList{"u", "u", "u"}));
}

} // namespace
} // namespace vesk
