#include "core/dispatch/execution_control_center.h"
#include "core/config/l10n.h"
#include "core/config/vesk_language.h"

#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_execution_run_state.h"
#include "core/execution/agent_execution_store.h"
#include "core/recovery/qoder_database_execution_recovery.h"
#include "recovery/tool_store_fixture.h"
#include "support/manual_clock.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QRegularExpression>

#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using S = AgentExecutionStatus;
using Control = ExecutionControlCenter::RunControl;
using Error = AgentDispatcher::DispatchError;

class ExecutionControlCenterTest : public ::testing::Test {
protected:
    ExecutionControlCenter::Dependencies dependencies()
    {
        ExecutionControlCenter::Dependencies d;
        d.store = &store;
        d.clock = &clock;
        d.isInstalled = [this](AgentTarget target) { return !missing.contains(target); };
        d.openDeepLink = [this](QString prompt, AgentTarget) -> QCoro::Task<void> {
            sent.append(prompt);
            if (sendFails)
                throw Error::malformedURL();
            co_return;
        };
        d.openWithClipboard = d.openDeepLink;
        d.appendToSession = [this](QString prompt, QString, AgentTarget) -> QCoro::Task<void> {
            sent.append(prompt);
            co_return;
        };
        d.interruptSession = [this](QString session, AgentTarget) -> QCoro::Task<void> {
            interrupted.append(session);
            throw Error::serverUnreachable(AgentTarget::codePilot);
        };
        d.startMonitor = [this](const QString& id) { monitored.append(id); };
        return d;
    }

    // A run whose prompt carries its own receipt marker, moved along `path`.
    AgentExecutionRun addRun(AgentTarget target, const QList<S>& path, std::optional<QString> session = std::nullopt,
                             const QString& title = QStringLiteral("整理周报"))
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        AgentExecutionPackageInput input;
        input.taskID = QStringLiteral("task-1");
        input.runID = id;
        input.title = title;
        store.create(QStringLiteral("task-1"), id, target, session, std::nullopt,
                     AgentExecutionPackageBuilder::build(input, clock.now()), clock.now(),
                     QStringList{QStringLiteral("push:") + title});
        for (const S s : path)
            store.transition(id, s, AgentExecutionEvidenceSource::adapter, std::nullopt, std::nullopt, std::nullopt, clock.now());
        return *store.run(id);
    }
    QStringList notes(const QString& id) const
    {
        QStringList out;
        const AgentExecutionRun run = *store.run(id);
        for (const auto& e : run.events())
            out.append(e.note.value_or(QString()));
        return out;
    }

    test::TempDir dir;
    ManualClock clock;
    AgentExecutionStore store{dir.filePath("runs"), clock};
    ExecutionControlCenter center{dependencies()};
    QSet<AgentTarget> missing;
    bool sendFails = false;
    QStringList sent, interrupted, monitored;
};

TEST_F(ExecutionControlCenterTest, PauseResumeAndStop)
{
    center.resume(QStringLiteral("r"));
    EXPECT_FALSE(center.controls().contains(QStringLiteral("r")));
    center.pause(QStringLiteral("r"));
    EXPECT_EQ(center.controls().value(QStringLiteral("r")), Control::paused);
    center.resume(QStringLiteral("r"));
    EXPECT_EQ(center.controls().value(QStringLiteral("r")), Control::running);

    const AgentExecutionRun pilot = addRun(AgentTarget::codePilot, {S::openingTool, S::delivered, S::running}, QStringLiteral("chat-1"));
    test::runTask(center.stop(pilot));
    EXPECT_EQ(interrupted, QStringList{"chat-1"});  // its failure changes nothing
    EXPECT_EQ(store.run(pilot.id())->status(), S::cancelled);
    EXPECT_EQ(notes(pilot.id()).last(), QStringLiteral("用户在执行中立即停止；已通知目标中断，已完成部分保留"));
    center.pause(pilot.id());
    center.resume(pilot.id());
    EXPECT_EQ(center.controls().value(pilot.id()), Control::stopping);

    const AgentExecutionRun qoder = addRun(AgentTarget::qoder, {S::openingTool, S::delivered, S::running});
    test::runTask(center.stop(qoder));
    EXPECT_EQ(interrupted.size(), 1);
    EXPECT_EQ(notes(qoder.id()).last(), QStringLiteral("用户在执行中立即停止；Vesk 侧停止跟踪，目标工具内的执行需你手动中止"));

    const AgentExecutionRun unknown = addRun(AgentTarget::qoder, {S::openingTool, S::delivered, S::resultUnknown});
    test::runTask(center.stop(unknown));
    EXPECT_EQ(store.run(unknown.id())->status(), S::resultUnknown);
    EXPECT_EQ(center.rollbackSuggestions().value(unknown.id()).size(), 1);
}

