#include "core/base/log.h"
#include "core/timeline/deleted_timeline_item_store.h"
#include "timeline/timeline_fixtures.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::planItem;
using test::timelineT0;

class DeletedTimelineItemStoreTest : public ::testing::Test {
protected:
    QString file() const { return dir.filePath(DeletedTimelineItemStore::fileName); }
    QJsonObject document() const
    {
        QFile in(file());
        return in.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(in.readAll()).object() : QJsonObject();
    }
    void writeRaw(const QByteArray& bytes) const
    {
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

    test::TempDir dir;
    LogCapture log;
};

TEST_F(DeletedTimelineItemStoreTest, StashReplacesTheEntryOfAnIdAndPersistsReferenceDates)
{
    DeletedTimelineItemStore bin(dir.path());
    EXPECT_TRUE(bin.entries().isEmpty());
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_FALSE(bin.item(QStringLiteral("a")));
    EXPECT_FALSE(bin.isUnscheduled(QStringLiteral("a")));

    TimelineItem a = planItem(QStringLiteral("a"), timelineT0);
    ASSERT_TRUE(bin.stash(a, true, timelineT0));
    ASSERT_TRUE(bin.stash(planItem(QStringLiteral("b"), timelineT0), false, timelineT0));
    a.title = QStringLiteral("second deletion");
    ASSERT_TRUE(bin.stash(a, false, timelineT0.addSecs(60)));
    ASSERT_EQ(bin.entries().size(), 2);
    EXPECT_EQ(bin.entries().last().item.title, QStringLiteral("second deletion"));
    EXPECT_FALSE(bin.isUnscheduled(QStringLiteral("a")));
    EXPECT_EQ(test::fileMode(file()), 0600);

    // Compact JSON, dates as seconds since 2001, no "unscheduled" key for a day item.
    const QByteArray raw = [&] {
        QFile in(file());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }();
    EXPECT_FALSE(raw.contains('\n'));
    const QJsonObject entry = document().value("entries").toArray().last().toObject();
    EXPECT_FALSE(entry.contains("unscheduled"));
    EXPECT_DOUBLE_EQ(entry.value("deletedAt").toDouble(), dates::toReferenceSeconds(timelineT0.addSecs(60)));
    EXPECT_TRUE(entry.value("item").toObject().value("scheduledDate").isDouble());

    DeletedTimelineItemStore reopened(dir.path());
    EXPECT_EQ(reopened.entries(), bin.entries());

    reopened.discard(QStringLiteral("a"));
    EXPECT_FALSE(reopened.item(QStringLiteral("a")));
    EXPECT_EQ(DeletedTimelineItemStore(dir.path()).entries().size(), 1);
}

TEST_F(DeletedTimelineItemStoreTest, UnscheduledFlagReadsOnlyTrueAsUnscheduled)
{
    const QJsonObject item = planItem(QStringLiteral("a"), timelineT0).toJson(DateEncoding::referenceSeconds);
    const QJsonObject entry{{"item", item}, {"deletedAt", 10.5}, {"unscheduled", false}};
    writeRaw(QJsonDocument(QJsonObject{{"entries", QJsonArray{entry}}}).toJson());
    DeletedTimelineItemStore bin(dir.path());
    ASSERT_TRUE(bin.item(QStringLiteral("a")));
    EXPECT_FALSE(bin.isUnscheduled(QStringLiteral("a")));
    ASSERT_TRUE(bin.stash(planItem(QStringLiteral("b"), timelineT0), true, timelineT0));
    EXPECT_TRUE(bin.isUnscheduled(QStringLiteral("b")));
}

TEST_F(DeletedTimelineItemStoreTest, DiscardOfAnUnknownIdWritesNothing)
{
    DeletedTimelineItemStore bin(dir.path());
    bin.discard(QStringLiteral("nothing"));
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(DeletedTimelineItemStoreTest, FailedStashLeavesTheBinAsItWas)
{
    const QString folder = dir.filePath(QStringLiteral("blocked"));
    DeletedTimelineItemStore bin(folder);
    // A plain file where the folder should be: no write can succeed.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(bin.stash(planItem(QStringLiteral("a"), timelineT0), false, timelineT0));
    EXPECT_TRUE(bin.entries().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[DeletedTimelineItemStore] save error: ")));
}

// A bin file that cannot be decoded is kept aside, so the next stash cannot destroy its entries.
TEST_F(DeletedTimelineItemStoreTest, UndecodableBinIsMovedAsideBeforeTheNextStash)
{
    const QByteArray content = R"({"entries":[{"item":{"id":"a"},"deletedAt":1}]})";
    writeRaw(content);
    DeletedTimelineItemStore bin(dir.path());
    EXPECT_TRUE(bin.entries().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[DeletedTimelineItemStore][WARN] unreadable file")));
    ASSERT_TRUE(bin.stash(planItem(QStringLiteral("b"), timelineT0), false, timelineT0));
    const QStringList aside = dir.dir().entryList({DeletedTimelineItemStore::fileName + QStringLiteral(".corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), content);
}

} // namespace
} // namespace vesk
