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

#include <sys/stat.h>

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

// What goes in with fractions of a second answers in whole seconds at once, as the file keeps it:
// the kept document and a fresh read of the file agree after every kind of change.
TEST_F(HistoryOrganizerArchiveTest, EveryChangeAnswersTheWholeSecondsTheFileKeeps)
{
    const QDateTime fine = t0.addMSecs(1750);
    HistoryOrganizerBatch given = batch("b1");
    given.createdAt = fine;
    given.absorbed.first().mergedAt = fine;
    ASSERT_TRUE(archive.prepare(given));
    ASSERT_TRUE(archive.finish(u("b1"), fine));
    ASSERT_TRUE(archive.prepare([&] { HistoryOrganizerBatch b = batch("b2"); b.fingerprint = QString(64, QLatin1Char('b')); return b; }()));
    ASSERT_TRUE(archive.markUndone(u("b2"), fine));
    TaskReconciliationReceipt r = receipt("r1", "final:s", {decision("o", TaskReconciliationAction::update, patch("t"))});
    r.createdAt = fine;
    r.decisions.first().contentPatch->appliedAt = fine;
    archive.persist(r, {group("g1", "组", fine)}, {suspect("s1", SuspectedRelation::Resolution::open, fine)});
    archive.persist(QList<SuspectedRelation>{suspect("s2", SuspectedRelation::Resolution::open, fine)});
    ASSERT_TRUE(archive.renameTaskGroup(u("g1"), u("新组"), fine));
    ASSERT_TRUE(archive.dissolveTaskGroup(u("g1"), fine));
    ASSERT_TRUE(archive.undoLastTaskGroupMutation(fine));

    HistoryOrganizerArchive fresh{path()};
    const QDateTime whole = t0.addSecs(1);
    const QList<HistoryOrganizerBatch> batches = archive.batches();
    ASSERT_EQ(batches.size(), 2);
    EXPECT_EQ(batches.first().createdAt, whole);
    EXPECT_EQ(batches.first().appliedAt, whole);
    EXPECT_EQ(batches.last().undoneAt, whole);
    EXPECT_EQ(batches, fresh.batches());
    EXPECT_EQ(archive.latestApplied(), fresh.latestApplied());
    EXPECT_EQ(archive.reconciliationReceipts(), fresh.reconciliationReceipts());
    EXPECT_EQ(archive.reconciliationReceipts().first().createdAt, whole);
    EXPECT_EQ(archive.suspectedRelations(), fresh.suspectedRelations());
    EXPECT_EQ(archive.taskGroups(), fresh.taskGroups());
    EXPECT_EQ(archive.taskGroupMutations(), fresh.taskGroupMutations());
    for (const TaskGroupMutation& mutation : archive.taskGroupMutations())
        EXPECT_EQ(mutation.at, whole);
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

// Released after the start: the next operation reads the file again, and a change after it still
// writes every record, the unchanged ones from the texts it kept.
TEST_F(HistoryOrganizerArchiveTest, AReleasedReadCacheAnswersFromTheFileAndLaterChangesKeepEveryRecord)
{
    archive.persist(receipt("r1", "manual", {decision("o", TaskReconciliationAction::add)}), {group("g1", "一组")},
                    {suspect("s1")});
    const QList<TaskReconciliationReceipt> before = archive.reconciliationReceipts();
    archive.releaseReadCache();
    EXPECT_EQ(archive.reconciliationReceipts(), before);
    EXPECT_EQ(archive.taskGroups().size(), 1);
    archive.releaseReadCache();
    archive.persist(receipt("r2", "manual", {}), {}, {suspect("s2")});
    archive.releaseReadCache();
    HistoryOrganizerArchive reader(path());
    for (HistoryOrganizerArchive* a : {&archive, &reader}) {
        const QList<TaskReconciliationReceipt> receipts = a->reconciliationReceipts();
        ASSERT_EQ(receipts.size(), 2);
        EXPECT_EQ(receipts[0], before[0]);
        EXPECT_EQ(receipts[1].receiptKey, u("r2"));
        EXPECT_EQ(a->openSuspectedRelations().size(), 2);
        EXPECT_EQ(a->taskGroups().size(), 1);
    }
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

// An undo puts back only what is still as its step left it: a group a later reconciliation grew
// keeps its new member (its rename is not undone over it), a dissolved group that came back is not
// overwritten, and each is named so the caller can say what it could not undo.
TEST_F(HistoryOrganizerArchiveTest, AGroupUndoLeavesGroupsChangedSinceAsTheyAre)
{
    archive.persist(receipt("r", "manual", {}), {group("g1", "一"), group("g2", "二")}, {});
    ASSERT_TRUE(archive.renameTaskGroup(u("g1"), u("改名"), t0.addSecs(100)));
    TaskGroupRecord grown = *archive.taskGroup(u("g1"));
    grown.memberIDs.append(u("c"));
    archive.persist(receipt("r2", "final:s", {}), {grown}, {});

    QStringList kept;
    ASSERT_TRUE(archive.undoLastTaskGroupMutation(t0.addSecs(200), &kept));
    EXPECT_EQ(kept, QStringList{u("g1")});
    EXPECT_EQ(archive.taskGroup(u("g1")), grown);
    EXPECT_FALSE(archive.latestUndoableTaskGroupMutation()) << "said, not left pending";

    ASSERT_TRUE(archive.dissolveTaskGroup(u("g2"), t0.addSecs(300)));
    archive.persist(receipt("r3", "final:t", {}), {group("g2", "重建")}, {});
    ASSERT_TRUE(archive.undoLastTaskGroupMutation(t0.addSecs(400), &kept));
    EXPECT_EQ(kept, QStringList{u("g2")});
    EXPECT_EQ(archive.taskGroup(u("g2"))->title, u("重建"));

    // Unchanged since: put back, nothing kept.
    ASSERT_TRUE(archive.renameTaskGroup(u("g2"), u("再改"), t0.addSecs(500)));
    ASSERT_TRUE(archive.undoLastTaskGroupMutation(t0.addSecs(600), &kept));
    EXPECT_TRUE(kept.isEmpty());
    EXPECT_EQ(archive.taskGroup(u("g2"))->title, u("重建"));
}

// A batch as the organizer hands it over: prepared, not applied.
HistoryOrganizerBatch fresh(const char* id, const char* fingerprint = "fp-1")
{
    HistoryOrganizerBatch b = batch(id);
    b.fingerprint = u(fingerprint);
    b.applied = false;
    b.appliedAt.reset();
    return b;
}

// Every atomic replace makes a new file: an unchanged inode means no write.
quint64 inode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(HistoryOrganizerArchiveTest, PrepareGuardsTheIdAndTheContentAndReusesAnUndoneRecordInPlace)
{
    ASSERT_TRUE(archive.prepare(fresh("A")));
    const QByteArray once = fileBytes(path());
    EXPECT_FALSE(archive.prepare(fresh("A"))) << "the same batch twice";
    EXPECT_FALSE(archive.prepare(fresh("B"))) << "the same content under a new id while A is only prepared";
    EXPECT_EQ(fileBytes(path()), once) << "a refusal writes nothing";

    ASSERT_TRUE(archive.markUndone(u("A"), t0));
    ASSERT_TRUE(archive.prepare(fresh("B")));
    HistoryOrganizerBatch again = fresh("A", "fp-1");
    again.applied = true; // whatever the caller passes, a prepared record starts over
    again.appliedAt = t0;
    again.primaryTitle = u("第二次");
    ASSERT_TRUE(archive.prepare(again)) << "an undone id is reused without the content check";
    const QList<HistoryOrganizerBatch> stored = archive.batches();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].batchID, u("A")) << "replaced at its place";
    EXPECT_EQ(stored[0].primaryTitle, u("第二次"));
    EXPECT_FALSE(stored[0].applied);
    EXPECT_FALSE(stored[0].appliedAt);
    EXPECT_FALSE(stored[0].undoneAt);
}

