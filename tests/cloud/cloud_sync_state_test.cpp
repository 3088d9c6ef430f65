#include "core/cloud/cloud_sync_state.h"

#include "support/test_helpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

const QDateTime kSynced = QDateTime::fromString(QStringLiteral("2025-03-01T08:30:00Z"), Qt::ISODate);

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(CloudSyncStateTest, TwoUsersKeepTheirOwnRecords)
{
    TempDir dir;
    CloudSyncStateFile file(dir.filePath(CloudSyncStateFile::fileName));
    ASSERT_TRUE(file.save(QStringLiteral("ann"), {QStringLiteral("o1"), QStringLiteral("o2")}, kSynced));
    ASSERT_TRUE(file.save(QStringLiteral("bob"), {QStringLiteral("o3")}, std::nullopt));
    ASSERT_TRUE(file.save(QStringLiteral("ann"), {QStringLiteral("o1"), QStringLiteral("o2"), QStringLiteral("o4")}, kSynced));
    file.flush();

    CloudSyncStateFile reader(file.path());
    CloudSyncStateFile::UserRecord ann, bob;
    ASSERT_EQ(reader.read(QStringLiteral("ann"), &ann), CloudSyncStateFile::ReadStatus::ok);
    ASSERT_EQ(reader.read(QStringLiteral("bob"), &bob), CloudSyncStateFile::ReadStatus::ok);
    EXPECT_EQ(ann.observationIDs.size(), 3);
    EXPECT_EQ(ann.lastSyncAt, kSynced);
    EXPECT_EQ(bob.observationIDs, QSet<QString>{QStringLiteral("o3")});
    EXPECT_FALSE(bob.lastSyncAt);
    EXPECT_TRUE(readAll(file.path()).startsWith(R"({"schemaVersion":2,)"));
}

TEST(CloudSyncStateTest, AnOlderVersionIsKeptAndAMissingMemberIsUndecodable)
{
    TempDir dir;
    const QString path = dir.filePath(CloudSyncStateFile::fileName);
    writeAll(path, R"({"schemaVersion":1,"observationIDsByUser":{"ann":["o1"]},"lastSyncAtByUser":{}})");
    CloudSyncStateFile file(path);
    CloudSyncStateFile::UserRecord record;
    ASSERT_EQ(file.read(QStringLiteral("ann"), &record), CloudSyncStateFile::ReadStatus::ok);
    ASSERT_TRUE(file.save(QStringLiteral("ann"), {QStringLiteral("o1")}, kSynced));
    file.flush();
    EXPECT_TRUE(readAll(path).startsWith(R"({"schemaVersion":1,)"));

    writeAll(path, R"({"schemaVersion":2,"observationIDsByUser":{"ann":["o1"]}})");
    CloudSyncStateFile reread(path);
    EXPECT_EQ(reread.read(QStringLiteral("ann"), &record), CloudSyncStateFile::ReadStatus::undecodable);
    EXPECT_EQ(CloudSyncStateFile(dir.filePath(QStringLiteral("none.json"))).read(QStringLiteral("ann"), &record),
              CloudSyncStateFile::ReadStatus::unreadable);
}

