#include "core/recovery/agent_execution_recovery_coordinator.h"

#include "core/base/text_units.h"
#include "core/recovery/execution_recovery_mapping.h"
#include "recovery/run_store_fixture.h"
#include "recovery/tool_store_fixture.h"

#include <QThreadPool>

#include <gtest/gtest.h>

namespace vesk {
namespace agent_execution_recovery_coordinator_test {

using namespace std::chrono_literals;
using text::u;
using S = AgentExecutionStatus;

class RecoveryCoordinatorTest : public ::testing::Test, protected test::RunStoreFixture {
protected:
    RecoveryCoordinatorTest()
    {
        agentsPath = dir.filePath("agents.db");
        tool = test::toolStore(agentsPath,
                               u("CREATE TABLE messages (chat_id TEXT, sequence INTEGER, role TEXT, created_at INTEGER, "
                                 "searchable_text TEXT, parts TEXT, metadata TEXT);"),
                               true);
        coordinator = std::make_unique<AgentExecutionRecoveryCoordinator>(AgentExecutionRecoveryCoordinator::Dependencies{
            &store, &clock, &pool, [this](AgentTarget target) { return paths.value(target, dir.filePath("none.db")); },
            [this] { return active; }});
        paths.insert(AgentTarget::qoderWork, agentsPath);
    }
    ~RecoveryCoordinatorTest() override
    {
        coordinator.reset();
        pool.waitForDone();
        QCoreApplication::processEvents();
    }

    void say(qint64 sequence, const char* role, const char* text, const char* metadata = "{}")
    {
        tool->transaction([&](AgentSQLSession& s) {
            s.execute(u("INSERT INTO messages VALUES ('chat', ?, ?, ?, ?, NULL, ?)"),
                      {AgentSQLValue(sequence), AgentSQLValue(u(role)), AgentSQLValue(clock.now().toSecsSinceEpoch()),
                       AgentSQLValue(u(text)), AgentSQLValue(u(metadata))});
        });
    }

    // Lets the read in flight finish and the loop reach its next pause (or its end).
    bool settle(const QString& id)
    {
        return test::spinUntil([&] { return pool.activeThreadCount() == 0 && (clock.sleeperCount() > 0 || !coordinator->isMonitoring(id)); });
    }