TEST_F(HistoryOrganizerArchiveTest, FinishAndUndoMoveTheBatchAndItsCreatedGroups)
{
    EXPECT_FALSE(archive.finish(u("none"), t0));
    EXPECT_FALSE(QFile::exists(path())) << "nothing found, nothing written";

    HistoryOrganizerBatch b = fresh("A");
    b.createdGroups = QList<TaskGroupRecord>{group("g", "工作流")};
    archive.persist(receipt("r", "manual", {}), {group("g", "旧版本"), group("other", "别的")}, {});
    ASSERT_TRUE(archive.prepare(b));

    const auto first = archive.finish(u("A"), t0.addSecs(60));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->applied);
    EXPECT_EQ(first->appliedAt, t0.addSecs(60));
    EXPECT_EQ(archive.finish(u("A"), t0.addSecs(120))->appliedAt, t0.addSecs(60)) << "the first appliedAt stays";
    ASSERT_EQ(archive.taskGroups().size(), 2) << "the created group replaces the stored one of its id";
    EXPECT_EQ(archive.taskGroup(u("g"))->title, u("工作流"));
    EXPECT_EQ(archive.latestApplied()->batchID, u("A"));
    EXPECT_TRUE(archive.hasAppliedFingerprint(u("fp-1")));

    const auto undone = archive.markUndone(u("A"), t0.addSecs(180));
    ASSERT_TRUE(undone);
    EXPECT_FALSE(undone->applied);
    EXPECT_EQ(undone->appliedAt, t0.addSecs(60));
    EXPECT_EQ(undone->undoneAt, t0.addSecs(180));
    EXPECT_FALSE(archive.taskGroup(u("g")));
    EXPECT_TRUE(archive.taskGroup(u("other")));
    EXPECT_FALSE(archive.markUndone(u("A"), t0.addSecs(240))) << "a second undo";
    EXPECT_EQ(archive.batch(u("A"))->undoneAt, t0.addSecs(180));
    EXPECT_FALSE(archive.latestApplied());
    EXPECT_FALSE(archive.appliedBatch(u("fp-1")));

    EXPECT_TRUE(archive.finish(u("A"), t0.addSecs(300))->applied) << "finishing an undone batch applies it again";
    EXPECT_FALSE(archive.batch(u("A"))->undoneAt);
}

