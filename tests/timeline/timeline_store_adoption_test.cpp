#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_store.h"
#include "timeline/timeline_fixtures.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace vesk {

void PrintTo(const TimelineStore::SuggestedItemOutcome& outcome, std::ostream* out)
{
    *out << int(outcome.kind) << ":" << outcome.itemID.toStdString();
}

namespace {

using test::at;
using test::planItem;
using test::u;
using Input = TimelineStore::SuggestedItemInput;
using Outcome = TimelineStore::SuggestedItemOutcome;
using Source = TimelineItemSource;

using test::plan;

Input input(const QString& id, const QString& title, const QDateTime& day)
{
    Input in;
    in.id = id;
    in.title = title;
    in.category = TimelineCategory::communication;
    in.targetDate = day;
    return in;
}

class TimelineStoreAdoptionTest : public test::TimelineStoreFixture {
protected:
    // An empty window except what the test puts in.
    std::unique_ptr<TimelineStore> storeWith(const QList<QList<TimelineItem>>& days,
                                             const QList<TimelineItem>& archive = {})
    {
        QList<QList<TimelineItem>> all = days;
        if (all.isEmpty())
            all.append(QList<TimelineItem>{});
        writePlan(all);
        if (!archive.isEmpty())
            TimelineArchive::save(dir.path(), archive, test::timelineT0);
        auto store = makeStore();
        forget(plan);
        log.clear();
        return store;
    }
    static QStringList titles(const TimelineDay& day)
    {
        QStringList out;
        for (const TimelineItem& item : day.items)
            out.append(item.id + QLatin1Char('@') + item.scheduledDate.toTimeZone(test::shanghai).toString("HH:mm"));
        return out;
    }
};

TEST_F(TimelineStoreAdoptionTest, EmptyListChangesNothing)
{
    auto store = storeWith({});
    EXPECT_TRUE(store->addSuggestedItems({}).isEmpty());
    EXPECT_FALSE(exists(plan));
}

TEST_F(TimelineStoreAdoptionTest, CreatesAtAFreeTimeOfTheDayAndConfirmsAfterTheWrite)
{
    // Today: now is 10:00, an item runs 10:00-10:45. Tomorrow: an item at 09:00 (15 min).
    auto store = storeWith({{planItem(QStringLiteral("busy"), at(0, 10), Source::userInput, TimelineCategory::deepWork)},
                            {planItem(QStringLiteral("nine"), at(1, 9))}});
    store->onTaskConfirmed = [&](const TimelineItem& item) {
        EXPECT_TRUE(exists(plan)); // written before the callback
        confirmed.append(item.id);
    };
    Input today = input(QStringLiteral("s1"), u("回复客户邮件"), at(0, 23, 59));
    today.detail = QStringLiteral("d");
    today.priority = TaskPriority::high;
    today.suggestionConfidence = 0.8;
    const auto outcomes = store->addSuggestedItems(
        {today, input(QStringLiteral("s2"), u("写周报"), at(1, 0, 1)), input(QStringLiteral("s3"), u("准备材料"), at(1, 12))});
    EXPECT_EQ(outcomes, (QList<Outcome>{Outcome::created("s1"), Outcome::created("s2"), Outcome::created("s3")}));
    EXPECT_EQ(titles(store->days()[0]), (QStringList{"busy@10:00", "s1@10:45"}));
    // Two new items for the same free slot: the second goes behind the first.
    EXPECT_EQ(titles(store->days()[1]), (QStringList{"nine@09:00", "s2@09:15", "s3@09:30"}));
    const TimelineItem& created = store->days()[0].items[1];
    EXPECT_EQ(created.source, Source::aiInferred);
    EXPECT_EQ(created.status, TimelineItemStatus::planned);
    EXPECT_EQ(created.priority, TaskPriority::high);
    EXPECT_EQ(created.suggestionConfidence, 0.8);
    EXPECT_EQ(created.timeIsUserSpecified, false);
    EXPECT_FALSE(created.estimatedMinutes);
    EXPECT_EQ(confirmed, (QStringList{"s1", "s2", "s3"}));
    EXPECT_TRUE(log.contains(u("[TimelineStore] addSuggestedItem: '回复客户邮件' -> 2025-03-12 02:45:00 +0000")));
}

TEST_F(TimelineStoreAdoptionTest, DayOutsideTheWindowComesFirst)
{
    auto store = storeWith({{planItem(QStringLiteral("s1"), at(0, 15))}});
    const auto outcomes = store->addSuggestedItems({input(QStringLiteral("s1"), QStringLiteral("x"), at(7, 9)),
                                                    input(QStringLiteral("s9"), QStringLiteral("x"), at(-1, 9))});
    EXPECT_EQ(outcomes, (QList<Outcome>{Outcome::dayOutOfWindow(), Outcome::dayOutOfWindow()}));
    EXPECT_TRUE(log.contains(u("[TimelineStore] addSuggestedItem: 2025-03-19 01:00:00 +0000 不在窗口内，放弃")));
    EXPECT_FALSE(exists(plan));
    EXPECT_TRUE(confirmed.isEmpty());
}

TEST_F(TimelineStoreAdoptionTest, AnyItemWithTheSameLedgerPrimaryIsReportedWithoutARecord)
{
    // "old" sits in the archive; "absorbed" was merged into "day" earlier.
    auto store = storeWith({{planItem(QStringLiteral("day"), at(0, 15))}}, {planItem(QStringLiteral("old"), at(-3, 9))});
    ledger->record(QStringLiteral("absorbed"), QStringLiteral("day"), QStringLiteral("x"), {}, {}, test::timelineT0);
    const qsizetype records = ledger->recordCount();
    const auto outcomes = store->addSuggestedItems({input(QStringLiteral("old"), QStringLiteral("a"), at(2, 9)),
                                                    input(QStringLiteral("absorbed"), QStringLiteral("b"), at(2, 9)),
                                                    input(QStringLiteral("new"), QStringLiteral("c"), at(2, 9)),
                                                    input(QStringLiteral("new"), QStringLiteral("c2"), at(3, 9))});
    EXPECT_EQ(outcomes, (QList<Outcome>{Outcome::alreadyExists("old"), Outcome::alreadyExists("day"),
                                        Outcome::created("new"), Outcome::alreadyExists("new")}));
    EXPECT_EQ(ledger->recordCount(), records);

    forget(plan);
    EXPECT_EQ(store->addSuggestedItems({input(QStringLiteral("old"), QStringLiteral("a"), at(2, 9))}),
              QList<Outcome>{Outcome::alreadyExists("old")});
    EXPECT_FALSE(exists(plan));
}

TEST_F(TimelineStoreAdoptionTest, SameDayDuplicateIsFoldedInWithALedgerRecord)
{
    TimelineItem existing = planItem(QStringLiteral("first"), at(1, 11), Source::aiInferred);
    existing.title = u("整理 Q3 预算表");
    existing.detail = QStringLiteral("short");
    auto store = storeWith({{}, {existing}});
    Input duplicate = input(QStringLiteral("second"), u("整理Q3预算表！"), at(1, 20));
    duplicate.detail = QStringLiteral("a much longer detail");
    duplicate.deliverable = QStringLiteral("sheet");
    duplicate.acceptanceCriteria = QStringList{QStringLiteral("totals checked")};
    duplicate.priority = TaskPriority::high;
    EXPECT_EQ(store->addSuggestedItems({duplicate}), QList<Outcome>{Outcome::alreadyExists("first")});
    ASSERT_EQ(store->days()[1].items.size(), 1);
    const TimelineItem& folded = store->days()[1].items[0];
    EXPECT_EQ(folded.title, u("整理 Q3 预算表"));
    EXPECT_EQ(folded.detail, QStringLiteral("a much longer detail"));
    EXPECT_EQ(folded.deliverable, QStringLiteral("sheet"));
    EXPECT_EQ(folded.acceptanceCriteria, QStringList{QStringLiteral("totals checked")});
    EXPECT_FALSE(folded.priority);
    EXPECT_EQ(folded.scheduledDate, at(1, 11));
    EXPECT_EQ(ledger->primaryID(QStringLiteral("second")), QStringLiteral("first"));
    EXPECT_EQ(ledger->records().last().source, QStringLiteral("adopt"));
    EXPECT_EQ(ledger->records().last().originalTitle, u("整理Q3预算表！"));
    // Only a merge: written, but nobody is told of a new item.
    EXPECT_TRUE(exists(plan));
    EXPECT_TRUE(confirmed.isEmpty());
}

// A fold whose merge record the ledger cannot write (here a folder where its file belongs) shows
// on the plan as not saved, until a later record lands; the fold itself holds for the run.
TEST_F(TimelineStoreAdoptionTest, AFoldTheLedgerCannotRecordIsShownUntilARecordLands)
{
    TimelineItem existing = planItem(QStringLiteral("first"), at(1, 11), Source::aiInferred);
    existing.title = u("整理 Q3 预算表");
    auto store = storeWith({{}, {existing}});
    const QString ledgerFile = dir.filePath(TaskMergeLedger::fileName);
    QFile::remove(ledgerFile);
    ASSERT_TRUE(QDir().mkpath(ledgerFile));
    EXPECT_EQ(store->addSuggestedItems({input(QStringLiteral("second"), u("整理Q3预算表"), at(1, 20))}),
              QList<Outcome>{Outcome::alreadyExists("first")});
    store->flushWrites();
    ASSERT_TRUE(store->saveError());
    EXPECT_TRUE(store->saveError()->startsWith(u("合并记录没有保存："))) << store->saveError()->toStdString();

    ASSERT_TRUE(QDir(ledgerFile).removeRecursively());
    EXPECT_EQ(store->addSuggestedItems({input(QStringLiteral("fourth"), u("整理Q3预算表"), at(1, 21))}),
              QList<Outcome>{Outcome::alreadyExists("first")});
    store->flushWrites();
    EXPECT_FALSE(store->saveError());
    EXPECT_EQ(TaskMergeLedger(ledgerFile).primaryID(QStringLiteral("second")), QStringLiteral("first"))
        << "the record held in memory is written with the next one";
}

TEST_F(TimelineStoreAdoptionTest, NoFoldForANewInstanceAConflictOrAnEmptyTitle)
{
    TimelineItem existing = planItem(QStringLiteral("first"), at(1, 11), Source::aiInferred);
    existing.title = QStringLiteral("Sync");
    existing.projectID = QStringLiteral("p1");
    TimelineItem blank = planItem(QStringLiteral("blank"), at(1, 12), Source::aiInferred);
    blank.title = QStringLiteral("!!");
    auto store = storeWith({{}, {existing, blank}});
    Input again = input(QStringLiteral("again"), QStringLiteral("sync"), at(1, 9));
    again.explicitNewInstance = true;
    again.projectID = QStringLiteral("p1");
    Input otherProject = input(QStringLiteral("other"), QStringLiteral("SYNC"), at(1, 9));
    otherProject.projectID = QStringLiteral("p2");
    const auto outcomes = store->addSuggestedItems({again, otherProject, input(QStringLiteral("b2"), QStringLiteral("?"), at(1, 9))});
    EXPECT_EQ(outcomes, (QList<Outcome>{Outcome::created("again"), Outcome::created("other"), Outcome::created("b2")}));
    EXPECT_EQ(store->days()[1].items.size(), 5);
    EXPECT_EQ(ledger->recordCount(), 0);
}

TEST_F(TimelineStoreAdoptionTest, ItemsCreatedInTheCallAreCandidatesForLaterInputs)
{
    auto store = storeWith({});
    const auto outcomes = store->addSuggestedItems(
        {input(QStringLiteral("a"), QStringLiteral("Write report"), at(2, 9)),
         input(QStringLiteral("b"), QStringLiteral("write  report."), at(2, 9))});
    EXPECT_EQ(outcomes, (QList<Outcome>{Outcome::created("a"), Outcome::alreadyExists("a")}));
    EXPECT_EQ(confirmed, QStringList{QStringLiteral("a")});
}

// A free slot past midnight would put next-day hours on an item in this day's bucket.
TEST_F(TimelineStoreAdoptionTest, AStartPushedPastMidnightKeepsTheFirstStart)
{
    clock.setNow(at(0, 22, 10));
    TimelineItem night = planItem(QStringLiteral("night"), at(0, 22), Source::userInput);
    night.estimatedMinutes = 150; // until 00:30
    auto store = storeWith({{night}});
    EXPECT_EQ(store->addSuggestedItems({input(QStringLiteral("late"), QStringLiteral("x"), at(0, 9))}),
              QList<Outcome>{Outcome::created("late")});
    const TimelineItem late = store->days()[0].items.last();
    EXPECT_EQ(late.id, QStringLiteral("late"));
    EXPECT_EQ(late.scheduledDate, at(0, 22, 10));
}

TEST_F(TimelineStoreAdoptionTest, LateDaySoFullTheSweepReachesHour23KeepsTheFirstStart)
{
    TimelineItem evening = planItem(QStringLiteral("evening"), at(1, 9), Source::userInput);
    evening.estimatedMinutes = 14 * 60; // 09:00-23:00
    auto store = storeWith({{}, {evening}});
    store->addSuggestedItems({input(QStringLiteral("n"), QStringLiteral("x"), at(1, 9))});
    EXPECT_EQ(titles(store->days()[1]), (QStringList{"evening@09:00", "n@09:00"}));
}

TEST_F(TimelineStoreAdoptionTest, SameDaySiblingCountCountsOtherTitlesOfTheSourceTask)
{
    TimelineItem a = planItem(QStringLiteral("a"), at(1, 9));
    a.sourceTaskName = QStringLiteral("Budget");
    a.title = QStringLiteral("Draft budget");
    TimelineItem b = a;
    b.id = QStringLiteral("b");
    b.title = QStringLiteral("Send budget");
    auto store = storeWith({{}, {a, b}});
    EXPECT_EQ(store->sameDaySiblingCount(QStringLiteral("draft budget"), QStringLiteral(" budget "), at(1, 20)), 1);
    EXPECT_EQ(store->sameDaySiblingCount(QStringLiteral("x"), std::nullopt, at(1, 20)), 0);
    EXPECT_EQ(store->sameDaySiblingCount(QStringLiteral("x"), QStringLiteral("Budget"), at(9, 20)), 0);
}

} // namespace
} // namespace vesk
