// The live and result views of a run in the execution history, over a real run store in a
// temporary folder and the real control centre, on a manual clock.
#include "core/config/l10n.h"
#include "core/config/vesk_language.h"
#include "core/dispatch/execution_control_center.h"
#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_execution_store.h"
#include "core/identity/task_merge_ledger.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"
#include "ui/history/execution_history_model.h"
#include "ui/history/execution_in_progress_model.h"
#include "ui/history/execution_result_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using S = AgentExecutionStatus;
using D = AgentExecutionDisplayState;
using test::spinUntil;

const QDateTime kViewsStart = QDateTime(QDate(2026, 3, 11), QTime(9, 0), QTimeZone::utc());

QStringList texts(const QVariantList& rows, const char* key)
{
    QStringList out;
    for (const QVariant& row : rows)
        out.append(row.toMap().value(QString::fromLatin1(key)).toString());
    return out;
}

class RunViewsTest : public ::testing::Test {
protected:
    ExecutionControlCenter::Dependencies dependencies()
    {
        ExecutionControlCenter::Dependencies d;
        d.store = &store;
        d.clock = &clock;
        d.isInstalled = [this](AgentTarget target) { return !missing.contains(target); };
        // A re-send waits until the test moves the clock, so a retry can be seen under way.
        d.openDeepLink = [this](QString, AgentTarget) -> QCoro::Task<void> { co_await clock.sleep(1s); };
        d.openWithClipboard = d.openDeepLink;
        d.appendToSession = [this](QString, QString, AgentTarget) -> QCoro::Task<void> { co_await clock.sleep(1s); };
        d.interruptSession = [](QString, AgentTarget) -> QCoro::Task<void> { co_return; };
        return d;
    }

    // A run with two planned steps, moved along `path`; the newest created is listed first.
    QString addRun(const QString& tail, AgentTarget target, const QList<S>& path)
    {
        const QString id = QStringLiteral("00000000-0000-4000-8000-0000000000") + tail;
        AgentExecutionPackageInput input;
        input.taskID = QStringLiteral("task-") + tail;
        input.runID = id;
        input.title = QStringLiteral("整理周报 ") + tail;
        input.pendingSteps = {QStringLiteral("汇总数据"), QStringLiteral("写结论")};
        store.create(input.taskID, id, target, std::nullopt, std::nullopt,
                     AgentExecutionPackageBuilder::build(input, clock.now()), clock.now());
        for (S step : path)
            store.transition(id, step, AgentExecutionEvidenceSource::adapter, std::nullopt, std::nullopt, std::nullopt,
                             clock.now());
        return id;
    }

    std::unique_ptr<ExecutionHistoryModel> makePage()
    {
        ExecutionHistoryModel::Actions actions;
        actions.now = [this] { return clock.now(); };
        actions.isInstalled = [this](AgentTarget target) { return !missing.contains(target); };
        return std::make_unique<ExecutionHistoryModel>(store, control, actions);
    }

    test::TempDir tmp;
    ManualClock clock{kViewsStart};
    AgentExecutionStore store{tmp.filePath(QStringLiteral("runs")), clock,
                              std::make_shared<TaskMergeLedger>(tmp.filePath(QStringLiteral("ledger.json")))};
    ExecutionControlCenter control{dependencies()};
    QSet<AgentTarget> missing;
};

TEST(RunViewsTables, StageAndColourFollowTheStatusAlone)
{
    struct Case {
        S status;
        int stage;
        const char* color;
    };
    // An unconfirmed result has ended, yet nothing says the tool finished: it stays on "running".
    const Case cases[] = {
        {S::preparing, 0, "accent"},     {S::awaitingConfirmation, 0, "accent"}, {S::openingTool, 1, "accent"},
        {S::locatingSession, 1, "accent"}, {S::delivered, 2, "accent"},          {S::running, 3, "accent"},
        {S::awaitingUser, 3, "accent"},  {S::completed, 4, "success"},          {S::partiallyCompleted, 4, "warning"},
        {S::failed, 4, "danger"},        {S::cancelled, 4, "warning"},          {S::resultUnknown, 3, "warning"},
        {S::verified, 4, "success"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExecutionInProgressModel::stageIndex(c.status), c.stage) << toRaw(c.status).toStdString();
        EXPECT_EQ(ExecutionInProgressModel::statusColor(c.status), QString::fromLatin1(c.color))
            << toRaw(c.status).toStdString();
    }
    EXPECT_EQ(ExecutionInProgressModel::bracketText(AgentDispatchStage::findComposer, QStringLiteral("permissionDenied")),
              QStringLiteral("[定位输入框 · permissionDenied]"));
    EXPECT_EQ(ExecutionInProgressModel::bracketText(AgentDispatchStage::paste, std::nullopt), QString());
    EXPECT_EQ(ExecutionInProgressModel::bracketText(std::nullopt, QStringLiteral("x")), QString());
}

// The live log's notes that Vesk wrote read in the running language; what a tool streamed stays as
// it came.
TEST_F(RunViewsTest, TheLiveLogsOwnNotesReadInTheRunningLanguage)
{
    const struct {
        const char* stored;
        const char* shown;
    } notes[] = {
        {"目标工具执行中", "The tool is running it"},
        {"等不到 Qoder 的输入框；正文同时在剪贴板", "The Qoder input box did not appear; the text is also on the clipboard"},
        {"行内重试：请在目标工具粘贴并提交", "Retry here: paste the prompt into the tool and submit it"},
        {"行内重试失败：唤不起 Qoder", "Retry here failed: Qoder could not be brought up"},
        {"已有未结束的派发，未重复发送", "An unfinished dispatch exists; not sent again"},
        {"正在调用：read_file 周报.md", "正在调用：read_file 周报.md"},
    };
    const QString id = addRun(QStringLiteral("01"), AgentTarget::qoder, {S::openingTool});
    for (const auto& note : notes)
        store.recordEvidence(id, AgentExecutionEvidenceSource::eventStream, QString::fromUtf8(note.stored), std::nullopt,
                             std::nullopt, clock.now());
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    ExecutionInProgressModel live(store, control, nullptr);
    live.setRunId(id);
    QStringList shown = texts(live.events(), "note");
    ASSERT_GE(shown.size(), qsizetype(std::size(notes)));
    shown = shown.mid(0, qsizetype(std::size(notes)));
    std::reverse(shown.begin(), shown.end());  // newest first
    for (qsizetype i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], QString::fromUtf8(notes[i].shown));
}

