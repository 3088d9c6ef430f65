#include "core/timeline/timeline_persistence.h"
#include "core/timeline/timeline_store.h"
#include "sessions/session_store_fixture.h"

#include <QTimeZone>

namespace vesk {
namespace {

using test::card;
using test::u;
using Location = TaskHistoryRecord::Location;

// A session store and a real plan store on one data folder and one merge ledger, joined by the six
// organizer hooks the way the application joins them. Tests may replace a hook to fail it.
class HistoryOrganizerTest : public test::SessionStoreFixture {
protected:
    void SetUp() override
    {
        TimelineStore::Dependencies deps;
        deps.folder = data.path();
        deps.clock = &clock;
        deps.timeZone = QTimeZone::utc();
        deps.ledger = ledger;
        TimelineSnapshot empty; // a plan of its own, not the demonstration plan of a first start
        empty.savedAt = clock.now();
        ASSERT_TRUE(TimelinePersistence::save(data.path(), empty));
        plan = std::make_unique<TimelineStore>(nullptr, nullptr, deps);
        open();
    }

    // A fresh session store on the same files: what the next launch sees.
    SessionStore& open()
    {
        SessionStore& s = makeStore();
        TimelineStore* p = plan.get();
        s.taskPlacement = [p](const QString& id) { return p->historyPlacement(id); };
        s.historyTimelineRecords = [p] {
            return p->historyRecords(nullptr);
        };
        s.historyTimelineRecordsOf = [p](const QSet<QString>& ids) { return p->historyRecords(nullptr, &ids); };
        s.removeHistoryPlacedItems = [this, p](const QList<PlacedRecordSnapshot>& list) {
            removed.append(list.size());
            if (beforeRemove)
                beforeRemove();
            return p->removeHistoryOrganizerItems(list);
        };
        s.restoreHistoryPlacedItems = [this, p](const QList<PlacedRecordSnapshot>& list) {
            restoredCalls.append(list.size());
            const qsizetype n = p->restoreHistoryOrganizerItems(list);
            return restoreShortBy ? n - restoreShortBy : n;
        };
        s.assignHistoryGroup = [p](const std::optional<QString>& group, const QStringList& ids) { p->setGroupID(group, ids); };
        return s;
    }

    static PendingAction done(const char* id, const char* title)
    {
        PendingAction a = card(id, title, ActionStatus::done);
        a.detail = u("Q3 预算评审需要的材料");
        a.deliverable = u("评审材料");
        return a;
    }

    TimelineItem planItem(const char* id, const char* title, int day, TimelineItemStatus status = TimelineItemStatus::done)
    {
        TimelineItem item;
        item.id = u(id);
        item.title = u(title);
        item.detail = u("Q3 预算评审需要的材料");
        item.deliverable = u("评审材料");
        item.scheduledDate = clock.now().addDays(day).addSecs(3600);
        item.status = status;
        item.source = TimelineItemSource::aiInferred;
        item.createdAt = clock.now().addDays(-10 + day);
        plan->upsertStoredItem(item, Location::scheduled);
        return item;
    }

    // Three copies of one task in the inbox, handled, and an unrelated pending one.
    void duplicates()
    {
        store->setCurrentPendingActions({done("a", "整理 Q3 预算评审材料"), done("b", "整理Q3预算评审材料！"),
                                         done("c", "整理 Q3 预算评审材料。"), card("other", "回复张三关于合同的邮件")});
        store->persistCurrentAnalysis();
    }

    ConfirmedHistoryCluster cluster() const { return {u("history:a+b+c"), {u("a"), u("b"), u("c")}}; }

    // Two plan items and one suggestion of the same task, and two related plan items.
    ConfirmedHistoryWorkstream workstream()
    {
        planItem("p1", "整理 Q3 预算评审材料", 0);
        planItem("p2", "整理Q3预算评审材料！", 1);
        planItem("r1", "预约 Q3 预算评审会议室", 2);
        planItem("r2", "通知 Q3 预算评审参会人", 3);
        store->setCurrentPendingActions({done("w1", "整理 Q3 预算评审材料。"), card("other", "回复张三关于合同的邮件")});
        store->persistCurrentAnalysis();
        using R = TaskHistoryRelation;
        return {u("workstream:q3"), u("Q3 预算"), {{u("p1"), R::same}, {u("p2"), R::same}, {u("w1"), R::same},
                                                  {u("r1"), R::related}, {u("r2"), R::related}}};
    }