// Undoing a batch takes out only the groups it made as it made them: one the user renamed since
// stays, also through the launch repair.
TEST_F(HistoryOrganizerArchiveTest, ABatchUndoKeepsAGroupTheUserRenamedSince)
{
    HistoryOrganizerBatch b = fresh("A");
    b.createdGroups = QList<TaskGroupRecord>{group("g", "工作流"), group("h", "另一个")};
    ASSERT_TRUE(archive.prepare(b));
    ASSERT_TRUE(archive.finish(u("A"), t0.addSecs(60)));
    ASSERT_TRUE(archive.renameTaskGroup(u("g"), u("我的名字"), t0.addSecs(90)));

    QStringList kept;
    ASSERT_TRUE(archive.markUndone(u("A"), t0.addSecs(120), &kept));
    EXPECT_EQ(kept, QStringList{u("g")});
    EXPECT_EQ(archive.taskGroup(u("g"))->title, u("我的名字"));
    EXPECT_FALSE(archive.taskGroup(u("h")));

    QList<PendingActionsSnapshotItem> inbox;
    TaskMergeLedger ledger(dir.filePath(u("ledger.json")));
    archive.reconcile(inbox, ledger, t0.addSecs(180));
    EXPECT_EQ(archive.taskGroup(u("g"))->title, u("我的名字"));
}

