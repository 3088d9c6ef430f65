#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_store.h"
#include "timeline/timeline_fixtures.h"

#include "core/config/vesk_language.h"

#include <QDir>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::dayStart;
using test::planItem;
using test::u;
using Source = TimelineItemSource;

using test::plan;
using test::archiveFile;

using test::idsOf;

class TimelineStoreTest : public test::TimelineStoreFixture {};

TEST_F(TimelineStoreTest, NoPlanFileGivesTheDemoPlanInASevenDayWindowAndKeepsIt)
{
    auto store = makeStore();
    EXPECT_TRUE(log.contains(u("[TimelineStore] init: loaded mock data (no persisted data)")));
    ASSERT_EQ(store->days().size(), 7);
    QStringList labels;
    for (const TimelineDay& day : store->days())
        labels.append(day.dateLabel);
    // 2025-03-12 is a Wednesday.
    EXPECT_EQ(labels, (QStringList{u("今天"), u("明天"), u("周五 3/14"), u("周六 3/15"), u("周日 3/16"), u("周一 3/17"),
                                   u("周二 3/18")}));
    EXPECT_EQ(store->days()[0].date, dayStart(0));
    EXPECT_EQ(store->days()[0].items.size(), 3);
    EXPECT_EQ(store->days()[1].items.size(), 2);
    EXPECT_EQ(store->days()[2].items.size(), 1);
    EXPECT_EQ(store->days()[1].items[1].source, Source::calendar);
    EXPECT_EQ(store->days()[0].items[1].scheduledDate, at(0, 10, 30));
    EXPECT_EQ(store->migrationSuggestions().size(), 2);
    EXPECT_EQ(store->draftActions().size(), 1);
    ASSERT_TRUE(store->currentNarrative());

    // The demo plan is written as it is built, so the next start shows the same items with the same
    // ids (its items got new ones at every start until a change wrote the plan, and the runs and
    // banners of an item no longer found it).
    store->flushWrites();
    EXPECT_TRUE(exists(plan));
    const QList<TimelineDay> first = store->days();
    store.reset();
    log.clear();
    auto again = makeStore();
    EXPECT_FALSE(log.contains(u("[TimelineStore] init: loaded mock data (no persisted data)")));
    ASSERT_EQ(again->days().size(), first.size());
    for (qsizetype day = 0; day < first.size(); ++day)
        EXPECT_EQ(idsOf(again->days()[day].items), idsOf(first[day].items)) << day;
}

// A first start in English shows the demo plan in English: Vesk wrote it, not the user.
TEST_F(TimelineStoreTest, TheDemoPlanIsWrittenInTheRunningLanguage)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    auto store = makeStore();
    ASSERT_EQ(store->days()[0].items.size(), 3);
    EXPECT_EQ(store->days()[0].items[0].title, u("Flesh out the T1 home page's Timeline view skeleton"));
    EXPECT_EQ(store->days()[0].items[1].detail, u("Confirm the review's goals and output format"));
    EXPECT_EQ(store->draftActions().first().title, u("Draft of an update message to the product team"));
    ASSERT_TRUE(store->currentNarrative());
    EXPECT_EQ(store->currentNarrative()->currentDoing, u("You are working on the data model of the T1 home page framework"));
}

