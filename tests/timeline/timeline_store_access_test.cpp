#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_store.h"
#include "timeline/timeline_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace vesk {
namespace {

using test::at;
using test::planItem;
using Status = TimelineItemStatus;

using test::plan;
using test::archiveFile;

using test::idsOf;

// Day 0: twin (title "day copy"), a; unscheduled: u (planned); archive: twin (title "archive copy"),
// active, done.
class TimelineStoreAccessTest : public test::TimelineStoreFixture {
protected:
    void SetUp() override
    {
        TimelineStoreFixture::SetUp();
        TimelineItem dayTwin = planItem("twin", at(0, 10));
        dayTwin.title = QStringLiteral("day copy");
        TimelineItem archiveTwin = planItem("twin", at(-2, 10));
        archiveTwin.title = QStringLiteral("archive copy");
        TimelineItem active = planItem("active", at(-2, 11));
        active.status = Status::active;
        TimelineItem done = planItem("done", at(-2, 12));
        done.status = Status::done;
        writePlan({{dayTwin, planItem("a", at(0, 11))}}, {planItem("u", at(0, 12))});
        ASSERT_TRUE(TimelineArchive::save(dir.path(), {archiveTwin, active, done}, test::timelineT0));
        store = makeStore();
        store->archive(); // read on first need: before its file goes
        forget(plan);
        forget(archiveFile);
    }