    QThreadPool pool;
    QString agentsPath;
    std::shared_ptr<AgentDatabase> tool;
    QMap<AgentTarget, QString> paths;
    bool active = true;
    std::unique_ptr<AgentExecutionRecoveryCoordinator> coordinator;
};

TEST_F(RecoveryCoordinatorTest, FollowsARunUntilItSettles)
{
    const QString id = addRun(AgentTarget::qoderWork, to(S::delivered), u("r1"));
    coordinator->startMonitor(id);
    coordinator->startMonitor(id);  // one loop per run
    ASSERT_TRUE(settle(id));
    EXPECT_EQ(clock.sleeperCount(), 1);
    EXPECT_TRUE(coordinator->isMonitoring(id));
    EXPECT_EQ(notes(id), QStringList({u("尚未检测到本次提交，请在目标工具中核对")}));

    say(1, "user", "【Vesk 回执标记】task=task-9 run=r1");
    for (int i = 0; i < 3; ++i) {
        clock.advance(2s);
        ASSERT_TRUE(settle(id));
    }
    EXPECT_EQ(run(id).status(), S::running);
    EXPECT_EQ(notes(id).count(u("已检测到用户提交，等待助手结果")), 1);  // repeated polls add nothing

    say(2, "assistant", "周报写好了", "{\"taskStatus\":\"completed\"}");
    active = false;  // the pause after this read would be 15 s; the run closes first
    clock.advance(2s);
    ASSERT_TRUE(test::spinUntil([&] { return !coordinator->isMonitoring(id); }));
    EXPECT_EQ(run(id).status(), S::completed);
    EXPECT_EQ(run(id).result()->finalResponse, u("周报写好了"));
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST_F(RecoveryCoordinatorTest, AttemptLimitsAndDeletedRuns)
{
    const QString id = addRun(AgentTarget::qoderWork, to(S::running), u("r1"));
    say(1, "user", "run=r1");
    test::runTask(coordinator->monitorRun(id, 0));
    EXPECT_FALSE(coordinator->isMonitoring(id));
    EXPECT_EQ(notes(id), QStringList());

    // One read, one pause, then a run still running is moved to resultUnknown.
    bool done = false;
    auto limitedBody = [&]() -> QCoro::Task<void> {
        co_await coordinator->monitorRun(id, 1);
        done = true;
    };
    auto limited = limitedBody();
    ASSERT_TRUE(settle(id));
    clock.advance(2s);
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_EQ(run(id).status(), S::resultUnknown);
    EXPECT_EQ(notes(id).last(), u("监控超时，尚不能确认最终结果"));

    // A run deleted during the pause ends its loop at the next pass.
    coordinator->startMonitor(id);
    ASSERT_TRUE(settle(id));
    store.remove(id);
    clock.advance(2s);
    ASSERT_TRUE(test::spinUntil([&] { return !coordinator->isMonitoring(id); }));
}

TEST_F(RecoveryCoordinatorTest, RunsWithoutAMarkerOrSource)
{
    // A legacy Qoder run is noted once however often it is polled.
    const QString qoder = addRun(AgentTarget::qoder, to(S::running));
    coordinator->startMonitor(qoder);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(settle(qoder));
        clock.advance(2s);
    }
    EXPECT_EQ(notes(qoder).count(u("旧派发记录缺少回执标记，请粘贴结果补收")), 1);
    // CodePilot with neither marker nor session: no read, its own note.
    const QString codePilot = addRun(AgentTarget::codePilot, to(S::delivered));
    test::runTask(coordinator->recover(codePilot));
    EXPECT_EQ(notes(codePilot).last(), u("旧派发记录缺少会话与回执标记，请粘贴结果补收"));
}

TEST_F(RecoveryCoordinatorTest, LaunchPassReadsOpenRunsAndRefreshesFinishedResults)
{
    say(1, "user", "run=done");
    say(2, "assistant", "新的结论", "{\"status\":\"completed\"}");
    const QString early = addRun(AgentTarget::qoderWork, to(S::openingTool), u("early"));
    const QString open = addRun(AgentTarget::qoderWork, to(S::resultUnknown), u("open"));
    const QString finished = addRun(AgentTarget::qoderWork, to(S::completed), u("done"));
    store.setResult(finished, AgentExecutionResult::fromAssistantText(u("旧结论"), std::nullopt), clock.now());
    const QString same = addRun(AgentTarget::qoderWork, to(S::completed), u("done"));
    store.setResult(same, AgentExecutionResult::fromAssistantText(u("新的结论"), std::nullopt), clock.now());
    const QString qoder = addRun(AgentTarget::qoder, to(S::completed), u("done"));
    // The last quit came while one run was being submitted and after another one was.
    const QString submitting = addRun(AgentTarget::qoderWork, to(S::delivered), u("cut"));
    store.markSubmitPhase(submitting, AgentSubmitPhase::pending);
    const QString submitted = addRun(AgentTarget::qoderWork, to(S::delivered), u("sent"));
    store.markSubmitPhase(submitted, AgentSubmitPhase::submitted);
    clock.advance(1h);
    const QDateTime finishedUpdated = run(finished).updatedAt;
    const qsizetype earlyEvents = run(early).events().size();
    // A result equal to the store's is not written again: its run file would come back.
    const QString sameFile = store.storageDirectory() + u("/") + same + u(".json");
    ASSERT_TRUE(QFile::remove(sameFile));

    test::runTask(coordinator->recoverUnfinishedRuns());
    EXPECT_FALSE(coordinator->isMonitoring(early));
    EXPECT_EQ(run(early).events().size(), earlyEvents);  // not read
    EXPECT_TRUE(coordinator->isMonitoring(open));
    EXPECT_EQ(notes(open), QStringList({u("尚未检测到本次提交，请在目标工具中核对")}));
    EXPECT_EQ(run(finished).result()->finalResponse, u("新的结论"));
    EXPECT_EQ(run(finished).updatedAt, finishedUpdated);
    EXPECT_EQ(run(finished).status(), S::completed);
    EXPECT_FALSE(QFile::exists(sameFile));
    EXPECT_FALSE(run(qoder).result());
    // The submission cut off by the quit waits for the user's Return, and says so; the one done
    // before it is left to the tool's store.
    EXPECT_EQ(run(submitting).status(), S::awaitingUser);
    EXPECT_EQ(run(submitting).submitPhase, AgentSubmitPhase::fallback);
    EXPECT_EQ(run(submitting).failureStage, AgentDispatchStage::submit);
    EXPECT_TRUE(notes(submitting).contains(u("自动提交还没做完 Vesk 就退出了，正文可能还在QoderWork输入框里，等你按回车")));
    EXPECT_TRUE(coordinator->isMonitoring(submitting));
    EXPECT_EQ(run(submitted).status(), S::delivered);
    EXPECT_EQ(run(submitted).submitPhase, AgentSubmitPhase::submitted);
}

} // namespace agent_execution_recovery_coordinator_test
} // namespace vesk
