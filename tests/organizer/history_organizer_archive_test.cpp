#include "core/organizer/history_organizer_archive.h"

#include "core/base/date_coding.h"
#include "core/base/text_units.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using text::u;

const QDateTime t0 = QDateTime(QDate(2025, 3, 1), QTime(8, 30), Qt::UTC);

TaskGroupRecord group(const char* id, const char* title, const QDateTime& created = t0)
{
    return TaskGroupRecord(u(id), u(title), {u("a"), u("b")}, TaskGroupRecord::Source::model, created, created);
}

SuspectedRelation suspect(const char* id, SuspectedRelation::Resolution resolution = SuspectedRelation::Resolution::open,
                          const QDateTime& created = t0)
{
    return SuspectedRelation(u(id), u("cand"), u("target"), u("目标"), u("相似"), created, created, resolution,
                             std::nullopt, std::nullopt, std::nullopt);
}

TaskReconciliationDecision decision(const char* observation, TaskReconciliationAction action,
                                    std::optional<TaskUpdatePatch> patch = std::nullopt)
{
    TaskReconciliationDecision d;
    d.observationID = u(observation);
    d.sourceRef = u("ref");
    d.action = action;
    d.reason = u("理由");
    d.contentPatch = std::move(patch);
    return d;
}

TaskUpdatePatch patch(const char* target)
{
    TaskUpdatePatch p;
    p.observationID = u("o");
    p.targetID = u(target);
    p.before.detail = u("旧");
    p.after.detail = u("新");
    p.appliedAt = t0;
    return p;
}

TaskReconciliationReceipt receipt(const char* key, const char* sourceKey, QList<TaskReconciliationDecision> decisions)
{
    TaskReconciliationReceipt r;
    r.receiptKey = u(key);
    r.batchID = u("batch");
    r.sourceKey = u(sourceKey);
    r.contentFingerprint = u("fp");
    r.createdAt = t0;
    r.decisions = std::move(decisions);
    return r;
}

HistoryOrganizerBatch batch(const char* id)
{
    HistoryOrganizerBatch b;
    b.batchID = u(id);
    b.clusterID = u("cluster");
    b.source = u("organize:cluster:") + b.batchID;
    b.fingerprint = QString(64, QLatin1Char('a'));
    b.createdAt = t0;
    b.primaryID = u("p");
    b.primaryTitle = u("主任务");
    PendingActionsSnapshotItem item;
    item.id = u("x");
    item.title = u("被合并");
    item.actionType = u("action");
    item.status = u("pending");
    item.createdAt = t0;
    TaskHistoryPlacement placement;
    placement.location = TaskHistoryRecord::Location::scheduled;
    placement.status = u("planned");
    placement.itemJSON = QByteArray("{\"id\":\"x\"}");
    b.absorbed = {{TaskHistoryRecord(item, placement, {u("run-1")}), t0}};
    b.inboxBefore = {item};
    b.report.clusterID = b.clusterID;
    b.report.scanned = 2;
    b.report.merged = 1;
    b.report.kept = 1;
    b.report.sources = {{u("x"), u("被合并"), std::nullopt, std::nullopt, u("pending"), {u("run-1")}}};
    b.applied = true;
    b.appliedAt = t0;
    return b;
}

class HistoryOrganizerArchiveTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(HistoryOrganizerArchive::fileName); }
    QJsonObject document() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }
    void writeRaw(const QByteArray& bytes) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QStringList asideFiles() const
    {
        return dir.dir().entryList({HistoryOrganizerArchive::fileName + u(".corrupt-*")}, QDir::Files);
    }

    test::TempDir dir;
    HistoryOrganizerArchive archive{dir.filePath(HistoryOrganizerArchive::fileName)};
};

TEST_F(HistoryOrganizerArchiveTest, WithoutFileEveryQueryIsEmptyAndTheFirstChangeWritesAllEightKeys)
{
    EXPECT_TRUE(archive.batches().isEmpty());
    EXPECT_TRUE(archive.taskGroups().isEmpty());
    EXPECT_FALSE(archive.latestUndoableFinalReconciliation());
    EXPECT_FALSE(archive.undoLastTaskGroupMutation(t0));
    EXPECT_FALSE(QFile::exists(path())) << "queries and refused changes write nothing";

    archive.persist(QList<SuspectedRelation>{suspect("s1")});
    EXPECT_EQ(document().keys(), (QStringList{"batches", "groupMutations", "groups", "receipts", "suspects",
                                              "undoneCrossSessionReceipts", "undoneFinalReceipts", "undoneUpdateReceipts"}));
}