// The notes the readers of the tools' records and the hand-off write, and the user's own verdicts,
// as the run keeps them (in Chinese), read in the running language too; a value the tool or the
// system gave stays as it came, inside them.
TEST_F(RunViewsTest, TheToolsRecordsAndTheHandOffsNotesReadInTheRunningLanguage)
{
    const struct {
        QString stored;
        const char* shown;
    } notes[] = {
        {QStringLiteral("CodePilot 执行中，正在跟踪反馈"), "CodePilot is running it; following its feedback"},
        {QStringLiteral("WorkBuddy 正在等待你确认或补充输入"), "WorkBuddy is waiting for your confirmation or input"},
        {QStringLiteral("WorkBuddy 状态暂不可识别：paused；会继续重试，也可粘贴结果"),
         "A WorkBuddy state Vesk does not know yet: paused; Vesk keeps trying, or paste the result"},
        {QStringLiteral("CodePilot 消息状态：queued"), "CodePilot's message state: queued"},
        {QStringLiteral("未识别的轮次状态：stalled"), "A turn state Vesk does not know: stalled"},
        {QStringLiteral("反馈保存失败：disk full，稍后重试"), "The feedback could not be saved: disk full; Vesk tries again later"},
        {QStringLiteral("自动提交已发出，30 秒还没确认对方收到，结果未知：去Qoder会话里核对这一条，确认后把结果粘贴回 Vesk"),
         "The automatic submit went out but after 30 seconds it is still not confirmed that Qoder got it; the result is unknown: "
         "check this one in that session, then paste the result back into Vesk"},
        {QStringLiteral("等待你在Qoder中粘贴并提交（等不到 Qoder 的输入框）"),
         "Waiting for you to paste and submit in Qoder (The Qoder input box did not appear)"},
        {QStringLiteral("用户选择继续处理"), "You chose to carry on with it"},
    };
    const QString id = addRun(QStringLiteral("01"), AgentTarget::qoder, {S::openingTool});
    for (const auto& note : notes)
        store.recordEvidence(id, AgentExecutionEvidenceSource::localDatabase, note.stored, std::nullopt, std::nullopt, clock.now());
    EXPECT_EQ(store.run(id)->events().last().note, notes[std::size(notes) - 1].stored) << "kept as written";
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    ExecutionInProgressModel live(store, control, nullptr);
    live.setRunId(id);
    QStringList shown = texts(live.events(), "note").mid(0, qsizetype(std::size(notes)));
    std::reverse(shown.begin(), shown.end());  // newest first
    ASSERT_EQ(shown.size(), qsizetype(std::size(notes)));
    for (qsizetype i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i].toStdString(), notes[i].shown);
}

// While a run streams, its live log gains one row a line, the rows drawn before staying as they
// were; views of other runs are not redrawn at all.
TEST_F(RunViewsTest, AStreamedLineAddsOneLogRowAndLeavesOtherRunsViewsAlone)
{
    const QString streaming = addRun(QStringLiteral("01"), AgentTarget::codePilot, {S::openingTool, S::delivered, S::running});
    const QString ended = addRun(QStringLiteral("02"), AgentTarget::qoder, {S::openingTool, S::delivered, S::completed});
    ExecutionInProgressModel live(store, control, nullptr);
    live.setRunId(streaming);
    ExecutionInProgressModel otherLive(store, control, nullptr);
    otherLive.setRunId(ended);
    ExecutionResultModel::Actions actions;
    actions.now = [this] { return clock.now(); };
    ExecutionResultModel result(store, control, actions);
    result.setRunId(ended);
    KeyedRowList& log = *live.eventList();
    const int before = log.count();
    ASSERT_EQ(before, int(store.run(streaming)->events().size()));
    QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);
    QSignalSpy redrawn(&log, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&log, &QAbstractItemModel::modelReset);
    QSignalSpy otherRedrawn(&otherLive, &ExecutionInProgressModel::changed);
    QSignalSpy resultRedrawn(&result, &ExecutionResultModel::changed);

    for (int line = 0; line < 5; ++line)
        store.recordEvidence(streaming, AgentExecutionEvidenceSource::eventStream,
                             QStringLiteral("正在调用：read_file docs/%1.md").arg(line), std::nullopt, std::nullopt, clock.now());
    ASSERT_EQ(inserted.count(), 5);
    for (const QList<QVariant>& signal : std::as_const(inserted)) {
        EXPECT_EQ(signal.at(1).toInt(), 0) << "newest first";
        EXPECT_EQ(signal.at(2).toInt(), 0);
    }
    EXPECT_EQ(redrawn.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(log.count(), before + 5);
    EXPECT_EQ(log.rows().first().toMap().value(QStringLiteral("note")).toString(), QStringLiteral("正在调用：read_file docs/4.md"));
    EXPECT_EQ(otherRedrawn.count(), 0);
    EXPECT_EQ(resultRedrawn.count(), 0);

    // A change of the run a view shows still reaches it.
    store.recordEvidence(ended, AgentExecutionEvidenceSource::localDatabase, QStringLiteral("已回收"), std::nullopt,
                         std::nullopt, clock.now());
    EXPECT_EQ(otherRedrawn.count(), 1);
    EXPECT_EQ(resultRedrawn.count(), 1);
}