// The sample plan of a first start in English reads in Chinese after the switch (and back), with
// its ids; an item the user renamed is theirs and stays as they wrote it.
TEST_F(TimelineStoreTest, TheDemoPlanFollowsASwitchOfLanguageExceptWhatTheUserChanged)
{
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    VeskLanguage::setCurrent(VeskLanguage::en);
    auto store = makeStore();
    ASSERT_EQ(store->days()[0].items.size(), 3);
    TimelineItem renamed = store->days()[0].items[2];
    renamed.title = u("Tidy yesterday's meeting notes, my way");
    store->updateItem(renamed);
    store->flushWrites();
    const QStringList ids = idsOf(store->days()[0].items);
    store.reset();

    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    store = makeStore();
    ASSERT_EQ(idsOf(store->days()[0].items), ids);
    EXPECT_EQ(store->days()[0].items[0].title, u("完善 T1 首页 Timeline 视图骨架"));
    EXPECT_EQ(store->days()[0].items[0].detail, u("完成组件排布与交互入口占位"));
    EXPECT_EQ(store->days()[0].items[2].title, u("Tidy yesterday's meeting notes, my way"));
    EXPECT_EQ(store->days()[0].items[2].detail, u("Pull out the decisions and add them to the project page"));
    EXPECT_EQ(store->days()[1].items[0].title, u("VLM Prompt 调优冲刺"));
    ASSERT_EQ(store->migrationSuggestions().size(), 2);
    EXPECT_EQ(store->migrationSuggestions()[1].title, u("把“整理昨天会议笔记”拆成 2 个 15 分钟块"));
    EXPECT_EQ(store->draftActions().first().title, u("给产品同学的同步消息草稿"));
    ASSERT_TRUE(store->currentNarrative());
    EXPECT_EQ(store->currentNarrative()->flowStatus.text, u("当前节奏稳定，已完成源码研读和方案确认"));
    store->flushWrites();
    store.reset();

    // Written back: a start in Chinese without the table's help reads the Chinese texts from the file.
    TimelinePersistence::LoadResult written = TimelinePersistence::load(dir.path());
    ASSERT_TRUE(written.snapshot);
    EXPECT_EQ(written.snapshot->days[0].items[1].title, u("回复钉钉产品评审消息"));

    VeskLanguage::setCurrent(VeskLanguage::en);
    store = makeStore();
    EXPECT_EQ(store->days()[0].items[1].title, u("Reply to the product review message on DingTalk"));
    EXPECT_EQ(store->days()[0].items[2].title, u("Tidy yesterday's meeting notes, my way"));
}

TEST_F(TimelineStoreTest, StartOnASundayLabelsTheThirdBucketTuesday)
{
    clock.setNow(at(4, 10)); // Sunday 2025-03-16
    auto store = makeStore();
    EXPECT_EQ(store->days()[2].dateLabel, u("周二 3/18"));
}

TEST_F(TimelineStoreTest, PlanWithoutDaysFallsBackToTheDemoPlan)
{
    writePlan({});
    auto store = makeStore();
    EXPECT_TRUE(log.contains(u("[TimelineStore] init: loaded mock data (no persisted data)")));
    EXPECT_EQ(store->days()[0].items.size(), 3);
}

TEST_F(TimelineStoreTest, NormalisationRollsPastItemsIntoTheArchiveAndRepairsEarlyTimes)
{
    // Saved two days ago: its buckets start on 3/10.
    TimelineItem yesterday = planItem(QStringLiteral("yesterday"), at(-1, 15));
    TimelineItem midnight = planItem(QStringLiteral("midnight"), at(1, 0, 40));
    TimelineItem fixedMidnight = planItem(QStringLiteral("fixed"), at(1, 0, 0));
    fixedMidnight.timeIsUserSpecified = true;
    TimelineItem early = planItem(QStringLiteral("early"), at(2, 5, 30, 20));
    TimelineItem seven = planItem(QStringLiteral("seven"), at(2, 7, 0, 20));
    TimelineItem ancient = planItem(QStringLiteral("ancient"), at(-200, 9));
    TimelineSnapshot snapshot;
    snapshot.days = {TimelineDay{u("今天"), dayStart(-2), {ancient, yesterday}},
                     TimelineDay{u("明天"), dayStart(-1), {midnight, fixedMidnight, early, seven}}};
    snapshot.savedAt = at(-2, 10);
    snapshot.unscheduledItems = QList<TimelineItem>{};
    ASSERT_TRUE(TimelinePersistence::save(dir.path(), snapshot));

    log.clear();
    auto store = makeStore();
    EXPECT_EQ(store->days()[0].date, dayStart(0));
    EXPECT_EQ(store->days()[0].dateLabel, u("今天"));
    EXPECT_EQ(idsOf(store->archive()), QStringList{QStringLiteral("yesterday")}); // "ancient" pruned by the merge
    EXPECT_TRUE(exists(archiveFile));
    EXPECT_TRUE(log.contains(u("[TimelineStore] normalizeDays: 跳过窗口外任务 过去=2（转入归档） 其他=0")));
    EXPECT_EQ(idsOf(store->days()[1].items), (QStringList{"fixed", "midnight"}));
    EXPECT_EQ(store->days()[1].items[1].scheduledDate, at(1, 9, 40));
    EXPECT_EQ(store->days()[1].items[0].scheduledDate, at(1, 0, 0));
    EXPECT_EQ(store->days()[2].items[0].scheduledDate, at(2, 5, 30));
    EXPECT_EQ(store->days()[2].items[1].scheduledDate, at(2, 7, 0, 20));
    // Only the window was rebuilt: the plan file stays as it was until the next change.
    EXPECT_EQ(store->days().size(), 7);
    EXPECT_EQ(document(plan).value("days").toArray().first().toObject().value("dateLabel").toString(), u("今天"));
    EXPECT_EQ(document(plan).value("days").toArray().size(), 2);
}