TEST_F(HistoryOrganizerArchiveTest, AbsentListsStayAbsentUnlessTheChangeWritesThem)
{
    writeRaw("{\"batches\": []}");
    archive.persist(QList<SuspectedRelation>{suspect("s1")});
    EXPECT_EQ(document().keys(), (QStringList{"batches", "suspects"}));
}

TEST_F(HistoryOrganizerArchiveTest, BatchesRoundTripWithTheirNestedRecordsAndOptionalKeysLeftOut)
{
    const HistoryOrganizerBatch stored = batch("b1");
    QJsonObject root{{u("batches"), QJsonArray{stored.toJson(DateEncoding::iso8601)}}};
    writeRaw(QJsonDocument(root).toJson());

    const QList<HistoryOrganizerBatch> read = archive.batches();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first(), stored);
    EXPECT_EQ(read.first().absorbed.first().record.schedule->itemJSON, QByteArray("{\"id\":\"x\"}"));
    EXPECT_TRUE(read.first().placedRecords().isEmpty());
    const QJsonObject json = stored.toJson(DateEncoding::iso8601);
    for (const char* key : {"placedBefore", "createdGroups", "groupAssignments", "undoneAt"})
        EXPECT_FALSE(json.contains(u(key))) << key;
}

TEST_F(HistoryOrganizerArchiveTest, AnUndecodableDocumentReadsEmptyAndIsKeptAsideBeforeTheNextChange)
{
    QJsonObject broken = batch("b1").toJson(DateEncoding::iso8601);
    broken.remove(u("report"));
    const QByteArray original = QJsonDocument(QJsonObject{{u("batches"), QJsonArray{broken}}}).toJson();
    writeRaw(original);

    EXPECT_TRUE(archive.batches().isEmpty());
    EXPECT_TRUE(asideFiles().isEmpty()) << "reading never moves the file";

    archive.persist(QList<SuspectedRelation>{suspect("s1")});
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), original);
    EXPECT_EQ(archive.openSuspectedRelations().size(), 1);
}