TEST_F(RunViewsTest, TheLiveViewFollowsTheRunUntilItIsStopped)
{
    const QString id = addRun(QStringLiteral("01"), AgentTarget::qoder, {S::openingTool});
    store.recordEvidence(id, AgentExecutionEvidenceSource::adapter, QStringLiteral("找不到输入框"),
                         AgentDispatchStage::findComposer, QStringLiteral("notFound"), clock.now());
    store.recordEvidence(id, AgentExecutionEvidenceSource::adapter, QString(), AgentDispatchStage::paste, std::nullopt,
                         clock.now());
    ExecutionInProgressModel live(store, control, nullptr);
    QSignalSpy changed(&live, &ExecutionInProgressModel::changed);
    live.setRunId(QStringLiteral("00000000-0000-4000-8000-0000000000FF"));
    EXPECT_FALSE(live.found());
    EXPECT_TRUE(live.overview().isEmpty());

    live.setRunId(id);
    QVariantMap overview = live.overview();
    EXPECT_EQ(overview.value(QStringLiteral("stage")).toInt(), 1);
    EXPECT_TRUE(overview.value(QStringLiteral("live")).toBool());
    EXPECT_EQ(overview.value(QStringLiteral("stateTitle")).toString(), QStringLiteral("进行中"));
    // Qoder cannot stop a run on request: the notice names it.
    EXPECT_EQ(overview.value(QStringLiteral("cancellationNotice")).toString(),
              QStringLiteral("暂停 / 停止只作用于 Vesk 侧的跟踪；Qoder 里已在跑的执行需你在该工具内中止。"));
    EXPECT_EQ(live.steps(), (QStringList{QStringLiteral("汇总数据"), QStringLiteral("写结论")}));
    // Newest first; the bracket needs both stage and code, the note only shows when it has text.
    const QVariantList events = live.events();
    ASSERT_EQ(events.size(), 5);
    EXPECT_EQ(texts(events, "status"),
              (QStringList{QStringLiteral("正在打开"), QStringLiteral("正在打开"), QStringLiteral("正在打开"),
                           QStringLiteral("等待确认"), QStringLiteral("准备中")}));
    EXPECT_EQ(texts(events, "bracket"),
              (QStringList{QString(), QStringLiteral("[定位输入框 · notFound]"), QString(), QString(), QString()}));
    EXPECT_EQ(texts(events, "note")[1], QStringLiteral("找不到输入框"));
    EXPECT_EQ(texts(events, "time")[0], kViewsStart.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
    EXPECT_TRUE(live.terminalNotice().isEmpty());

    live.toggleLog();
    EXPECT_FALSE(live.showLog());
    changed.clear();
    live.togglePause();
    EXPECT_TRUE(live.overview().value(QStringLiteral("paused")).toBool());
    EXPECT_EQ(changed.count(), 1);
    live.togglePause();
    EXPECT_FALSE(live.overview().value(QStringLiteral("paused")).toBool());
    live.togglePause();

    // A stop without asking: the run is cancelled, the notice replaces the log, advice appears.
    live.stop();
    ASSERT_TRUE(spinUntil([&] { return !live.rollback().isEmpty(); }));
    EXPECT_EQ(store.run(id)->status(), S::cancelled);
    overview = live.overview();
    EXPECT_FALSE(overview.value(QStringLiteral("live")).toBool());
    EXPECT_FALSE(overview.value(QStringLiteral("paused")).toBool());  // stopping is not paused
    EXPECT_EQ(overview.value(QStringLiteral("cancellationNotice")).toString(), QString());
    EXPECT_EQ(overview.value(QStringLiteral("stage")).toInt(), 4);
    EXPECT_EQ(live.terminalNotice().value(QStringLiteral("title")).toString(), QStringLiteral("已停止，已完成部分保留"));
    EXPECT_EQ(texts(live.rollback(), "title").last(), QStringLiteral("已完成部分已保留"));
    // Pausing a stopping run changes nothing.
    live.togglePause();
    EXPECT_EQ(control.controls().value(id), ExecutionControlCenter::RunControl::stopping);

    // Another run starts with its log open again; a CodePilot run has no cancellation notice.
    const QString pilot = addRun(QStringLiteral("02"), AgentTarget::codePilot, {S::openingTool, S::delivered, S::running});
    live.setRunId(pilot);
    EXPECT_TRUE(live.showLog());
    EXPECT_EQ(live.overview().value(QStringLiteral("cancellationNotice")).toString(), QString());
    EXPECT_EQ(live.overview().value(QStringLiteral("stage")).toInt(), 3);
    ASSERT_TRUE(store.remove(pilot) == std::nullopt);
    EXPECT_FALSE(live.found());
}

// A link hand-off the system took stands at "送达" like any delivery, submitted or not, while its
// note says what Vesk knows; a stop then counts the delivery among the steps that may have left
// changes, and with no advice above names the tool to undo them in.
TEST_F(RunViewsTest, ADeliveredLinkStandsAtDeliveredAndCountsWhenStopped)
{
    const QString id = addRun(QStringLiteral("03"), AgentTarget::qoderWork, {S::openingTool});
    store.markSubmitPhase(id, AgentSubmitPhase::pending);
    store.transition(id, S::delivered, AgentExecutionEvidenceSource::adapter, QStringLiteral("已请系统打开派发链接，正在核对目标工具里的正文并尝试提交"),
                     std::nullopt, std::nullopt, clock.now());
    ExecutionInProgressModel live(store, control, nullptr);
    live.setRunId(id);
    EXPECT_EQ(live.overview().value(QStringLiteral("stage")).toInt(), 2);
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    EXPECT_EQ(texts(live.events(), "note")[0],
              QStringLiteral("Asked the system to open the hand-off link; checking the text in the tool and submitting it"));
    VeskLanguage::setCurrent(VeskLanguage::zhHans);

    live.stop();
    ASSERT_TRUE(spinUntil([&] { return !live.rollback().isEmpty(); }));
    EXPECT_EQ(texts(live.rollback(), "detail"),
              QStringList{QStringLiteral("停止只中断后续步骤，此前 1 个执行节点产生的改动仍在 QoderWork 中；如不需要，请到 QoderWork 里手动撤销。")});

    const QString submitted = addRun(QStringLiteral("04"), AgentTarget::qoderWork, {S::openingTool, S::delivered});
    store.markSubmitPhase(submitted, AgentSubmitPhase::submitted);
    live.setRunId(submitted);
    EXPECT_EQ(live.overview().value(QStringLiteral("stage")).toInt(), 2);
    live.setRunId(addRun(QStringLiteral("05"), AgentTarget::qoder, {S::openingTool, S::delivered}));
    EXPECT_EQ(live.overview().value(QStringLiteral("stage")).toInt(), 2);
}

// A fill that found no composer put the prompt on the clipboard and opened the tool: the live
// view says the tool was opened and waits for the paste, never "已提交" or "已填入"; the bar
// stands at "执行中" as for every run waiting for the user, and the run keeps its statuses.
TEST_F(RunViewsTest, AHandOffLeftOnTheClipboardReadsAsOpenedAndWaitingForThePaste)
{
    const QString id = addRun(QStringLiteral("06"), AgentTarget::qoder, {S::openingTool});
    const auto event = [&](S status, const char* note, std::optional<AgentDispatchStage> stage = std::nullopt,
                           std::optional<QString> code = std::nullopt) {
        store.transition(id, status, AgentExecutionEvidenceSource::adapter, QString::fromUtf8(note), stage, code, clock.now());
    };
    store.recordFailure(id, AgentDispatchStage::findComposer, QStringLiteral("composerNotFound"), clock.now());
    store.markSubmitPhase(id, AgentSubmitPhase::fallback);
    event(S::delivered, "应用已打开，任务正文已复制到剪贴板");
    event(S::awaitingUser, "等待你在Qoder中粘贴并提交（等不到 Qoder 的输入框）", AgentDispatchStage::findComposer,
          QStringLiteral("composerNotFound"));
    store.recordEvidence(id, AgentExecutionEvidenceSource::adapter,
                         QStringLiteral("自动填入没走通（等不到 Qoder 的输入框）：已打开 Qoder，正文在剪贴板里，Ctrl+V 粘贴后回车提交"),
                         std::nullopt, std::nullopt, clock.now());
    ExecutionInProgressModel live(store, control, nullptr);
    live.setRunId(id);
    EXPECT_EQ(texts(live.events(), "status").mid(0, 4),
              (QStringList{QStringLiteral("待你粘贴"), QStringLiteral("待你粘贴"), QStringLiteral("已打开"), QStringLiteral("正在打开")}));
    EXPECT_EQ(live.overview().value(QStringLiteral("stage")).toInt(), 3);
    EXPECT_EQ(store.run(id)->status(), S::awaitingUser);
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    EXPECT_EQ(texts(live.events(), "status").mid(1, 2), (QStringList{QStringLiteral("Waiting for you to paste"), QStringLiteral("Opened")}));
    VeskLanguage::setCurrent(VeskLanguage::zhHans);

    // Once the user pasted and the tool runs, the bar stays; the log keeps what each step was.
    event(S::running, "目标工具执行中");
    EXPECT_EQ(live.overview().value(QStringLiteral("stage")).toInt(), 3);
    EXPECT_EQ(texts(live.events(), "status").mid(0, 4),
              (QStringList{QStringLiteral("执行中"), QStringLiteral("待你粘贴"), QStringLiteral("待你粘贴"), QStringLiteral("已打开")}));
}

// A retry from the result view opens Qoder with the prompt on the clipboard: the new run's live
// log says the tool was opened and waits for the paste, never "已提交" or "已填入", with the bar at
// "执行中"; the run keeps the statuses recovery reads.
TEST_F(RunViewsTest, ARetryLeftOnTheClipboardReadsAsOpenedAndWaitingForThePaste)
{
    const QString failed = addRun(QStringLiteral("07"), AgentTarget::qoder, {S::openingTool, S::failed});
    auto page = makePage();
    page->setShown(true);
    page->selectTab(toRaw(D::failed));
    ExecutionResultModel& view = *page->result();
    ASSERT_EQ(view.runId(), failed);
    view.retry();
    ASSERT_EQ(store.runs().size(), 2);
    const QString fresh = store.runs().first().id();
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return !view.retrying(); }));
    ExecutionInProgressModel& live = *page->live();
    ASSERT_EQ(live.runId(), fresh);
    EXPECT_EQ(texts(live.events(), "status").mid(0, 3),
              (QStringList{QStringLiteral("待你粘贴"), QStringLiteral("已打开"), QStringLiteral("正在打开")}));
    EXPECT_EQ(live.overview().value(QStringLiteral("stage")).toInt(), 3);
    EXPECT_EQ(store.run(fresh)->status(), S::awaitingUser);
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    EXPECT_EQ(texts(live.events(), "status").mid(0, 2), (QStringList{QStringLiteral("Waiting for you to paste"), QStringLiteral("Opened")}));
}