TEST_F(HistoryOrganizerArchiveTest, LookupsTakeTheLastMatchAndTheGroupQueriesKeepStoredOrder)
{
    HistoryOrganizerBatch early = batch("A");
    early.fingerprint = u("same");
    HistoryOrganizerBatch undone = batch("B");
    undone.fingerprint = u("same");
    undone.applied = false;
    undone.undoneAt = t0;
    HistoryOrganizerBatch twin = batch("A");
    twin.fingerprint = u("other");
    twin.primaryTitle = u("后一条");
    HistoryOrganizerBatch prepared = fresh("C", "same");
    QJsonArray list;
    for (const auto& b : {early, undone, twin, prepared})
        list.append(b.toJson(DateEncoding::iso8601));
    writeRaw(QJsonDocument(QJsonObject{{u("batches"), list}}).toJson());

    EXPECT_EQ(archive.batch(u("A"))->primaryTitle, u("后一条"));
    EXPECT_EQ(archive.latestApplied()->primaryTitle, u("后一条")) << "the prepared one after it does not count";
    EXPECT_EQ(archive.appliedBatch(u("same"))->batchID, u("A"));
    EXPECT_EQ(archive.appliedBatch(u("same"))->fingerprint, u("same"));
    EXPECT_FALSE(archive.appliedBatch(u("unknown")));
    EXPECT_EQ(archive.finish(u("A"), t0)->fingerprint, u("same")) << "finish changes the first of the id";

    archive.persist(receipt("r", "manual", {}), {group("g1", "一"), group("g2", "二")}, {});
    TaskGroupRecord third = group("g3", "三");
    third.memberIDs = {u("z")};
    archive.persist(receipt("r", "manual", {}), {third}, {});
    EXPECT_EQ(archive.taskGroups(u("a")).size(), 2);
    EXPECT_EQ(archive.taskGroups(u("z")).first().id, u("g3"));
    archive.renameTaskGroup(u("g1"), u("改"), t0);
    archive.dissolveTaskGroup(u("g2"), t0);
    const QList<TaskGroupMutation> mutations = archive.taskGroupMutations();
    ASSERT_EQ(mutations.size(), 2);
    EXPECT_EQ(mutations[0].kind, TaskGroupMutation::Kind::rename);
    EXPECT_EQ(mutations[1].kind, TaskGroupMutation::Kind::dissolve);
}

TEST_F(HistoryOrganizerArchiveTest, ABatchChangeThatCannotBeWrittenThrowsAndRecordsNothing)
{
    ASSERT_TRUE(archive.prepare(fresh("A")));
    const QByteArray before = fileBytes(path());
    ASSERT_TRUE(QFile::rename(path(), path() + u(".moved")));
    ASSERT_TRUE(QDir().mkpath(path() + u("/inside"))); // a non-empty folder: no replace gets past it
    EXPECT_THROW(archive.prepare(fresh("B", "fp-2")), TaskReconciliationPersistenceError);
    EXPECT_FALSE(archive.finish(u("A"), t0)) << "a folder reads as an empty archive: nothing to finish";
    ASSERT_TRUE(QDir(path()).removeRecursively());
    ASSERT_TRUE(QFile::rename(path() + u(".moved"), path()));
    EXPECT_EQ(fileBytes(path()), before);
    EXPECT_EQ(archive.batches().size(), 1);
}

TEST_F(HistoryOrganizerArchiveTest, TheFileAlwaysHoldsTheReceiptsAsTheyAreNow)
{
    archive.persist(receipt("r1", "manual", {}), {}, {});
    archive.persist(QList<SuspectedRelation>{suspect("s1")}); // receipts unchanged
    archive.persist(receipt("r1", "manual", {decision("o", TaskReconciliationAction::add)}), {}, {});
    archive.persist(QList<SuspectedRelation>{suspect("s2")});
    archive.persist(receipt("r2", "manual", {}), {}, {});
    HistoryOrganizerArchive reader(path()); // reads the file, not this archive's memory
    const QList<TaskReconciliationReceipt> receipts = reader.reconciliationReceipts();
    ASSERT_EQ(receipts.size(), 2);
    EXPECT_EQ(receipts[0].decisions.size(), 1);
    EXPECT_EQ(receipts[1].receiptKey, u("r2"));
    EXPECT_EQ(reader.suspectedRelations().size(), 2);
}