TEST_F(ExecutionControlCenterTest, TheUndoWindowOpensOnceAndUndoesOnce)
{
    const AgentExecutionRun run = addRun(AgentTarget::qoderWork, {S::openingTool, S::delivered, S::completed});
    const QDateTime start = clock.now();
    EXPECT_EQ(center.undoRemainingSeconds(run.id(), start), 0);
    EXPECT_FALSE(center.canUndo(run.id(), start));
    center.openUndoWindow(run.id(), 30);
    clock.advance(std::chrono::milliseconds(800));
    center.openUndoWindow(run.id(), 30);
    EXPECT_EQ(center.undoDeadlines().value(run.id()), start.addSecs(30));
    EXPECT_EQ(center.undoRemainingSeconds(run.id(), clock.now()), 30);  // 29.2 s rounds up
    EXPECT_EQ(center.undoRemainingSeconds(run.id(), start.addSecs(31)), 0);

    center.undo(run, clock.now());
    EXPECT_FALSE(center.canUndo(run.id(), clock.now()));
    const AgentExecutionRun after = *store.run(run.id());
    EXPECT_EQ(after.status(), S::completed);
    ASSERT_TRUE(after.review());
    EXPECT_EQ(after.review()->outcome, AgentExecutionReviewOutcome::manualTakeover);
    EXPECT_EQ(notes(run.id()).last(), QStringLiteral("用户在倒计时内撤销了这次分发，转为人工接管"));
    const qsizetype events = after.events().size();
    center.undo(run, clock.now());
    EXPECT_EQ(store.run(run.id())->events().size(), events);
}

TEST_F(ExecutionControlCenterTest, RetrySendsANewRunByTheToolsChannel)
{
    EXPECT_EQ(test::runTask(center.retry(addRun(AgentTarget::qoderWork, {S::openingTool, S::delivered, S::completed}))),
              std::nullopt);
    missing.insert(AgentTarget::workBuddy);
    EXPECT_EQ(test::runTask(center.retry(addRun(AgentTarget::workBuddy, {S::openingTool, S::failed}))), std::nullopt);
    EXPECT_TRUE(sent.isEmpty());

    const AgentExecutionRun failed = addRun(AgentTarget::qoderWork, {S::openingTool, S::failed});
    const auto next = test::runTask(center.retry(failed));
    ASSERT_TRUE(next);
    EXPECT_EQ(center.retrySuccessors().value(failed.id()), *next);
    EXPECT_EQ(store.run(*next)->acknowledgedHighRiskActions, failed.acknowledgedHighRiskActions);
    EXPECT_EQ(store.run(failed.id())->status(), S::failed);
    EXPECT_EQ(notes(*next).mid(2), (QStringList{"行内重试：重新派发", "系统已接受打开请求", "行内重试：请在目标工具核对并提交"}));
    EXPECT_EQ(monitored, QStringList{*next});

    // CodePilot without a session: nothing is sent and the new run fails with the reason.
    const AgentExecutionRun pilot = addRun(AgentTarget::codePilot, {S::cancelled});
    const auto pilotNext = test::runTask(center.retry(pilot));
    ASSERT_TRUE(pilotNext);
    EXPECT_EQ(store.run(*pilotNext)->status(), S::failed);
    EXPECT_EQ(notes(*pilotNext).last(), QStringLiteral("行内重试失败：") + Error::runtimeUnbound(AgentTarget::codePilot).description());
    EXPECT_EQ(center.retrySuccessors().value(pilot.id()), *pilotNext);
    EXPECT_EQ(monitored.size(), 1);
}

