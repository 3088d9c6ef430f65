#include "app/app_dispatch.h"
#include "core/dispatch/agent_discovery_service.h"
#include "core/dispatch/work_item_action_coordinator.h"
#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_execution_store.h"
#include "core/identity/task_merge_ledger.h"
#include "core/recovery/agent_execution_recovery_coordinator.h"
#include "platform/clipboard.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform_services.h"

#include "core/base/clock.h"
#include "support/manual_clock.h"
#include "x11_test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThreadPool>
#include <QUuid>

#include <csignal>

#include <gtest/gtest.h>

namespace vesk {
namespace stand_in_tool_test {

using test::spinUntil;
using Status = AgentExecutionStatus;

// This process draws offscreen, so its clipboard is not the display's: the prompt reaches the
// tool's paste through a file the stand-in reads instead.
class FileClipboard final : public Clipboard {
public:
    explicit FileClipboard(QString path)
        : path_(std::move(path))
    {
    }
    std::optional<QString> text() override { return last_; }
    void setText(const QString& text) override
    {
        last_ = text;
        QFile file(path_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    void setImage(const QImage&) override {}
    void setData(const QString&, const QByteArray&) override {}

private:
    QString path_;
    std::optional<QString> last_;
};

// The application's hand-off (its dispatcher, delivery seams over the real desktop, run store and
// monitor) with the stand-in tool installed as one of the known tools in a temporary XDG folder.
class StandInToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VESK_REQUIRE_DISPLAY();
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a D-Bus session with the accessibility bus";
        apps = folder.filePath("data/applications");
        ASSERT_TRUE(QDir().mkpath(apps));
        ASSERT_TRUE(QDir().mkpath(folder.filePath("config")));
        ASSERT_TRUE(QDir().mkpath(folder.filePath("home")));
        recordFile = folder.filePath("received.txt");
        data.emplace("XDG_DATA_HOME", folder.filePath("data").toUtf8());
        config.emplace("XDG_CONFIG_HOME", folder.filePath("config").toUtf8());
        desktop.emplace("XDG_CURRENT_DESKTOP", std::nullopt);

        build();
    }

    // The application's side afresh, as a new start finds the desktop.
    void build()
    {
        dispatch.reset();
        recovery.reset();
        store.reset();
        discovery.reset();
        platform = createLinuxPlatformServices();
        platform.clipboard = std::make_unique<FileClipboard>(folder.filePath("clipboard.txt"));
        AgentDiscoveryService::Environment environment;
        environment.homeFolder = folder.filePath("home");
        environment.configFolder = folder.filePath("config");
        environment.userApplicationFolder = apps;
        discovery = std::make_unique<AgentDiscoveryService>(environment, platform.accessibility.get(), platform.workspace.get());
        ledger = std::make_shared<TaskMergeLedger>(folder.filePath("ledger.json"));
        store = std::make_unique<AgentExecutionStore>(folder.filePath("runs"), systemClock(), ledger);
        failures.clear();
        recovery = makeRecovery();
        dispatch = std::make_unique<AppDispatch>(
            AppDispatch::Dependencies{&platform, &systemClock(), store.get(), discovery.get(), recovery.get(), ledger});
    }

    void TearDown() override
    {
        dispatch.reset();
        stopTool();
    }

    void stopTool()
    {
        for (const ApplicationInfo& app : platform.workspace ? platform.workspace->runningApplications()
                                                             : QList<ApplicationInfo>()) {
            if (app.bundleIdentifier == installedID) {
                ::kill(pid_t(app.pid), SIGTERM);
                EXPECT_TRUE(test::waitForTheEndOf(app.pid));
            }
        }
    }

    // The monitor of the application, on a clock the test moves.
    std::unique_ptr<AgentExecutionRecoveryCoordinator> makeRecovery()
    {
        AgentExecutionRecoveryCoordinator::Dependencies d;
        d.store = store.get();
        d.clock = &monitorClock;
        d.pool = QThreadPool::globalInstance();
        d.databasePath = [this](AgentTarget target) { return discovery->sessionDatabasePath(target); };
        return std::make_unique<AgentExecutionRecoveryCoordinator>(d);
    }