// A damaged file still holds other users' records: a save keeps it aside before writing anew.
TEST(CloudSyncStateTest, ASaveOverADamagedFileKeepsItAside)
{
    TempDir dir;
    const QString path = dir.filePath(CloudSyncStateFile::fileName);
    {
        CloudSyncStateFile file(path);
        ASSERT_TRUE(file.save(QStringLiteral("bob"), {QStringLiteral("b1"), QStringLiteral("b2")}, kSynced));
    }
    QByteArray damaged = readAll(path);
    damaged.chop(3);
    writeAll(path, damaged);

    CloudSyncStateFile file(path);
    ASSERT_TRUE(file.save(QStringLiteral("ann"), {QStringLiteral("a1")}, std::nullopt));
    CloudSyncStateFile::UserRecord ann;
    ASSERT_EQ(file.read(QStringLiteral("ann"), &ann), CloudSyncStateFile::ReadStatus::ok);
    EXPECT_EQ(ann.observationIDs, QSet<QString>{QStringLiteral("a1")});

    const QStringList aside = dir.dir().entryList({CloudSyncStateFile::fileName + QStringLiteral(".corrupt-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(dir.filePath(aside.first())), damaged);
}

// A sync run saves after every batch naming only the batch's ids. Whatever the hint says, the file
// must end up listing exactly the set handed over, and other users' records must survive.
TEST(CloudSyncStateTest, BatchSavesListTheWholeSetWhateverTheHint)
{
    const auto ids = [](int from, int to) {
        QStringList list;
        for (int i = from; i < to; ++i)
            list.append(QStringLiteral("o%1").arg(i));
        return list;
    };
    const auto setOf = [](const QStringList& list) { return QSet<QString>(list.begin(), list.end()); };
    struct Case {
        const char* name;
        bool editedBetween; // another writer changed the file between the two saves (to another size:
                            // the file's stamp is how a change is seen)
        QStringList hint;   // what the second save says was added
    };
    const QList<Case> cases{
        {"true hint", false, ids(3, 5)},
        {"no hint", false, {}},
        {"hint naming an id already listed", false, QStringList{QStringLiteral("o0"), QStringLiteral("o3")}},
        {"hint naming an id not in the set", false, QStringList{QStringLiteral("o3"), QStringLiteral("x")}},
        {"file edited between", true, ids(3, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString path = dir.filePath(CloudSyncStateFile::fileName);
        CloudSyncStateFile file(path);
        ASSERT_TRUE(file.save(QStringLiteral("bob"), {QStringLiteral("b1")}, std::nullopt));
        ASSERT_TRUE(file.save(QStringLiteral("ann"), setOf(ids(0, 3)), std::nullopt, ids(0, 3)));
        if (c.editedBetween) {
            file.flush();
            writeAll(path, R"({"schemaVersion":2,"observationIDsByUser":{"ann":["o0","o1","o2"],"carl":["c1"]},)"
                           R"("lastSyncAtByUser":{}})");
        }
        ASSERT_TRUE(file.save(QStringLiteral("ann"), setOf(ids(0, 5)), kSynced, c.hint));
        file.flush();

        CloudSyncStateFile reader(path);
        CloudSyncStateFile::UserRecord ann, other;
        ASSERT_EQ(reader.read(QStringLiteral("ann"), &ann), CloudSyncStateFile::ReadStatus::ok);
        EXPECT_EQ(ann.observationIDs, setOf(ids(0, 5)));
        EXPECT_EQ(ann.observationCount, 5);
        EXPECT_EQ(ann.lastSyncAt, kSynced);
        ASSERT_EQ(reader.read(c.editedBetween ? QStringLiteral("carl") : QStringLiteral("bob"), &other),
                  CloudSyncStateFile::ReadStatus::ok);
        EXPECT_EQ(other.observationIDs.size(), 1);
    }
}

} // namespace
} // namespace vesk::test

namespace vesk::test {
namespace {

// A full disk: the owner hears of the failed write once it has ended, the file keeps what it had,
// and the next save writes the whole set, not only its batch.
TEST(CloudSyncStateTest, AFailedWriteIsReportedAndTheNextSaveWritesTheWholeSet)
{
    TempDir dir;
    CloudSyncStateFile file(dir.filePath(CloudSyncStateFile::fileName));
    QStringList reported;
    file.onWriteFailed = [&](const QString& error) { reported.append(error); };
    const QString ann = QStringLiteral("ann");
    ASSERT_TRUE(file.save(ann, {QStringLiteral("o1")}, kSynced));
    file.flush();
    const QByteArray before = readAll(file.path());
    {
        const ScopedFileSizeLimit diskFull(before.size());
        file.save(ann, {QStringLiteral("o1"), QStringLiteral("o2"), QStringLiteral("o3")}, kSynced,
                  {QStringLiteral("o2"), QStringLiteral("o3")});
        file.flush();
    }
    ASSERT_EQ(reported.size(), 1);
    EXPECT_FALSE(reported.first().isEmpty());
    EXPECT_EQ(file.writeFailure(), reported.first());
    EXPECT_EQ(readAll(file.path()), before);

    ASSERT_TRUE(file.save(ann, {QStringLiteral("o1"), QStringLiteral("o2"), QStringLiteral("o3"), QStringLiteral("o4")},
                          kSynced, {QStringLiteral("o4")}));
    file.flush();
    EXPECT_EQ(reported.size(), 1);
    EXPECT_EQ(file.writeFailure(), std::nullopt);
    CloudSyncStateFile::UserRecord record;
    ASSERT_EQ(CloudSyncStateFile(file.path()).read(ann, &record), CloudSyncStateFile::ReadStatus::ok);
    EXPECT_EQ(record.observationIDs.size(), 4);
}

} // namespace
} // namespace vesk::test
