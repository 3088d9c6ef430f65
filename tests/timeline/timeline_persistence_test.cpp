#include "core/base/log.h"
#include "core/timeline/timeline_persistence.h"
#include "timeline/timeline_fixtures.h"

#include <QDir>
#include <QJsonArray>

#include <memory>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::planItem;
using test::timelineT0;

class TimelinePersistenceTest : public ::testing::Test {
protected:
    QString file() const { return dir.filePath(TimelinePersistence::fileName); }
    void writeRaw(const QByteArray& bytes) const
    {
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    QStringList aside() const
    {
        return dir.dir().entryList({TimelinePersistence::fileName + QStringLiteral(".corrupt-*")}, QDir::Files);
    }
    TimelineSnapshot snapshot() const
    {
        TimelineSnapshot snapshot;
        TimelineItem item = planItem(QStringLiteral("a"), timelineT0.addMSecs(750));
        snapshot.days = {TimelineDay{QStringLiteral("今天"), test::dayStart(0), {item}},
                         TimelineDay{QStringLiteral("明天"), test::dayStart(1), {}}};
        snapshot.migrationSuggestions = {MigrationSuggestion{QStringLiteral("m"), QStringLiteral("t"), QStringLiteral("w"),
                                                             {}, {}, {}, {}, {}, {}, MigrationDecision::accepted, {}, {}}};
        snapshot.draftActions = {DraftAction{QStringLiteral("d"), QStringLiteral("t"), QStringLiteral("c"),
                                             DraftActionType::message, timelineT0, DraftStatus::pending}};
        snapshot.savedAt = timelineT0;
        snapshot.unscheduledItems = QList<TimelineItem>{planItem(QStringLiteral("u"), timelineT0)};
        return snapshot;
    }

    test::TempDir dir;
    LogCapture log;
};

TEST_F(TimelinePersistenceTest, SaveThenLoadKeepsEverythingButSubSeconds)
{
    const QString folder = dir.filePath(QStringLiteral("nested/data"));
    ASSERT_TRUE(TimelinePersistence::save(folder, snapshot()));
    EXPECT_EQ(test::fileMode(folder), 0700);
    EXPECT_EQ(test::fileMode(QDir(folder).filePath(TimelinePersistence::fileName)), 0600);
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("[TimelinePersistence] saved 2 days to disk (")));

    const auto loaded = TimelinePersistence::load(folder);
    ASSERT_TRUE(loaded.snapshot);
    TimelineSnapshot expected = snapshot();
    expected.days[0].items[0].scheduledDate = timelineT0;
    EXPECT_EQ(*loaded.snapshot, expected);
    EXPECT_EQ(log.lines().last(), QStringLiteral("[TimelinePersistence] loaded 2 days from disk"));
}

// A plan of many items with sub-tasks logs them once for the read, with a count, not one line each.
TEST_F(TimelinePersistenceTest, TheSubTasksOfAReadAreLoggedOnceWithTheirCount)
{
    TimelineSnapshot many = snapshot();
    for (int i = 0; i < 40; ++i) {
        TimelineItem item = planItem(QStringLiteral("s%1").arg(i), timelineT0);
        item.subtasks = QList<SubTask>{SubTask{QStringLiteral("m"), QStringLiteral("一"), false, SubTaskSource::manual, {}, {}},
                                       SubTask{QStringLiteral("g"), QStringLiteral("二"), true, SubTaskSource::aiGenerated, {}, {}}};
        many.days[1].items.append(item);
    }
    ASSERT_TRUE(TimelinePersistence::save(dir.path(), many));
    log.clear();
    ASSERT_TRUE(TimelinePersistence::load(dir.path()).snapshot);
    EXPECT_EQ(log.lines().filter(QStringLiteral("SubTask")),
              QStringList{QStringLiteral("[TimelineModels] SubTask decoded: 80 in timeline.json (manual 40, aiGenerated 40)")});
}

