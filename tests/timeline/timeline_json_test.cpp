#include "core/base/json.h"
#include "core/timeline/timeline_item_text.h"
#include "core/base/json_tree.h"
#include "core/timeline/timeline_archive.h"
#include "core/timeline/plan_json_reader.h"
#include "core/timeline/timeline_persistence.h"
#include "timeline/timeline_fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace vesk {
namespace {

namespace tj = jsontree;
using test::at;
using test::planItem;
using test::timelineT0;

TimelineItem fullItem(const QString& id)
{
    TimelineItem item = planItem(id, at(1, 9), TimelineItemSource::aiInferred, TimelineCategory::review);
    item.title = QStringLiteral("Quote \" backslash \\ tab\t newline\n bell\x07 中文 😀");
    item.detail = QString();
    item.estimatedMinutes = -5;
    item.priority = TaskPriority::low;
    item.energyLevel = EnergyLevel::high;
    item.repeatRule = RepeatRule{RepeatFrequency::monthly, 3};
    item.reminders = QList<TaskReminder>{{QStringLiteral("r1"), 10}, {QStringLiteral("r2"), 0}};
    item.subtasks = QList<SubTask>{
        SubTask{QStringLiteral("s1"), QStringLiteral("open"), true, SubTaskSource::aiGenerated, QStringLiteral("d"),
                ActionSpec{ActionSpec::ActionType::dispatchToAgent,
                           {{QStringLiteral("target"), QStringLiteral("qoder")}, {QStringLiteral("prompt"), QStringLiteral("p\n")}}}},
        SubTask{QStringLiteral("s2"), QStringLiteral("x"), false, SubTaskSource::manual, {},
                ActionSpec{ActionSpec::ActionType::openApp, {}}}};
    item.timeIsUserSpecified = true;
    item.suggestionConfidence = 0.1 + 0.2;
    item.acceptanceCriteria = QStringList{QStringLiteral("a"), QString()};
    item.confirmationNotes = QStringList{};
    item.contentIsUserEdited = false;
    return item;
}

TEST(TimelineJsonTest, TheDirectWriterWritesWhatQtWouldRead)
{
    const TimelineItem item = fullItem(QStringLiteral("a"));
    for (DateEncoding encoding : {DateEncoding::iso8601, DateEncoding::referenceSeconds}) {
        QByteArray text;
        TimelineJsonText(text).item(item, 3, encoding);
        QJsonParseError error{};
        const QJsonDocument parsed = QJsonDocument::fromJson(text, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
        EXPECT_EQ(parsed.object(), item.toJson(encoding));
        EXPECT_EQ(planjson::item(text, encoding), item);
    }
}

TEST(TimelineJsonTest, CachedSavesWriteWhatAFreshEncodeWrites)
{
    TimelineSnapshot snapshot;
    snapshot.days = {TimelineDay{QStringLiteral("今天"), test::dayStart(0), {fullItem("a"), planItem("b", at(0, 11))}},
                     TimelineDay{QStringLiteral("明天"), test::dayStart(1), {}}};
    snapshot.currentNarrative = ProcessNarrative{QStringLiteral("doing"), FlowStatus::blocked(QStringLiteral("why")),
                                                 QStringLiteral("hint")};
    snapshot.savedAt = timelineT0;
    snapshot.unscheduledItems = QList<TimelineItem>{planItem("u", at(0, 12)), planItem("b", at(0, 11))};
    TimelineItemTextCache cache(DateEncoding::iso8601);
    const QByteArray first = TimelinePersistence::encode(snapshot, &cache);
    EXPECT_EQ(first, TimelinePersistence::encode(snapshot));
    EXPECT_EQ(QJsonDocument::fromJson(first).object(), snapshot.toJson());

    // One item edited, one moved from the unscheduled list onto a day (another depth).
    snapshot.days[0].items[1].title = QStringLiteral("edited");
    snapshot.days[1].items.append(snapshot.unscheduledItems->takeFirst());
    EXPECT_EQ(TimelinePersistence::encode(snapshot, &cache), TimelinePersistence::encode(snapshot));
    EXPECT_EQ(TimelineSnapshot::fromJsonText(first).days[0].items[0], fullItem("a"));
}

// A save with the cache copies unchanged items from the file the last save wrote; whatever happened
// in between (edits that move text, an item at another depth, a duplicate id, the file replaced by
// someone else, a pass that was never written), the file holds what a fresh encode writes.
TEST(TimelineJsonTest, CachedSavesToAFileWriteWhatAFreshEncodeWrites)
{
    test::TempDir dir;
    const QString path = QDir(dir.path()).filePath(TimelinePersistence::fileName);
    const auto fileBytes = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto replaceFile = [&path](const QByteArray& bytes) {
        QSaveFile file(path); // a new inode, as any atomic writer gives
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        ASSERT_TRUE(file.commit());
    };

    TimelineSnapshot snapshot;
    snapshot.days = {TimelineDay{QStringLiteral("今天"), test::dayStart(0), {fullItem("a"), planItem("b", at(0, 11)), planItem("c", at(0, 12))}},
                     TimelineDay{QStringLiteral("明天"), test::dayStart(1), {planItem("d", at(1, 9))}}};
    snapshot.savedAt = timelineT0;
    snapshot.unscheduledItems = QList<TimelineItem>{planItem("u", at(0, 12))};
    TimelineItemTextCache cache(DateEncoding::iso8601);

    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"first save", [] {}},
        {"unchanged", [] {}},
        {"an early item grows", [&] { snapshot.days[0].items[0].title += QStringLiteral("，再长一些"); }},
        {"an item shrinks, one removed",
         [&] {
             snapshot.days[0].items[1].detail.reset();
             snapshot.days[1].items.clear();
         }},
        {"an item moves to another depth", [&] { snapshot.days[1].items.append(snapshot.unscheduledItems->takeFirst()); }},
        {"a duplicate id, a new item",
         [&] {
             snapshot.unscheduledItems->append(snapshot.days[0].items[2]);
             snapshot.unscheduledItems->append(planItem("e", at(2, 8)));
         }},
        {"the file replaced by other bytes of the same size",
         [&] {
             QByteArray other = fileBytes();
             other.replace("\"b\"", "\"x\"");
             replaceFile(other);
         }},
        {"the file replaced by the same bytes moved along",
         [&] { replaceFile(fileBytes().replace("{\n", "{ \n")); }},
        {"a pass never written in between",
         [&] {
             TimelineSnapshot other = snapshot;
             other.days[0].items[0].title = QStringLiteral("短");
             TimelinePersistence::encode(other, &cache);
         }},
    };
    for (const auto& [name, step] : steps) {
        step();
        snapshot.savedAt = snapshot.savedAt.addSecs(1);
        ASSERT_TRUE(TimelinePersistence::save(dir.path(), snapshot, &cache)) << name;
        EXPECT_EQ(fileBytes(), TimelinePersistence::encode(snapshot)) << name;
    }