    // A non-empty folder where the file should be: no atomic replace gets past it, also as root.
    void blockFile(const QString& name) const
    {
        // The writes of both stores asked for so far land before the file is blocked: a plan write
        // still on its way would put the file back between its removal and the folder.
        flushStore();
        plan->flushWrites();
        QFile::remove(data.filePath(name));
        ASSERT_TRUE(QDir().mkpath(data.filePath(name + u("/inside"))));
    }
    void unblockFile(const QString& name) const { ASSERT_TRUE(QDir(data.filePath(name)).removeRecursively()); }

    QString notice() const { return store->backfillNoticeText(); }
    const SessionStore::OrganizerState& organizer() const { return store->historyOrganizer(); }
    HistoryOrganizerArchive& archive() const { return *store->historyOrganizerArchive(); }

    std::unique_ptr<TimelineStore> plan;
    QList<qsizetype> removed;
    QList<qsizetype> restoredCalls;
    qsizetype restoreShortBy = 0;
    std::function<void()> beforeRemove;
};

TEST_F(HistoryOrganizerTest, RecordsJoinTheInboxAndThePlanAndTheScanTellsWhatItFound)
{
    EXPECT_TRUE(store->findHistoryCandidates().isEmpty());
    EXPECT_EQ(notice(), u("没有找到疑似重复的历史记录"));
    EXPECT_FALSE(organizer().batchReport);

    planItem("a", "整理 Q3 预算评审材料", 0); // shares its id with a pending suggestion
    planItem("x", "整理Q3预算评审材料！", 1, TimelineItemStatus::planned);
    store->setCurrentPendingActions({card("a", "整理 Q3 预算评审材料"), done("b", "整理 Q3 预算评审材料。")});
    const auto idsOfRecords = [](const QList<TaskHistoryRecord>& records) {
        QStringList out;
        for (const auto& r : records) {
            if (QStringList{u("a"), u("b"), u("x")}.contains(r.id())) // the plan store's own items aside
                out.append(r.id() + u("@") + toRaw(r.location));
        }
        return out;
    };
    EXPECT_EQ(idsOfRecords(store->allHistoryRecords()).join(u(" ")), u("a@scheduled b@inbox x@scheduled"))
        << "the inbox record wins, placed where the plan holds it";
    EXPECT_EQ(idsOfRecords(store->allTerminalHistoryRecords()).join(u(" ")), u("b@inbox a@scheduled x@scheduled"))
        << "a pending suggestion does not hide the plan item of its id";
    EXPECT_EQ(store->historyRecords({u("x"), u("gone"), u("b")}).size(), 2);

    duplicates();
    store->findHistoryCandidates();
    ASSERT_GE(organizer().candidateTotal, 1);
    EXPECT_EQ(organizer().allCandidates.size(), organizer().candidateTotal);
    QString expected = u("找到 ") + QString::number(organizer().candidateTotal) + u(" 个候选簇");
    if (organizer().workstreamTotal > 0)
        expected += u("，") + QString::number(organizer().workstreamTotal) + u(" 个工作流候选");
    EXPECT_EQ(notice(), expected + u("，请确认后再整理"));
}

TEST_F(HistoryOrganizerTest, AClusterIsMergedInTheFixedOrderAndUndoneKeepingTheRest)
{
    duplicates();
    const auto report = store->organizeHistory(cluster(), clock.now());
    ASSERT_TRUE(report) << notice().toStdString();
    EXPECT_EQ(report->merged, 2);
    EXPECT_EQ(notice(), u("已整理历史 1 簇：扫描 3 条，合并 2 条，保留 1 条；可撤销"));
    EXPECT_EQ(ids(store->currentPendingActions()).size(), 2);
    EXPECT_EQ(storedInbox().size(), 2) << "the merged inbox is on disk";
    const auto batch = archive().latestApplied();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->batchID.size(), 36);
    EXPECT_EQ(batch->batchID, batch->batchID.toUpper());
    EXPECT_EQ(ledger->recordCount(), 2);
    EXPECT_EQ(organizer().reports.size(), 1);
    EXPECT_TRUE(organizer().canUndoHistoryOrganizer);
    EXPECT_FALSE(organizer().isOrganizingHistory);