TEST_F(HistoryOrganizerArchiveTest, AChangeOverADocumentThatCannotBeOpenedThrowsAndWritesNothing)
{
    ASSERT_TRUE(QDir().mkpath(path())); // a folder where the file should be: exists, cannot be read
    EXPECT_THROW(archive.persist(QList<SuspectedRelation>{suspect("s1")}), TaskReconciliationPersistenceError);
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

TEST_F(HistoryOrganizerArchiveTest, ReceiptsAndUndoKeysKeepTheNewest512)
{
    QJsonArray stored;
    for (int i = 0; i < 512; ++i)
        stored.append(receipt(("r" + QByteArray::number(i)).constData(), "manual", {}).toJson(DateEncoding::iso8601));
    writeRaw(QJsonDocument(QJsonObject{{u("batches"), QJsonArray()}, {u("receipts"), stored}}).toJson());
    archive.persist(receipt("r512", "manual", {}), {}, {});
    const auto receipts = archive.reconciliationReceipts();
    ASSERT_EQ(receipts.size(), 512);
    EXPECT_EQ(receipts.first().receiptKey, u("r1"));

    archive.persist(receipt("r1", "manual", {decision("o", TaskReconciliationAction::add)}), {}, {});
    EXPECT_EQ(archive.reconciliationReceipts().size(), 512) << "the same key replaces in place";
    EXPECT_EQ(archive.reconciliationReceipts().first().decisions.size(), 1);

    QStringList keys;
    for (int i = 0; i < 513; ++i)
        keys.append(u("k") + QString::number(i));
    writeRaw(QJsonDocument(QJsonObject{{u("batches"), QJsonArray()},
                                       {u("undoneUpdateReceipts"), QJsonArray::fromStringList(keys.mid(0, 512))}})
                 .toJson());
    archive.markReconciliationUpdatesUndone(keys.last(), t0);
    const QJsonArray undone = document().value(u("undoneUpdateReceipts")).toArray();
    ASSERT_EQ(undone.size(), 512);
    EXPECT_EQ(undone.first().toString(), u("k1"));
    EXPECT_EQ(undone.last().toString(), u("k512"));
}

TEST_F(HistoryOrganizerArchiveTest, AnotherWriterOfTheFileIsSeenByTheNextOperation)
{
    archive.persist(QList<SuspectedRelation>{suspect("s1")});
    EXPECT_EQ(archive.openSuspectedRelations().size(), 1);
    HistoryOrganizerArchive other(path());
    other.persist(QList<SuspectedRelation>{suspect("s2")});
    EXPECT_EQ(archive.openSuspectedRelations().size(), 2);
}

TEST_F(HistoryOrganizerArchiveTest, LatestUndoableQueriesFollowThePrefixRulesAndSkipUndoneKeys)
{
    archive.persist(receipt("final-1", "final:S1", {decision("o", TaskReconciliationAction::add)}), {}, {});
    archive.persist(receipt("final-noop", "final:S2", {decision("o", TaskReconciliationAction::none)}), {}, {});
    archive.persist(receipt("finalish", "finalize", {decision("o", TaskReconciliationAction::add)}), {}, {});
    archive.persist(receipt("cross", "cross-session", {decision("o", TaskReconciliationAction::related)}), {}, {});
    archive.persist(receipt("live", "live:S3", {decision("o", TaskReconciliationAction::update, patch("t"))}), {}, {});

    EXPECT_EQ(archive.latestUndoableFinalReconciliation()->receiptKey, u("final-1"));
    EXPECT_EQ(archive.latestUndoableCrossSessionReconciliation()->receiptKey, u("cross"));
    EXPECT_EQ(archive.latestUndoableReconciliationUpdate()->receiptKey, u("live"));

    archive.markReconciliationUpdatesUndone(u("live"), t0);
    archive.markReconciliationUpdatesUndone(u("live"), t0);
    EXPECT_FALSE(archive.latestUndoableReconciliationUpdate());
    EXPECT_EQ(document().value(u("undoneUpdateReceipts")).toArray().size(), 1);

    EXPECT_TRUE(archive.markCrossSessionReconciliationUndone(u("cross"), t0));
    EXPECT_FALSE(archive.latestUndoableCrossSessionReconciliation());
    EXPECT_FALSE(archive.markFinalReconciliationUndone(u("unknown"), t0));
}

TEST_F(HistoryOrganizerArchiveTest, MarkingAFinalReceiptUndoneTakesBackItsGroupsAndOpenSuspects)
{
    const TaskGroupRecord existingBefore = group("g-old", "原名");
    const TaskGroupRecord existingAfter = existingBefore.withTitle(u("新名"), t0.addSecs(60));
    const TaskGroupRecord created = group("g-new", "新组");
    archive.persist(QList<SuspectedRelation>{suspect("kept", SuspectedRelation::Resolution::kept)});
    TaskReconciliationReceipt r = receipt("final-1", "final:S1", {decision("o", TaskReconciliationAction::related)});
    r.groups = {existingAfter, created};
    r.groupsBefore = {existingBefore};
    r.suspectedRelations = {suspect("open"), suspect("kept")};
    archive.persist(r, {existingAfter, created}, {suspect("open"), suspect("kept")});
    EXPECT_EQ(archive.suspectedRelation(u("kept"))->resolution, SuspectedRelation::Resolution::kept)
        << "a reconciliation never reopens what the user settled";

    ASSERT_TRUE(archive.markFinalReconciliationUndone(u("final-1"), t0));
    EXPECT_EQ(archive.taskGroups(), QList<TaskGroupRecord>{existingBefore});
    EXPECT_FALSE(archive.suspectedRelation(u("open")));
    EXPECT_TRUE(archive.suspectedRelation(u("kept")));
    EXPECT_FALSE(archive.latestUndoableFinalReconciliation());
    EXPECT_EQ(archive.reconciliationReceipts().size(), 1) << "the receipt itself stays";
}

TEST_F(HistoryOrganizerArchiveTest, UndoingAReconciliationLeavesTheGroupsChangedSinceAsTheyAre)
{
    const TaskGroupRecord extendedBefore = group("g-extended", "原名");
    const TaskGroupRecord extended = extendedBefore.withTitle(u("新名"), t0.addSecs(60));
    const TaskGroupRecord dissolvedBefore = group("g-dissolved", "旧组");
    const TaskGroupRecord dissolved = dissolvedBefore.withTitle(u("旧组二"), t0.addSecs(60));
    const TaskGroupRecord created = group("g-created", "新组");
    const TaskGroupRecord renamed = group("g-renamed", "另一新组");
    TaskReconciliationReceipt r = receipt("final-1", "final:S1", {decision("o", TaskReconciliationAction::related)});
    r.groups = {extended, dissolved, created, renamed};
    r.groupsBefore = {extendedBefore, dissolvedBefore};
    archive.persist(r, r.groups, {});
    // The user changes two of them after the pass.
    ASSERT_TRUE(archive.renameTaskGroup(u("g-renamed"), u("用户的名字"), t0.addSecs(120)));
    ASSERT_TRUE(archive.dissolveTaskGroup(u("g-dissolved"), t0.addSecs(120)));

    const auto undo = archive.markFinalReconciliationUndone(u("final-1"), t0.addSecs(180));
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->receipt.receiptKey, u("final-1"));
    EXPECT_EQ(undo->keptGroupIDs, (QStringList{"g-dissolved", "g-renamed"}));
    EXPECT_EQ(archive.taskGroup(u("g-extended")), extendedBefore) << "unchanged since: its earlier version is back";
    EXPECT_FALSE(archive.taskGroup(u("g-created"))) << "unchanged since: the group the pass made is gone";
    EXPECT_FALSE(archive.taskGroup(u("g-dissolved"))) << "what the user dissolved stays dissolved";
    const auto renamedNow = archive.taskGroup(u("g-renamed"));
    ASSERT_TRUE(renamedNow) << "what the user renamed stays";
    EXPECT_EQ(renamedNow->title, u("用户的名字"));
    EXPECT_FALSE(archive.latestUndoableFinalReconciliation());
}