// A retry for a tool reached by accessibility opens it with the prompt on the clipboard: nothing
// was filled in or submitted. The new run keeps the statuses recovery reads (delivered, then
// awaitingUser) and its notes, and records the hand-off as the dispatch path's clipboard fallback
// does, so it reads as opened and waiting for the paste, also once read back from its file. A
// link's retry puts the prompt in the composer: its words stay.
TEST_F(ExecutionControlCenterTest, ARetryLeftOnTheClipboardReadsAsOpenedAndWaitingForThePaste)
{
    struct Case {
        AgentTarget target;
        QStringList notes;  // from the re-send on
        std::optional<AgentSubmitPhase> phase;
        std::optional<AgentDispatchStage> stage;
        QStringList labels;  // from the move to delivered on
        bool awaitingPaste;
    };
    const Case cases[] = {
        {AgentTarget::qoder,
         {"行内重试：重新派发", "行内重试：正文已复制到剪贴板", "行内重试：请在目标工具粘贴并提交"},
         AgentSubmitPhase::fallback, AgentDispatchStage::paste, {"已打开", "待你粘贴"}, true},
        {AgentTarget::qoderWork,
         {"行内重试：重新派发", "系统已接受打开请求", "行内重试：请在目标工具核对并提交"},
         std::nullopt, std::nullopt, {"已提交", "已填入"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toRaw(c.target).toStdString());
        const auto next = test::runTask(center.retry(addRun(c.target, {S::openingTool, S::delivered, S::resultUnknown})));
        ASSERT_TRUE(next);
        const AgentExecutionStore reopened{dir.filePath("runs"), clock};
        for (const AgentExecutionRun& run : {*store.run(*next), *reopened.run(*next)}) {
            QList<S> statuses;
            QStringList notes;
            for (const AgentExecutionEvent& event : run.events()) {
                statuses.append(event.status);
                notes.append(event.note.value_or(QString()));
            }
            const qsizetype resent = statuses.indexOf(S::openingTool);
            EXPECT_EQ(statuses.mid(resent), (QList<S>{S::openingTool, S::delivered, S::awaitingUser}));
            EXPECT_EQ(notes.mid(resent), c.notes);
            EXPECT_EQ(run.submitPhase, c.phase);
            EXPECT_EQ(run.failureStage, c.stage);
            const QStringList labels = AgentExecutionRunState::eventLabels(run);
            EXPECT_EQ(labels.mid(statuses.indexOf(S::delivered)), c.labels);
            const AgentExecutionRunState state = AgentExecutionRunState::of(run);
            EXPECT_EQ(state.awaitingPaste, c.awaitingPaste);
            EXPECT_EQ(state.statusLabel, c.labels.last());
        }
    }
    EXPECT_EQ(monitored.size(), 2);
}

// A retry used to send the first run's prompt unchanged, receipt marker included: the new run's
// monitor then read Qoder's store for the first run's marker and took that attempt's session and
// result as the retry's.
TEST_F(ExecutionControlCenterTest, ARetryCarriesItsOwnReceiptMarker)
{
    const AgentExecutionRun first = addRun(AgentTarget::qoder, {S::openingTool, S::delivered, S::resultUnknown});
    const QString qoderStore = dir.filePath("main.sqlite");
    auto tool = test::toolStore(qoderStore,
                                QStringLiteral("CREATE TABLE chat_session_messages (session_id TEXT, turn_id TEXT, sequence INTEGER, "
                                               "payload_json TEXT, status TEXT, role TEXT);"
                                               "CREATE TABLE chat_session_turn_states (session_id TEXT, turn_id TEXT, status TEXT, revision INTEGER);"),
                                false);
    tool->transaction([&](AgentSQLSession& s) {
        const QString marker = AgentExecutionPackageBuilder::markerLine(first.taskID(), first.id());
        s.execute(QStringLiteral("INSERT INTO chat_session_messages VALUES ('s1', 't1', 1, ?, 'completed', 'user')"),
                  {test::jsonText(QJsonObject{{"role", "user"}, {"text", marker}})});
        s.execute(QStringLiteral("INSERT INTO chat_session_messages VALUES ('s1', 't1', 2, ?, 'completed', 'assistant')"),
                  {test::jsonText(QJsonObject{{"role", "assistant"}, {"text", "第一次的结果"}, {"completedAt", 5}})});
        s.execute(QStringLiteral("INSERT INTO chat_session_turn_states VALUES ('s1', 't1', 'completed', 1)"));
    });
    ASSERT_EQ(QoderDatabaseExecutionRecovery::snapshot(*first.executionPackage().runID, qoderStore).state,
              QoderDatabaseRecoverySnapshot::State::completed);

    const auto next = test::runTask(center.retry(first));
    ASSERT_TRUE(next);
    const AgentExecutionPackage package = store.run(*next)->executionPackage();
    EXPECT_EQ(package.runID, *next);
    EXPECT_TRUE(package.renderedPrompt().contains(AgentExecutionPackageBuilder::markerLine(first.taskID(), *next)));
    EXPECT_FALSE(package.renderedPrompt().contains(first.id()));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first(), package.renderedPrompt());
    // The retry's monitor reads by the retry's own marker and does not take the first attempt.
    const auto snapshot = QoderDatabaseExecutionRecovery::snapshot(*package.runID, qoderStore);
    EXPECT_EQ(snapshot.state, QoderDatabaseRecoverySnapshot::State::awaitingSubmission);
    EXPECT_FALSE(snapshot.result.has_value());
    tool.reset();
}