// Each write copies the text of the batches and receipts that did not change since the last one:
// after every kind of change the file holds exactly the values of the records as they now are
// (what Qt's writer gives each of them), and another reader reads them back the same.
TEST_F(HistoryOrganizerArchiveTest, EveryWriteHoldsTheRecordsAsTheyAreNowWhateverTextItReuses)
{
    const auto expectFileMatches = [&](const char* step) {
        SCOPED_TRACE(step);
        const QJsonObject file = document();
        QJsonArray batches;
        for (const HistoryOrganizerBatch& b : archive.batches())
            batches.append(b.toJson(DateEncoding::iso8601));
        EXPECT_EQ(file.value(u("batches")).toArray(), batches);
        QJsonArray receipts;
        for (const TaskReconciliationReceipt& r : archive.reconciliationReceipts())
            receipts.append(r.toJson(DateEncoding::iso8601));
        EXPECT_EQ(file.value(u("receipts")).toArray(), receipts);
        HistoryOrganizerArchive reader(path());
        EXPECT_EQ(reader.batches(), archive.batches());
        EXPECT_EQ(reader.reconciliationReceipts(), archive.reconciliationReceipts());
        EXPECT_EQ(reader.taskGroups(), archive.taskGroups());
        EXPECT_EQ(reader.suspectedRelations(), archive.suspectedRelations());
        EXPECT_EQ(reader.taskGroupMutations(), archive.taskGroupMutations());
    };
    archive.persist(receipt("r1", "manual", {}), {group("g1", "一组")}, {suspect("s1")});
    archive.persist(receipt("r2", "final:x", {decision("o", TaskReconciliationAction::update, patch("t"))}), {}, {});
    expectFileMatches("receipts written");
    ASSERT_TRUE(archive.prepareAll({fresh("A", "fp-a"), fresh("B", "fp-b")}));
    expectFileMatches("two batches prepared");
    ASSERT_TRUE(archive.finishAll({u("A"), u("B")}, t0.addSecs(60)));
    expectFileMatches("both applied");
    archive.persist(receipt("r1", "manual", {decision("o", TaskReconciliationAction::add)}), {}, {});
    expectFileMatches("the first receipt changed in place");
    ASSERT_TRUE(archive.markUndone(u("A"), t0.addSecs(120)));
    ASSERT_TRUE(archive.renameTaskGroup(u("g1"), u("改名"), t0.addSecs(180)));
    archive.markReconciliationUpdatesUndone(u("r2"), t0);
    expectFileMatches("a batch undone, a group renamed, an undo key added");
    for (int k = 0; k < 4; ++k)
        archive.persist(receipt(QByteArray("r-more-" + QByteArray::number(k)).constData(), "manual", {}), {}, {});
    expectFileMatches("more receipts");
}

// --- Launch repair ---

class HistoryOrganizerRecoveryTest : public HistoryOrganizerArchiveTest {
protected:
    QString ledgerPath() const { return dir.filePath(TaskMergeLedger::fileName); }

    static PendingActionsSnapshotItem item(const char* id, const char* title)
    {
        PendingActionsSnapshotItem it;
        it.id = u(id);
        it.title = u(title);
        it.actionType = u("action");
        it.status = u("pending");
        it.userEdited = false;
        it.createdAt = t0;
        return it;
    }

    // Members x and y merged into p: before {p, x, y}, after {p'}; one mapping each.
    static HistoryOrganizerBatch merge(const char* id, const char* fingerprint)
    {
        HistoryOrganizerBatch b = fresh(id, fingerprint);
        b.source = u("organize:cluster:") + b.batchID;
        b.inboxBefore = {item("p", "主任务"), item("x", "重复一"), item("y", "重复二")};
        b.inboxAfter = {item("p", "主任务（合并）")};
        b.mappings = {{u("x"), u("p"), b.source, u("重复一"), std::nullopt, t0}, {u("y"), u("p"), b.source, u("重复二"), std::nullopt, t0}};
        return b;
    }

    void store(const QList<HistoryOrganizerBatch>& batches, const QList<TaskGroupRecord>& groups = {})
    {
        QJsonArray list;
        for (const auto& b : batches)
            list.append(b.toJson(DateEncoding::iso8601));
        QJsonArray groupList;
        for (const auto& g : groups)
            groupList.append(g.toJson(DateEncoding::iso8601));
        writeRaw(QJsonDocument(QJsonObject{{u("batches"), list}, {u("groups"), groupList}}).toJson());
    }