// A read begun early gives what a load at the time of asking gives: whatever happened to the file
// in between (saved again, removed, created, spoilt) is read afresh, with the same handling.
TEST_F(TimelinePersistenceTest, AnEarlyReadGivesWhatALoadAtTheTimeOfAskingGives)
{
    TimelineSnapshot other = snapshot();
    other.days[0].items[0].title = QStringLiteral("改过的标题");
    other.days.removeLast();
    enum class Between { nothing, savedAgain, removed, spoilt };
    struct Case {
        const char* name;
        bool storedBefore;
        Between between;
        int expectedDays; // 0: no plan
        bool setAside;
    };
    const Case cases[] = {
        {"untouched", true, Between::nothing, 2, false},
        {"saved again", true, Between::savedAgain, 1, false},
        {"removed", true, Between::removed, 0, false},
        {"created", false, Between::savedAgain, 1, false},
        {"spoilt in place", true, Between::spoilt, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file());
        for (const QString& name : aside())
            QFile::remove(dir.filePath(name));
        if (c.storedBefore) {
            ASSERT_TRUE(TimelinePersistence::save(dir.path(), snapshot()));
        }
        const std::shared_ptr<TimelineEarlyLoad> early = TimelinePersistence::beginLoad(dir.path());
        ASSERT_TRUE(early);
        TimelinePersistence::waitFor(*early);
        switch (c.between) {
        case Between::nothing: break;
        case Between::savedAgain: ASSERT_TRUE(TimelinePersistence::save(dir.path(), other)); break;
        case Between::removed: ASSERT_TRUE(QFile::remove(file())); break;
        case Between::spoilt: writeRaw("{ not json"); break;
        }
        log.clear();
        const auto loaded = TimelinePersistence::load(dir.path(), early);
        EXPECT_EQ(loaded.snapshot ? int(loaded.snapshot->days.size()) : 0, c.expectedDays);
        if (c.expectedDays == 1) {
            EXPECT_EQ(loaded.snapshot->days[0].items[0].title, QStringLiteral("改过的标题"));
        }
        EXPECT_FALSE(loaded.mustNotOverwrite);
        EXPECT_EQ(aside().size(), c.setAside ? 1 : 0);
        EXPECT_EQ(log.contains(QStringLiteral("[TimelinePersistence] load error: ")), c.setAside);
        if (c.expectedDays > 0) {
            EXPECT_EQ(log.lines().first(), QStringLiteral("[TimelinePersistence] loaded %1 days from disk").arg(c.expectedDays));
        }
    }
}