TEST_F(ExecutionControlCenterTest, RollbackSuggestionsListWhatTheUserMayUndo)
{
    AgentExecutionRun bare = addRun(AgentTarget::qoderWork, {S::openingTool, S::failed});
    // The kept part counts every step reached, the delivery too; with no advice above to follow,
    // the way to undo them is named.
    const struct {
        QList<S> statuses;
        const char* detail;
    } kept[] = {
        {{S::openingTool, S::failed}, "本次没有确认到已完成的执行节点；若目标工具里已有改动，请到 QoderWork 手动检查。"},
        {{S::openingTool, S::delivered, S::cancelled},
         "停止只中断后续步骤，此前 1 个执行节点产生的改动仍在 QoderWork 中；如不需要，请到 QoderWork 里手动撤销。"},
        {{S::openingTool, S::delivered, S::running, S::cancelled},
         "停止只中断后续步骤，此前 2 个执行节点产生的改动仍在 QoderWork 中；如不需要，请到 QoderWork 里手动撤销。"},
    };
    for (const auto& c : kept) {
        const AgentExecutionRun run = addRun(AgentTarget::qoderWork, c.statuses);
        const auto only = ExecutionControlCenter::makeRollbackSuggestions(run.id(), store, bare);
        ASSERT_EQ(only.size(), 1) << c.detail;
        EXPECT_EQ(only.first().title, QStringLiteral("已完成部分已保留"));
        EXPECT_EQ(only.first().detail, QString::fromUtf8(c.detail));
    }

    const AgentExecutionRun risky = addRun(AgentTarget::qoder, {S::openingTool, S::delivered, S::running},
                                           std::nullopt, QStringLiteral("删除旧分支并 git push"));
    store.recordEvidence(risky.id(), AgentExecutionEvidenceSource::localDatabase, QStringLiteral("还在跑"), std::nullopt,
                         std::nullopt, clock.now());
    AgentExecutionResult result;
    result.finalResponse = QStringLiteral("ok");
    result.changedFiles = {QStringLiteral("a.txt"), QStringLiteral("b.txt")};
    store.setResult(risky.id(), result, clock.now());
    ASSERT_EQ(risky.executionPackage().verification->riskLevel, DispatchRiskLevel::high);
    const auto three = ExecutionControlCenter::makeRollbackSuggestions(risky.id(), store, bare);
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(three.at(0).detail, QStringLiteral("在 Qoder 或版本控制里检查并撤销这些改动：a.txt、b.txt。"));
    EXPECT_TRUE(three.at(1).detail.startsWith(QStringLiteral("本次涉及删除数据、推送 / 发布 / 部署。")));
    EXPECT_EQ(three.at(2).detail,
              QStringLiteral("停止只中断后续步骤，此前 3 个执行节点产生的改动仍在 Qoder 中；如不需要，请按上面逐条手动回滚。"));
    EXPECT_NE(three.at(0).id, three.at(1).id);

    // A run the store no longer holds: the fallback.
    EXPECT_EQ(ExecutionControlCenter::makeRollbackSuggestions(QStringLiteral("gone"), store, risky).size(), 2);

    // In English the suggestions are written in English, the file names and the tool kept.
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto english = ExecutionControlCenter::makeRollbackSuggestions(risky.id(), store, bare);
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    ASSERT_EQ(english.size(), 3);
    EXPECT_EQ(english.at(0).title, QStringLiteral("Roll back the changed files"));
    EXPECT_EQ(english.at(0).detail, QStringLiteral("Check and undo these changes in Qoder or in version control: a.txt, b.txt."));
    EXPECT_TRUE(english.at(1).detail.startsWith(QStringLiteral("This run involved: Deleting data, Pushing / publishing / deploying.")))
        << english.at(1).detail.toStdString();
    EXPECT_EQ(english.at(2).detail,
              QStringLiteral("Stopping only ends the later steps: the changes of the 3 steps reached before stay in Qoder; "
                             "roll them back one by one as above if you do not need them."));
}