    static QStringList ids(const QList<PendingActionsSnapshotItem>& items)
    {
        QStringList out;
        for (const auto& it : items)
            out.append(it.id);
        return out;
    }
};

TEST_F(HistoryOrganizerRecoveryTest, WithoutBatchesNothingIsTouched)
{
    TaskMergeLedger ledger(ledgerPath());
    QList<PendingActionsSnapshotItem> inbox{item("a", "甲")};
    EXPECT_EQ(archive.reconcile(inbox, ledger, t0), HistoryOrganizerArchive::Recovery{});
    EXPECT_EQ(ids(inbox), QStringList{u("a")});
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_FALSE(QFile::exists(ledgerPath()));
}

TEST_F(HistoryOrganizerRecoveryTest, AnAppliedBatchIsReplayedAndASecondLaunchWritesNothing)
{
    HistoryOrganizerBatch applied = merge("A", "fp-a");
    applied.applied = true;
    applied.appliedAt = t0;
    applied.createdGroups = QList<TaskGroupRecord>{group("g", "工作流")};
    store({applied});
    TaskMergeLedger ledger(ledgerPath());
    ledger.record(u("x"), u("p"), applied.source, std::nullopt, std::nullopt, t0); // one of two already there

    QList<PendingActionsSnapshotItem> inbox{item("p", "主任务（合并）"), item("x", "重复一"), item("q", "别的")};
    const auto recovery = archive.reconcile(inbox, ledger, t0.addSecs(60));
    EXPECT_EQ(recovery.replayedMappings, 2) << "every mapping counts, also the one already there";
    EXPECT_EQ(recovery.restoredGroups, 1);
    EXPECT_TRUE(recovery.rolledBackBatchIDs.isEmpty());
    EXPECT_EQ(ids(inbox), (QStringList{u("p"), u("q")})) << "the absorbed item came back and leaves again";
    EXPECT_EQ(ledger.primaryID(u("y")), u("p"));
    EXPECT_EQ(ledger.recordCount(), 2);
    EXPECT_TRUE(archive.taskGroup(u("g")));

    const QByteArray archiveBytes = fileBytes(path());
    const quint64 archiveFile = inode(path());
    const quint64 ledgerFile = inode(ledgerPath());
    const auto again = archive.reconcile(inbox, ledger, t0.addSecs(120));
    EXPECT_EQ(again.replayedMappings, 2);
    EXPECT_EQ(again.restoredGroups, 0);
    EXPECT_EQ(fileBytes(path()), archiveBytes);
    EXPECT_EQ(inode(path()), archiveFile) << "nothing changed: no archive write";
    EXPECT_EQ(inode(ledgerPath()), ledgerFile) << "nothing changed: no ledger write";
}

TEST_F(HistoryOrganizerRecoveryTest, AGroupTheUserDissolvedStaysGoneAcrossLaunches)
{
    HistoryOrganizerBatch applied = merge("A", "fp-a");
    applied.applied = true;
    applied.appliedAt = t0;
    applied.createdGroups = QList<TaskGroupRecord>{group("g", "工作流"), group("h", "另一组")};
    store({applied}, {group("g", "工作流"), group("h", "另一组")});
    TaskMergeLedger ledger(ledgerPath());
    QList<PendingActionsSnapshotItem> inbox;

    ASSERT_TRUE(archive.dissolveTaskGroup(u("g"), t0.addSecs(10)));
    ASSERT_TRUE(archive.renameTaskGroup(u("h"), u("改名"), t0.addSecs(20)));
    EXPECT_EQ(archive.reconcile(inbox, ledger, t0.addSecs(30)).restoredGroups, 0);
    EXPECT_FALSE(archive.taskGroup(u("g"))) << "restart: the dissolved group does not return";
    EXPECT_EQ(archive.taskGroup(u("h"))->title, u("改名")) << "a renamed group keeps its new title";

    ASSERT_TRUE(archive.undoLastTaskGroupMutation(t0.addSecs(40))); // the rename
    ASSERT_TRUE(archive.undoLastTaskGroupMutation(t0.addSecs(50))); // the dissolve: g is back
    ASSERT_TRUE(archive.dissolveTaskGroup(u("h"), t0.addSecs(60)));
    archive.reconcile(inbox, ledger, t0.addSecs(70));
    EXPECT_TRUE(archive.taskGroup(u("g")));
    EXPECT_FALSE(archive.taskGroup(u("h")));
}

