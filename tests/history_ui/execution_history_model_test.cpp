#include "run_views_support.h"
#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_execution_store.h"
#include "core/config/vesk_language.h"
#include "core/identity/task_merge_ledger.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"
#include "ui/history/execution_history_model.h"
#include "ui/history/execution_result_model.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimeZone>
#include <QUuid>

#include <utility>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using S = AgentExecutionStatus;
using D = AgentExecutionDisplayState;

const QDateTime kStart = QDateTime(QDate(2026, 3, 11), QTime(9, 0), QTimeZone::utc());
const QString kRunning = QStringLiteral("00000000-0000-4000-8000-000000000001");
const QString kDoneA = QStringLiteral("00000000-0000-4000-8000-000000000002");
const QString kDoneB = QStringLiteral("00000000-0000-4000-8000-000000000003");
const QString kFailed = QStringLiteral("00000000-0000-4000-8000-000000000004");

class ExecutionHistoryModelTest : public ::testing::Test {
protected:
    // A run of the store, moved along the status table; the newest created is listed first.
    void addRun(const QString& id, const QList<S>& steps)
    {
        AgentExecutionPackageInput input;
        input.taskID = QStringLiteral("task-") + id.right(1);
        input.title = QStringLiteral("整理周报 ") + id.right(1);
        store.create(input.taskID, id, AgentTarget::qoder, std::nullopt, std::nullopt,
                     AgentExecutionPackageBuilder::build(input, kStart), kStart);
        for (S step : steps)
            store.transition(id, step, AgentExecutionEvidenceSource::adapter, std::nullopt, std::nullopt, std::nullopt,
                             kStart);
    }

    std::unique_ptr<ExecutionHistoryModel> makeModel()
    {
        ExecutionHistoryModel::Actions actions;
        actions.takePendingFocus = [this] {
            std::optional<QString> taken = std::exchange(pendingFocus, std::nullopt);
            focusSeenCleared = !pendingFocus.has_value();
            return taken;
        };
        actions.chooseExportPath = [this](const QString& proposed) -> std::optional<QString> {
            proposedName = proposed;
            return exportPath;
        };
        return std::make_unique<ExecutionHistoryModel>(store, control, actions);
    }

    QStringList rowIds(const ExecutionHistoryModel& model) const
    {
        QStringList ids;
        for (const AgentExecutionRun& run : model.runs())
            ids.append(run.id());
        return ids;
    }

    test::TempDir tmp;
    ManualClock clock{kStart};
    AgentExecutionStore store{tmp.filePath(QStringLiteral("runs")), clock,
                              std::make_shared<TaskMergeLedger>(tmp.filePath(QStringLiteral("ledger.json")))};
    ExecutionControlCenter control{test::controlOver(store, clock)};
    std::optional<QString> pendingFocus;
    bool focusSeenCleared = false;
    std::optional<QString> exportPath;
    QString proposedName;
};

TEST_F(ExecutionHistoryModelTest, AppearanceOpensTheBusiestTabAndCountsCoverTheWholeStore)
{
    auto model = makeModel();
    EXPECT_FALSE(model->hasRuns());
    addRun(kDoneA, {S::openingTool, S::delivered, S::completed});
    addRun(kDoneB, {S::openingTool, S::delivered, S::completed});
    model->appear();
    // Everything completed: the tab stays "待处理" with nothing listed; the selection holds the
    // store's first run, which that tab does not show.
    EXPECT_EQ(model->filter(), D::needsAttention);
    EXPECT_TRUE(model->runs().isEmpty());
    EXPECT_EQ(model->selectedRunId(), kDoneB);
    EXPECT_TRUE(model->selectedRun().isEmpty());

    addRun(kRunning, {S::openingTool, S::delivered, S::running});
    auto fresh = makeModel();
    fresh->appear();
    EXPECT_EQ(fresh->filter(), D::inProgress);
    EXPECT_EQ(fresh->selectedRun().value(QStringLiteral("id")).toString(), kRunning);
    QList<int> counts;
    for (const QVariant& tab : fresh->tabs())
        counts.append(tab.toMap().value(QStringLiteral("count")).toInt());
    EXPECT_EQ(counts, (QList<int>{1, 0, 0, 2, 0}));
}

