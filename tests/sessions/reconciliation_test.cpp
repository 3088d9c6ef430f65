#include "sessions/session_store_fixture.h"

#include <QSemaphore>

namespace vesk {
namespace {

using namespace test;
using Action = TaskReconciliationAction;

// A coroutine started at once and driven by the event loop.
template <class T>
class Started {
public:
    explicit Started(QCoro::Task<T> task)
        : state_(std::make_shared<State>())
    {
        runner_ = [](QCoro::Task<T> inner, std::shared_ptr<State> state) -> QCoro::Task<void> {
            state->result.emplace(co_await std::move(inner));
        }(std::move(task), state_);
    }
    T settle()
    {
        EXPECT_TRUE(spinUntil([this] { return state_->result.has_value(); }));
        return state_->result.value_or(T{});
    }

private:
    struct State {
        std::optional<T> result;
    };
    std::shared_ptr<State> state_;
    QCoro::Task<void> runner_;
};

TaskUpdatePatch patch(const char* target, const PendingAction& before, const char* newDetail, const QDateTime& at)
{
    TaskUpdatePatch p;
    p.observationID = u("obs-") + u(target);
    p.targetID = u(target);
    p.before = {before.detail, before.deliverable, before.acceptanceCriteria, before.lastActivityAt};
    p.after = {u(newDetail), before.deliverable, before.acceptanceCriteria, at};
    p.appliedAt = at;
    return p;
}

TaskReconciliationDecision decision(const QString& observation, Action action, std::optional<TaskUpdatePatch> contentPatch = {},
                                    std::optional<QString> group = {})
{
    TaskReconciliationDecision d;
    d.observationID = observation;
    d.sourceRef = u("ref");
    d.action = action;
    d.reason = u("理由");
    d.contentPatch = std::move(contentPatch);
    d.groupID = std::move(group);
    return d;
}

class ReconciliationTest : public SessionStoreFixture {
protected:
    TaskReconciliationReceipt receipt(const char* key, const char* sourceKey, QList<TaskReconciliationDecision> decisions)
    {
        TaskReconciliationReceipt r;
        r.receiptKey = u(key);
        r.sourceKey = u(sourceKey);
        r.createdAt = clock.now();
        r.decisions = std::move(decisions);
        return r;
    }
    TaskObservationSource finalSource(const QString& sessionId)
    {
        TaskObservationSource source;
        source.kind = TaskObservationSource::Kind::final;
        source.sessionID = sessionId;
        source.frameRange = std::pair<qint64, qint64>(0, 41);
        return source;
    }
    PendingAction dated(const char* id, const char* title)
    {
        PendingAction a = card(id, title);
        a.createdAt = clock.now().addSecs(-600);
        a.lastActivityAt = a.createdAt;
        return a;
    }
    QString sessionId = sessionName(QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::UTC));
};

TEST_F(ReconciliationTest, TheStoreOwnsOneReconcilerWithTheApplicationsPolicy)
{
    SessionStore& s = makeStore();
    EXPECT_EQ(&s.taskReconciler(), &s.taskReconciler());
    EXPECT_EQ(s.taskReconciler().policy(), (TaskReconcilerPolicy{8, 4, 2, 0.72, 0.62, 0.45}));
}

TEST_F(ReconciliationTest, TheCatalogHoldsVisibleSuggestionsPlanItemsDecisionsAndGroups)
{
    SessionStore& s = makeStore();
    s.setCurrentPendingActions({card("open", "待处理的建议"), card("handled", "已完成的建议", ActionStatus::done)});
    s.setLivePendingActionsBySession({{sessionId, {card("live", "实时的建议")}}});
    s.setActiveLiveSessionID(sessionId);
    s.recordDecision(decisionOn("d1", "decided", DecisionType::skipped, clock.now()));
    s.recordDecision(decisionOn("d2", "drafted", DecisionType::draftOnly, clock.now()));
    PendingActionsSnapshotItem planned;
    planned.id = u("plan");
    planned.title = u("计划里的任务");
    planned.status = u("planned");
    s.historyTimelineRecords = [&] { return QList<TaskHistoryRecord>{TaskHistoryRecord(planned, std::nullopt, {})}; };

    EXPECT_EQ(s.handledDecisionsForCatalog().size(), 2) << "draft-only decisions included";
    const TaskCatalogSnapshot catalog = s.taskCatalogSnapshot();
    QStringList entries;
    for (const auto& item : catalog.items)
        entries.append(item.id + u("/") + toRaw(item.provenance) + u("/") + item.sourceKey.value_or(u("-")));
    EXPECT_EQ(entries, (QStringList{"open/openPending/-", "live/openPending/live:" + sessionId, "handled/handledInbox/-",
                                    "plan/handledTimeline/-", "decided/handledDecision/-"}));
    EXPECT_FALSE(catalog.items.at(3).userEdited);
}

TEST_F(ReconciliationTest, AReceiptPatchesCardsThatStillTakeItAndGroupsTheOthers)
{
    PendingAction plain = dated("a", "整理周报");
    PendingAction edited = dated("e", "用户改过");
    edited.userEdited = true;
    const TaskReconciliationReceipt r =
        receipt("r", "final:S", {decision(u("a"), Action::update, patch("a", plain, "新细节", clock.now())),
                                 decision(u("e"), Action::update, patch("e", edited, "覆盖", clock.now()), u("g1")),
                                 decision(u("rel"), Action::related, std::nullopt, u("g2")),
                                 decision(u("same"), Action::none)});
    const auto applied = SessionStore::applyingReconciliation(r, {plain, edited, card("rel", "相关"), card("x", "无关")});
    EXPECT_EQ(applied.at(0).detail, u("新细节"));
    EXPECT_FALSE(applied.at(0).groupID);
    EXPECT_EQ(applied.at(1).detail, edited.detail);
    EXPECT_EQ(applied.at(1).groupID, u("g1"));
    EXPECT_EQ(applied.at(2).groupID, u("g2"));
    EXPECT_EQ(applied.at(3), card("x", "无关"));
    EXPECT_EQ(ids(SessionStore::actionsCarrying({plain, card("same", "同"), card("rel", "相关")}, r)), (QStringList{"rel"}));
    EXPECT_EQ(SessionStore::actionsCarrying({plain}, receipt("empty", "x", {})).size(), 1);
}

TEST_F(ReconciliationTest, StoredUpdatesApplyToTheInboxElseALiveCopyAndUndoRestoresThem)
{
    SessionStore& s = makeStore();
    const PendingAction inbox = dated("t", "整理周报");
    PendingAction moved = dated("m", "已经改过的建议");
    const TaskUpdatePatch stalePatch = patch("m", moved, "过时的补全", clock.now());
    moved.detail = u("用户后来写的细节");
    PendingAction liveTarget = dated("m", "已经改过的建议");
    s.setCurrentPendingActions({inbox, moved});
    s.setLivePendingActionsBySession({{sessionId, {liveTarget}}});
    s.setActiveLiveSessionID(sessionId);
    const TaskReconciliationReceipt r =
        receipt("r1", "live:" + sessionId.toUtf8(),
                {decision(u("obs-t"), Action::update, patch("t", inbox, "补全的细节", clock.now())),
                 decision(u("obs-m"), Action::update, stalePatch)});
    s.historyOrganizerArchive()->persist(r, {}, {});

    const QSet<QString> applied = s.applyReconciliationUpdates(r);
    EXPECT_EQ(applied, (QSet<QString>{u("obs-t"), u("obs-m")}));
    EXPECT_EQ(s.currentPendingActions().first().detail, u("补全的细节"));
    EXPECT_EQ(storedInbox().first().detail, u("补全的细节"));
    EXPECT_EQ(s.currentPendingActions().at(1).detail, u("用户后来写的细节")) << "a moved-on inbox copy is left alone";
    EXPECT_EQ(s.livePendingActionsBySession().value(sessionId).first().detail, u("过时的补全"));
    EXPECT_TRUE(s.canUndoReconciliationUpdate());

    ASSERT_TRUE(s.undoLastReconciliationUpdate(clock.now()));
    EXPECT_EQ(s.currentPendingActions().first().detail, inbox.detail);
    EXPECT_EQ(s.currentPendingActions().first().lastActivityAt, inbox.lastActivityAt);
    EXPECT_EQ(s.livePendingActionsBySession().value(sessionId).first().detail, liveTarget.detail);
    EXPECT_EQ(s.backfillNotice(), u("已撤销自动补全：恢复更新前的正文与活动时间"));
    EXPECT_FALSE(s.canUndoReconciliationUpdate());
    EXPECT_FALSE(s.undoLastReconciliationUpdate(clock.now()));
    EXPECT_EQ(s.backfillNotice(), u("没有可撤销的自动补全"));

    TaskReconciliationReceipt failed = r;
    failed.persistenceError = u("磁盘已满");
    EXPECT_TRUE(s.applyReconciliationUpdates(failed).isEmpty());
}

TEST_F(ReconciliationTest, AnUpdateWhoseTargetsAllChangedIsMarkedUndoneWithoutTouchingThem)
{
    SessionStore& s = makeStore();
    PendingAction target = dated("t", "整理周报");
    const TaskUpdatePatch p = patch("t", target, "补全的细节", clock.now());
    target.detail = u("用户自己改的");
    s.setCurrentPendingActions({target});
    s.historyOrganizerArchive()->persist(receipt("r1", "manual", {decision(u("obs-t"), Action::update, p)}), {}, {});
    s.reloadReconciliationUpdateUndo();
    EXPECT_FALSE(s.undoLastReconciliationUpdate(clock.now()));
    EXPECT_EQ(s.backfillNotice(), u("自动补全的目标已被改动，未覆盖；该批标记为已撤销"));
    EXPECT_EQ(s.currentPendingActions().first().detail, u("用户自己改的"));
    EXPECT_FALSE(s.canUndoReconciliationUpdate());
}

TEST_F(ReconciliationTest, ReplayingWithoutPreferenceRestoresTheLiveAndTheInboxCopy)
{
    SessionStore& s = makeStore();
    const PendingAction original = dated("t", "整理周报");
    const TaskUpdatePatch p = patch("t", original, "补全", clock.now());
    const PendingAction patched = *original.applying(p);
    s.setCurrentPendingActions({patched});
    s.setLivePendingActionsBySession({{sessionId, {patched}}});
    const TaskReconciliationReceipt r = receipt("r", "manual", {decision(u("obs-t"), Action::update, p)});
    EXPECT_EQ(s.replayUndoPatches(r, false), (SessionStore::UndoPatchReplay{2, true, true}));
    s.setCurrentPendingActions({patched});
    s.setLivePendingActionsBySession({{sessionId, {patched}}});
    EXPECT_EQ(s.replayUndoPatches(r, true), (SessionStore::UndoPatchReplay{1, true, false}));
}

TEST_F(ReconciliationTest, WithoutFinalSuggestionsTheLiveOnesPassThroughUntouched)
{
    SessionStore& s = makeStore();
    s.setLivePendingActionsBySession({{sessionId, {card("l1", "实时建议")}}});
    s.historyOrganizerArchive()->persist(receipt("live", ("live:" + sessionId + ":w1").toUtf8(),
                                                 {decision(u("l1"), Action::add), decision(u("l0"), Action::none)}),
                                         {}, {});
    const FinalReconciliationOutcome outcome =
        runTask(s.reconcileFinalObservations({}, sessionId, finalSource(sessionId), false, false, clock.now()));
    EXPECT_EQ(ids(outcome.pendingActions), QStringList{"l1"});
    EXPECT_FALSE(outcome.receipt);
    EXPECT_EQ(outcome.notifyIDs, QSet<QString>{u("l1")});
    EXPECT_FALSE(QFile::exists(data.filePath(PendingInboxPersistence::fileName)));
}

TEST_F(ReconciliationTest, TheEndOfASessionIsReconciledMergedAndUndoneExactly)
{
    SessionStore& s = makeStore();
    s.setCurrentPendingActions({dated("a1", "整理季度预算报告"), dated("a2", "预约下周评审会议")});
    s.persistCurrentAnalysis();
    const QList<PendingActionsSnapshotItem> before = storedInbox();
    const PendingAction liveCard = dated("l1", "回复客户关于合同的邮件");
    s.setLivePendingActionsBySession({{sessionId, {liveCard}}});
    s.setActiveLiveSessionID(sessionId);

    PendingAction restated = card("f1", "回复客户关于合同的邮件");
    restated.detail = liveCard.detail.value() + u("，并附上修改后的条款");
    PendingAction fresh = card("f2", "更新招聘计划的岗位说明");
    QList<PendingActionsSnapshotItem> announced;
    s.onNewPendingSuggestions = [&](const QList<PendingActionsSnapshotItem>& items) { announced = items; };

    const FinalReconciliationOutcome outcome =
        runTask(s.reconcileFinalObservations({restated, fresh}, sessionId, finalSource(sessionId), false, false, clock.now()));
    ASSERT_TRUE(outcome.receipt);
    EXPECT_EQ(ids(outcome.pendingActions), (QStringList{"l1", "f2"})) << "the restatement is carried by its live card";
    EXPECT_EQ(outcome.pendingActions.first().detail, restated.detail) << "and completed it";
    EXPECT_TRUE(outcome.notifyIDs.contains(u("f2")));
    EXPECT_FALSE(s.canUndoFinalReconciliation()) << "its snapshot is only prepared: an undo would refuse";

    s.endLiveSession(sessionId);
    ASSERT_TRUE(runTask(s.mergeInbox(outcome.pendingActions, outcome.receipt, outcome.notifyIDs, true, std::nullopt,
                                     std::nullopt, std::nullopt)));
    EXPECT_TRUE(s.canUndoFinalReconciliation());
    EXPECT_EQ(ids(s.currentPendingActions()), (QStringList{"a1", "a2", "l1", "f2"}));
    QStringList announcedIDs;
    for (const auto& item : announced)
        announcedIDs.append(item.id);
    EXPECT_EQ(announcedIDs, QStringList{"f2"});
    EXPECT_EQ(storedInbox().size(), 4);

    ASSERT_TRUE(s.undoLastFinalReconciliation(clock.now()));
    EXPECT_EQ(s.backfillNotice(), u("已撤销最终综合：恢复任务、来源与组关系"));
    // The inbox as it was, plus the session's live card (it stood before the pass) without the
    // content the pass completed it with; the card the pass added is gone.
    const QList<PendingActionsSnapshotItem> expected = before + SessionStore::snapshotItems({liveCard});
    EXPECT_EQ(SessionStore::snapshotItems(s.currentPendingActions()), expected);
    EXPECT_EQ(storedInbox(), expected);
    EXPECT_FALSE(s.canUndoFinalReconciliation());
    EXPECT_FALSE(s.undoLastFinalReconciliation(clock.now()));
    EXPECT_EQ(s.backfillNotice(), u("没有可撤销的最终综合"));
}

TEST_F(ReconciliationTest, UndoingAFinalPassLeavesAGroupTheUserRenamedSinceAndSaysSo)
{
    SessionStore& s = makeStore();
    const QList<PendingActionsSnapshotItem> inbox = SessionStore::snapshotItems({dated("a1", "整理季度预算报告")});
    const TaskGroupRecord formed(u("g1"), u("预算"), {u("a1")}, TaskGroupRecord::Source::model, clock.now(), clock.now());
    const TaskGroupRecord other(u("g2"), u("招聘"), {u("a2")}, TaskGroupRecord::Source::model, clock.now(), clock.now());
    TaskReconciliationReceipt r = receipt("final-r", ("final:" + sessionId).toUtf8(), {decision(u("a1"), Action::add)});
    r.groups = {formed, other};
    s.historyOrganizerArchive()->persist(r, r.groups, {});
    PendingInboxPersistence file(data.filePath(PendingInboxPersistence::fileName));
    file.finish(inbox, {}, {}, file.takeSnapshot(inbox, QString(), clock.now(), PendingInboxPersistence::finalKind, r.receiptKey));
    s.reloadTaskGroups();
    ASSERT_TRUE(s.renameTaskGroup(u("g1"), u("用户起的名字"), clock.now().addSecs(60)));

    ASSERT_TRUE(s.undoLastFinalReconciliation(clock.now().addSecs(120)));
    EXPECT_EQ(s.backfillNotice(), u("已撤销最终综合：恢复任务、来源与组关系；1 个任务组此后已被改动，保持原样"));
    ASSERT_EQ(s.taskGroups().size(), 1) << "the untouched group of the pass is gone";
    EXPECT_EQ(s.taskGroups().first().title, u("用户起的名字"));
}

// The inbox keeps the undo snapshot of its latest bulk change alone: a later change ends the
// offer of the one before, on the desk as after a restart, and each undo takes back only its own.
TEST_F(ReconciliationTest, AFinalUndoRefusesOnceALaterBulkChangeReplacedItsSnapshot)
{
    SessionStore& s = makeStore();
    s.setCurrentPendingActions({dated("a1", "整理季度预算报告"), dated("a2", "整理季度预算报告")});
    runTask(s.backfillPendingActions(SessionStore::backfillVersion, clock.now(), true, SuggestionBackfillPlanner::Trigger::manual));
    ASSERT_TRUE(s.canUndoBackfill());
    const FinalReconciliationOutcome outcome = runTask(
        s.reconcileFinalObservations({card("f2", "更新招聘计划的岗位说明")}, sessionId, finalSource(sessionId), false, false, clock.now()));
    ASSERT_TRUE(runTask(s.mergeInbox(outcome.pendingActions, outcome.receipt, std::nullopt, true, std::nullopt, std::nullopt,
                                     std::nullopt)));
    ASSERT_TRUE(s.canUndoFinalReconciliation());
    EXPECT_FALSE(s.canUndoBackfill()) << "the tidy's snapshot was replaced by the synthesis's";
    const auto synthesised = s.currentPendingActions();
    EXPECT_FALSE(s.undoBackfill()) << "the tidy's undo would take back the synthesis";
    EXPECT_EQ(s.currentPendingActions(), synthesised);

    // The same after a restart, and a later pass ends the synthesis's offer in turn.
    SessionStore& restarted = makeStore();
    restarted.rebuildInboxFromSnapshots(7);
    restarted.reloadReconciliationUpdateUndo();
    EXPECT_FALSE(restarted.canUndoBackfill());
    EXPECT_TRUE(restarted.canUndoFinalReconciliation());
    runTask(restarted.backfillPendingActions(SessionStore::backfillVersion, clock.now(), true,
                                             SuggestionBackfillPlanner::Trigger::manual));
    EXPECT_FALSE(restarted.canUndoFinalReconciliation());
    const auto inbox = restarted.currentPendingActions();
    EXPECT_FALSE(restarted.undoLastFinalReconciliation(clock.now()));
    EXPECT_EQ(restarted.backfillNotice(), u("这次最终综合的撤销快照已被后续批次覆盖，未改动任何数据"));
    EXPECT_EQ(restarted.currentPendingActions(), inbox);
}

TEST_F(ReconciliationTest, APlainMergeCombinesWithoutAnUndoBatchAndAnEmptyOrIdenticalOneChangesNothing)
{
    SessionStore& s = makeStore();
    EXPECT_FALSE(runTask(s.mergeInbox({}, receipt("r", "final:x", {}), std::nullopt, true, {}, {}, {})));
    s.setCurrentPendingActions({dated("a1", "整理季度预算报告")});
    ASSERT_TRUE(runTask(s.mergeInbox({card("n1", "新的建议内容")}, std::nullopt, QSet<QString>{}, true, {}, {}, {})));
    EXPECT_EQ(ids(s.currentPendingActions()), (QStringList{"a1", "n1"}));
    PendingInboxPersistence file(data.filePath(PendingInboxPersistence::fileName));
    EXPECT_FALSE(file.latestBatch());
    EXPECT_FALSE(runTask(s.mergeInbox({card("n1", "新的建议内容")}, std::nullopt, std::nullopt, true, {}, {}, {})));
}

TEST_F(ReconciliationTest, ACrossSessionMergeKeepsWhatTheUserDidWhileTheReconcilerRanAndCanBeUndone)
{
    SessionStore& s = makeStore();
    const PendingAction existing = dated("a1", "整理季度预算报告");
    s.setCurrentPendingActions({existing, dated("a2", "预约下周评审会议")});
    s.persistCurrentAnalysis();
    QList<TaskIdentityEvaluation::MergeScope> asked;
    s.identityMergeGate = [&](TaskIdentityEvaluation::MergeScope scope) {
        asked.append(scope);
        return false;
    };

    auto gate = std::make_unique<PoolGate>(pool);
    Started<bool> merge(s.mergeInbox({card("f2", "更新招聘计划的岗位说明"), card("f3", "整理季度预算报告")}, std::nullopt,
                                     std::nullopt, false, std::nullopt, std::nullopt, std::nullopt));
    // While the reconciler waits for a thread, the user edits one card and skips the other.
    IncrementalSuggestionMerge::Content edit = existing.mergeableContent<IncrementalSuggestionMerge::Content>();
    edit.detail = u("用户在等待时写下的细节");
    ASSERT_TRUE(s.updatePendingActionContent(u("a1"), edit, std::nullopt, true));
    s.updatePendingActionStatus(u("a2"), ActionStatus::skipped, std::nullopt);
    const QList<PendingAction> userState = s.currentPendingActions();
    gate->release();
    ASSERT_TRUE(merge.settle());

    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(s.currentPendingActions().at(0).detail, u("用户在等待时写下的细节"));
    EXPECT_TRUE(s.currentPendingActions().at(0).userEdited);
    EXPECT_EQ(s.currentPendingActions().at(1).status, ActionStatus::skipped);
    // f3 words a1 word for word: the merge adds it, and the inbox's tidy folds the two later.
    EXPECT_EQ(ids(s.currentPendingActions()), (QStringList{"a1", "a2", "f2", "f3"}));
    EXPECT_EQ(pendingActionsOf(storedInbox()), s.currentPendingActions());
    EXPECT_TRUE(s.canUndoCrossSessionMerge());

    ASSERT_TRUE(s.undoLastCrossSessionMerge(clock.now()));
    EXPECT_EQ(s.backfillNotice(), u("已撤销跨会话并入：恢复任务、来源与组关系"));
    EXPECT_EQ(s.currentPendingActions(), userState);
    EXPECT_FALSE(s.undoLastCrossSessionMerge(clock.now()));
}

} // namespace
} // namespace vesk