    std::unique_ptr<TimelineStore> store;
};

TEST_F(TimelineStoreAccessTest, LookupsWalkDaysUnscheduledArchive)
{
    EXPECT_EQ(store->storedItem(QStringLiteral("twin"))->title, QStringLiteral("day copy"));
    EXPECT_EQ(store->workItems({QStringLiteral("twin"), QStringLiteral("u"), QStringLiteral("missing")}).value("twin").title,
              QStringLiteral("archive copy"));
    EXPECT_EQ(store->workItems({QStringLiteral("twin"), QStringLiteral("u"), QStringLiteral("missing")}).size(), 2);
    EXPECT_TRUE(store->workItems({}).isEmpty());
    EXPECT_EQ(idsOf(store->allStoredItems()), (QStringList{"twin", "a", "u", "twin", "active", "done"}));
    EXPECT_EQ(store->allItemIDs().size(), 5);
    // Unscheduled items are not open work here; archived planned and active ones are.
    EXPECT_EQ(idsOf(store->openWorkItems()), (QStringList{"twin", "a", "twin", "active"}));
    EXPECT_TRUE(store->storedItem(QStringLiteral("active")));
}

TEST_F(TimelineStoreAccessTest, WorkItemFollowsTheLedgerButStoredItemDoesNot)
{
    ledger->record(QStringLiteral("absorbed"), QStringLiteral("active"), QStringLiteral("x"), {}, {}, test::timelineT0);
    ledger->record(QStringLiteral("orphan"), QStringLiteral("nowhere"), QStringLiteral("x"), {}, {}, test::timelineT0);
    EXPECT_EQ(store->workItem(QStringLiteral("absorbed"))->id, QStringLiteral("active"));
    EXPECT_FALSE(store->storedItem(QStringLiteral("absorbed")));
    EXPECT_TRUE(store->workItems({QStringLiteral("absorbed")}).isEmpty());
    EXPECT_FALSE(store->workItem(QStringLiteral("orphan")));
    EXPECT_FALSE(store->workItem(QStringLiteral("unknown")));
}

TEST_F(TimelineStoreAccessTest, RemoveStoredItemRemovesEveryCopyWithoutCallbacks)
{
    EXPECT_FALSE(store->removeStoredItem(QStringLiteral("missing")));
    EXPECT_FALSE(exists(plan));

    EXPECT_TRUE(store->removeStoredItem(QStringLiteral("twin")));
    EXPECT_FALSE(store->storedItem(QStringLiteral("twin")));
    EXPECT_TRUE(exists(plan));
    EXPECT_TRUE(exists(archiveFile));

    // Only in the archive: the archive is saved and the plan persisted too.
    forget(plan);
    EXPECT_TRUE(store->removeStoredItem(QStringLiteral("done")));
    EXPECT_TRUE(exists(plan));

    // Inside a batch the plan write waits for the close; the archive does not.
    forget(plan);
    forget(archiveFile);
    store->beginBatchWrites();
    EXPECT_TRUE(store->removeStoredItem(QStringLiteral("active")));
    EXPECT_TRUE(store->removeStoredItem(QStringLiteral("u")));
    EXPECT_TRUE(exists(archiveFile));
    EXPECT_FALSE(exists(plan));
    store->endBatchWrites();
    EXPECT_TRUE(exists(plan));
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_TRUE(confirmed.isEmpty());
}

TEST_F(TimelineStoreAccessTest, SetGroupIDWritesOnlyWhatChanged)
{
    store->setGroupID(QStringLiteral("g"), {});
    EXPECT_FALSE(exists(plan));
    store->setGroupID(QStringLiteral("g"), {QStringLiteral("twin"), QStringLiteral("twin"), QStringLiteral("u")});
    EXPECT_TRUE(exists(plan));
    EXPECT_TRUE(exists(archiveFile));
    for (const TimelineItem& item : store->allStoredItems())
        EXPECT_EQ(item.groupID.has_value(), item.id == QStringLiteral("twin") || item.id == QStringLiteral("u")) << item.id.toStdString();

    forget(plan);
    forget(archiveFile);
    store->setGroupID(QStringLiteral("g"), {QStringLiteral("twin")});
    EXPECT_FALSE(exists(plan));
    EXPECT_FALSE(exists(archiveFile));
    store->setGroupID(std::nullopt, {QStringLiteral("twin")});
    EXPECT_FALSE(store->storedItem(QStringLiteral("twin"))->groupID);
    EXPECT_FALSE(store->workItems({QStringLiteral("twin")}).value("twin").groupID);
}

TEST_F(TimelineStoreAccessTest, LocationsAndInsertionsByLocation)
{
    using Location = TaskHistoryRecord::Location;
    EXPECT_EQ(store->storedLocation(QStringLiteral("twin")), Location::scheduled);
    EXPECT_EQ(store->storedLocation(QStringLiteral("u")), Location::unscheduled);
    EXPECT_EQ(store->storedLocation(QStringLiteral("active")), Location::archive);
    EXPECT_FALSE(store->storedLocation(QStringLiteral("missing")));

    // On its day, after the items of the same start; every older copy goes first.
    TimelineItem placed = planItem("twin", at(0, 11));
    placed.title = QStringLiteral("placed");
    EXPECT_TRUE(store->upsertStoredItem(placed, Location::scheduled));
    EXPECT_EQ(idsOf(store->days()[0].items), (QStringList{"a", "twin"}));
    EXPECT_EQ(idsOf(store->archive()), (QStringList{"active", "done"}));

    // A scheduled item outside the window, before or after it, lands in the archive.
    for (const QDateTime& when : {at(7, 9), at(-1, 9)}) {
        TimelineItem outside = planItem("outside", when);
        EXPECT_TRUE(store->upsertStoredItem(outside, Location::scheduled));
        EXPECT_EQ(store->storedLocation(QStringLiteral("outside")), Location::archive);
    }
    // To the unscheduled list, off its day; and into the archive as passed (no time rules).
    EXPECT_TRUE(store->upsertStoredItem(*store->storedItem(QStringLiteral("a")), Location::unscheduled));
    EXPECT_EQ(store->unscheduledItems().last().id, QStringLiteral("a"));
    EXPECT_EQ(idsOf(store->days()[0].items), QStringList{"twin"});
    EXPECT_TRUE(store->upsertStoredItem(planItem("from-inbox", at(-2, 9)), Location::inbox));
    EXPECT_EQ(store->storedLocation(QStringLiteral("from-inbox")), Location::archive);
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_TRUE(confirmed.isEmpty());
}

// allItemIDs() is kept between calls; every change of the plan's ids shows in the next answer,
// whichever list it touched: the days, the days after the window (which send no signal), the
// unscheduled list, the archive.
TEST_F(TimelineStoreAccessTest, KeptItemIDsFollowEveryChangeOfThePlan)
{
    writePlan({{planItem("a", at(0, 11)), planItem("later", at(9, 9))}}, {planItem("u", at(0, 12))});
    store = makeStore();
    const auto storedIDs = [&] {
        QSet<QString> ids;
        for (const TimelineItem& item : store->allStoredItems())
            ids.insert(item.id);
        return ids;
    };
    ASSERT_TRUE(store->allItemIDs().contains(QStringLiteral("later")));

    TimelineStore::SuggestedItemInput suggestion;
    suggestion.id = QStringLiteral("adopted");
    suggestion.title = QStringLiteral("adopted");
    suggestion.targetDate = at(0, 9);
    TimelineItem upserted = planItem("upserted", at(-3, 9));
    const QList<std::pair<const char*, std::function<void()>>> changes{
        {"adoption", [&] { store->addSuggestedItems({suggestion}); }},
        {"unscheduled added", [&] { store->addUnscheduledItem(test::unscheduledInput("new-u", "new")); }},
        {"later day removed", [&] { store->removeItem(QStringLiteral("later")); }},
        {"soft delete", [&] { store->softDeleteItem(QStringLiteral("a")); }},
        {"restore", [&] { store->restoreDeletedItem(QStringLiteral("a")); }},
        {"upsert into the archive", [&] { store->upsertStoredItem(upserted, TaskHistoryRecord::Location::archive); }},
        {"archive item removed", [&] { store->removeStoredItem(QStringLiteral("upserted")); }},
        {"unscheduled removed", [&] { store->removeUnscheduledItem(QStringLiteral("u")); }},
        {"inside a batch", [&] {
             store->beginBatchWrites();
             store->removeStoredItem(QStringLiteral("adopted"));
             EXPECT_EQ(store->allItemIDs(), storedIDs());
             store->endBatchWrites();
         }},
    };
    for (const auto& [name, change] : changes) {
        const QSet<QString> before = store->allItemIDs();
        change();
        EXPECT_NE(storedIDs(), before) << name << ": the case changes nothing";
        EXPECT_EQ(store->allItemIDs(), storedIDs()) << name;
    }
}

// The archive file is read on first need, not at start: whichever question comes first finds the
// archived items, and a change that comes first keeps them in the file. The ids alone are read
// without the items.
using TimelineArchiveOnDemandTest = test::TimelineStoreFixture;

TEST_F(TimelineArchiveOnDemandTest, TheFirstNeedReadsTheArchive)
{
    using Location = TaskHistoryRecord::Location;
    TimelineItem old = planItem("old", at(-3, 9));
    old.status = Status::active;
    const auto prepare = [&] {
        writePlan({{planItem("a", at(0, 11))}}, {planItem("u", at(0, 12))});
        ASSERT_TRUE(TimelineArchive::save(dir.path(), {old}, test::timelineT0));
    };
    const QSet<QString> allIDs{"a", "u", "old"};
    struct Need {
        const char* name;
        std::function<bool(TimelineStore&)> answers;
        bool readsItems;
    };
    const QList<Need> needs{
        {"storedItem", [](TimelineStore& s) { return s.storedItem("old").has_value(); }, true},
        {"workItem", [](TimelineStore& s) { return s.workItem("old").has_value(); }, true},
        {"workItems", [](TimelineStore& s) { return s.workItems({"old", "a"}).size() == 2; }, true},
        {"storedLocation", [](TimelineStore& s) { return s.storedLocation("old") == Location::archive; }, true},
        {"allItemIDs", [&](TimelineStore& s) { return s.allItemIDs() == allIDs; }, false},
        {"allItemIDs, then a change", [&](TimelineStore& s) {
             return s.allItemIDs() == allIDs && s.markItemDone("old") && s.allItemIDs() == allIDs;
         }, true},
        {"openWorkItems", [](TimelineStore& s) { return idsOf(s.openWorkItems()).contains("old"); }, true},
        {"archive", [](TimelineStore& s) { return idsOf(s.archive()) == QStringList{"old"}; }, true},
        {"markItemDone", [this](TimelineStore& s) {
             return s.markItemDone("old") && idsOf(TimelineArchive::decode(bytes(archiveFile))) == QStringList{"old"};
         }, true},
    };
    for (const Need& need : needs) {
        prepare();
        LogCapture log;
        auto store = makeStore();
        // The live plan answers without it.
        EXPECT_EQ(store->storedLocation("u"), Location::unscheduled) << need.name;
        EXPECT_TRUE(store->storedItem("a")) << need.name;
        EXPECT_FALSE(log.contains(QStringLiteral("loaded 1 items from disk"))) << need.name;
        EXPECT_TRUE(need.answers(*store)) << need.name;
        EXPECT_EQ(log.contains(QStringLiteral("loaded 1 items from disk")), need.readsItems) << need.name;
    }

    // A damaged file is found by the first question as by a full read: set aside, no ids.
    prepare();
    {
        QFile file(path(archiveFile));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"savedAt": "2025-03-12T02:00:00Z", "items": [{"id": 7}]})");
    }
    {
        LogCapture log;
        auto store = makeStore();
        EXPECT_EQ(store->allItemIDs(), (QSet<QString>{"a", "u"}));
        EXPECT_TRUE(log.contains(QStringLiteral("load error")));
        EXPECT_FALSE(exists(archiveFile));
    }

    // An item whose day has passed moves into the archive at start, beside what the file holds.
    writePlan({{planItem("a", at(0, 11)), planItem("past", at(-2, 9))}});
    ASSERT_TRUE(TimelineArchive::save(dir.path(), {old}, test::timelineT0));
    auto store = makeStore();
    EXPECT_EQ(idsOf(TimelineArchive::decode(bytes(archiveFile))), (QStringList{"old", "past"}));
}

} // namespace
} // namespace vesk