TEST(RunViewsTables, FailureReasonsComeInOrderOnceEach)
{
    ManualClock clock{kViewsStart};
    const auto run = [&](const QList<S>& path) {
        AgentExecutionPackageInput input;
        input.taskID = QStringLiteral("t");
        input.title = QStringLiteral("整理周报");
        AgentExecutionRun made(QStringLiteral("00000000-0000-4000-8000-000000000001"), input.taskID, AgentTarget::qoder,
                               std::nullopt, std::nullopt, AgentExecutionPackageBuilder::build(input, clock.now()),
                               clock.now());
        for (S step : path)
            made.transition(step, AgentExecutionEvidenceSource::adapter, std::nullopt, std::nullopt, std::nullopt,
                            clock.now());
        return made;
    };
    const QList<S> failed{S::awaitingConfirmation, S::openingTool, S::failed};

    AgentExecutionRun stuck = run(failed);
    stuck.recordFailure(AgentDispatchStage::findComposer, QStringLiteral("permissionDenied"), clock.now());
    EXPECT_EQ(ExecutionResultModel::failureReasons(stuck),
              (QStringList{QStringLiteral("卡在步骤：定位输入框（Vesk 还没有辅助功能权限）"),
                           QStringLiteral("请在桌面设置中打开辅助功能（辅助技术）支持。")}));
    // A code without a sentence is shown as it is.
    stuck.recordFailure(AgentDispatchStage::paste, QStringLiteral("clipboardBusy"), clock.now());
    EXPECT_EQ(ExecutionResultModel::failureReasons(stuck).first(), QStringLiteral("卡在步骤：粘贴（原因码：clipboardBusy）"));

    // A stage without a code says nothing of the step; the failed run falls back to its line.
    AgentExecutionRun bare = run(failed);
    bare.failureStage = AgentDispatchStage::paste;
    EXPECT_EQ(ExecutionResultModel::failureReasons(bare), QStringList{QStringLiteral("执行失败，目标工具没有返回可用结果。")});
    AgentExecutionRun noted = run({S::awaitingConfirmation, S::openingTool});
    noted.transition(S::failed, AgentExecutionEvidenceSource::adapter, QStringLiteral("工具崩溃了"), std::nullopt,
                     std::nullopt, clock.now());
    EXPECT_EQ(ExecutionResultModel::failureReasons(noted), QStringList{QStringLiteral("工具崩溃了")});
    EXPECT_EQ(ExecutionResultModel::failureReasons(run({S::awaitingConfirmation, S::openingTool, S::delivered, S::running,
                                                        S::resultUnknown})),
              QStringList{QStringLiteral("结果未知：Vesk 没能从目标工具确认最终结果，可重试或手动核对。")});
    EXPECT_TRUE(ExecutionResultModel::failureReasons(run({S::awaitingConfirmation, S::cancelled})).isEmpty());

    // The error that is also an open item shows once, in the error's place.
    AgentExecutionRun partial = run({S::awaitingConfirmation, S::openingTool, S::delivered, S::running, S::partiallyCompleted});
    AgentExecutionResult result;
    result.finalResponse = QStringLiteral("做了一半");
    result.error = QStringLiteral("图表没画");
    result.incompleteItems = {QStringLiteral("未完成：结论段"), QStringLiteral("图表没画")};
    partial.setResult(result, clock.now());
    EXPECT_EQ(ExecutionResultModel::failureReasons(partial),
              (QStringList{QStringLiteral("图表没画"), QStringLiteral("未完成：结论段")}));
}