// The screen opens on runs in progress, else on runs needing attention, else on the tab it was
// on ("待处理" the first time), even when that tab lists nothing while another does.
TEST_F(ExecutionHistoryModelTest, AppearanceOpensOnRunsInProgressOrNeedingAttentionElseKeepsTheTab)
{
    const QList<S> cancelled{S::cancelled};
    const QList<S> failed{S::openingTool, S::failed};
    const QList<S> unknown{S::openingTool, S::delivered, S::resultUnknown};
    const QList<S> running{S::openingTool, S::delivered, S::running};
    const struct {
        const char* name;
        QList<QList<S>> runs;
        std::optional<D> openedBefore;  // the tab the user had open at an earlier appearance
        D opens;
        int listed;
    } cases[] = {
        {"nothing", {}, std::nullopt, D::needsAttention, 0},
        {"only cancelled", {cancelled}, std::nullopt, D::needsAttention, 0},
        {"cancelled and failed", {cancelled, failed}, std::nullopt, D::needsAttention, 0},
        {"needing attention and cancelled", {cancelled, unknown}, std::nullopt, D::needsAttention, 1},
        {"the failed tab left open", {cancelled, failed}, D::failed, D::failed, 1},
        {"running beats the tab left open", {failed, running}, D::failed, D::inProgress, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        AgentExecutionStore runs{folder.filePath(QStringLiteral("runs")), clock};
        ExecutionControlCenter controls{test::controlOver(runs, clock)};
        int n = 0;
        for (const QList<S>& steps : c.runs) {
            const QString id = QStringLiteral("00000000-0000-4000-8000-00000000010%1").arg(++n);
            AgentExecutionPackageInput input;
            input.taskID = QStringLiteral("task-") + id.right(1);
            input.title = QStringLiteral("整理周报");
            runs.create(input.taskID, id, AgentTarget::qoder, std::nullopt, std::nullopt,
                        AgentExecutionPackageBuilder::build(input, kStart), kStart);
            for (S step : steps)
                runs.transition(id, step, AgentExecutionEvidenceSource::adapter, std::nullopt, std::nullopt, std::nullopt, kStart);
        }
        ExecutionHistoryModel model(runs, controls, {});
        if (c.openedBefore)
            model.selectTab(toRaw(*c.openedBefore));
        model.appear();
        EXPECT_EQ(model.filter(), c.opens);
        EXPECT_EQ(model.runs().size(), c.listed);
        // An empty selection takes the tab's first run, else the store's first; a tab clicked
        // before has set one, which stays.
        if (c.openedBefore) {
            const auto clicked = std::find_if(runs.runs().begin(), runs.runs().end(),
                                              [](const AgentExecutionRun& run) { return run.status() == S::failed; });
            EXPECT_EQ(model.selectedRunId(), clicked->id());
        } else if (!c.runs.isEmpty()) {
            ASSERT_TRUE(model.selectedRunId().has_value());
            EXPECT_EQ(*model.selectedRunId(), c.listed > 0 ? model.runs().first().id() : runs.runs().first().id());
        } else {
            EXPECT_FALSE(model.selectedRunId().has_value());
        }
        EXPECT_EQ(model.selectedRun().isEmpty(), c.listed == 0);
    }
}

// A year of runs stays as it was drawn while one run streams: a change redraws the rows of the
// runs it changed (and of the selection), moves rows only when a run changes tab, and never
// rebuilds the list.
TEST_F(ExecutionHistoryModelTest, AChangeRedrawsOnlyTheRowsOfTheRunsItChanged)
{
    QStringList done;
    for (int i = 0; i < 20; ++i) {
        done.append(QStringLiteral("00000000-0000-4000-8000-0000000001%1").arg(i, 2, 10, QLatin1Char('0')));
        addRun(done.last(), {S::openingTool, S::delivered, S::completed});
    }
    addRun(kRunning, {S::openingTool, S::delivered, S::running});
    auto model = makeModel();
    model->selectTab(toRaw(D::completed));
    KeyedRowList& rows = *model->rowList();
    ASSERT_EQ(rows.count(), 20);
    const QVariantList before = model->rows();
    QSignalSpy redrawn(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    const auto rowsRedrawn = [&] {
        QList<int> at;
        for (const QList<QVariant>& signal : std::as_const(redrawn))
            for (int row = signal.at(0).toModelIndex().row(); row <= signal.at(1).toModelIndex().row(); ++row)
                at.append(row);
        redrawn.clear();
        return at;
    };
    const auto indexOf = [&](const QString& id) {
        for (int i = 0; i < rows.count(); ++i)
            if (rows.rows().at(i).toMap().value(QStringLiteral("id")).toString() == id)
                return i;
        return -1;
    };

    // Another tab's run streams: nothing in this tab is redrawn.
    for (int line = 0; line < 10; ++line)
        store.recordEvidence(kRunning, AgentExecutionEvidenceSource::eventStream, QStringLiteral("正在调用：read_file"),
                             std::nullopt, std::nullopt, kStart.addSecs(line));
    EXPECT_TRUE(rowsRedrawn().isEmpty());
    EXPECT_EQ(model->rows(), before);

    // A listed run gets a line: its row alone.
    store.recordEvidence(done.at(7), AgentExecutionEvidenceSource::localDatabase, QStringLiteral("已回收"), std::nullopt,
                         std::nullopt, kStart.addSecs(3600));
    EXPECT_EQ(rowsRedrawn(), QList<int>{indexOf(done.at(7))});

    // The selection moves: the two rows it left and reached.
    model->selectRun(done.at(3));
    QList<int> selection = rowsRedrawn();
    std::sort(selection.begin(), selection.end());
    QList<int> expected{0, indexOf(done.at(3))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(selection, expected);

    // The streaming run ends and joins the tab: one row in, the others untouched.
    store.transition(kRunning, S::completed, AgentExecutionEvidenceSource::eventStream, std::nullopt, std::nullopt,
                     std::nullopt, kStart.addSecs(20));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.first().at(1).toInt(), indexOf(kRunning));
    EXPECT_EQ(inserted.first().at(2).toInt(), indexOf(kRunning));
    EXPECT_TRUE(rowsRedrawn().isEmpty());
    EXPECT_EQ(rows.count(), 21);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    QList<int> counts;
    for (const QVariant& tab : model->tabs())
        counts.append(tab.toMap().value(QStringLiteral("count")).toInt());
    EXPECT_EQ(counts, (QList<int>{0, 0, 0, 21, 0}));
}

TEST_F(ExecutionHistoryModelTest, PendingFocusIsClearedFirstAndOpensTheRunsTab)
{
    addRun(kRunning, {S::openingTool, S::delivered, S::running});
    addRun(kFailed, {S::openingTool, S::failed});
    auto model = makeModel();
    model->appear();
    ASSERT_EQ(model->filter(), D::inProgress);

    pendingFocus = kFailed;
    model->consumePendingFocus();
    EXPECT_TRUE(focusSeenCleared);
    EXPECT_EQ(model->filter(), D::failed);
    EXPECT_EQ(model->selectedRunId(), kFailed);

    // An id no run has: the tab stays, the id is kept, the first run of the tab is shown.
    pendingFocus = QStringLiteral("00000000-0000-4000-8000-0000000000FF");
    model->consumePendingFocus();
    EXPECT_EQ(model->filter(), D::failed);
    EXPECT_EQ(model->selectedRunId(), QStringLiteral("00000000-0000-4000-8000-0000000000FF"));
    EXPECT_EQ(model->selectedRun().value(QStringLiteral("id")).toString(), kFailed);
}

TEST_F(ExecutionHistoryModelTest, DeletingTheSelectedRunSelectsTheNextOfTheTab)
{
    addRun(kDoneA, {S::openingTool, S::delivered, S::completed});
    addRun(kDoneB, {S::openingTool, S::delivered, S::completed});
    auto model = makeModel();
    model->selectTab(toRaw(D::completed));
    ASSERT_EQ(rowIds(*model), (QStringList{kDoneB, kDoneA}));
    EXPECT_EQ(model->selectedRunId(), kDoneB);

    model->requestDelete(kDoneA);
    model->cancelDelete();
    EXPECT_EQ(store.runs().size(), 2);

    // A record whose file cannot be deleted stays, selected, and the page says why.
    const QString heldFile = tmp.filePath(QStringLiteral("runs/") + kDoneB + QStringLiteral(".json"));
    ASSERT_TRUE(QFile::remove(heldFile));
    ASSERT_TRUE(QDir().mkpath(heldFile + QStringLiteral("/held")));
    model->requestDelete(kDoneB);
    model->confirmDelete();
    EXPECT_TRUE(model->problem().startsWith(QStringLiteral("删除失败：")));
    EXPECT_EQ(model->selectedRunId(), kDoneB);
    EXPECT_EQ(rowIds(*model), (QStringList{kDoneB, kDoneA}));
    model->dismissProblem();
    ASSERT_TRUE(QDir(heldFile).removeRecursively());

    model->requestDelete(kDoneB);
    model->confirmDelete();
    EXPECT_EQ(model->selectedRunId(), kDoneA);
    EXPECT_EQ(model->pendingDeleteId(), QString());
    model->requestDelete(kDoneA);
    model->confirmDelete();
    EXPECT_EQ(model->selectedRunId(), std::nullopt);
    EXPECT_FALSE(model->hasRuns());
}

TEST_F(ExecutionHistoryModelTest, MarkCompletedMovesTheSelectionOnlyWhenTheRunMoved)
{
    const QString partialA = QStringLiteral("00000000-0000-4000-8000-00000000000A");
    const QString partialB = QStringLiteral("00000000-0000-4000-8000-00000000000B");
    addRun(partialA, {S::openingTool, S::delivered, S::partiallyCompleted});
    addRun(partialB, {S::openingTool, S::delivered, S::partiallyCompleted});
    addRun(kRunning, {});  // awaiting confirmation: the store refuses to complete it
    auto model = makeModel();

    model->selectTab(toRaw(D::inProgress));
    ASSERT_EQ(model->selectedRunId(), kRunning);
    model->markCompleted(kRunning);
    EXPECT_FALSE(model->problem().isEmpty());
    EXPECT_EQ(model->selectedRunId(), kRunning);
    model->dismissProblem();

    model->selectTab(toRaw(D::needsAttention));
    ASSERT_EQ(model->selectedRunId(), partialB);
    model->markCompleted(partialB);
    EXPECT_EQ(model->problem(), QString());
    EXPECT_EQ(store.run(partialB)->displayState(), D::completed);
    EXPECT_EQ(model->selectedRunId(), partialA);
}

TEST_F(ExecutionHistoryModelTest, ExportWritesTheCurrentTabOnlyAndSaysWhenItFails)
{
    addRun(kRunning, {S::openingTool, S::delivered, S::running});
    addRun(kDoneA, {S::openingTool, S::delivered, S::completed});
    auto model = makeModel();
    model->selectTab(toRaw(D::completed));

    model->exportRuns();  // cancelled
    EXPECT_EQ(proposedName, QStringLiteral("vesk-execution-history.json"));
    EXPECT_EQ(model->problem(), QString());

    exportPath = tmp.filePath(QStringLiteral("out.json"));
    model->exportRuns();
    QFile file(*exportPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray array = QJsonDocument::fromJson(file.readAll()).array();
    ASSERT_EQ(array.size(), 1);
    EXPECT_EQ(AgentExecutionRun::fromJson(array.first().toObject()).id(), kDoneA);

    exportPath = tmp.filePath(QStringLiteral("runs"));  // a folder: the file cannot be written
    model->exportRuns();
    EXPECT_TRUE(model->problem().startsWith(QStringLiteral("导出失败：")));
}

// A row says the state of its tab, not the run's own status, and its time the list's way, without
// the year, in the running language. The time is the run's last change, a verdict included, on the
// row, the selected run and the result view alike.
TEST_F(ExecutionHistoryModelTest, ARowShowsItsTabsStateAndTheListsTime)
{
    const QDateTime at = QDateTime(QDate(2026, 3, 7), QTime(14, 5), Qt::LocalTime).toUTC();
    addRun(kDoneA, {S::openingTool, S::delivered});
    store.transition(kDoneA, S::partiallyCompleted, AgentExecutionEvidenceSource::adapter, std::nullopt, std::nullopt,
                     std::nullopt, at);
    ASSERT_TRUE(store.review(kDoneA, AgentExecutionReviewOutcome::continueWork, std::nullopt, at.addDays(1).addSecs(3600)));
    const VeskLanguage before = VeskLanguage::current();
    struct Case {
        VeskLanguage::Value language;
        const char* status;
        const char* row;
        const char* selected;
        const char* result;
    };
    for (const Case& c : {Case{VeskLanguage::zhHans, "待处理", "03月08日 15:05", "03/08 15:05", "2026年3月8日 15:05"},
                          Case{VeskLanguage::en, "Needs attention", "Mar 8, 15:05", "03/08 15:05", "Mar 8, 2026 3:05 PM"}}) {
        // The language is chosen before the window is built.
        VeskLanguage::setCurrent(VeskLanguage(c.language));
        auto model = makeModel();
        model->appear();
        ASSERT_EQ(model->filter(), D::needsAttention);
        const QVariantList rows = model->rows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().toMap().value(QStringLiteral("status")).toString(), QString::fromUtf8(c.status));
        EXPECT_EQ(rows.first().toMap().value(QStringLiteral("updated")).toString(), QString::fromUtf8(c.row));
        EXPECT_EQ(model->selectedRun().value(QStringLiteral("updated")).toString(), QString::fromUtf8(c.selected));
        EXPECT_EQ(model->result()->header().value(QStringLiteral("updated")).toString(), QString::fromUtf8(c.result));
    }
    VeskLanguage::setCurrent(before);
}

// Failed, cancelled, completed and running runs look apart in the list; the badge counts them all,
// and a run dispatched from a chat leads back to that conversation.
TEST_F(ExecutionHistoryModelTest, RowsAreColouredByStateAndLeadBackToTheirConversation)
{
    addRun(kRunning, {S::openingTool, S::delivered, S::running});
    addRun(kDoneA, {S::openingTool, S::delivered, S::completed});
    addRun(kFailed, {S::openingTool, S::failed});
    const QString chat = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    const QString fromChat = QStringLiteral("00000000-0000-4000-8000-000000000009");
    AgentExecutionPackageInput input;
    input.taskID = QStringLiteral("task-9");
    input.title = QStringLiteral("回复邮件");
    store.create(input.taskID, fromChat, AgentTarget::qoder, std::nullopt, chat, AgentExecutionPackageBuilder::build(input, kStart),
                 kStart);
    store.transition(fromChat, S::cancelled, AgentExecutionEvidenceSource::userAction, std::nullopt, std::nullopt, std::nullopt,
                     kStart);
    QList<QUuid> opened;
    ExecutionHistoryModel::Actions actions;
    actions.openConversation = [&](const QUuid& id) { opened.append(id); };
    ExecutionHistoryModel model(store, control, actions);
    EXPECT_EQ(model.totalCount(), 4);

    const struct {
        D tab;
        const char* icon;
        const char* color;
    } cases[] = {
        {D::inProgress, "arrow.triangle.2.circlepath", "accent"},
        {D::completed, "checkmark.circle.fill", "success"},
        {D::failed, "exclamationmark.triangle.fill", "danger"},
        {D::cancelled, "xmark.circle.fill", "warning"},
    };
    for (const auto& c : cases) {
        model.selectTab(toRaw(c.tab));
        ASSERT_EQ(model.rows().size(), 1) << toRaw(c.tab).toStdString();
        const QVariantMap row = model.rows().first().toMap();
        EXPECT_EQ(row.value(QStringLiteral("icon")).toString(), QString::fromLatin1(c.icon));
        EXPECT_EQ(row.value(QStringLiteral("color")).toString(), QString::fromLatin1(c.color));
        EXPECT_EQ(model.totalCount(), 4) << "the badge does not follow the tab";
        // Only the run started from a chat has the way back.
        EXPECT_EQ(model.selectedRun().value(QStringLiteral("conversationId")).toString().isEmpty(), c.tab != D::cancelled);
    }
    model.openConversation(fromChat);
    model.openConversation(kFailed);
    EXPECT_EQ(opened, QList<QUuid>{QUuid::fromString(chat)});
}

// The audit shows the ticks stored with the run, never ticks nobody gave: an older run without a
// record of them says so, and a risky run shows exactly what was ticked for it.
TEST_F(ExecutionHistoryModelTest, TheAuditShowsTheStoredTicksAndCopiesThePromptUntouched)
{
    AgentExecutionPackageInput input;
    input.taskID = QStringLiteral("task-r");
    input.title = QStringLiteral("删除旧分支然后 git push 到主干");
    const AgentExecutionPackage risky = AgentExecutionPackageBuilder::build(input, kStart);
    ASSERT_TRUE(risky.verification);
    ASSERT_GE(risky.verification->highRiskActions.size(), 2);
    const QString ticked = risky.verification->highRiskActions.first().id();
    store.create(input.taskID, kDoneA, AgentTarget::qoder, std::nullopt, std::nullopt, risky, kStart, QStringList{ticked});
    store.create(input.taskID, kDoneB, AgentTarget::qoder, std::nullopt, std::nullopt, risky, kStart);
    auto model = makeModel();

    const auto actionsOf = [&] {
        return model->auditRun().value(QStringLiteral("card")).toMap().value(QStringLiteral("highRiskActions")).toList();
    };
    EXPECT_TRUE(model->auditRun().isEmpty());
    model->openAudit(kDoneA);
    const QVariantMap run = model->auditRun();
    EXPECT_EQ(run.value(QStringLiteral("stateLabel")).toString(), QStringLiteral("进行中"));
    EXPECT_EQ(run.value(QStringLiteral("updated")).toString(), QStringLiteral("2026年03月11日 ") + kStart.toLocalTime().toString(QStringLiteral("HH:mm")));
    EXPECT_TRUE(run.value(QStringLiteral("card")).toMap().value(QStringLiteral("acknowledgementsRecorded")).toBool());
    QStringList shownTicked;
    for (const QVariant& action : actionsOf())
        if (action.toMap().value(QStringLiteral("acknowledged")).toBool())
            shownTicked.append(action.toMap().value(QStringLiteral("id")).toString());
    EXPECT_EQ(shownTicked, QStringList{ticked});

    model->openAudit(kDoneB);
    EXPECT_FALSE(model->auditRun().value(QStringLiteral("card")).toMap().value(QStringLiteral("acknowledgementsRecorded")).toBool());
    for (const QVariant& action : actionsOf())
        EXPECT_FALSE(action.toMap().value(QStringLiteral("acknowledged")).toBool());

    QGuiApplication::clipboard()->setText(QStringLiteral("别的内容"));
    model->copyAuditPrompt();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), risky.renderedPrompt());
    model->closeAudit();
    EXPECT_TRUE(model->auditRun().isEmpty());
    model->openAudit(QStringLiteral("00000000-0000-4000-8000-0000000000FF"));
    EXPECT_TRUE(model->auditRun().isEmpty());
}

} // namespace
} // namespace vesk