    clock.advance(std::chrono::minutes(1));
    ASSERT_TRUE(store->undoHistoryOrganizerCluster(clock.now()));
    EXPECT_EQ(notice(), u("已撤销历史整理：恢复 3 条记录"));
    EXPECT_EQ(ids(store->currentPendingActions()), (QStringList{u("a"), u("b"), u("c"), u("other")}));
    EXPECT_EQ(storedInbox().size(), 4);
    EXPECT_EQ(ledger->recordCount(), 0);
    EXPECT_TRUE(organizer().reports.isEmpty());
    EXPECT_FALSE(organizer().canUndoHistoryOrganizer);
    EXPECT_FALSE(store->undoHistoryOrganizerCluster(clock.now()));
    EXPECT_EQ(notice(), u("没有可撤销的历史整理"));
}

TEST_F(HistoryOrganizerTest, AClusterThatCannotCommitLeavesEverythingAsItWas)
{
    enum class Arrange { archiveBlocked, inboxBlocked, appliedBefore, beingOrganised };
    struct Case {
        const char* name;
        Arrange arrange;
        QString notice; // a prefix when it ends with the full-width colon
        bool report;
    };
    const QList<Case> cases{
        {"archive cannot take the snapshot", Arrange::archiveBlocked, u("历史整理快照保存失败："), false},
        {"inbox file cannot be written", Arrange::inboxBlocked, u("历史整理保存失败："), false},
        {"the same content applied before", Arrange::appliedBefore, u("这批历史重复已经整理过：合并 7 条，保留 1 条"), true},
        {"the same content being organised", Arrange::beingOrganised, u("这批历史重复正在整理中，请稍后再试"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        QDir(data.path()).removeRecursively();
        QDir().mkpath(data.path());
        ledger = std::make_shared<TaskMergeLedger>(data.filePath(TaskMergeLedger::fileName));
        open();
        duplicates();
        const QList<PendingAction> before = store->currentPendingActions();
        HistoryOrganizerBatch other;
        other.fingerprint = TaskHistoryOrganizer::fingerprint(cluster().id, store->historyRecords(cluster().memberIDs));
        other.report.clusterID = cluster().id;
        other.report.merged = 7;
        other.report.kept = 1;
        switch (c.arrange) {
        case Arrange::archiveBlocked:
            blockFile(HistoryOrganizerArchive::fileName);
            break;
        case Arrange::inboxBlocked:
            blockFile(PendingInboxPersistence::fileName);
            break;
        case Arrange::appliedBefore:
            other.batchID = u("OLD");
            ASSERT_TRUE(archive().prepare(other));
            ASSERT_TRUE(archive().finish(other.batchID, clock.now()));
            break;
        case Arrange::beingOrganised:
            other.batchID = u("RUNNING");
            ASSERT_TRUE(archive().prepare(other));
            break;
        }

        const auto report = store->organizeHistory(cluster(), clock.now());
        EXPECT_EQ(report.has_value(), c.report);
        if (c.notice.endsWith(u("："))) {
            EXPECT_TRUE(notice().startsWith(c.notice) && notice().size() > c.notice.size()) << notice().toStdString();
        } else {
            EXPECT_EQ(notice(), c.notice);
        }
        EXPECT_EQ(store->currentPendingActions(), before);
        EXPECT_EQ(ledger->recordCount(), 0);
        EXPECT_FALSE(organizer().isOrganizingHistory);
        for (const HistoryOrganizerBatch& b : archive().batches()) {
            if (b.batchID != u("OLD") && b.batchID != u("RUNNING")) {
                EXPECT_TRUE(b.undoneAt) << "a batch that did not commit is marked undone";
            }
        }
    }

    // While another action runs: nothing at all, not even a notice.
    SessionStore::OrganizerState busy = organizer();
    busy.isOrganizingHistory = true;
    store->setHistoryOrganizer(busy);
    store->setBackfillNotice(u("之前的提示"));
    EXPECT_FALSE(store->organizeHistory(cluster(), clock.now()));
    EXPECT_FALSE(store->organizeHistoryWorkstream(workstream(), clock.now()));
    EXPECT_EQ(notice(), u("之前的提示"));
    EXPECT_FALSE(store->confirmHistoryBatch({u("x")}, {}, clock.now()));
    EXPECT_EQ(notice(), u("正在整理历史，请稍后再试"));
    EXPECT_FALSE(store->undoHistoryOrganizerCluster(clock.now()));
    EXPECT_EQ(notice(), u("没有可撤销的历史整理"));
}

TEST_F(HistoryOrganizerTest, AWorkstreamTakesItsPlanItemsOutGroupsTheRelatedAndUndoPutsThemBack)
{
    const auto report = store->organizeHistoryWorkstream(workstream(), clock.now());
    ASSERT_TRUE(report) << notice().toStdString();
    EXPECT_EQ(notice(), u("已整理工作流：") + report->workstreamSummaryLine() + u("；可撤销"));
    EXPECT_FALSE(plan->storedItem(u("p2"))) << "the absorbed plan item left the plan";
    ASSERT_TRUE(report->createdGroupID);
    EXPECT_EQ(plan->storedItem(u("r1"))->groupID, report->createdGroupID);
    EXPECT_EQ(store->taskGroups().size(), 1);
    EXPECT_GE(ledger->recordCount(), 1);

    ASSERT_TRUE(store->undoHistoryOrganizerCluster(clock.now()));
    EXPECT_TRUE(notice().startsWith(u("已撤销历史整理：恢复 "))) << notice().toStdString();
    EXPECT_TRUE(notice().contains(u("、1 个日程")));
    EXPECT_TRUE(plan->storedItem(u("p2")));
    EXPECT_FALSE(plan->storedItem(u("r1"))->groupID);
    EXPECT_TRUE(store->taskGroups().isEmpty());
    EXPECT_EQ(ledger->recordCount(), 0);
}

TEST_F(HistoryOrganizerTest, AWorkstreamThatFailsBeforeItsAppliedMarkPutsThePlanBack)
{
    const ConfirmedHistoryWorkstream confirmed = workstream();
    const QList<PendingAction> before = store->currentPendingActions();

    // One plan item missing when the batch takes them out.
    beforeRemove = [this] { plan->removeStoredItem(u("p2")); };
    EXPECT_FALSE(store->organizeHistoryWorkstream(confirmed, clock.now()));
    EXPECT_EQ(notice(), u("无法移除被合并成员的日程条目，本批未应用"));
    EXPECT_EQ(restoredCalls.size(), 1);
    EXPECT_TRUE(plan->storedItem(u("p2"))) << "what was taken out went back";
    EXPECT_TRUE(archive().batches().constLast().undoneAt);
    EXPECT_EQ(store->currentPendingActions(), before);
    EXPECT_EQ(ledger->recordCount(), 0);

    // The archive gone while the plan items are out: the applied mark cannot be set.
    const QString archivePath = data.filePath(HistoryOrganizerArchive::fileName);
    beforeRemove = [&] {
        ASSERT_TRUE(QFile::rename(archivePath, archivePath + u(".away")));
        blockFile(HistoryOrganizerArchive::fileName);
    };
    EXPECT_FALSE(store->organizeHistoryWorkstream(confirmed, clock.now()));
    EXPECT_TRUE(notice().startsWith(u("工作流整理保存失败："))) << notice().toStdString();
    EXPECT_TRUE(plan->storedItem(u("p2")));
    EXPECT_EQ(store->currentPendingActions(), before);
    EXPECT_EQ(storedInbox(), SessionStore::snapshotItems(before)) << "the inbox file follows memory again";
    EXPECT_EQ(ledger->recordCount(), 0);
    beforeRemove = nullptr;

    // Back on disk as it was: a batch left prepared. The next launch rolls it back, once.
    unblockFile(HistoryOrganizerArchive::fileName);
    ASSERT_TRUE(QFile::rename(archivePath + u(".away"), archivePath));
    plan->removeStoredItem(u("p2")); // as a crash would have left the plan
    open().rebuildInboxFromSnapshots(7);
    store->reconcileHistoryOrganizer();
    EXPECT_EQ(notice(), u("上次历史整理未完成，已恢复原记录与日程"));
    EXPECT_TRUE(plan->storedItem(u("p2")));
    for (const HistoryOrganizerBatch& b : archive().batches())
        EXPECT_TRUE(b.undoneAt);
    EXPECT_EQ(ids(store->currentPendingActions()), ids(before));
    EXPECT_FALSE(organizer().canUndoHistoryOrganizer);

    const QByteArray archiveBytes = [&] {
        QFile f(archivePath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    open().rebuildInboxFromSnapshots(7);
    store->reconcileHistoryOrganizer();
    EXPECT_FALSE(store->backfillNotice()) << "a second start changes nothing";
    QFile again(archivePath);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), archiveBytes);
}

TEST_F(HistoryOrganizerTest, AnUndoThatCannotFinishLeavesTheBatchApplied)
{
    ASSERT_TRUE(store->organizeHistoryWorkstream(workstream(), clock.now()));
    const QString group = *plan->storedItem(u("r1"))->groupID;
    const QList<PendingAction> merged = store->currentPendingActions();

    restoreShortBy = 1;
    EXPECT_FALSE(store->undoHistoryOrganizerCluster(clock.now()));
    EXPECT_EQ(notice(), u("撤销失败：无法把 1 个日程条目放回原位置"));
    EXPECT_EQ(removed.constLast(), 1) << "whatever went back is taken out again";
    EXPECT_FALSE(plan->storedItem(u("p2")));
    EXPECT_TRUE(archive().latestApplied());
    restoreShortBy = 0;

    blockFile(PendingInboxPersistence::fileName);
    EXPECT_FALSE(store->undoHistoryOrganizerCluster(clock.now()));
    EXPECT_TRUE(notice().startsWith(u("撤销历史整理失败："))) << notice().toStdString();
    EXPECT_FALSE(plan->storedItem(u("p2")));
    EXPECT_EQ(plan->storedItem(u("r1"))->groupID, group) << "the group goes back on its plan items";
    EXPECT_TRUE(archive().latestApplied());
    EXPECT_GE(ledger->recordCount(), 1);
    EXPECT_EQ(store->currentPendingActions(), merged);
}

// The organizer commits only what reached the plan file: with the file blocked, taking the merged
// items off the plan or putting them back fails, the organisation stays as it was and says so.
TEST_F(HistoryOrganizerTest, APlanFileThatCannotBeWrittenFailsTheWorkstreamAndItsUndo)
{
    const ConfirmedHistoryWorkstream confirmed = workstream();
    const QList<PendingAction> before = store->currentPendingActions();
    plan->flushWrites();
    blockFile(TimelinePersistence::fileName);
    EXPECT_FALSE(store->organizeHistoryWorkstream(confirmed, clock.now()));
    EXPECT_EQ(notice(), u("无法移除被合并成员的日程条目，本批未应用"));
    EXPECT_TRUE(plan->storedItem(u("p2")));
    EXPECT_FALSE(archive().latestApplied());
    EXPECT_EQ(store->currentPendingActions(), before);
    EXPECT_EQ(ledger->recordCount(), 0);

    unblockFile(TimelinePersistence::fileName);
    ASSERT_TRUE(store->organizeHistoryWorkstream(confirmed, clock.now())) << notice().toStdString();
    EXPECT_FALSE(plan->saveError());
    blockFile(TimelinePersistence::fileName);
    EXPECT_FALSE(store->undoHistoryOrganizerCluster(clock.now()));
    EXPECT_TRUE(notice().startsWith(u("撤销失败："))) << notice().toStdString();
    EXPECT_TRUE(archive().latestApplied()) << "still applied, still undoable";
    EXPECT_FALSE(plan->storedItem(u("p2")));

    unblockFile(TimelinePersistence::fileName);
    EXPECT_TRUE(store->undoHistoryOrganizerCluster(clock.now())) << notice().toStdString();
    EXPECT_TRUE(plan->storedItem(u("p2")));
}

TEST_F(HistoryOrganizerTest, ABatchUsesEachTaskOnceClustersFirstAndTellsOneOutcome)
{
    duplicates();
    SessionStore::OrganizerState state = organizer();
    TaskHistoryCandidateFinder::Candidate candidate;
    candidate.id = cluster().id;
    candidate.memberIDs = cluster().memberIDs;
    TaskHistoryCandidateFinder::Candidate stale;
    stale.id = u("history:gone");
    stale.memberIDs = {u("gone-1"), u("gone-2")};
    TaskHistoryWorkstreamCandidate sharing;
    sharing.id = u("workstream:shares-a");
    sharing.members = {{u("a"), TaskHistoryRelation::same}, {u("other"), TaskHistoryRelation::same}};
    state.candidates = {candidate};
    state.allCandidates = {candidate, stale};
    state.allWorkstreams = {sharing};
    store->setHistoryOrganizer(state);

    EXPECT_FALSE(store->confirmHistoryBatch({u("not-listed")}, {}, clock.now()));
    EXPECT_EQ(notice(), u("请先勾选要整理的候选簇（未勾选的不动）"));

    const auto batch = store->confirmHistoryBatch({cluster().id, cluster().id, stale.id, u("not-listed")}, {sharing.id},
                                                  clock.now());
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->appliedClusterIDs(), QStringList{cluster().id}) << "the repeated tick counts once";
    EXPECT_EQ(batch->failedClusterIDs, (QStringList{stale.id, sharing.id}));
    EXPECT_EQ(notice(), u("已批量整理 1 簇：") + batch->summaryLine() + u("；2 簇因数据变化未应用，请重新扫描"));
    EXPECT_EQ(organizer().batchReport, batch);
    EXPECT_TRUE(organizer().candidates.isEmpty());
    EXPECT_EQ(organizer().allCandidates.size(), 1);
}

// The files of a folder as they stand, copied into another: what a kill at that moment leaves.
void copyFiles(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir())
            copyFiles(entry.filePath(), target);
        else
            ASSERT_TRUE(QFile::copy(entry.filePath(), target)) << target.toStdString();
    }
}