TEST_F(RunViewsTest, TheReceiptAndTheFailureCardShowWhatCameBack)
{
    const QString done = addRun(QStringLiteral("01"), AgentTarget::qoder, {S::openingTool, S::delivered, S::running});
    AgentExecutionResult only;
    only.finalResponse = QStringLiteral("全部完成");
    store.applyRecoveredResult(done, only, S::completed, std::nullopt, AgentExecutionEvidenceSource::localDatabase,
                               std::nullopt, std::nullopt, QStringLiteral("读回结果"));
    auto page = makePage();
    ExecutionResultModel& view = *page->result();
    view.setRunId(done);
    // Only the final answer: no list, the status line instead.
    EXPECT_FALSE(view.receipt().value(QStringLiteral("hasList")).toBool());
    EXPECT_EQ(view.receipt().value(QStringLiteral("line")).toString(), QStringLiteral("目标已完成。"));
    EXPECT_EQ(view.header().value(QStringLiteral("status")).toString(), QStringLiteral("已完成"));
    EXPECT_FALSE(view.showComplete());

    const QString partial = addRun(QStringLiteral("02"), AgentTarget::qoder, {S::openingTool, S::delivered, S::running});
    AgentExecutionResult files;
    files.finalResponse = QStringLiteral("改好了\n\n还差图表");
    files.changedFiles = {QStringLiteral("src/a.cpp"), QStringLiteral("src/b.cpp")};
    files.tests = {QStringLiteral("ctest 通过"), QStringLiteral("构建通过")};
    files.incompleteItems = {QStringLiteral("图表")};
    store.applyRecoveredResult(partial, files, S::completed, std::nullopt, AgentExecutionEvidenceSource::localDatabase,
                               std::nullopt, std::nullopt, QStringLiteral("读回结果"));
    view.setRunId(partial);
    const QVariantMap receipt = view.receipt();
    EXPECT_TRUE(receipt.value(QStringLiteral("hasList")).toBool());
    EXPECT_EQ(receipt.value(QStringLiteral("summary")).toString(), QStringLiteral("无"));
    EXPECT_EQ(receipt.value(QStringLiteral("deliverable")).toString(), QStringLiteral("src/a.cpp、src/b.cpp"));
    EXPECT_EQ(receipt.value(QStringLiteral("tests")).toString(), QStringLiteral("ctest 通过；构建通过"));
    EXPECT_EQ(receipt.value(QStringLiteral("raw")).toString(), QStringLiteral("改好了\n\n还差图表"));
    // Completed with an open item: needs attention, the item in the card with its prefix, no retry.
    EXPECT_EQ(view.header().value(QStringLiteral("status")).toString(), QStringLiteral("待处理"));
    EXPECT_EQ(view.header().value(QStringLiteral("color")).toString(), QStringLiteral("warning"));
    const QVariantList reasons = view.reasons();
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_EQ(reasons.first().toMap().value(QStringLiteral("text")).toString(), QStringLiteral("未完成：图表"));
    EXPECT_TRUE(reasons.first().toMap().value(QStringLiteral("incomplete")).toBool());
    EXPECT_FALSE(view.canRetry());
    EXPECT_TRUE(view.showComplete());
    EXPECT_FALSE(view.rawExpanded());
    view.toggleRaw();
    EXPECT_TRUE(view.rawExpanded());

    const QString failed = addRun(QStringLiteral("03"), AgentTarget::qoder, {S::openingTool, S::failed});
    view.setRunId(failed);
    EXPECT_FALSE(view.rawExpanded());
    EXPECT_EQ(view.receipt().value(QStringLiteral("line")).toString(), QStringLiteral("还没有可确认的完成项。"));
    EXPECT_TRUE(view.receipt().value(QStringLiteral("muted")).toBool());
    EXPECT_TRUE(view.canRetry());
    EXPECT_TRUE(view.retryEnabled());
    missing.insert(AgentTarget::qoder);
    EXPECT_FALSE(view.retryEnabled());

    view.setRunId(QStringLiteral("00000000-0000-4000-8000-0000000000FF"));
    EXPECT_FALSE(view.found());
    EXPECT_EQ(view.header().value(QStringLiteral("icon")).toString(), QStringLiteral("circle"));
}

