#include "core/identity/task_merge_ledger.h"

#include "core/base/log.h"
#include "core/base/text_units.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vesk {
namespace {

using text::u;

const QDateTime ledgerT0 = QDateTime(QDate(2026, 3, 1), QTime(8, 30), Qt::UTC);

class TaskMergeLedgerTest : public ::testing::Test {
protected:
    QByteArray fileBytes() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& bytes) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QStringList asideFiles() const { return tmp.dir().entryList({fileName() + u(".corrupt-*")}); }
    static QString fileName() { return TaskMergeLedger::fileName; }

    test::TempDir tmp;
    QString path = tmp.filePath(u("data/") + TaskMergeLedger::fileName);
};

TEST_F(TaskMergeLedgerTest, Resolution)
{
    struct Case {
        const char* name;
        QList<std::pair<const char*, const char*>> records;
        QList<std::pair<const char*, const char*>> resolves;
    };
    const QList<Case> cases = {
        {"nothing absorbed", {}, {{"A", "A"}, {"", ""}}},
        {"chain", {{"A", "B"}, {"B", "C"}}, {{"A", "C"}, {"B", "C"}, {"C", "C"}}},
        {"re-pointed: newest counts", {{"A", "B"}, {"A", "C"}}, {{"A", "C"}, {"B", "B"}}},
        {"two-cycle", {{"A", "B"}, {"B", "A"}}, {{"A", "B"}, {"B", "A"}}},
        {"cycle away from the start", {{"A", "B"}, {"B", "C"}, {"C", "B"}}, {{"A", "C"}, {"B", "C"}, {"C", "B"}}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        TaskMergeLedger ledger(dir.filePath(TaskMergeLedger::fileName));
        qint64 second = 0;
        for (const auto& [absorbed, primary] : c.records)
            ledger.record(u(absorbed), u(primary), u("s"), std::nullopt, std::nullopt, ledgerT0.addSecs(++second));
        const TaskMergeLedger::Resolver resolver = ledger.resolver();
        for (const auto& [id, expected] : c.resolves) {
            EXPECT_EQ(ledger.primaryID(u(id)), u(expected)) << c.name << ": " << id;
            EXPECT_EQ(resolver.primaryID(u(id)), u(expected)) << c.name << ": " << id;
        }
    }
}

// Every way a record goes or comes shows in the next resolution; a resolver keeps what it saw.
TEST_F(TaskMergeLedgerTest, ResolutionFollowsEveryChangeOfTheRecords)
{
    TaskMergeLedger ledger(path, TaskMergeLedger::Policy{3});
    ledger.record(u("A"), u("B"), u("first"), std::nullopt, std::nullopt, ledgerT0);
    ledger.record(u("A"), u("C"), u("second"), std::nullopt, std::nullopt, ledgerT0.addSecs(1));
    const TaskMergeLedger::Resolver before = ledger.resolver();
    ledger.removeRecords(u("second")); // the older record of A counts again
    EXPECT_EQ(ledger.primaryID(u("A")), u("B"));
    EXPECT_EQ(before.primaryID(u("A")), u("C"));
    EXPECT_EQ(ledger.removeRecordsIfAny(u("first")), 1);
    EXPECT_EQ(ledger.primaryID(u("A")), u("A"));

    EXPECT_TRUE(ledger.recordAll({{u("X"), u("Y"), u("s"), std::nullopt, std::nullopt, ledgerT0},
                                  {u("P"), u("Q"), u("s"), std::nullopt, std::nullopt, ledgerT0}}));
    EXPECT_EQ(ledger.primaryID(u("P")), u("Q"));
    ledger.record(u("R"), u("S"), u("s"), std::nullopt, std::nullopt, ledgerT0);
    ledger.record(u("T"), u("U"), u("s"), std::nullopt, std::nullopt, ledgerT0); // X -> Y, the oldest, goes
    EXPECT_EQ(ledger.primaryID(u("X")), u("X"));
    EXPECT_EQ(ledger.resolver().primaryID(u("X")), u("X"));
    EXPECT_EQ(ledger.primaryID(u("P")), u("Q"));
    EXPECT_EQ(TaskMergeLedger(path).primaryID(u("T")), u("U"));
}

TEST_F(TaskMergeLedgerTest, RecordingRules)
{
    TaskMergeLedger ledger(path);
    ledger.record(QString(), u("B"), u("s"), std::nullopt, std::nullopt, ledgerT0);
    ledger.record(u("A"), QString(), u("s"), std::nullopt, std::nullopt, ledgerT0);
    ledger.record(u("A"), u("A"), u("s"), std::nullopt, std::nullopt, ledgerT0);
    EXPECT_EQ(ledger.recordCount(), 0);
    EXPECT_FALSE(QFile::exists(path)); // nothing written, not even the folder's file

    ledger.record(u("A"), u("B"), u("batch-1"), u("旧标题"), std::nullopt, ledgerT0);
    QFile::remove(path);
    ledger.record(u("A"), u("B"), u("batch-2"), std::nullopt, std::nullopt, ledgerT0.addSecs(1));
    EXPECT_EQ(ledger.recordCount(), 1); // the same mapping is kept once
    EXPECT_TRUE(QFile::exists(path));   // but the file is written again
    EXPECT_EQ(ledger.records().front().source, u("batch-1"));

    ledger.record(u("A"), u("C"), u("batch-2"), std::nullopt, std::nullopt, ledgerT0.addSecs(2));
    EXPECT_EQ(ledger.recordCount(), 2);
    EXPECT_EQ(ledger.primaryID(u("A")), u("C"));
    ledger.record(u("B"), u("C"), u("batch-1x"), std::nullopt, std::nullopt, ledgerT0.addSecs(3));
    EXPECT_EQ(ledger.history(u("B")).size(), 3);
    EXPECT_EQ(ledger.history(u("C")), ledger.history(u("A")));
    EXPECT_EQ(ledger.history(u("zzz")), QList<TaskMergeRecord>{});

    ledger.removeRecords(u("batch-1")); // exact tag: batch-1x stays
    EXPECT_EQ(ledger.recordCount(), 2);
    EXPECT_EQ(ledger.primaryID(u("B")), u("C"));
    QFile::remove(path);
    ledger.removeRecords(u("no-such-tag"));
    EXPECT_EQ(ledger.recordCount(), 2);
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(TaskMergeLedgerTest, MaxRecords)
{
    TaskMergeLedger ledger(path, TaskMergeLedger::Policy{3});
    for (int i = 0; i < 5; ++i)
        ledger.record(u("a%1").arg(i), u("p"), u("s"), std::nullopt, std::nullopt, ledgerT0.addSecs(i));
    EXPECT_EQ(ledger.recordCount(), 3);
    EXPECT_EQ(ledger.records().front().absorbedID, u("a2"));

    // Several records at once keep what one record after the other keeps on a full ledger: the
    // same records in the same order, and the same resolutions, also where a new record repeats
    // one the ledger is about to drop, or points an id elsewhere while its older record goes.
    const auto rec = [](const char* absorbed, const char* primary) {
        return TaskMergeRecord{u(absorbed), u(primary), u("s"), std::nullopt, std::nullopt, ledgerT0};
    };
    const QList<TaskMergeRecord> stored{rec("a", "p"), rec("b", "p"), rec("a", "q"), rec("c", "p")};
    const QList<QList<TaskMergeRecord>> batches{
        {rec("d", "p"), rec("e", "p")},
        {rec("a", "p"), rec("b", "p"), rec("a", "q")},
        {rec("b", "p"), rec("a", "q"), rec("x", "y"), rec("y", "z"), rec("b", "p")},
        {rec("c", "p"), rec("a", "r"), rec("a", "r"), rec("f", "a")},
    };
    int run = 0;
    for (qsizetype limit : {0, 1, 3, 4, 6}) {
        for (const QList<TaskMergeRecord>& batch : batches) {
            SCOPED_TRACE(limit);
            ++run;
            TaskMergeLedger together(tmp.filePath(u("together-%1.json").arg(run)), TaskMergeLedger::Policy{limit});
            TaskMergeLedger oneByOne(tmp.filePath(u("one-%1.json").arg(run)), TaskMergeLedger::Policy{limit});
            for (const TaskMergeRecord& r : stored) {
                together.record(r.absorbedID, r.primaryID, r.source, std::nullopt, std::nullopt, r.mergedAt);
                oneByOne.record(r.absorbedID, r.primaryID, r.source, std::nullopt, std::nullopt, r.mergedAt);
            }
            together.recordAll(batch);
            for (const TaskMergeRecord& r : batch)
                oneByOne.record(r.absorbedID, r.primaryID, r.source, std::nullopt, std::nullopt, r.mergedAt);
            EXPECT_EQ(together.records(), oneByOne.records());
            for (const char* id : {"a", "b", "c", "d", "e", "f", "x", "y"})
                EXPECT_EQ(together.primaryID(u(id)), oneByOne.primaryID(u(id))) << id;
        }
    }

    TaskMergeLedger none(tmp.filePath(u("none.json")), TaskMergeLedger::Policy{0});
    none.record(u("a"), u("p"), u("s"), std::nullopt, std::nullopt, ledgerT0);
    EXPECT_EQ(none.recordCount(), 0);
    EXPECT_EQ(none.primaryID(u("a")), u("a"));
}

TEST_F(TaskMergeLedgerTest, FileFormatAndRestartKeepTheOrder)
{
    {
        TaskMergeLedger ledger(path);
        ledger.record(u("A"), u("B"), u("s"), u("标题"), std::nullopt, ledgerT0.addMSecs(750));
        // Re-pointed with an earlier time: it is the newest record of A all the same.
        ledger.record(u("A"), u("C"), u("s"), std::nullopt, std::nullopt, ledgerT0.addSecs(-3600));
        EXPECT_EQ(ledger.primaryID(u("A")), u("C"));
    }
    const QJsonArray array = QJsonDocument::fromJson(fileBytes()).array();
    ASSERT_EQ(array.size(), 2);
    const QJsonObject first = array[0].toObject();
    EXPECT_EQ(first.keys(), (QStringList{u("absorbedID"), u("mergedAt"), u("originalTitle"), u("primaryID"), u("source")}));
    EXPECT_EQ(first.value(u("mergedAt")).toString(), u("2026-03-01T08:30:00Z")); // whole seconds
    EXPECT_FALSE(array[1].toObject().contains(u("originalTitle")));
    EXPECT_TRUE(fileBytes().contains("\n    ")); // pretty-printed

    TaskMergeLedger reloaded(path);
    EXPECT_EQ(reloaded.primaryID(u("A")), u("C")); // the file's order is kept, not re-sorted by time
    EXPECT_EQ(reloaded.records().front().mergedAt, ledgerT0);
}

// A full disk: each writer hears of it (record, removal, and the repair's recordAll through
// writeFailure), the file keeps what it had, and the next write that fits stores everything.
TEST_F(TaskMergeLedgerTest, AFullDiskIsReportedAndTheFileKeepsWhatItHad)
{
    TaskMergeLedger ledger(path);
    ASSERT_EQ(ledger.record(u("A"), u("B"), u("s"), std::nullopt, std::nullopt, ledgerT0), std::nullopt);
    const QByteArray before = fileBytes();
    std::optional<QString> recorded;
    std::optional<QString> removed;
    bool added = false;
    {
        const test::ScopedFileSizeLimit diskFull(before.size());
        recorded = ledger.record(u("C"), u("D"), u("t"), u("标题"), std::nullopt, ledgerT0);
        removed = ledger.removeRecords(u("nothing"));
        added = ledger.recordAll({TaskMergeRecord{u("E"), u("F"), u("t"), std::nullopt, std::nullopt, ledgerT0}});
    }
    ASSERT_TRUE(recorded.has_value());
    EXPECT_FALSE(recorded->isEmpty());
    EXPECT_TRUE(removed.has_value());
    EXPECT_TRUE(added);
    EXPECT_TRUE(ledger.writeFailure().has_value());
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(TaskMergeLedger(path).recordCount(), 1);

    EXPECT_EQ(ledger.record(u("G"), u("H"), u("t"), std::nullopt, std::nullopt, ledgerT0), std::nullopt);
    EXPECT_EQ(ledger.writeFailure(), std::nullopt);
    TaskMergeLedger restarted(path);
    EXPECT_EQ(restarted.recordCount(), 4);
    EXPECT_EQ(restarted.primaryID(u("C")), u("D"));
}

TEST_F(TaskMergeLedgerTest, OneBadRecordDoesNotEraseTheOthers)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeFile(R"([
        {"absorbedID": "A", "primaryID": "B", "source": "s", "mergedAt": "2026-03-01T08:30:00Z"},
        {"absorbedID": "X", "source": "s", "mergedAt": "2026-03-01T08:30:00Z"},
        {"absorbedID": "Y", "primaryID": "Z", "source": "s", "mergedAt": "yesterday"},
        7,
        {"absorbedID": "C", "primaryID": "D", "source": "s", "originalTitle": null, "mergedAt": "2026-03-01T08:31:00Z", "extra": 1}
    ])");
    LogCapture log;
    TaskMergeLedger ledger(path);
    EXPECT_EQ(ledger.recordCount(), 2);
    EXPECT_EQ(ledger.primaryID(u("A")), u("B"));
    EXPECT_EQ(ledger.primaryID(u("C")), u("D"));
    EXPECT_TRUE(log.contains(u("skipped merge record 1")));
    EXPECT_TRUE(log.contains(u("skipped merge record 3")));

    // The original, bad records included, is kept aside; the file holds the records that were read.
    const QDir folder(QFileInfo(path).absolutePath());
    const QStringList aside = folder.entryList({TaskMergeLedger::fileName + u(".corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(folder.filePath(aside.front()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("\"X\""));
    EXPECT_EQ(QJsonDocument::fromJson(fileBytes()).array().size(), 2);

    ledger.record(u("E"), u("F"), u("s"), std::nullopt, std::nullopt, ledgerT0);
    EXPECT_EQ(TaskMergeLedger(path).recordCount(), 3);
}

TEST_F(TaskMergeLedgerTest, UndecodableFilesAreSetAsideBeforeTheFirstWrite)
{
    for (const QByteArray& bytes : {QByteArray("{ not json"), QByteArray(R"({"absorbedID": "A"})")}) {
        test::TempDir dir;
        const QString file = dir.filePath(TaskMergeLedger::fileName);
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        TaskMergeLedger ledger(file);
        EXPECT_EQ(ledger.recordCount(), 0);
        ledger.record(u("A"), u("B"), u("s"), std::nullopt, std::nullopt, ledgerT0);
        const QStringList aside = dir.dir().entryList({TaskMergeLedger::fileName + u(".corrupt-*")});
        ASSERT_EQ(aside.size(), 1) << bytes.constData();
        QFile kept(dir.filePath(aside.front()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes);
        EXPECT_EQ(TaskMergeLedger(file).primaryID(u("A")), u("B"));
    }
}

TEST_F(TaskMergeLedgerTest, ConcurrentWritersLeaveTheNewestSnapshotOnDisk)
{
    TaskMergeLedger ledger(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                ledger.record(u("a%1-%2").arg(t).arg(i), u("p"), u("s"), std::nullopt, std::nullopt, ledgerT0);
                (void)ledger.primaryID(u("a0-0"));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(ledger.recordCount(), 100);
    EXPECT_EQ(TaskMergeLedger(path).records(), ledger.records());
}

struct FakeReference {
    QString source;
    QString id;
};

struct FakeSnapshot {
    QList<std::pair<QString, QString>> items; // (id, payload)
    std::optional<QString> item(const FakeReference& reference) const
    {
        for (const auto& [id, payload] : items) {
            if (id == reference.id && reference.source == u("suggestion"))
                return payload;
        }
        return std::nullopt;
    }
};

TEST_F(TaskMergeLedgerTest, SnapshotItemFollowsTheMerge)
{
    TaskMergeLedger ledger(path);
    ledger.record(u("old"), u("new"), u("adopt"), std::nullopt, std::nullopt, ledgerT0);
    const FakeSnapshot snapshot{{{u("new"), u("primary item")}, {u("self"), u("self item")}}};
    EXPECT_EQ(ledger.snapshotItem(FakeReference{u("suggestion"), u("old")}, snapshot), u("primary item"));
    EXPECT_EQ(ledger.snapshotItem(FakeReference{u("suggestion"), u("self")}, snapshot), u("self item"));
    EXPECT_EQ(ledger.snapshotItem(FakeReference{u("suggestion"), u("lonely")}, snapshot), std::nullopt);
    EXPECT_EQ(ledger.snapshotItem(FakeReference{u("timeline"), u("old")}, snapshot), std::nullopt);
}

TEST_F(TaskMergeLedgerTest, SharedLedgerCanBeReplaced)
{
    // Installed ledgers are handed out as they are; the default one on the user's data folder is
    // never made here.
    auto mine = std::make_shared<TaskMergeLedger>(path);
    auto other = std::make_shared<TaskMergeLedger>(tmp.filePath(u("other.json")));
    TaskMergeLedger::setShared(mine);
    EXPECT_EQ(TaskMergeLedger::shared(), mine);
    TaskMergeLedger::setShared(other);
    EXPECT_EQ(TaskMergeLedger::shared(), other);
    TaskMergeLedger::setShared(nullptr);
}

} // namespace
} // namespace vesk