    // The stand-in as the tool `target`, with `arguments` after the record file; the tools' view is
    // refreshed unless `refresh` is false (the desktop's report of the change renews it then).
    void install(AgentTarget target, const QString& arguments, const QString& program = QStringLiteral(VESK_STAND_IN_TOOL),
                 bool refresh = true)
    {
        const AgentToolDescriptor& d = descriptor(target);
        installedID = d.bundleIdentifier;
        QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 --record %3 %4 %U\n"
                                          "StartupWMClass=vesk_stand_in_tool\n")
                           .arg(d.displayName, program, recordFile, arguments);
        if (d.urlScheme)
            text += QStringLiteral("MimeType=x-scheme-handler/%1;\n").arg(*d.urlScheme);
        QFile entry(apps + QLatin1Char('/') + d.bundleIdentifier + QStringLiteral(".desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(text.toUtf8());
        entry.close();
        if (d.urlScheme) {
            // Registered as the desktop registers a handler: the user's default for the scheme.
            const int status = QProcess::execute(QStringLiteral("xdg-mime"),
                                                 {QStringLiteral("default"), d.bundleIdentifier + QStringLiteral(".desktop"),
                                                  QStringLiteral("x-scheme-handler/") + *d.urlScheme});
            ASSERT_EQ(status, 0);
        }
        if (refresh) {
            discovery->invalidate();
            discovery->refresh();
        }
    }

    QStringList received() const
    {
        QFile file(recordFile);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool receivedLine(const QString& start, const QString& containing) const
    {
        for (const QString& line : received()) {
            if (line.startsWith(start) && line.contains(containing))
                return true;
        }
        return false;
    }

    // A run of a plan item, made and handed over as the plan screen does.
    QString handOver(AgentTarget target, const std::optional<AgentSessionRecollection>& recollection = std::nullopt)
    {
        const QString taskID = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        AgentExecutionPackageInput input;
        input.taskID = taskID;
        input.runID = runID;
        input.title = QStringLiteral("整理周报");
        input.detail = QStringLiteral("按模板汇总本周进展");
        const AgentExecutionPackage package = AgentExecutionPackageBuilder::build(input, systemClock().now());
        store->create(taskID, runID, target, recollection ? std::optional(recollection->chatID) : std::nullopt,
                      std::nullopt, package, systemClock().now());
        moved = WorkItemActionCoordinator::transmit(
            dispatch->delivery(), taskID, package.renderedPrompt(), runID, target, recollection,
            [this](const QString&, const QString& text, bool isFailure) {
                if (isFailure)
                    failures.append(text);
            },
            {});
        return runID;
    }

    Status statusOf(const QString& runID) const
    {
        const auto run = store->run(runID);
        return run ? run->status() : Status::preparing;
    }
    QString trace(const QString& runID) const
    {
        QStringList notes = failures;
        if (const auto run = store->run(runID)) {
            for (const AgentExecutionEvent& event : run->events())
                notes.append(toRaw(event.status) + QLatin1Char(':') + event.note.value_or(QString()));
        }
        return (notes + received()).join(QStringLiteral(" | "));
    }

    test::TempDir folder;
    QString apps;
    QString recordFile;
    QString installedID;
    std::optional<test::ScopedEnvironmentVariable> data;
    std::optional<test::ScopedEnvironmentVariable> config;
    std::optional<test::ScopedEnvironmentVariable> desktop;
    PlatformServices platform;
    ManualClock monitorClock;
    std::unique_ptr<AgentDiscoveryService> discovery;
    std::shared_ptr<TaskMergeLedger> ledger;
    std::unique_ptr<AgentExecutionStore> store;
    std::unique_ptr<AgentExecutionRecoveryCoordinator> recovery;
    std::unique_ptr<AppDispatch> dispatch;
    QStringList failures;
    bool moved = false;
};

// Found, started from its entry, filled through its composer, submitted with Return; its answer is
// then read back from its own store by the monitor of a later start of the application.
TEST_F(StandInToolTest, AComposerToolReceivesThePromptAndItsAnswerIsRecovered)
{
    install(AgentTarget::qoder, QStringLiteral("--title Qoder --store %1 --clipboard %2")
                                    .arg(discovery->sessionDatabasePath(AgentTarget::qoder), folder.filePath("clipboard.txt")));
    ASSERT_TRUE(discovery->installedTargets().contains(AgentTarget::qoder));
    // Handed over by a run of the application that quits before it watched the run.
    dispatch = std::make_unique<AppDispatch>(
        AppDispatch::Dependencies{&platform, &systemClock(), store.get(), discovery.get(), nullptr, ledger});

    const QString runID = handOver(AgentTarget::qoder);
    ASSERT_TRUE(moved) << trace(runID).toStdString();
    ASSERT_TRUE(spinUntil([&] { return receivedLine(QStringLiteral("submitted "), QStringLiteral("run=") + runID); },
                          std::chrono::seconds(60)))
        << trace(runID).toStdString();
    EXPECT_TRUE(receivedLine(QStringLiteral("submitted "), QStringLiteral("按模板汇总本周进展")));
    ASSERT_TRUE(spinUntil([&] { return store->run(runID)->submitPhase == AgentSubmitPhase::submitted; },
                          std::chrono::seconds(30)))
        << trace(runID).toStdString();
    EXPECT_TRUE(failures.isEmpty()) << trace(runID).toStdString();

    // A new start of the application: its launch pass finds the open run and reads the answer.
    dispatch.reset();
    recovery.reset();
    recovery = makeRecovery();
    test::runTask(recovery->recoverUnfinishedRuns());
    ASSERT_TRUE(spinUntil([&] {
        monitorClock.advance(std::chrono::seconds(5));
        return statusOf(runID) == Status::completed;
    }, std::chrono::seconds(30)))
        << trace(runID).toStdString();
    const auto result = store->run(runID)->result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->summary, QStringLiteral("替身工具已完成任务"));
    EXPECT_EQ(result->deliverable, QStringLiteral("/tmp/stand-in-result.md"));
}

// A deep link goes through the handler the desktop registered for the tool's scheme; the prompt
// arrives in the tool's composer and is submitted there, and the monitor reads the answer back from
// the tool's own store of chats.
TEST_F(StandInToolTest, ADeepLinkReachesTheToolThroughItsRegisteredScheme)
{
    install(AgentTarget::qwenWork, QStringLiteral("--title QwenWork --describe %1 --store %2")
                                       .arg(QStringLiteral("描述任务，输入/调用技能"),
                                            discovery->sessionDatabasePath(AgentTarget::qwenWork)));
    const QString runID = handOver(AgentTarget::qwenWork);
    ASSERT_TRUE(moved);
    ASSERT_TRUE(spinUntil([&] { return receivedLine(QStringLiteral("link qwenwork-cn://"), QString()); },
                          std::chrono::seconds(60)))
        << trace(runID).toStdString();
    ASSERT_TRUE(spinUntil([&] { return receivedLine(QStringLiteral("submitted "), QStringLiteral("run=") + runID); },
                          std::chrono::seconds(60)))
        << trace(runID).toStdString();
    EXPECT_TRUE(spinUntil([&] { return store->run(runID)->submitPhase == AgentSubmitPhase::submitted; },
                          std::chrono::seconds(30)))
        << trace(runID).toStdString();
    ASSERT_TRUE(spinUntil([&] {
        monitorClock.advance(std::chrono::seconds(5));
        return statusOf(runID) == Status::completed;
    }, std::chrono::seconds(30)))
        << trace(runID).toStdString();
    const auto result = store->run(runID)->result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->summary, QStringLiteral("替身工具已完成任务"));
}

// A tool with a loopback endpoint, continuing an earlier session: the prompt is posted to it and its
// streamed reply, read as it comes, settles the run with the handback block.
TEST_F(StandInToolTest, ALoopbackToolStreamsItsAnswerIntoTheRun)
{
    install(AgentTarget::codePilot, QStringLiteral("--title CodePilot --http"));
    AgentSessionRecollection earlier;
    earlier.target = AgentTarget::codePilot;
    earlier.chatID = QStringLiteral("session-1");
    earlier.title = QStringLiteral("周报");
    // The dispatcher's half-second port polls pass only once the tool is up as the product waits
    // for it: its window listed (the launcher's readiness wait, on the same clock, gives up after
    // twelve seconds of it) and its port open. How long a started program takes to get there is
    // the machine's business, not what is tested here.
    ManualClock dispatchClock(systemClock().now());
    const auto toolIsUp = [&] {
        if (!receivedLine(QStringLiteral("listening "), QString()))
            return false;
        for (const ApplicationInfo& app : platform.workspace->runningApplications()) {
            if (app.bundleIdentifier == installedID && !platform.windowSystem->windowsOf(app.pid).isEmpty())
                return true;
        }
        return false;
    };
    dispatch = std::make_unique<AppDispatch>(
        AppDispatch::Dependencies{&platform, &dispatchClock, store.get(), discovery.get(), recovery.get(), ledger});
    const QString runID = handOver(AgentTarget::codePilot, earlier);
    ASSERT_TRUE(moved);
    ASSERT_TRUE(spinUntil([&] {
        if (dispatchClock.sleeperCount() > 0 && toolIsUp())
            dispatchClock.advance(AgentDispatcher::portPollInterval);
        return statusOf(runID) == Status::completed;
    }, std::chrono::seconds(60)))
        << trace(runID).toStdString();
    EXPECT_TRUE(receivedLine(QStringLiteral("http /api/chat "), QStringLiteral("session-1")));
    EXPECT_TRUE(receivedLine(QStringLiteral("submitted "), QStringLiteral("run=") + runID));
    const auto result = store->run(runID)->result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->summary, QStringLiteral("替身工具已完成任务"));
}

// A tool removed from the system is gone at once for the dispatch menu's view of the tools, the
// launcher and the hand-over, which fails saying so and fills nothing in; installed again, it is
// back for all three and the hand-over reaches it. Nobody refreshes anything: the desktop's report
// of the changed applications folder does.
TEST_F(StandInToolTest, ARemovedToolIsGoneForEveryoneAndBackOnceReinstalled)
{
    const QString arguments = QStringLiteral("--title Qoder --store %1 --clipboard %2")
                                  .arg(discovery->sessionDatabasePath(AgentTarget::qoder), folder.filePath("clipboard.txt"));
    install(AgentTarget::qoder, arguments);
    const QString identifier = descriptor(AgentTarget::qoder).bundleIdentifier;
    ASSERT_TRUE(discovery->installedTargets().contains(AgentTarget::qoder));
    ASSERT_TRUE(platform.workspace->applicationPath(identifier));

    ASSERT_TRUE(QFile::remove(apps + QLatin1Char('/') + identifier + QStringLiteral(".desktop")));
    ASSERT_TRUE(spinUntil([&] { return !discovery->installedTargets().contains(AgentTarget::qoder); }));
    EXPECT_FALSE(platform.workspace->applicationPath(identifier));
    EXPECT_FALSE(dispatch->dispatcher().isInstalled(AgentTarget::qoder));
    const QString gone = handOver(AgentTarget::qoder);
    ASSERT_TRUE(spinUntil([&] { return statusOf(gone) == Status::failed; }, std::chrono::seconds(60))) << trace(gone).toStdString();
    EXPECT_TRUE(failures.join(QString()).contains(QStringLiteral("Qoder 没有安装在这台机器上"))) << trace(gone).toStdString();
    EXPECT_FALSE(trace(gone).contains(QStringLiteral("已填入"))) << trace(gone).toStdString();
    EXPECT_TRUE(received().isEmpty()) << "the tool was never started: " << trace(gone).toStdString();

    install(AgentTarget::qoder, arguments, QStringLiteral(VESK_STAND_IN_TOOL), false);
    ASSERT_TRUE(spinUntil([&] { return discovery->installedTargets().contains(AgentTarget::qoder); }));
    EXPECT_TRUE(platform.workspace->applicationPath(identifier));
    failures.clear();
    const QString back = handOver(AgentTarget::qoder);
    EXPECT_TRUE(spinUntil([&] { return receivedLine(QStringLiteral("submitted "), QStringLiteral("run=") + back); },
                          std::chrono::seconds(60)))
        << trace(back).toStdString();
    EXPECT_TRUE(failures.isEmpty()) << trace(back).toStdString();
}

// The failures a user meets on the way, each said on the item or on the run, with nothing submitted:
// a tool that is not there or cannot start fails the run; a composer that cannot be found leaves
// the prompt on the clipboard for the user, saying so.
TEST_F(StandInToolTest, EachFailureOnTheWaySaysWhy)
{
    struct Case {
        const char* name;
        std::function<void()> setUp;
        Status status;
        const char* said;
        AgentTarget target = AgentTarget::qoder;
    };
    std::optional<test::ScopedEnvironmentVariable> path;
    const QList<Case> cases{
        {"not installed", [] {}, Status::failed, "Qoder 没有安装在这台机器上"},
        {"cannot start", [this] { install(AgentTarget::qoder, QString(), folder.filePath("missing-program")); },
         Status::failed, "系统没有返回目标应用的启动进程"},
        {"no composer",
         [this] {
             install(AgentTarget::qoder, QStringLiteral("--describe %1 --clipboard %2")
                                             .arg(QStringLiteral("别的输入框"), folder.filePath("clipboard.txt")));
         },
         Status::awaitingUser, "等不到 Qoder 的输入框"},
        // The desktop's opener finds no way to open the tool's link and says so by its exit status.
        {"link opens nothing",
         [&] {
             install(AgentTarget::qwenWork, QString());
             QFile opener(folder.filePath("bin/xdg-open"));
             ASSERT_TRUE(QDir().mkpath(folder.filePath("bin")));
             ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
             opener.write("#!/bin/sh\nexit 4\n");
             opener.close();
             opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
             path.emplace("PATH", folder.filePath("bin").toUtf8() + ':' + qgetenv("PATH"));
         },
         Status::failed, "系统拒绝打开派发链接", AgentTarget::qwenWork},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        c.setUp();
        const QString runID = handOver(c.target);
        EXPECT_TRUE(spinUntil([&] { return trace(runID).contains(QString::fromUtf8(c.said)); }, std::chrono::seconds(60)))
            << trace(runID).toStdString();
        EXPECT_EQ(statusOf(runID), c.status) << trace(runID).toStdString();
        if (c.status == Status::failed) {
            EXPECT_TRUE(failures.join(QString()).contains(QString::fromUtf8(c.said))) << trace(runID).toStdString();
        }
        EXPECT_FALSE(received().join(QString()).contains(QStringLiteral("submitted")));
        dispatch.reset();
        stopTool();
        QFile::remove(recordFile);
        path.reset();
    }
}

} // namespace stand_in_tool_test
} // namespace vesk