TEST_F(RunViewsTest, TheUndoWindowOpensOnceAndCountsDown)
{
    const QString done = addRun(QStringLiteral("01"), AgentTarget::qoder, {S::openingTool, S::delivered, S::completed});
    const QString other = addRun(QStringLiteral("02"), AgentTarget::qoder, {S::openingTool, S::delivered, S::completed});
    auto page = makePage();
    ExecutionResultModel& view = *page->result();
    page->selectTab(toRaw(D::completed));
    page->selectRun(done);
    // Not on screen yet: no window.
    EXPECT_EQ(control.undoDeadlines().size(), 0);
    EXPECT_FALSE(view.canUndo());

    page->setShown(true);
    page->selectTab(toRaw(D::completed));
    page->selectRun(done);
    ASSERT_EQ(view.runId(), done);
    EXPECT_TRUE(view.shown());
    EXPECT_TRUE(view.countdownTicking());
    EXPECT_EQ(view.undoSection().value(QStringLiteral("text")).toString(), QStringLiteral("30s 内可撤销这次分发"));

    // Whole seconds rounded up: 29.2 s left shows 30, 0.4 s shows 1.
    clock.advance(800ms);
    EXPECT_EQ(view.undoSection().value(QStringLiteral("seconds")).toInt(), 30);
    view.takeOver();
    EXPECT_TRUE(view.takeoverDone());
    EXPECT_EQ(store.run(done)->review()->outcome, AgentExecutionReviewOutcome::manualTakeover);
    // Taken over, it stays where its status puts it, in view.
    EXPECT_EQ(page->filter(), D::completed);
    EXPECT_EQ(view.runId(), done);

    // Straight to another ended run: the flags start afresh and its own window opens.
    page->selectTab(toRaw(D::completed));
    page->selectRun(other);
    EXPECT_FALSE(view.takeoverDone());
    EXPECT_TRUE(control.undoDeadlines().contains(other));
    // Back again: the first window keeps its deadline.
    const QDateTime deadline = control.undoDeadlines().value(done);
    page->selectRun(done);
    ASSERT_EQ(view.runId(), done);
    EXPECT_EQ(control.undoDeadlines().value(done), deadline);
    clock.advance(28800ms);
    EXPECT_EQ(view.undoSection().value(QStringLiteral("seconds")).toInt(), 1);
    clock.advance(400ms);
    EXPECT_TRUE(view.undoSection().isEmpty());
    EXPECT_FALSE(view.canUndo());
    // The next redraw notices the window has run out and the countdown stops.
    emit view.changed();
    EXPECT_FALSE(view.countdownTicking());
    view.undo();
    EXPECT_FALSE(control.undoneRuns().contains(done));

    // Within the other run's window the undo hands it back, with advice.
    page->setShown(false);
    EXPECT_FALSE(view.shown());
    const QString third = addRun(QStringLiteral("03"), AgentTarget::qoder, {S::openingTool, S::delivered, S::completed});
    page->setShown(true);
    page->selectTab(toRaw(D::completed));
    page->selectRun(third);
    QSignalSpy changed(&view, &ExecutionResultModel::changed);
    ASSERT_TRUE(view.canUndo());
    view.undo();
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(view.undoSection().value(QStringLiteral("state")).toString(), QStringLiteral("undone"));
    EXPECT_FALSE(view.canUndo());
    EXPECT_FALSE(view.rollback().isEmpty());
    EXPECT_EQ(store.run(third)->review()->note, QStringLiteral("用户在倒计时内撤销了这次分发，转为人工接管"));
}

// A verdict does not close the undo window: a result judged wrong keeps the 30 seconds every
// finished dispatch has, whether the verdict came before the view showed it or during the
// countdown, and an undo then hands the run over.
TEST_F(RunViewsTest, AResultJudgedWrongKeepsItsUndoWindow)
{
    auto page = makePage();
    page->setShown(true);
    ExecutionResultModel& view = *page->result();
    const auto reject = [&](const QString& id) {
        ASSERT_TRUE(store.review(id, AgentExecutionReviewOutcome::rejected, std::nullopt, clock.now()));
    };

    // Judged before the view shows it.
    const QString before = addRun(QStringLiteral("01"), AgentTarget::qoder, {S::openingTool, S::delivered, S::completed});
    reject(before);
    page->selectTab(toRaw(store.run(before)->displayState()));
    page->selectRun(before);
    ASSERT_EQ(view.runId(), before);
    EXPECT_TRUE(control.undoDeadlines().contains(before));
    EXPECT_EQ(view.undoSection().value(QStringLiteral("state")).toString(), QStringLiteral("countdown"));
    EXPECT_TRUE(view.canUndo());
    EXPECT_TRUE(view.countdownTicking());

    // Judged while its countdown runs: the countdown goes on, and the undo takes the run over.
    const QString during = addRun(QStringLiteral("02"), AgentTarget::qoder, {S::openingTool, S::delivered, S::completed});
    page->selectTab(toRaw(D::completed));
    page->selectRun(during);
    ASSERT_EQ(view.runId(), during);
    ASSERT_TRUE(view.canUndo());
    reject(during);
    // The verdict leaves it listed where it was; its countdown goes on.
    EXPECT_EQ(page->filter(), D::completed);
    ASSERT_EQ(view.runId(), during);
    EXPECT_EQ(view.undoSection().value(QStringLiteral("state")).toString(), QStringLiteral("countdown"));
    EXPECT_TRUE(view.countdownTicking());
    view.undo();
    EXPECT_TRUE(control.undoneRuns().contains(during));
    EXPECT_EQ(store.run(during)->review()->outcome, AgentExecutionReviewOutcome::manualTakeover);
    EXPECT_EQ(view.undoSection().value(QStringLiteral("state")).toString(), QStringLiteral("undone"));
}