    // The archive's writes use the same cache type.
    TimelineItemTextCache archiveCache(DateEncoding::iso8601);
    QList<TimelineItem> archived{fullItem("x"), planItem("y", at(0, 9)), planItem("z", at(0, 10))};
    const QString archivePath = QDir(dir.path()).filePath(TimelineArchive::fileName);
    const auto archiveBytes = [&](TimelineItemTextCache* with) {
        EXPECT_TRUE(TimelineArchive::save(dir.path(), archived, timelineT0, with));
        QFile file(archivePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    archiveBytes(&archiveCache);
    archived[0].title = QStringLiteral("改过的标题");
    archived.removeAt(1);
    const QByteArray cached = archiveBytes(&archiveCache);
    EXPECT_EQ(cached, archiveBytes(nullptr));
    EXPECT_EQ(TimelineArchive::decode(cached), archived);
}

// Every object a plan file holds has its keys in byte-wise order (which lets the reader halve
// instead of walking every key), in the plan and the archive alike, and the file still reads back.
TEST(TimelineJsonTest, PlanFilesWriteEveryObjectsKeysInOrder)
{
    std::function<void(const tj::Value&, const std::string&)> ordered = [&](const tj::Value& value, const std::string& path) {
        if (value.isArray()) {
            int i = 0;
            value.forEachElement([&](const tj::Value& element) { ordered(element, path + "[" + std::to_string(i++) + "]"); });
            return;
        }
        if (!value.isObject())
            return;
        QByteArray previous;
        bool first = true;
        value.forEachMember([&](const QString& key, const tj::Value& member) {
            const QByteArray name = key.toUtf8();
            EXPECT_TRUE(first || previous < name) << path << ": \"" << name.toStdString() << "\" after \"" << previous.toStdString() << "\"";
            previous = name;
            first = false;
            ordered(member, path + "." + name.toStdString());
        });
    };

    TimelineSnapshot snapshot;
    snapshot.days = {TimelineDay{QStringLiteral("今天"), test::dayStart(0), {fullItem("a"), planItem("b", at(0, 11))}}};
    snapshot.currentNarrative = ProcessNarrative{QStringLiteral("doing"), FlowStatus::blocked(QStringLiteral("why")),
                                                 QStringLiteral("hint")};
    snapshot.draftActions = {DraftAction{QStringLiteral("d"), QStringLiteral("t"), QStringLiteral("c"), DraftActionType::generic,
                                         timelineT0, DraftStatus::pending}};
    snapshot.savedAt = timelineT0;
    snapshot.unscheduledItems = QList<TimelineItem>{fullItem("u")};
    const QByteArray plan = TimelinePersistence::encode(snapshot);
    const tj::Tree planTree(plan);
    ordered(planTree.root(), "plan");
    EXPECT_EQ(TimelineSnapshot::fromJsonText(plan), snapshot);

    test::TempDir dir;
    ASSERT_TRUE(TimelineArchive::save(dir.path(), {fullItem("x"), planItem("y", at(0, 9))}, timelineT0));
    QFile file(QDir(dir.path()).filePath(TimelineArchive::fileName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray archive = file.readAll();
    const tj::Tree archiveTree(archive);
    ordered(archiveTree.root(), "archive");
}

TEST(TimelineJsonTest, ReaderDecodesEscapesAndRepeatedKeys)
{
    const QByteArray text = R"( {"s": "a\"b\\c\/d\n\u4e2d\ud83d\ude00", "n": -1.5e-1, "i": 30.0, "t": true,
                                 "f": false, "z": null, "k": 1, "k": 2, "e\u0078": "escaped key", "a": [ ], "o": {}} )";
    const tj::Tree tree(text);
    const tj::Value root = tree.root();
    EXPECT_EQ(tj::requiredString(root, "s"), QStringLiteral("a\"b\\c/d\n中😀"));
    EXPECT_EQ(tj::optionalNumber(root, "n"), -0.15);
    EXPECT_EQ(tj::requiredInt(root, "i"), 30);
    EXPECT_TRUE(tj::requiredBool(root, "t"));
    EXPECT_EQ(tj::optionalBool(root, "f"), false);
    EXPECT_FALSE(tj::optionalString(root, "z"));
    EXPECT_THROW(tj::requiredString(root, "z"), DecodeError);
    EXPECT_EQ(tj::requiredInt(root, "k"), 2);
    EXPECT_EQ(tj::requiredString(root, "ex"), QStringLiteral("escaped key"));
    EXPECT_EQ(tj::requiredArray(root, "a").size(), 0);
    EXPECT_EQ(tj::requiredObject(root, "o").size(), 0);
    EXPECT_THROW(tj::optionalInt(root, "n"), DecodeError);
    EXPECT_THROW(tj::optionalString(root, "t"), DecodeError);
    EXPECT_THROW(tj::requiredObject(root, "missing"), DecodeError);
}

// Objects whose keys stand in order are searched by halving, the others walked: both must find
// what a walk over every member finds (the last of a repeated key), also in objects nested in
// ordered ones and for keys absent before, between and after the present ones.
TEST(TimelineJsonTest, MembersAreFoundAlikeInOrderedAndUnorderedObjects)
{
    const QByteArray documents[] = {
        R"({"": 0, "a": 1, "aa": {"x": 1, "y": {"p": 1, "q": 2}, "z": 3}, "aaa": 3, "b": [{"k": 1, "m": 2}], "c": 4, "中": 5})",
        R"({"b": 1, "a": 2, "c": {"z": 1, "a": 2}})",
        R"({"a": 1, "a": 2, "b": 3})",
        R"({"a": 1, "b": 2, "a": 3})",
        R"({"a": 1, "\u0062": 2, "c": 3})",
        R"({"é": 1, "e": 2, "f": 3})",
        R"({})",
    };
    const char* probes[] = {"", "a", "aa", "aaa", "aaaa", "b", "c", "d", "e", "é", "f", "k", "m", "p", "q", "x", "y", "z", "中", "0"};
    for (const QByteArray& text : documents) {
        SCOPED_TRACE(text.toStdString());
        const tj::Tree tree(text);
        std::function<void(const tj::Value&)> check = [&](const tj::Value& object) {
            for (const char* key : probes) {
                std::optional<QByteArray> walked;
                object.forEachMember([&](const QString& name, const tj::Value& value) {
                    if (name == QString::fromUtf8(key))
                        walked = value.text().toByteArray();
                });
                const auto found = object.member(key);
                EXPECT_EQ(found ? std::optional(found->text().toByteArray()) : std::nullopt, walked) << key;
            }
            object.forEachMember([&](const QString&, const tj::Value& value) {
                if (value.isObject())
                    check(value);
                if (value.isArray())
                    value.forEachElement([&](const tj::Value& element) {
                        if (element.isObject())
                            check(element);
                    });
            });
        };
        check(tree.root());
    }
}

TEST(TimelineJsonTest, ReaderRefusesWhatIsNotJson)
{
    const QByteArray cases[] = {"", "{", "{\"a\":1,}", "[1 2]", "{\"a\" 1}", "01", "1.", "-", "1e", "+1", "tru",
                                "\"tab\there\"", "\"bad \\x escape\"", "\"\\u12g4\"", "{} {}", "nul",
                                QByteArray(200, '[') + QByteArray(200, ']')};
    for (const QByteArray& text : cases)
        EXPECT_THROW(tj::Tree tree(text), DecodeError) << text.left(30).toStdString();
    const QByteArray deepest = QByteArray(100, '[') + QByteArray(100, ']');
    EXPECT_NO_THROW(tj::Tree tree(deepest));
}

// A file's buffer is parsed where it stands, with room after its text (JsonFile's reads have it):
// whatever lies past the text's end must never be read as part of it.
TEST(TimelineJsonTest, ReaderReadsABufferOnlyToItsEnd)
{
    const auto withSpare = [](const QByteArray& text, const QByteArray& after) {
        QByteArray bytes = text + after + QByteArray(int(JsonFile::readSpare), ' ');
        bytes.truncate(text.size());
        return bytes;
    };
    const QByteArray archive = R"({"savedAt":"2025-03-12T02:00:00Z","items":[{"id":"a"}]})";
    const QByteArray complete = withSpare(archive, R"(,"x":1} {"items":[]})");
    ASSERT_GE(const_cast<QByteArray&>(complete).data_ptr().freeSpaceAtEnd(), JsonFile::readSpare);
    EXPECT_EQ(planjson::archiveIDs(complete), QSet<QString>{QStringLiteral("a")});
    const QByteArray unfinished[] = {withSpare(archive.chopped(1), "}"), withSpare(archive.chopped(4), R"("}]})"),
                                     withSpare(R"({"savedAt":"2025-03-12T02:00:00Z","items":[{"id":"a\)", R"("}]})")};
    for (const QByteArray& text : unfinished)
        EXPECT_THROW(planjson::archiveIDs(text), DecodeError) << text.toStdString();
}