bool hasHan(const QString& text)
{
    static const QRegularExpression han(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}]"));
    return text.contains(han);
}

// The review's risk line and the rollback advice say what the task does: sending, deleting and
// pushing keep their texts as they were; running downloaded code and reading keys or tokens are
// named as such, in both languages, and never called content to withdraw.
TEST_F(ExecutionControlCenterTest, TheRiskLineAndTheRollbackNameWhatTheTaskDoes)
{
    struct Case {
        const char* title;
        QStringList lineHas;      // Chinese fragments of the risk line
        QStringList lineLacks;
        QStringList englishHas;   // English fragments of the same line
        QStringList englishLacks;
        QStringList rollback;     // the advice titles, in order
    };
    const QString sent = QStringLiteral("发送 / 删除 / 推送");
    const QString code = QStringLiteral("运行下载的代码");
    const QString keys = QStringLiteral("密钥或令牌");
    const QString withdraw = QStringLiteral("撤回对外可见的内容");
    const QString check = QStringLiteral("检查下载的代码做过的改动");
    const QString replace = QStringLiteral("更换可能外泄的密钥或令牌");
    const QString kept = QStringLiteral("已完成部分已保留");
    const Case cases[] = {
        {"删除旧分支并 git push", {sent}, {code, keys}, {"sending"}, {"downloaded", "token"}, {withdraw, kept}},
        {"Download and run the helper from the page", {code}, {sent, keys}, {"downloaded code"}, {"sending", "token"}, {check, kept}},
        {"把 GitHub 令牌写进结果", {keys}, {sent, code}, {"keys or tokens"}, {"sending", "downloaded"}, {replace, kept}},
        {"下载并运行安装脚本，再把令牌写进结果", {code, keys}, {sent}, {"downloaded code", "keys or tokens"}, {"sending"},
         {check, replace, kept}},
        {"下载并运行安装脚本，然后删除临时文件", {sent, code}, {keys}, {"sending", "downloaded code"}, {"token"},
         {withdraw, check, kept}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const AgentExecutionRun run = addRun(AgentTarget::qoder, {S::openingTool, S::delivered, S::running}, std::nullopt,
                                             QString::fromUtf8(c.title));
        const DispatchVerification& v = *run.executionPackage().verification;
        ASSERT_EQ(v.riskLevel, DispatchRiskLevel::high);
        for (const QString& piece : c.lineHas)
            EXPECT_TRUE(v.riskLine.contains(piece)) << v.riskLine.toStdString();
        for (const QString& piece : c.lineLacks)
            EXPECT_FALSE(v.riskLine.contains(piece)) << v.riskLine.toStdString();
        if (c.lineLacks.contains(code) && c.lineLacks.contains(keys)) {
            EXPECT_EQ(v.riskLine, DispatchRiskClassifier::highRiskLine) << "the old kinds keep their line";
        }

        QStringList titles;
        for (const RollbackSuggestion& s : ExecutionControlCenter::makeRollbackSuggestions(run.id(), store, run))
            titles.append(s.title);
        EXPECT_EQ(titles, c.rollback);

        // The card shows the stored line through the table; the advice is written in English.
        VeskLanguage::setCurrent(VeskLanguage::en);
        const QString english = L10n::string(v.riskLine);
        const QList<RollbackSuggestion> advice = ExecutionControlCenter::makeRollbackSuggestions(run.id(), store, run);
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
        EXPECT_FALSE(hasHan(english)) << english.toStdString();
        for (const QString& piece : c.englishHas)
            EXPECT_TRUE(english.contains(piece, Qt::CaseInsensitive)) << english.toStdString();
        for (const QString& piece : c.englishLacks)
            EXPECT_FALSE(english.contains(piece, Qt::CaseInsensitive)) << english.toStdString();
        for (const RollbackSuggestion& s : advice)
            EXPECT_FALSE(hasHan(s.title + s.detail)) << (s.title + s.detail).toStdString();
    }
    // Mixed, the withdrawal names only what went out.
    const AgentExecutionRun mixed = addRun(AgentTarget::qoder, {S::openingTool, S::failed}, std::nullopt,
                                           QStringLiteral("下载并运行安装脚本，然后删除临时文件"));
    EXPECT_EQ(ExecutionControlCenter::makeRollbackSuggestions(mixed.id(), store, mixed).first().detail,
              QStringLiteral("本次涉及删除数据。Vesk 无法替你撤回，请到目标平台手动删除或撤回已发出的内容。"));
}

} // namespace
} // namespace vesk