TEST_F(HistoryOrganizerArchiveTest, SuspectsAreOrderedByCreationThenIdAndPersistReplacesWhateverTheResolution)
{
    archive.persist(QList<SuspectedRelation>{suspect("b", SuspectedRelation::Resolution::open, t0),
                                             suspect("a", SuspectedRelation::Resolution::open, t0),
                                             suspect("c", SuspectedRelation::Resolution::open, t0.addSecs(-5))});
    QStringList ids;
    for (const auto& s : archive.openSuspectedRelations())
        ids.append(s.id);
    EXPECT_EQ(ids, (QStringList{"c", "a", "b"}));

    archive.persist(QList<SuspectedRelation>{suspect("a").resolving(SuspectedRelation::Resolution::merged, t0)});
    archive.persist(QList<SuspectedRelation>{suspect("a")});
    EXPECT_TRUE(archive.suspectedRelation(u("a"))->isOpen());
}

TEST_F(HistoryOrganizerArchiveTest, GroupChangesFormAStackOfUndoableMutations)
{
    archive.persist(receipt("r", "manual", {}), {group("g1", "一", t0.addSecs(10)), group("g2", "二", t0)}, {});
    EXPECT_EQ(archive.taskGroups().first().id, u("g2")) << "ordered by creation";

    EXPECT_FALSE(archive.renameTaskGroup(u("none"), u("x"), t0));
    const auto rename = archive.renameTaskGroup(u("g1"), u("改名"), t0.addSecs(100));
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->kind, TaskGroupMutation::Kind::rename);
    EXPECT_EQ(archive.taskGroup(u("g1"))->title, u("改名"));
    const auto dissolve = archive.dissolveTaskGroup(u("g2"), t0.addSecs(200));
    ASSERT_TRUE(dissolve);
    EXPECT_FALSE(archive.taskGroup(u("g2")));
    EXPECT_EQ(archive.latestUndoableTaskGroupMutation()->id, dissolve->id);

    EXPECT_EQ(archive.undoLastTaskGroupMutation(t0)->kind, TaskGroupMutation::Kind::dissolve);
    EXPECT_EQ(archive.taskGroup(u("g2")), group("g2", "二", t0));
    EXPECT_EQ(archive.undoLastTaskGroupMutation(t0)->kind, TaskGroupMutation::Kind::rename);
    EXPECT_EQ(archive.taskGroup(u("g1"))->title, u("一"));
    EXPECT_FALSE(archive.undoLastTaskGroupMutation(t0));
}

} // namespace
} // namespace vesk
