// The chat's receipt line of a dispatched draft over a real run store and the discovery of the
// tools installed in a folder of the test's own.

#include "app/dispatch_receipt.h"
#include "core/conversation/conversation_draft_task.h"
#include "core/dispatch/agent_discovery_service.h"
#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_execution_store.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using S = AgentExecutionStatus;

TEST(DispatchReceiptLine, ToolTextsWhileTheToolIsInstalledElseLinesByStatus)
{
    test::TempDir home;
    ManualClock clock{test::secondsAfterEpoch(0)};
    AgentDiscoveryService::Environment environment;
    environment.homeFolder = home.filePath("home");
    environment.configFolder = home.filePath("home/.config");
    environment.userApplicationFolder = home.filePath("apps");
    environment.procFolder = home.filePath("proc");
    ASSERT_TRUE(QDir().mkpath(environment.userApplicationFolder));
    QFile entry(environment.userApplicationFolder + QStringLiteral("/codepilot.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=CodePilot\nExec=codepilot\n");
    entry.close();
    QFile deepLinked(environment.userApplicationFolder + QStringLiteral("/com.qoder.work.desktop"));
    ASSERT_TRUE(deepLinked.open(QIODevice::WriteOnly));
    deepLinked.write("[Desktop Entry]\nType=Application\nName=QoderWork\nExec=qoderwork %U\n");
    deepLinked.close();
    test::FakeWorkspace workspace;
    workspace.setApplicationFolders({environment.userApplicationFolder});
    AgentDiscoveryService discovery(environment, nullptr, &workspace);
    AgentExecutionStore runs(home.filePath("runs"), clock);

    // A run walked to `status`; `stage` and `note` ride on the last move.
    int next = 0;
    auto runIn = [&](QList<S> path, std::optional<AgentDispatchStage> stage = {}, std::optional<QString> note = {},
                     AgentTarget target = AgentTarget::codePilot) {
        const QString id = QStringLiteral("AAAAAAAA-0000-4000-8000-%1").arg(++next, 12, 10, QLatin1Char('0'));
        AgentExecutionPackageInput input;
        input.taskID = QStringLiteral("task-%1").arg(next);
        input.title = QStringLiteral("整理周报");
        runs.create(input.taskID, id, target, std::nullopt, std::nullopt,
                    AgentExecutionPackageBuilder::build(input, clock.now()), clock.now());
        for (int i = 0; i < path.size(); ++i) {
            const bool last = i == path.size() - 1;
            runs.transition(id, path[i], AgentExecutionEvidenceSource::adapter, last ? note : std::nullopt,
                            last ? stage : std::nullopt, std::nullopt, clock.now());
        }
        return id;
    };
    const QList<S> delivered{S::openingTool, S::delivered};
    const QList<S> awaiting{S::openingTool, S::delivered, S::awaitingUser};

    struct Case {
        const char* name;
        std::optional<QString> agentName;
        QString runID;
        QString line;
    };
    const QList<Case> cases{
        {"no such run", std::nullopt, QStringLiteral("AAAAAAAA-0000-4000-8000-FFFFFFFFFFFF"),
         QStringLiteral("「整理周报」已交接给 Agent（处理中）。")},
        {"failed, no tool named", std::nullopt, runIn({S::openingTool, S::failed}),
         QStringLiteral("「整理周报」分发失败，可在历史的任务分派重试。")},
        {"filled in, installed", QStringLiteral(" codepilot "), runIn(awaiting),
         QStringLiteral("「整理周报」已填入CodePilot，等你按回车提交。")},
        {"paste fallback with its reason", QStringLiteral("CodePilot"),
         runIn(awaiting, AgentDispatchStage::paste, QStringLiteral("输入框没找到")),
         QStringLiteral("「整理周报」待你在CodePilot中粘贴并提交（输入框没找到）")},
        {"a failed submit is no paste fallback", QStringLiteral("CodePilot"), runIn(awaiting, AgentDispatchStage::submit),
         QStringLiteral("「整理周报」已填入CodePilot，等你按回车提交。")},
        // The link filled the tool's composer; without the permission only the submit was skipped.
        {"a deep link without the permission is no paste fallback", QStringLiteral("QoderWork"),
         runIn(awaiting, AgentDispatchStage::accessibilityCheck, QStringLiteral("等待你在目标工具提交；提交后自动回收反馈"),
               AgentTarget::qoderWork),
         QStringLiteral("「整理周报」已填入QoderWork，等你按回车提交。")},
        {"delivered, installed", QStringLiteral("CodePilot"), runIn(delivered),
         QStringLiteral("「整理周报」已提交到CodePilot，正在确认对方收到。")},
        {"waiting, tool not installed", QStringLiteral("Qoder"), runIn(awaiting),
         QStringLiteral("「整理周报」已发往 Qoder，去那边提交后开始执行。")},
        {"running", QStringLiteral("CodePilot"), runIn({S::openingTool, S::delivered, S::running}),
         QStringLiteral("「整理周报」已在 CodePilot 执行中。")},
        {"completed", QStringLiteral("CodePilot"), runIn({S::openingTool, S::delivered, S::completed}),
         QStringLiteral("「整理周报」已交接给 CodePilot（") + displayName(S::completed) + QStringLiteral("）。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationDraftTask draft;
        draft.title = QStringLiteral("整理周报");
        draft.agentName = c.agentName;
        EXPECT_EQ(dispatchReceiptLine(draft, c.runID, runs, discovery), c.line);
    }
}

} // namespace
} // namespace vesk