// A confirmation of several clusters writes each file once: every batch is recorded as prepared
// before anything else changes and marked applied together at the end, so a kill anywhere leaves
// either none of them applied (the next start rolls all back) or all of them (the next start
// replays their merges into the ledger and the inbox).
TEST_F(HistoryOrganizerTest, ABatchCommitsAllOrNoneAndTheNextStartRepairsAKillInBetween)
{
    const ConfirmedHistoryWorkstream confirmed = workstream();
    store->setCurrentPendingActions({done("a", "整理 Q3 预算评审材料"), done("b", "整理Q3预算评审材料！"),
                                     done("c", "整理 Q3 预算评审材料。"), done("w1", "整理 Q3 预算评审材料。"),
                                     card("other", "回复张三关于合同的邮件")});
    store->persistCurrentAnalysis();
    const QStringList before = ids(store->currentPendingActions());
    TaskHistoryCandidateFinder::Candidate candidate;
    candidate.id = cluster().id;
    candidate.memberIDs = cluster().memberIDs;
    TaskHistoryWorkstreamCandidate stream;
    stream.id = confirmed.id;
    stream.title = stream.token = confirmed.title;
    stream.members = confirmed.members;
    SessionStore::OrganizerState state = organizer();
    state.allCandidates = {candidate};
    state.allWorkstreams = {stream};
    store->setHistoryOrganizer(state);

    // Reopens every store on the files of `folder`, as the next start finds them, and repairs.
    const auto restartFrom = [&](const QString& folder) {
        store.reset();
        plan.reset();
        ASSERT_TRUE(QDir(data.path()).removeRecursively());
        copyFiles(folder, data.path());
        ledger = std::make_shared<TaskMergeLedger>(data.filePath(TaskMergeLedger::fileName));
        TimelineStore::Dependencies deps;
        deps.folder = data.path();
        deps.clock = &clock;
        deps.timeZone = QTimeZone::utc();
        deps.ledger = ledger;
        plan = std::make_unique<TimelineStore>(nullptr, nullptr, deps);
        open().rebuildInboxFromSnapshots(7);
        store->reconcileHistoryOrganizer();
    };

    // Killed once the batches are recorded as prepared, before the plan, inbox and applied mark.
    TempDir killedEarly;
    beforeRemove = [&] {
        flushStore();
        plan->flushWrites();
        copyFiles(data.path(), killedEarly.path());
    };
    const auto batch = store->confirmHistoryBatch({cluster().id}, {confirmed.id}, clock.now());
    beforeRemove = nullptr;
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->appliedClusterIDs(), (QStringList{cluster().id, confirmed.id})) << notice().toStdString();
    EXPECT_EQ(removed, QList<qsizetype>{1}) << "one removal from the plan for the whole batch";
    EXPECT_EQ(ids(store->currentPendingActions()), (QStringList{u("a"), u("other")}));
    EXPECT_EQ(ids(SessionStore::pendingActions(storedInbox())), ids(store->currentPendingActions()));
    const qsizetype merges = ledger->recordCount();
    EXPECT_EQ(merges, 2 + 2) << "b and c into a; two of p1, p2 and w1 into the third";
    EXPECT_EQ(archive().batches().size(), 2);

    // Killed after the applied mark, before the ledger took the merges: the start replays them.
    TempDir killedLate;
    flushStore();
    plan->flushWrites();
    copyFiles(data.path(), killedLate.path());
    QFile::remove(QDir(killedLate.path()).filePath(TaskMergeLedger::fileName));
    if (QFile::exists(QDir(killedEarly.path()).filePath(TaskMergeLedger::fileName))) {
        ASSERT_TRUE(QFile::copy(QDir(killedEarly.path()).filePath(TaskMergeLedger::fileName),
                                QDir(killedLate.path()).filePath(TaskMergeLedger::fileName)));
    }
    restartFrom(killedLate.path());
    EXPECT_EQ(ledger->recordCount(), merges);
    EXPECT_EQ(ids(store->currentPendingActions()), (QStringList{u("a"), u("other")}));
    EXPECT_FALSE(plan->storedItem(u("p2")));
    EXPECT_EQ(organizer().reports.size(), 2);
    EXPECT_FALSE(store->backfillNotice());

    restartFrom(killedEarly.path());
    EXPECT_EQ(notice(), u("上次历史整理未完成，已恢复原记录与日程"));
    ASSERT_EQ(archive().batches().size(), 2);
    for (const HistoryOrganizerBatch& b : archive().batches())
        EXPECT_TRUE(b.undoneAt) << "both rolled back, none half applied";
    EXPECT_EQ(QSet<QString>(before.cbegin(), before.cend()), [&] {
        const QStringList now = ids(store->currentPendingActions());
        return QSet<QString>(now.cbegin(), now.cend());
    }());
    EXPECT_TRUE(plan->storedItem(u("p2")));
    EXPECT_EQ(ledger->recordCount(), 0);

    // A write that fails part-way applies none: the inbox file cannot take the batch.
    state = organizer();
    state.allCandidates = {candidate};
    state.allWorkstreams = {stream};
    store->setHistoryOrganizer(state);
    const QList<PendingAction> current = store->currentPendingActions();
    blockFile(PendingInboxPersistence::fileName);
    const auto failed = store->confirmHistoryBatch({cluster().id}, {confirmed.id}, clock.now());
    unblockFile(PendingInboxPersistence::fileName);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->appliedClusterIDs().isEmpty());
    EXPECT_EQ(failed->failedClusterIDs, (QStringList{cluster().id, confirmed.id}));
    EXPECT_TRUE(notice().contains(u("历史整理保存失败："))) << notice().toStdString();
    EXPECT_EQ(store->currentPendingActions(), current);
    EXPECT_TRUE(plan->storedItem(u("p2"))) << "the plan items went back";
    EXPECT_EQ(ledger->recordCount(), 0);
    EXPECT_FALSE(archive().latestApplied());
}