TEST_F(HistoryOrganizerRecoveryTest, APreparedBatchIsRolledBackOnceKeepingLaterUserEdits)
{
    HistoryOrganizerBatch prepared = merge("A", "fp-a");
    prepared.createdGroups = QList<TaskGroupRecord>{group("g", "工作流")};
    HistoryOrganizerBatch second = merge("B", "fp-b");
    second.source = u("organize:cluster:B");
    second.inboxBefore = {item("m", "另一条")};
    second.inboxAfter = {};
    second.mappings = {};
    store({prepared, second}, {group("g", "工作流")});
    TaskMergeLedger ledger(ledgerPath());
    ledger.record(u("x"), u("p"), prepared.source, std::nullopt, std::nullopt, t0);
    ledger.record(u("k"), u("j"), u("elsewhere"), std::nullopt, std::nullopt, t0);

    PendingActionsSnapshotItem edited = item("y", "用户改过的重复二");
    edited.userEdited = true;
    QList<PendingActionsSnapshotItem> inbox{item("p", "主任务（合并）"), edited, item("q", "别的")};
    const auto recovery = archive.reconcile(inbox, ledger, t0.addSecs(60));
    EXPECT_EQ(recovery.rolledBackBatchIDs, (QStringList{u("A"), u("B")}));
    EXPECT_EQ(recovery.removedMappings, 2);
    EXPECT_EQ(recovery.removedGroups, 1);
    // B's saved item first, then what stays of A's repair in its order.
    EXPECT_EQ(ids(inbox), (QStringList{u("m"), u("p"), u("x"), u("y"), u("q")}));
    EXPECT_EQ(inbox[1].title, u("主任务"));
    EXPECT_EQ(inbox[3].title, u("用户改过的重复二"));
    EXPECT_EQ(ledger.primaryID(u("x")), u("x"));
    EXPECT_EQ(ledger.primaryID(u("k")), u("j"));
    EXPECT_EQ(archive.batch(u("A"))->undoneAt, t0.addSecs(60));
    EXPECT_FALSE(archive.taskGroup(u("g")));

    const QList<PendingActionsSnapshotItem> repaired = inbox;
    const auto again = archive.reconcile(inbox, ledger, t0.addSecs(120));
    EXPECT_TRUE(again.rolledBackBatchIDs.isEmpty());
    EXPECT_EQ(inbox, repaired);
    EXPECT_EQ(archive.batch(u("A"))->undoneAt, t0.addSecs(60));
}

TEST_F(HistoryOrganizerRecoveryTest, AnUndoneBatchLosesItsLedgerRecordsAndGroupsAgain)
{
    HistoryOrganizerBatch undone = merge("A", "fp-a");
    undone.undoneAt = t0;
    undone.createdGroups = QList<TaskGroupRecord>{group("g", "工作流")};
    store({undone}, {group("g", "工作流")});
    TaskMergeLedger ledger(ledgerPath());
    ledger.record(u("x"), u("p"), undone.source, std::nullopt, std::nullopt, t0);
    QList<PendingActionsSnapshotItem> inbox{item("x", "重复一")};

    const auto recovery = archive.reconcile(inbox, ledger, t0.addSecs(60));
    EXPECT_EQ(recovery.removedGroups, 1);
    EXPECT_EQ(ledger.recordCount(), 0);
    EXPECT_EQ(ids(inbox), QStringList{u("x")}) << "an undone batch leaves the inbox alone";
    EXPECT_FALSE(archive.taskGroup(u("g")));
}

} // namespace
} // namespace vesk