// One state, one story: what the result view says of a run agrees with where the run is listed,
// with the time that has passed and with who did what.
TEST_F(RunViewsTest, ARunsResultTellsOneStory)
{
    auto page = makePage();
    page->setShown(true);
    ExecutionResultModel& view = *page->result();
    const auto status = [&] { return view.header().value(QStringLiteral("status")).toString(); };

    // Submitted by hand after the key press failed, then answered: done, and nothing says stuck.
    const QString submitted = addRun(QStringLiteral("01"), AgentTarget::qoder, {S::openingTool, S::delivered});
    store.recordFailure(submitted, AgentDispatchStage::submit, QStringLiteral("submitKeyFailed"), clock.now());
    store.transition(submitted, S::completed, AgentExecutionEvidenceSource::localDatabase, std::nullopt, std::nullopt,
                     std::nullopt, clock.now());
    // First looked at two minutes after it ended: its 30 seconds start now, whenever it settled.
    clock.advance(120s);
    page->selectTab(toRaw(D::completed));
    page->selectRun(submitted);
    ASSERT_EQ(view.runId(), submitted);
    EXPECT_EQ(status(), QStringLiteral("已完成"));
    EXPECT_TRUE(view.reasons().isEmpty());
    EXPECT_EQ(view.undoSection().value(QStringLiteral("seconds")).toInt(), 30);
    EXPECT_TRUE(view.canUndo());
    // Away from the page and back 10 s later: the same window goes on, not a new one.
    page->setShown(false);
    clock.advance(10s);
    page->setShown(true);
    page->selectTab(toRaw(D::completed));
    page->selectRun(submitted);
    ASSERT_EQ(view.runId(), submitted);
    EXPECT_EQ(view.undoSection().value(QStringLiteral("seconds")).toInt(), 20);

    // An undo moves the run out of "done".
    const QString fresh = addRun(QStringLiteral("02"), AgentTarget::qoder, {S::openingTool, S::delivered, S::completed});
    clock.advance(10s);
    page->selectRun(fresh);
    ASSERT_EQ(view.runId(), fresh);
    EXPECT_EQ(view.undoSection().value(QStringLiteral("seconds")).toInt(), 30);
    view.undo();
    EXPECT_EQ(page->filter(), D::completed) << "the undone run stays in view";
    ASSERT_EQ(view.runId(), fresh);
    EXPECT_EQ(view.undoSection().value(QStringLiteral("state")).toString(), QStringLiteral("undone"));
    EXPECT_TRUE(store.run(fresh)->isUndone());
    // Listed and headed by its status: the undo's record is a takeover, which moves no run.
    EXPECT_EQ(store.run(fresh)->displayState(), D::completed);
    EXPECT_EQ(status(), QStringLiteral("已完成"));
    EXPECT_EQ(view.header().value(QStringLiteral("icon")).toString(), QStringLiteral("checkmark.circle.fill"));

    // Stopped by Vesk, not by the user: no "at your request", and the code as a sentence.
    const QString dropped = addRun(QStringLiteral("03"), AgentTarget::qoder, {S::openingTool});
    store.recordFailure(dropped, AgentDispatchStage::activateApp, QStringLiteral("windowNotReady"), clock.now());
    store.transition(dropped, S::cancelled, AgentExecutionEvidenceSource::adapter, std::nullopt, std::nullopt, std::nullopt,
                     clock.now());
    page->selectTab(toRaw(D::cancelled));
    page->selectRun(dropped);
    ASSERT_EQ(view.runId(), dropped);
    EXPECT_EQ(view.receipt().value(QStringLiteral("line")).toString(),
              QStringLiteral("这次分发没有走完就停止了。此前完成的节点保留在下面。"));
    ASSERT_FALSE(view.reasons().isEmpty());
    EXPECT_EQ(view.reasons().first().toMap().value(QStringLiteral("text")).toString(),
              QStringLiteral("卡在步骤：激活应用（Qoder 窗口未就绪，放弃自动填入）"));
    // The user's own stop still says so, in English too.
    const QString stopped = addRun(QStringLiteral("04"), AgentTarget::qoder, {S::openingTool});
    store.transition(stopped, S::cancelled, AgentExecutionEvidenceSource::userAction, std::nullopt, std::nullopt,
                     std::nullopt, clock.now());
    page->selectRun(stopped);
    ASSERT_EQ(view.runId(), stopped);
    EXPECT_EQ(view.receipt().value(QStringLiteral("line")).toString(), QStringLiteral("已按你的要求停止。此前完成的节点保留在下面。"));
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    page->selectRun(dropped);
    EXPECT_EQ(view.reasons().first().toMap().value(QStringLiteral("text")).toString(),
              L10n::format(QStringLiteral("卡在步骤：%@（%@）"), L10n::string(QStringLiteral("激活应用")),
                           L10n::format(QStringLiteral("%@ 窗口未就绪，放弃自动填入"), QStringLiteral("Qoder"))));
    EXPECT_FALSE(view.reasons().first().toMap().value(QStringLiteral("text")).toString().contains(QStringLiteral("windowNotReady")));
}

TEST_F(RunViewsTest, CompletingMovesTheSelectionOnlyWhenTheRunLeftTheTab)
{
    const QString failedA = addRun(QStringLiteral("01"), AgentTarget::qoder, {S::openingTool, S::failed});
    const QString failedB = addRun(QStringLiteral("02"), AgentTarget::qoder, {S::openingTool, S::failed});
    auto page = makePage();
    page->setShown(true);
    page->selectTab(toRaw(D::failed));
    page->selectRun(failedB);
    ASSERT_EQ(page->result()->runId(), failedB);
    page->result()->complete();
    EXPECT_EQ(store.run(failedB)->displayState(), D::completed);
    EXPECT_EQ(page->selectedRunId(), failedA);
    EXPECT_EQ(page->result()->runId(), failedA);
    EXPECT_EQ(page->problem(), QString());

    // The tab's last run completed: nothing is selected and the pane shows its placeholder.
    page->result()->complete();
    EXPECT_EQ(page->selectedRunId(), std::nullopt);
    EXPECT_TRUE(page->selectedRun().isEmpty());
    EXPECT_FALSE(page->result()->shown());
}

// A verdict the disk cannot take is said on the page as not recorded, not dropped (a takeover) or
// blamed on the run's status (completing); a refused move still names the status.
TEST_F(RunViewsTest, AVerdictTheDiskCannotTakeIsShownAsNotRecorded)
{
    const QString failed = addRun(QStringLiteral("01"), AgentTarget::qoder, {S::openingTool, S::failed});
    const QString waiting = addRun(QStringLiteral("02"), AgentTarget::qoder, {});
    auto page = makePage();
    page->setShown(true);
    page->selectTab(toRaw(D::failed));
    page->selectRun(failed);
    ASSERT_EQ(page->result()->runId(), failed);
    {
        const test::ScopedFileSizeLimit diskFull(0);
        page->result()->takeOver();
    }
    EXPECT_TRUE(page->problem().startsWith(QStringLiteral("手动接管没有记下："))) << page->problem().toStdString();
    {
        const test::ScopedFileSizeLimit diskFull(0);
        page->result()->complete();
    }
    EXPECT_TRUE(page->problem().startsWith(QStringLiteral("没有记下已完成："))) << page->problem().toStdString();
    {
        const test::ScopedFileSizeLimit diskFull(0);
        page->markCompleted(failed);
    }
    EXPECT_TRUE(page->problem().startsWith(QStringLiteral("没有记下已完成："))) << page->problem().toStdString();

    AgentExecutionStore reopened(store.storageDirectory(), clock,
                                 std::make_shared<TaskMergeLedger>(tmp.filePath(QStringLiteral("ledger.json"))));
    EXPECT_EQ(reopened.run(failed)->status(), S::failed);
    EXPECT_FALSE(reopened.run(failed)->review());

    page->markCompleted(waiting);
    EXPECT_TRUE(page->problem().endsWith(QStringLiteral("的记录不能标记为已完成"))) << page->problem().toStdString();
}

