#include "core/base/log.h"
#include "core/timeline/timeline_archive.h"
#include "timeline/timeline_fixtures.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::planItem;
using test::shanghai;
using test::timelineT0;

QStringList ids(const QList<TimelineItem>& items)
{
    QStringList out;
    for (const TimelineItem& item : items)
        out.append(item.id);
    return out;
}

TEST(TimelineArchiveTest, MergeKeepsOneLatestCopyPerIdSortedAndPrunesPast180Days)
{
    TimelineItem a = planItem(QStringLiteral("a"), at(-3, 9));
    TimelineItem b = planItem(QStringLiteral("b"), at(-5, 9));
    TimelineItem c = planItem(QStringLiteral("c"), at(-3, 9)); // same start as a
    TimelineItem aNew = a;
    aNew.title = QStringLiteral("new");
    TimelineItem aNewer = a;
    aNewer.title = QStringLiteral("newer");
    const QList<TimelineItem> merged = TimelineArchive::merge({a, b}, {c, aNew, aNewer}, timelineT0, shanghai);
    EXPECT_EQ(ids(merged), (QStringList{"b", "a", "c"})); // equal starts keep first-appearance order
    EXPECT_EQ(merged[1].title, QStringLiteral("newer"));

    // The cutoff is the same wall time 180 calendar days back.
    const TimelineItem old = planItem(QStringLiteral("old"), timelineT0.addDays(-180).addSecs(-1));
    const TimelineItem edge = planItem(QStringLiteral("edge"), timelineT0.addDays(-180));
    const TimelineItem recent = planItem(QStringLiteral("recent"), timelineT0.addDays(-179));
    EXPECT_EQ(ids(TimelineArchive::merge({old}, {edge, recent}, timelineT0, shanghai)), (QStringList{"edge", "recent"}));
    EXPECT_TRUE(TimelineArchive::merge({}, {}, timelineT0, shanghai).isEmpty());
}

class TimelineArchiveFileTest : public ::testing::Test {
protected:
    QString file() const { return dir.filePath(TimelineArchive::fileName); }
    test::TempDir dir;
    LogCapture log;
};

TEST_F(TimelineArchiveFileTest, SaveWritesExactlyTheListAndLoadReadsIt)
{
    EXPECT_TRUE(TimelineArchive::load(dir.path()).items.isEmpty());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[TimelineArchive] no archive file found")});
    EXPECT_FALSE(QFile::exists(file()));

    ASSERT_TRUE(TimelineArchive::save(dir.path(), {}, timelineT0));
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("[TimelineArchive] saved 0 items to disk (")));
    EXPECT_EQ(test::fileMode(file()), 0600);

    // No sorting or pruning on save: the list goes out as given.
    const QList<TimelineItem> items{planItem(QStringLiteral("late"), at(-1, 9).addMSecs(300)),
                                    planItem(QStringLiteral("ancient"), at(-400, 9))};
    ASSERT_TRUE(TimelineArchive::save(dir.path(), items, timelineT0));
    const auto loaded = TimelineArchive::load(dir.path());
    EXPECT_EQ(ids(loaded.items), (QStringList{"late", "ancient"}));
    EXPECT_EQ(loaded.items[0].scheduledDate, at(-1, 9));
    EXPECT_EQ(log.lines().last(), QStringLiteral("[TimelineArchive] loaded 2 items from disk"));
}

TEST_F(TimelineArchiveFileTest, UnreadableArchiveIsMovedAsideNotLost)
{
    ASSERT_TRUE(TimelineArchive::save(dir.path(), {planItem(QStringLiteral("a"), at(-1, 9))}, timelineT0));
    QFile in(file());
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
    in.close();
    root.remove(QStringLiteral("savedAt"));
    const QByteArray content = QJsonDocument(root).toJson();
    QFile out(file());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(content);
    out.close();

    const auto loaded = TimelineArchive::load(dir.path());
    EXPECT_TRUE(loaded.items.isEmpty());
    EXPECT_FALSE(loaded.mustNotOverwrite);
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelineArchive] load error: ")));
    EXPECT_FALSE(QFile::exists(file()));
    const QStringList aside = dir.dir().entryList({TimelineArchive::fileName + QStringLiteral(".corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), content);
}

} // namespace
} // namespace vesk