// Items dated after the window used to belong to no bucket and vanished at the next write.
TEST_F(TimelineStoreTest, ItemsAfterTheWindowAreKeptAndComeBackOnTheirDay)
{
    const TimelineItem later = planItem(QStringLiteral("later"), at(10, 14));
    const TimelineItem today = planItem(QStringLiteral("today"), at(0, 14));
    writePlan({{today, later}});
    {
        auto store = makeStore();
        EXPECT_TRUE(log.contains(u("[TimelineStore] normalizeDays: 跳过窗口外任务 过去=0（转入归档） 其他=1")));
        EXPECT_EQ(idsOf(store->days()[0].items), QStringList{QStringLiteral("today")});
        ASSERT_TRUE(store->workItem(QStringLiteral("later")));
        EXPECT_TRUE(store->allItemIDs().contains(QStringLiteral("later")));
        store->markItemDone(QStringLiteral("today")); // any write of the plan
    }
    const QJsonArray days = document(plan).value("days").toArray();
    ASSERT_EQ(days.size(), 8);
    EXPECT_EQ(days[7].toObject().value("items").toArray()[0].toObject().value("id").toString(), QStringLiteral("later"));

    // Ten days on, the item is on the first day of the window.
    clock.setNow(at(10, 8));
    auto store = makeStore();
    EXPECT_EQ(idsOf(store->days()[0].items), QStringList{QStringLiteral("later")});
    EXPECT_TRUE(store->laterDays().isEmpty());
}

TEST_F(TimelineStoreTest, DuplicateCalendarCopiesAreDroppedAndThePlanWrittenAtOnce)
{
    TimelineItem a = planItem(QStringLiteral("dingtalk-1"), at(1, 10), Source::calendar);
    TimelineItem b = planItem(QStringLiteral("dingtalk-2"), at(1, 10), Source::calendar);
    a.title = b.title = u("周会");
    writePlan({{}, {a, b}});
    auto store = makeStore();
    EXPECT_EQ(store->days()[1].items.size(), 1);
    EXPECT_TRUE(log.contains(u("[TimelineStore] normalizeDays: 清掉 1 条同时段同名的重复日程")));
    EXPECT_EQ(document(plan).value("days").toArray()[1].toObject().value("items").toArray().size(), 1);
}

TEST_F(TimelineStoreTest, NestedBatchScopesWriteOnceAtTheOutermostClose)
{
    writePlan({{}});
    auto store = makeStore();
    forget(plan);
    store->beginBatchWrites();
    store->beginBatchWrites();
    for (int i = 0; i < 3; ++i)
        store->persistIfNeeded();
    EXPECT_TRUE(store->batchWriteDirty());
    store->endBatchWrites();
    EXPECT_FALSE(exists(plan));
    store->endBatchWrites();
    EXPECT_TRUE(exists(plan));
    EXPECT_FALSE(store->batchWriteDirty());

    forget(plan);
    store->beginBatchWrites();
    store->endBatchWrites();
    store->endBatchWrites(); // no open scope: stays at 0, writes nothing
    EXPECT_EQ(store->batchWriteDepth(), 0);
    EXPECT_FALSE(exists(plan));
}

