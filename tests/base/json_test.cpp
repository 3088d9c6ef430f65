#include "core/base/json.h"
#include "core/base/log.h"
#include "support/full_disk.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <cerrno>
#include <cstring>
#include <type_traits>

#include <gtest/gtest.h>

using namespace vesk;

TEST(JsonFields, ReadTolerantly)
{
    const QJsonObject o = QJsonDocument::fromJson(R"({
        "name": "报告", "count": 3, "ratio": 2.5, "flag": true, "gone": null,
        "tags": ["a", 1, "b"], "when": "2024-03-05T08:09:10Z", "child": {"x": 1}
    })").object();

    EXPECT_EQ(json::string(o, "name").required(), QStringLiteral("报告"));
    EXPECT_TRUE(json::string(o, "gone").absent()) << "null reads as absent";
    EXPECT_TRUE(json::string(o, "missing").absent());
    EXPECT_TRUE(json::string(o, "count").wrongType());
    EXPECT_EQ(json::integer(o, "count").valueOr(0), 3);
    EXPECT_TRUE(json::integer(o, "ratio").wrongType()) << "a fraction is not an integer";
    EXPECT_DOUBLE_EQ(json::number(o, "ratio").required(), 2.5);
    EXPECT_TRUE(json::boolean(o, "flag").required());
    EXPECT_EQ(json::stringList(o, "tags").required(), (QStringList{"a", "b"}));
    EXPECT_EQ(json::date(o, "when", DateEncoding::iso8601).required(),
              dates::fromIso8601("2024-03-05T08:09:10Z").value());
    EXPECT_TRUE(json::date(o, "name", DateEncoding::iso8601).wrongType());
    EXPECT_EQ(json::object(o, "child").required().value("x").toInt(), 1);

    EXPECT_THROW(json::string(o, "missing").required(), DecodeError);
    EXPECT_THROW(json::boolean(o, "name").required(), DecodeError);
}

TEST(JsonFields, ARequiredValueOutlivesItsTemporaryField)
{
    // A temporary field hands its value out, so a loop over it reads a live array even when the
    // object it came from was itself a temporary.
    static_assert(std::is_same_v<decltype(json::array(QJsonObject(), "k").required()), QJsonArray>);
    QStringList names;
    for (const QJsonValue& step : json::array(QJsonObject{{"steps", QJsonArray{QJsonObject{{"name", "写"}},
                                                                               QJsonObject{{"name", "读"}}}}},
                                              "steps")
                                      .required())
        names.append(step.toObject().value("name").toString());
    EXPECT_EQ(names, (QStringList{"写", "读"}));
}

// The stored files' one-pass readers parse a read file where it stands, which needs the parser's
// padding allocated after the text (what they read past the end is tested with the plan's reader).
TEST(JsonFile, ReadFilesCarryTheParsersPadding)
{
    test::TempDir tmp;
    const QString path = tmp.filePath("run.json");
    ASSERT_TRUE(JsonFile::writeBytes(path, R"({"a":"x"})"));
    // At the file's size, and read to its end (/proc reports no size).
    for (const QString& read : {path, QStringLiteral("/proc/self/stat")}) {
        std::optional<QByteArray> bytes = JsonFile::readFile(read);
        ASSERT_TRUE(bytes);
        EXPECT_GE(bytes->data_ptr().freeSpaceAtEnd(), JsonFile::readSpare) << read.toStdString();
    }
    EXPECT_EQ(JsonFile::readFile(path), QByteArray(R"({"a":"x"})"));
}

TEST(JsonFile, WritesPrettyAtomicallyAndCreatesFolders)
{
    test::TempDir tmp;
    const QString path = tmp.filePath("deep/er/store.json");
    ASSERT_TRUE(JsonFile::write(path, QJsonDocument(QJsonObject{{"a", 1}})));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("\n    \"a\": 1")) << bytes.constData();

    const auto result = JsonFile::read(path, "Test");
    ASSERT_EQ(result.status, JsonFile::Status::ok);
    EXPECT_EQ(result.document.object().value("a").toInt(), 1);
    EXPECT_EQ(JsonFile::read(tmp.filePath("none.json"), "Test").status, JsonFile::Status::missing);
}

TEST(JsonFile, FilesAreWritten0600InFolders0700)
{
    const test::ScopedUmask umask(022);
    test::TempDir tmp;
    const QString path = tmp.filePath("frames/day/frame.jpg");
    ASSERT_TRUE(JsonFile::writeBytes(path, "jpeg"));
    EXPECT_EQ(test::fileMode(path), 0600);
    EXPECT_EQ(test::fileMode(tmp.filePath("frames/day")), 0700);
    EXPECT_EQ(test::fileMode(tmp.filePath("frames")), 0700);

    // A file an earlier version left readable to others is private once it is written again.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther));
    ASSERT_TRUE(JsonFile::write(path, QJsonDocument(QJsonObject{{"a", 1}})));
    EXPECT_EQ(test::fileMode(path), 0600);
}