// A file that was bad when read early is handled as a load handles it, and an early read of
// another folder is not taken.
TEST_F(TimelinePersistenceTest, AnEarlyReadOfABadFileOrAnotherFolderIsLoadedAfresh)
{
    writeRaw("{ not json");
    std::shared_ptr<TimelineEarlyLoad> early = TimelinePersistence::beginLoad(dir.path());
    ASSERT_TRUE(early);
    // The early read leaves the bad file where it is; the load moves it aside.
    TimelinePersistence::waitFor(*early);
    EXPECT_TRUE(aside().isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
    const auto bad = TimelinePersistence::load(dir.path(), early);
    EXPECT_FALSE(bad.snapshot);
    EXPECT_EQ(aside().size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelinePersistence][WARN] unreadable file")));

    ASSERT_TRUE(TimelinePersistence::save(dir.path(), snapshot()));
    test::TempDir elsewhere;
    early = TimelinePersistence::beginLoad(elsewhere.path());
    ASSERT_TRUE(early);
    const auto loaded = TimelinePersistence::load(dir.path(), early);
    ASSERT_TRUE(loaded.snapshot);
    EXPECT_EQ(loaded.snapshot->days.size(), 2);
}

TEST_F(TimelinePersistenceTest, OptionalKeysAreWrittenOnlyWhenPresent)
{
    TimelineSnapshot plain = snapshot();
    plain.unscheduledItems = QList<TimelineItem>{};
    ASSERT_TRUE(TimelinePersistence::save(dir.path(), plain));
    QFile in(file());
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
    EXPECT_EQ(root.value("unscheduledItems"), QJsonValue(QJsonArray()));
    EXPECT_FALSE(root.contains("currentNarrative"));

    // A document without the two optional keys still loads.
    root.remove(QStringLiteral("unscheduledItems"));
    writeRaw(QJsonDocument(root).toJson());
    const auto loaded = TimelinePersistence::load(dir.path());
    ASSERT_TRUE(loaded.snapshot);
    EXPECT_FALSE(loaded.snapshot->unscheduledItems);
    EXPECT_FALSE(loaded.snapshot->currentNarrative);
}

TEST_F(TimelinePersistenceTest, MissingFileIsAFreshStart)
{
    const auto loaded = TimelinePersistence::load(dir.path());
    EXPECT_FALSE(loaded.snapshot);
    EXPECT_FALSE(loaded.mustNotOverwrite);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[TimelinePersistence] no persisted file found")});
}

// A plan that cannot be read is moved aside with a warning before anything can replace it.
TEST_F(TimelinePersistenceTest, UnreadablePlanIsMovedAsideNotLost)
{
    QJsonObject root = snapshot().toJson();
    root.remove(QStringLiteral("draftActions"));
    QJsonArray days = root.value("days").toArray();
    QJsonObject day = days[0].toObject();
    QJsonArray items = day.value("items").toArray();
    QJsonObject item = items[0].toObject();
    item.remove(QStringLiteral("status"));
    items[0] = item;
    day.insert(QStringLiteral("items"), items);
    days[0] = day;
    QJsonObject badItem = snapshot().toJson();
    badItem.insert(QStringLiteral("days"), days);

    const QByteArray cases[] = {QJsonDocument(root).toJson(), QJsonDocument(badItem).toJson(), "{ not json",
                                QByteArray(), TimelinePersistence::encode(snapshot()) + "{}",
                                TimelinePersistence::encode(snapshot()) + "x", "[]"};
    for (const QByteArray& content : cases) {
        for (const QString& name : aside())
            QFile::remove(dir.filePath(name));
        writeRaw(content);
        log.clear();
        const auto loaded = TimelinePersistence::load(dir.path());
        EXPECT_FALSE(loaded.snapshot) << content.left(40).toStdString();
        EXPECT_FALSE(loaded.mustNotOverwrite);
        EXPECT_TRUE(log.contains(QStringLiteral("[TimelinePersistence] load error: ")));
        EXPECT_TRUE(log.contains(QStringLiteral("[TimelinePersistence][WARN] unreadable file")));
        EXPECT_FALSE(QFile::exists(file()));
        ASSERT_EQ(aside().size(), 1);
        QFile kept(dir.filePath(aside().first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), content);
    }
}

// A title holding bytes that are not UTF-8 (a file edited by hand, a disk error) costs the user
// those characters, not the plan: each bad sequence reads as U+FFFD.
TEST_F(TimelinePersistenceTest, BytesThatAreNotUtf8ReadAsReplacementCharacters)
{
    TimelineSnapshot stored = snapshot();
    stored.days[0].items[0].title = QStringLiteral("报告 MARK 终稿");
    QByteArray bytes = TimelinePersistence::encode(stored);
    bytes.replace("MARK", QByteArray("\xff\xfe", 2));
    writeRaw(bytes);
    const auto loaded = TimelinePersistence::load(dir.path());
    ASSERT_TRUE(loaded.snapshot);
    EXPECT_EQ(loaded.snapshot->days[0].items[0].title, QStringLiteral("报告 \ufffd\ufffd 终稿"));
    EXPECT_TRUE(aside().isEmpty());
}

// A plan's items stay in memory while Vesk runs: their texts are held at their own size, not with
// the unit per byte that Qt's decoder reserves (three for each Chinese character), and their lists
// of texts without the reserve of a list grown text by text.
TEST_F(TimelinePersistenceTest, LoadedTextsAreHeldAtTheirOwnSize)
{
    TimelineSnapshot stored = snapshot();
    TimelineItem& item = stored.days[0].items[0];
    item.title = QStringLiteral("整理季度报告 draft 2");
    item.detail = QStringLiteral("把各区域的收入汇总到一张表里，周五前发给财务。");
    item.acceptanceCriteria = QStringList{QStringLiteral("表格完整"), QStringLiteral("数字核对"), QStringLiteral("已发出")};
    item.confirmationNotes = QStringList{QStringLiteral("财务已确认"), QStringLiteral("附件齐全"), QStringLiteral("ok"),
                                         QStringLiteral("周五"), QStringLiteral("归档")};
    stored.unscheduledItems->first().title = QStringLiteral("回复客户的邮件");
    ASSERT_TRUE(TimelinePersistence::save(dir.path(), stored));

    const auto loaded = TimelinePersistence::load(dir.path());
    ASSERT_TRUE(loaded.snapshot);
    const TimelineItem& read = loaded.snapshot->days[0].items[0];
    const QString* texts[] = {&read.title, &*read.detail, &loaded.snapshot->unscheduledItems->first().title,
                              &loaded.snapshot->days[1].dateLabel};
    for (const QString* text : texts) {
        EXPECT_LE(text->capacity(), text->size()) << qPrintable(*text);
    }
    for (const std::optional<QStringList>* list : {&read.acceptanceCriteria, &read.confirmationNotes}) {
        ASSERT_TRUE(list->has_value());
        EXPECT_EQ((*list)->capacity(), (*list)->size());
    }
    EXPECT_EQ(read.acceptanceCriteria, item.acceptanceCriteria);
    EXPECT_EQ(read.confirmationNotes, item.confirmationNotes);
    EXPECT_EQ(read.title, item.title);
    EXPECT_EQ(read.detail, item.detail);
}

} // namespace
} // namespace vesk
