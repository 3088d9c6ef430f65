#include "sessions/session_store_fixture.h"

namespace vesk {
namespace {

using namespace test;

struct PlanItem {
    QString id;
    QString title;
    std::optional<QDateTime> createdAt;
    TaskIdentityFields identityFields() const
    {
        return TaskIdentityFields(id, title, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, false, false);
    }
};

class SettleTest : public SessionStoreFixture {
protected:
    PendingAction dated(const char* id, const char* title)
    {
        PendingAction a = card(id, title);
        a.createdAt = clock.now().addSecs(-3600);
        return a;
    }
    CompletionEvidence evidence(const char* text)
    {
        return {u(text), clock.now(), u("Mail"), u("active_work"), 90, u("currentStep"), u("ref")};
    }
    void breakInboxFile() { ASSERT_TRUE(QDir().mkpath(data.filePath(PendingInboxPersistence::fileName))); }
};

TEST_F(SettleTest, ScreenEvidenceClosesInboxSuggestionsUndoablyAndTheUndoWithdrawsItsDecisions)
{
    SessionStore& s = makeStore();
    EXPECT_EQ(s.applyCompletionEvidence({}, clock.now()), 0);
    PendingAction edited = dated("edited", "提交季度预算报告");
    edited.userEdited = true;
    s.setCurrentPendingActions({dated("budget", "提交季度预算报告"), edited, card("undated", "提交季度预算报告")});
    const qsizetype closed = s.applyCompletionEvidence({evidence("已提交季度预算报告")}, clock.now());
    ASSERT_EQ(closed, 1);
    const PendingAction done = s.currentPendingActions().first();
    EXPECT_EQ(done.status, ActionStatus::done);
    EXPECT_EQ(done.resolvedBy, u("auto"));
    EXPECT_EQ(s.currentPendingActions().at(1).status, ActionStatus::pending) << "user-edited cards are never judged";
    ASSERT_EQ(s.todayDecisions().size(), 1);
    EXPECT_EQ(s.todayDecisions().first().source, u("observation"));
    EXPECT_EQ(s.backfillNotice(), u("已根据后续观察把 1 条建议标为已完成；不对可撤销"));
    EXPECT_TRUE(s.canUndoBackfill());
    EXPECT_EQ(storedInbox().first().status, u("done"));

    ASSERT_TRUE(s.undoBackfill());
    EXPECT_EQ(s.currentPendingActions().first().status, ActionStatus::pending);
    EXPECT_TRUE(s.todayDecisions().isEmpty());
    EXPECT_TRUE(readDecisions(decisionFile(clock.now())).isEmpty());
}

TEST_F(SettleTest, AFailedInboxWriteLeavesSuggestionsDecisionsAndLedgerUntouched)
{
    SessionStore& s = makeStore();
    s.setCurrentPendingActions({dated("budget", "提交季度预算报告")});
    breakInboxFile();
    EXPECT_EQ(s.applyCompletionEvidence({evidence("已提交季度预算报告")}, clock.now()), 0);
    EXPECT_TRUE(s.backfillNotice()->startsWith(u("自动完成快照保存失败：")));
    EXPECT_EQ(s.currentPendingActions().first().status, ActionStatus::pending);
    EXPECT_TRUE(s.todayDecisions().isEmpty());

    EXPECT_EQ(s.resolveSuggestions(PlanItem{u("plan-1"), u("提交季度预算报告"), clock.now()}, false, clock.now()), 0);
    EXPECT_TRUE(s.backfillNotice()->startsWith(u("对账快照保存失败：")));
    EXPECT_EQ(s.currentPendingActions().first().status, ActionStatus::pending);
    EXPECT_TRUE(s.todayDecisions().isEmpty());
    EXPECT_EQ(ledger->recordCount(), 0);
}

TEST_F(SettleTest, APlanItemSettlesItsSuggestionsAndMapsThemToItselfUndoably)
{
    SessionStore& s = makeStore();
    PendingAction archived = dated("archived", "提交季度预算报告");
    archived.archivedAt = clock.now();
    s.setCurrentPendingActions({dated("inbox", "提交季度预算报告"), archived});
    const qsizetype settled = s.resolveSuggestions(PlanItem{u("plan-1"), u("提交季度预算报告"), clock.now()}, true, clock.now());
    ASSERT_EQ(settled, 2);
    EXPECT_EQ(s.currentPendingActions().first().status, ActionStatus::done);
    EXPECT_EQ(s.currentPendingActions().at(1).status, ActionStatus::done) << "archived cards are settled too";
    EXPECT_EQ(ledger->primaryID(u("inbox")), u("plan-1"));
    EXPECT_EQ(ledger->primaryID(u("archived")), u("plan-1"));
    EXPECT_EQ(s.todayDecisions().first().decision, DecisionType::completed);
    EXPECT_EQ(s.backfillNotice(), u("已把 2 条建议关联到你完成的任务「提交季度预算报告」；可撤销"));

    ASSERT_TRUE(s.undoBackfill());
    EXPECT_EQ(s.currentPendingActions().first().status, ActionStatus::pending);
    EXPECT_EQ(ledger->primaryID(u("inbox")), u("inbox"));
    EXPECT_EQ(ledger->primaryID(u("archived")), u("archived"));
    EXPECT_TRUE(s.todayDecisions().isEmpty());
}

// The merge ledger cannot be written: a plan item that settles suggestions, the undo of that,
// and a de-duplication pass each hold for this run and say that their merge record was not kept
// (without it the next start would undo the merge, or keep an undone one).
TEST_F(SettleTest, EveryStepThatCannotStoreItsMergeRecordSaysSo)
{
    const QString blocked = data.filePath(u("blocked"));
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << "a file where the ledger's folder would be";
    }
    ledger = std::make_shared<TaskMergeLedger>(QDir(blocked).filePath(TaskMergeLedger::fileName));
    SessionStore& s = makeStore();
    const auto saysUnsaved = [&] { return s.backfillNotice().value_or(QString()).contains(u("合并记录没有保存：")); };
    s.setCurrentPendingActions({dated("inbox", "提交季度预算报告"), dated("a", "整理周报"), dated("b", "整理周报")});