TEST(JsonFile, AShortWriteFailsAndLeavesTheFileAsItWas)
{
    test::TempDir tmp;
    const QString path = tmp.filePath("store.json");
    ASSERT_TRUE(JsonFile::writeBytes(path, "old"));
    bool written = true;
    {
        const test::ScopedFileSizeLimit diskFull(8);
        written = JsonFile::writeBytes(path, QByteArray(100, 'x'));
    }
    EXPECT_FALSE(written);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("old"));
}

// A write that stops part-way names its cause: on a real full disk "磁盘已满", a text the user
// can act on, under a file size limit the system's own text; never Qt's "Unknown error". And the
// checked append leaves no torn line behind.
TEST(JsonFile, AFullDiskIsNamedAndNothingOnDiskIsTorn)
{
    test::TempDir tmp;
    ASSERT_TRUE(tmp.dir().mkdir("disk"));
    const std::optional<QByteArray> onTmpfs = test::onSmallTmpfs(tmp.filePath("disk"), 16 * 1024, [](const QString& folder) {
        const QString store = folder + "/store.json";
        const QString log = folder + "/events.jsonl";
        QByteArray report;
        if (!JsonFile::writeBytes(store, "old") || !JsonFile::appendBytes(log, "line 1\n"))
            return QByteArray("setup failed");
        QString replaceError;
        QString appendError;
        report += JsonFile::writeBytes(store, QByteArray(64 * 1024, 'x'), &replaceError) ? "replaced" : "kept";
        report += "|" + replaceError.toUtf8();
        report += "|" + JsonFile::readFile(store).value_or("?");
        report += JsonFile::appendBytes(log, QByteArray(64 * 1024, 'y'), &appendError) ? "|appended" : "|refused";
        report += "|" + appendError.toUtf8();
        report += "|" + JsonFile::readFile(log).value_or("?");
        return report;
    });
    if (onTmpfs) {
        EXPECT_EQ(QString::fromUtf8(*onTmpfs), QStringLiteral("kept|磁盘已满|old|refused|磁盘已满|line 1\n"));
    }

    const QString path = tmp.filePath("limited.json");
    ASSERT_TRUE(JsonFile::writeBytes(path, "old"));
    QString error;
    bool written = true;
    {
        const test::ScopedFileSizeLimit diskFull(8);
        written = JsonFile::writeBytes(path, QByteArray(100, 'x'), &error);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
    if (!onTmpfs)
        GTEST_SKIP() << "no tmpfs can be mounted here: the full disk was a file size limit only";
}

TEST(JsonFile, LeftoversOfInterruptedWritesGoWhenTheFolderIsNextWritten)
{
    test::TempDir tmp;
    const auto plant = [&](const QString& name, QFileDevice::Permissions mode, qint64 ageSeconds) {
        QFile file(tmp.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
        file.flush();  // before the time is set: a later flush would touch it
        ASSERT_TRUE(file.setPermissions(mode));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    };
    const QFileDevice::Permissions privateMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions sharedMode = privateMode | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    plant("notes", sharedMode, 7200);
    plant("other.json", privateMode, 7200);
    const struct {
        const char* name;
        QFileDevice::Permissions mode;
        qint64 age;
        bool kept;
    } files[] = {
        {"frames.json.aB3xYz", privateMode, 7200, false},  // a leftover of the file being written
        {"other.json.Q1w2E3", privateMode, 7200, false},   // of another file in the folder
        {"frames.json.Fresh1", privateMode, 5, true},      // perhaps a write in the middle of its rename
        {"notes.backup", sharedMode, 7200, true},          // the user's own
        {"notes.backup2", privateMode, 7200, true},        // not six characters
        {"lonely.json.Zz9Zz9", privateMode, 7200, true},   // no such file beside it
    };
    for (const auto& f : files)
        plant(f.name, f.mode, f.age);

    ASSERT_TRUE(JsonFile::write(tmp.filePath("frames.json"), QJsonDocument(QJsonObject{{"a", 1}})));
    for (const auto& f : files)
        EXPECT_EQ(QFile::exists(tmp.filePath(f.name)), f.kept) << f.name;
    EXPECT_TRUE(QFile::exists(tmp.filePath("other.json")));
}

TEST(JsonFile, CorruptFileIsKeptAsideAndNeverOverwritten)
{
    test::TempDir tmp;
    const QString path = tmp.filePath("timeline.json");
    const QByteArray damaged = "{\"items\": [1, 2,";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }

    LogCapture log;
    const auto result = JsonFile::read(path, "Timeline");
    ASSERT_EQ(result.status, JsonFile::Status::corrupt);
    ASSERT_FALSE(result.keptAsidePath.isEmpty());
    EXPECT_TRUE(result.keptAsidePath.startsWith(path + ".corrupt-"));
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().value(0).startsWith("[Timeline] "));

    // The owner starts empty and saves; the damaged bytes must survive beside the new file.
    ASSERT_TRUE(JsonFile::write(path, QJsonDocument(QJsonObject{{"items", QJsonArray()}})));
    QFile aside(result.keptAsidePath);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);

    // A second corrupt file in the same second gets its own name.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not json");
    }
    const auto second = JsonFile::read(path, "Timeline");
    ASSERT_EQ(second.status, JsonFile::Status::corrupt);
    EXPECT_NE(second.keptAsidePath, result.keptAsidePath);
    EXPECT_TRUE(QFile::exists(result.keptAsidePath));
}