// An unreadable plan file is moved aside before the first write, so the user's plan survives.
TEST_F(TimelineStoreTest, UnreadablePlanSurvivesTheFirstWrite)
{
    QFile out(path(plan));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(R"({"days": [{"dateLabel": "x"}]})");
    out.close();
    auto store = makeStore();
    EXPECT_TRUE(log.contains(u("[TimelineStore] init: loaded mock data (no persisted data)")));
    store->persistIfNeeded();
    const QStringList aside = dir.dir().entryList({plan + QStringLiteral(".corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(path(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(R"({"days": [{"dateLabel": "x"}]})"));
    EXPECT_TRUE(exists(plan));
}

// A plan that cannot be written (a full disk) is reported to the user once the write has ended,
// until a later write lands.
TEST_F(TimelineStoreTest, AFailedPlanWriteIsReportedUntilTheNextWriteLands)
{
    writePlan({{}});
    auto store = makeStore();
    const QByteArray before = bytes(plan);
    QSignalSpy changed(store.get(), &TimelineStore::saveErrorChanged);
    {
        const test::ScopedFileSizeLimit diskFull(0);
        store->persistIfNeeded();
        EXPECT_FALSE(store->saveError()) << "the write runs on the writer thread";
        store->flushWrites();
    }
    EXPECT_EQ(bytes(plan), before);
    ASSERT_TRUE(store->saveError());
    EXPECT_TRUE(store->saveError()->startsWith(u("日程保存失败：")));
    EXPECT_EQ(store->property("saveError").toString(), *store->saveError());
    EXPECT_EQ(changed.size(), 1);

    store->persistIfNeeded();
    store->flushWrites();
    EXPECT_FALSE(store->saveError());
    EXPECT_EQ(changed.size(), 2);
}

// The plan is written off the caller's thread: a change asked for while an earlier write is still
// outstanding is written after it, and the file ends with the latest plan.
TEST_F(TimelineStoreTest, WritesLeaveTheCallerAtOnceAndTheLatestPlanLands)
{
    writePlan({{planItem(u("a"), at(0, 10)), planItem(u("old"), at(0, 11))}});
    auto store = makeStore();
    const QByteArray before = bytes(plan);
    const auto onDisk = [this] {
        QFile file(path(plan)); // read as it is, without waiting for the store
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    store->writer().hold();
    TimelineItem a = *store->storedItem(u("a"));
    a.title = u("第一次");
    store->updateItem(a);
    EXPECT_EQ(onDisk(), before) << "the caller does not wait for the file";
    a.title = u("第二次");
    store->updateItem(a);
    ASSERT_TRUE(store->removeStoredItem(u("old")));
    store->persistIfNeeded();
    EXPECT_EQ(onDisk(), before);

    store->flushWrites();
    const TimelinePersistence::LoadResult stored = TimelinePersistence::load(dir.path());
    ASSERT_TRUE(stored.snapshot);
    ASSERT_EQ(stored.snapshot->days.first().items.size(), 1);
    EXPECT_EQ(stored.snapshot->days.first().items.first().title, u("第二次"));
    EXPECT_FALSE(store->saveError());
}

// A write still outstanding when the store goes (the application quits) reaches the file.
TEST_F(TimelineStoreTest, AWriteOutstandingAtQuitReachesTheFile)
{
    writePlan({{planItem(u("a"), at(0, 10))}});
    auto store = makeStore();
    store->writer().hold();
    TimelineItem a = *store->storedItem(u("a"));
    a.title = u("退出前的修改");
    store->updateItem(a);
    store.reset();
    const TimelinePersistence::LoadResult stored = TimelinePersistence::load(dir.path());
    ASSERT_TRUE(stored.snapshot);
    EXPECT_EQ(stored.snapshot->days.first().items.first().title, u("退出前的修改"));
}

} // namespace
} // namespace vesk