    ASSERT_EQ(s.resolveSuggestions(PlanItem{u("plan-1"), u("提交季度预算报告"), clock.now()}, true, clock.now()), 1);
    EXPECT_TRUE(saysUnsaved()) << s.backfillNotice().value_or(QString()).toStdString();
    EXPECT_EQ(ledger->primaryID(u("inbox")), u("plan-1")) << "the merge holds for this run";

    ASSERT_TRUE(s.undoBackfill());
    EXPECT_TRUE(saysUnsaved()) << s.backfillNotice().value_or(QString()).toStdString();

    const PendingBackfillReport pass = runTask(s.backfillPendingActions(SessionStore::backfillVersion, clock.now(), true,
                                                                        SuggestionBackfillPlanner::Trigger::manual));
    ASSERT_EQ(pass.merges.size(), 1);
    EXPECT_TRUE(saysUnsaved()) << s.backfillNotice().value_or(QString()).toStdString();
}

// However a card gets settled, it no longer shows the evidence that it might be done, in memory
// or in the stored inbox file.
enum class SettledBy { screenEvidence, planItem };

class SettlingTest : public SettleTest, public ::testing::WithParamInterface<SettledBy> {};

TEST_P(SettlingTest, ClearsTheSuspectedCompletion)
{
    SessionStore& s = makeStore();
    PendingAction suspected = dated("budget", "提交季度预算报告");
    suspected.suspectedCompleteAt = clock.now().addSecs(-60);
    suspected.suspectedCompleteEvidence = u("可能已提交季度预算报告");
    s.setCurrentPendingActions({suspected});
    const qsizetype settled = GetParam() == SettledBy::screenEvidence
        ? s.applyCompletionEvidence({evidence("已提交季度预算报告")}, clock.now())
        : s.resolveSuggestions(PlanItem{u("plan-1"), u("提交季度预算报告"), clock.now()}, true, clock.now());
    ASSERT_EQ(settled, 1);
    const PendingAction done = s.currentPendingActions().first();
    EXPECT_EQ(done.status, ActionStatus::done);
    EXPECT_FALSE(done.suspectedCompleteAt);
    EXPECT_FALSE(done.suspectedCompleteEvidence);
    const auto stored = storedInbox();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().status, u("done"));
    EXPECT_FALSE(stored.first().suspectedCompleteAt);
    EXPECT_FALSE(stored.first().suspectedCompleteEvidence);
}

INSTANTIATE_TEST_SUITE_P(Ways, SettlingTest, ::testing::Values(SettledBy::screenEvidence, SettledBy::planItem),
                         [](const auto& info) {
                             return info.param == SettledBy::screenEvidence ? "ScreenEvidence" : "PlanItem";
                         });

TEST_F(SettleTest, MatchesOnlyInLiveListsMakeNoBatch)
{
    SessionStore& s = makeStore();
    s.setLivePendingActionsBySession({{u("s1"), {dated("live", "提交季度预算报告")}}});
    s.setActiveLiveSessionID(u("s1"));
    ASSERT_EQ(s.resolveSuggestions(PlanItem{u("plan-1"), u("提交季度预算报告"), clock.now()}, false, clock.now()), 1);
    EXPECT_EQ(s.backfillNotice(), u("已把 1 条建议关联到你新建的任务「提交季度预算报告」"));
    EXPECT_FALSE(s.canUndoBackfill());
    EXPECT_EQ(s.todayDecisions().first().decision, DecisionType::accepted);
    EXPECT_EQ(ledger->primaryID(u("live")), u("plan-1"));
    EXPECT_EQ(s.livePendingActionsBySession().value(u("s1")).first().status, ActionStatus::done);
    EXPECT_FALSE(QFile::exists(data.filePath(PendingInboxPersistence::fileName)));
}

} // namespace
} // namespace vesk