// Completing can store the move and then fail to store the user's confirmation: the page says so
// from either place the user completes a run, rather than nothing.
TEST_F(RunViewsTest, ACompletionWhoseConfirmationTheDiskCannotTakeSaysSo)
{
    const QList<S> path{S::openingTool, S::failed};
    const QString twin = addRun(QStringLiteral("01"), AgentTarget::qoder, path);
    const QString fromResult = addRun(QStringLiteral("02"), AgentTarget::qoder, path);
    const QString fromRow = addRun(QStringLiteral("03"), AgentTarget::qoder, path);
    auto page = makePage();
    page->setShown(true);
    page->selectTab(toRaw(D::failed));
    // The twin's file once moved and confirmed; the same file of the others must not fit, while
    // the move alone (a smaller file) still does.
    page->markCompleted(twin);
    ASSERT_EQ(page->problem(), QString());
    const qint64 confirmedSize = QFileInfo(QDir(store.storageDirectory()).filePath(twin + QStringLiteral(".json"))).size();
    ASSERT_GT(confirmedSize, 1);

    const auto completeWithin = [&](const std::function<void()>& complete) {
        page->dismissProblem();
        {
            const test::ScopedFileSizeLimit diskFull(rlim_t(confirmedSize - 1));
            complete();
        }
        EXPECT_TRUE(page->problem().startsWith(QStringLiteral("已标记为完成，但没有记下你的确认："))) << page->problem().toStdString();
    };
    page->selectRun(fromResult);
    ASSERT_EQ(page->result()->runId(), fromResult);
    completeWithin([&] { page->result()->complete(); });
    completeWithin([&] { page->markCompleted(fromRow); });

    AgentExecutionStore reopened(store.storageDirectory(), clock,
                                 std::make_shared<TaskMergeLedger>(tmp.filePath(QStringLiteral("ledger.json"))));
    for (const QString& id : {fromResult, fromRow}) {
        EXPECT_EQ(reopened.run(id)->status(), S::completed);
        EXPECT_FALSE(reopened.run(id)->review());
    }
    EXPECT_TRUE(reopened.run(twin)->review());
}

TEST_F(RunViewsTest, AnInlineRetrySelectsTheNewRun)
{
    const QString failed = addRun(QStringLiteral("01"), AgentTarget::qoder, {S::openingTool, S::failed});
    auto page = makePage();
    page->setShown(true);
    page->selectTab(toRaw(D::failed));
    ExecutionResultModel& view = *page->result();
    ASSERT_EQ(view.runId(), failed);
    ASSERT_TRUE(view.canRetry());

    // A retry whose new record cannot be written says so on the page.
    const QString folder = tmp.filePath(QStringLiteral("runs"));
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral("-aside")));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    view.retry();
    EXPECT_TRUE(spinUntil([&] { return !view.retrying(); }));
    EXPECT_EQ(page->problem(), QStringLiteral("重试没有开始，请稍后再试。"));
    EXPECT_EQ(page->selectedRunId(), failed);
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(folder + QStringLiteral("-aside"), folder));
    page->dismissProblem();

    // In the English window the new run opens in its own tab, live, and its log says what to do
    // next in the window's language.
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    view.retry();
    EXPECT_TRUE(view.retrying());
    EXPECT_FALSE(view.retryEnabled());
    ASSERT_EQ(store.runs().size(), 2);
    const QString fresh = store.runs().first().id();
    clock.advance(1s);
    EXPECT_TRUE(spinUntil([&] { return !view.retrying(); }));
    EXPECT_EQ(page->selectedRunId(), fresh);
    EXPECT_EQ(page->filter(), D::inProgress);
    EXPECT_EQ(page->selectedRun().value(QStringLiteral("id")).toString(), fresh);
    EXPECT_FALSE(page->selectedRun().value(QStringLiteral("terminal")).toBool());
    EXPECT_EQ(page->live()->runId(), fresh);
    const QStringList notes = texts(page->live()->events(), "note");
    ASSERT_GE(notes.size(), 3);
    EXPECT_EQ(notes.mid(0, 3), (QStringList{QStringLiteral("Retry here: paste the prompt into the tool and submit it"),
                                            QStringLiteral("Retry here: the prompt is on the clipboard"),
                                            QStringLiteral("Retry here: sending it again")}));

    // A re-send that fails opens the new run all the same, failed, with the reason in English.
    const QString unbound = addRun(QStringLiteral("02"), AgentTarget::codePilot,
                                  {S::openingTool, S::delivered, S::running, S::cancelled});
    page->selectTab(toRaw(D::cancelled));
    page->selectRun(unbound);
    ASSERT_EQ(view.runId(), unbound);
    view.retry();
    EXPECT_TRUE(spinUntil([&] { return !view.retrying(); }));
    const QString again = store.runs().first().id();
    ASSERT_NE(again, unbound);
    EXPECT_EQ(page->filter(), D::failed);
    EXPECT_EQ(view.runId(), again);
    ASSERT_FALSE(view.reasons().isEmpty());
    EXPECT_TRUE(view.reasons().first().toMap().value(QStringLiteral("text")).toString().startsWith(QStringLiteral("Retry here failed: ")))
        << view.reasons().first().toMap().value(QStringLiteral("text")).toString().toStdString();
}

} // namespace
} // namespace vesk