TEST(HistoryOrganizerDeciderTest, SameWhenTheFinderRelatesDifferentOnlyForAHardConflict)
{
    const auto fields = [](const char* id, const char* title, const char* project) {
        TaskIdentityFields f;
        f.id = u(id);
        f.title = u(title);
        f.projectID = u(project);
        return f;
    };
    struct Case {
        const char* name;
        TaskIdentityFields a;
        TaskIdentityFields b;
        TaskIdentityVerdict verdict;
    };
    const QList<Case> cases{
        {"one task, other projects", fields("t", "整理周报", "甲"), fields("t", "发送合同", "乙"), TaskIdentityVerdict::same},
        {"same wording", fields("t1", "整理 Q3 预算评审材料", "甲"), fields("t2", "整理Q3预算评审材料！", "甲"), TaskIdentityVerdict::same},
        {"project conflict", fields("t1", "整理 Q3 预算评审材料", "甲"), fields("t2", "整理 Q3 预算评审材料", "乙"),
         TaskIdentityVerdict::different},
        {"unrelated", fields("t1", "整理周报", "甲"), fields("t2", "预约会议室", "甲"), TaskIdentityVerdict::uncertain},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SessionStore::historyOrganizerDecider(c.a, c.b), c.verdict) << c.name;
}

} // namespace
} // namespace vesk