// Strings are scanned many bytes at a time: a quote, an escape, a control character or a
// multi-byte character must be found wherever it stands, at the start, inside or at the end of a
// scanned block, and the string must end at its own quote.
TEST(TimelineJsonTest, LongStringsAreReadWhereverTheirSpecialCharactersStand)
{
    for (int at = 0; at <= 20; ++at) {
        SCOPED_TRACE(at);
        const QByteArray before(at, 'a');
        const QByteArray after(20 - at, 'b');
        const QByteArray escaped = "[\"" + before + "\\\"" + after + "\", \"" + before + "\"]";
        const tj::Tree tree(escaped);
        QStringList read;
        tree.root().forEachElement([&](const tj::Value& value) { read.append(value.string()); });
        EXPECT_EQ(read, QStringList({QString::fromLatin1(before + '"' + after), QString::fromLatin1(before)}));

        const QByteArray wide = "\"" + before + "中" + after + "\"";
        const tj::Tree wideTree(wide);
        EXPECT_EQ(wideTree.root().string(), QString::fromLatin1(before) + QStringLiteral("中") + QString::fromLatin1(after));

        for (const char control : {'\x01', '\n', '\x1f'}) {
            const QByteArray bad = "\"" + before + control + after + "\"";
            EXPECT_THROW(tj::Tree tree(bad), DecodeError) << int(control);
        }
        const QByteArray unterminated = "\"" + before + after;
        EXPECT_THROW(tj::Tree tree(unterminated), DecodeError);
    }
}

TEST(TimelineJsonTest, DatesReadFastOrThroughTheGeneralReader)
{
    EXPECT_EQ(tj::wholeSecondUtc(QStringLiteral("2025-03-12T02:00:00Z")), timelineT0);
    EXPECT_FALSE(tj::wholeSecondUtc(QStringLiteral("2025-02-30T02:00:00Z")));
    EXPECT_FALSE(tj::wholeSecondUtc(QStringLiteral("2025-03-12T02:00:00+08:00")));
    const QByteArray text = R"({"a": "2025-03-12T10:00:00+08:00", "b": "2025-03-12T02:00:00.250Z", "c": "soon", "d": 5})";
    const tj::Tree tree(text);
    EXPECT_EQ(tj::requiredDate(tree.root(), "a", DateEncoding::iso8601), timelineT0);
    EXPECT_EQ(tj::requiredDate(tree.root(), "b", DateEncoding::iso8601), timelineT0) << "the whole second the file keeps";
    EXPECT_EQ(tj::requiredDate(tree.root(), "b", DateEncoding::iso8601Fractional), timelineT0.addMSecs(250));
    EXPECT_THROW(tj::requiredDate(tree.root(), "c", DateEncoding::iso8601), DecodeError);
    EXPECT_THROW(tj::requiredDate(tree.root(), "d", DateEncoding::iso8601), DecodeError);
    EXPECT_EQ(tj::requiredDate(tree.root(), "d", DateEncoding::referenceSeconds), dates::referenceDate().addSecs(5));
}

} // namespace
} // namespace vesk
