#include "core/dispatch/agent_discovery_service.h"
#include "core/delivery/agent_auto_submitter.h"
#include "core/delivery/agent_composer_filler.h"
#include "core/delivery/blocking_clock.h"
#include "core/delivery/external_application_launcher.h"
#include "core/dispatch/agent_dispatcher.h"
#include "core/dispatch/work_item_action_coordinator.h"
#include "core/execution/agent_execution_run_state.h"
#include "core/execution/agent_execution_store.h"
#include "core/identity/task_merge_ledger.h"
#include "platform/clipboard.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/linux_accessibility.h"
#include "platform/linux/linux_input.h"
#include "platform/linux/linux_window_system.h"
#include "platform/linux/linux_workspace.h"

#include "core/base/clock.h"
#include "support/manual_clock.h"
#include "x11_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vesk {
namespace agent_delivery_test {

using test::spinUntil;

// The clipboard of the tool's window: the window takes the text over its command pipe and owns
// the selection itself, as the desktop's clipboard owner would.
class WindowClipboard final : public Clipboard {
public:
    explicit WindowClipboard(int commands)
        : commands_(commands)
    {
    }
    std::optional<QString> text() override { return last; }
    void setText(const QString& text) override
    {
        last = text;
        QString escaped = text;
        escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        const QByteArray line = "clipboard " + escaped.toUtf8() + '\n';
        ASSERT_EQ(::write(commands_, line.constData(), size_t(line.size())), line.size());
    }
    void setImage(const QImage&) override {}
    void setData(const QString&, const QByteArray&) override {}

    std::optional<QString> last;

private:
    int commands_;
};

// The clipboard alone, for a hand-off that only needs to hold the prompt.
struct LinkClipboard final : public Clipboard {
    std::optional<QString> text() override { return value; }
    void setText(const QString& text) override { value = text; }
    void setImage(const QImage&) override {}
    void setData(const QString&, const QByteArray&) override {}
    std::optional<QString> value;
};

// Qoder as a desktop entry of a temporary XDG folder whose program is the composer window, reading
// its commands from a pipe and writing its lines to a file.
class AgentDeliveryDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VESK_REQUIRE_DISPLAY();
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a D-Bus session with the accessibility bus";
        const QString apps = folder.filePath("applications");
        ASSERT_TRUE(QDir().mkpath(apps));
        fifo = folder.filePath("commands");
        out = folder.filePath("lines.txt");
        commands = test::openCommandPipe(fifo);
        ASSERT_GE(commands, 0);
        const QString script = folder.filePath("composer.sh");
        ASSERT_TRUE(test::writeTestWindowScript(script, QStringLiteral("--composer --title Qoder \"$@\""), fifo, out, true));
        ASSERT_TRUE(test::writeDesktopEntry(apps, QStringLiteral("com.qoder.app"), QStringLiteral("Qoder"),
                                            script + QStringLiteral(" %U"), QStringLiteral("x11_test_window")));
        entries = std::make_shared<DesktopEntries>(QStringList{apps});
        windows = std::make_unique<LinuxWindowSystem>(entries);
        workspace = std::make_unique<LinuxWorkspace>(entries);
        clipboard = std::make_unique<WindowClipboard>(commands);
        launcher = std::make_unique<ExternalApplicationLauncher>(*workspace, *windows, pool, systemClock(),
                                                                 systemBlockingClock());
        pool.setMaxThreadCount(32);
    }

    void TearDown() override
    {
        if (commands >= 0) {
            const QByteArray quit = "quit\n";
            (void)::write(commands, quit.constData(), size_t(quit.size()));
            ::close(commands);
        }
        pool.waitForDone();
        for (const ApplicationInfo& app : workspace ? workspace->runningApplications() : QList<ApplicationInfo>()) {
            if (app.bundleIdentifier == QLatin1String("com.qoder.app")) {
                EXPECT_TRUE(test::waitForTheEndOf(app.pid));
            }
        }
    }

    QStringList lines() const
    {
        QFile file(out);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    AXActionBridge bridge()
    {
        return AXActionBridge(DeliveryDesktop{accessibility, *windows, *workspace, input, *clipboard, *launcher, pool,
                                              systemBlockingClock()});
    }

    // A delivery's services over this desktop: the run store, the discovery and the ledger given,
    // access granted, and the composer filled through the real bridge.
    // Where discovery looks for the tools: the test's own home and application folders.
    AgentDiscoveryService::Environment discoveryEnvironment() const
    {
        AgentDiscoveryService::Environment environment;
        environment.homeFolder = folder.filePath("home");
        environment.configFolder = folder.filePath("home/.config");
        environment.userApplicationFolder = folder.filePath("applications");
        return environment;
    }
    DeliveryServices servicesOver(AgentExecutionStore& store, AgentDiscoveryService& discovery, Clock& clock,
                                  std::shared_ptr<TaskMergeLedger> ledger)
    {
        DeliveryServices services;
        services.executions = &store;
        services.discovery = &discovery;
        services.clock = &clock;
        services.ledger = std::move(ledger);
        services.accessibilityGranted = [] { return true; };
        services.fillComposer = [this](QString prompt, AgentToolDescriptor tool) {
            return AgentComposerFiller(bridge()).fillInPool(prompt, tool);
        };
        return services;
    }

    test::TempDir folder;
    QString fifo;
    QString out;
    int commands = -1;
    std::shared_ptr<DesktopEntries> entries;
    std::unique_ptr<LinuxWindowSystem> windows;
    std::unique_ptr<LinuxWorkspace> workspace;
    LinuxAccessibility accessibility;
    LinuxSyntheticInput input;
    std::unique_ptr<WindowClipboard> clipboard;
    QThreadPool pool;
    std::unique_ptr<ExternalApplicationLauncher> launcher;
};

TEST_F(AgentDeliveryDesktopTest, LaunchesFillsAndSubmits)
{
    // Not running: the fill starts the tool from its desktop entry, then pastes and reads back.
    const QString prompt = QStringLiteral("写周报\n第二行 details");
    QElapsedTimer fillTime;
    fillTime.start();
    const auto filled = test::runTask(AgentComposerFiller(bridge()).fillInPool(prompt, descriptor(AgentTarget::qoder)),
                                      std::chrono::seconds(60));
    const qint64 fillMs = fillTime.elapsed();
    EXPECT_TRUE(filled.isFilled()) << filled.reason().value_or(QString()).toStdString() << " "
                                   << lines().join(" | ").toStdString();
    EXPECT_TRUE(lines().contains(QStringLiteral("new task")));

    // The launched process carries the cleared Electron switch.
    const auto front = windows->frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->bundleIdentifier, QStringLiteral("com.qoder.app"));
    QFile environ(QStringLiteral("/proc/%1/environ").arg(front->pid));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    EXPECT_TRUE(environ.readAll().split('\0').contains("ELECTRON_RUN_AS_NODE="));

    QElapsedTimer submitTime;
    submitTime.start();
    const auto submitted = test::runTask(AXAgentAutoSubmitBoundary::submitInPool(bridge(), prompt, AgentTarget::qoder),
                                         std::chrono::seconds(60));
    const qint64 submitMs = submitTime.elapsed();
    EXPECT_EQ(submitted, AgentAutoSubmitOutcome::success()) << submitted.reason.toStdString();
    EXPECT_TRUE(spinUntil([&] { return lines().contains(QStringLiteral("submitted 写周报\\n第二行 details")); }))
        << lines().join(" | ").toStdString();
    // Fixed pauses: 0.6 s before the first composer search, 0.6 s after the click, 0.9 s after the paste.
    std::printf("[delivery] fill %lld ms (2100 ms of fixed pauses), submit %lld ms\n", static_cast<long long>(fillMs),
                static_cast<long long>(submitMs));
}

TEST_F(AgentDeliveryDesktopTest, ADraftInTheComposerIsNotSubmitted)
{
    const auto pid = workspace->launchApplication(QStringLiteral("com.qoder.app"),
                                                  ExternalApplicationLauncher::configuration(true, {"--draft", "我的草稿"}));
    ASSERT_TRUE(pid);
    ASSERT_TRUE(spinUntil([&] { return !windows->windowsOf(*pid).isEmpty(); }, std::chrono::seconds(30)));
    const auto outcome = test::runTask(
        AXAgentAutoSubmitBoundary::submitInPool(bridge(), QStringLiteral("写周报"), AgentTarget::qoder), std::chrono::seconds(60));
    EXPECT_TRUE(outcome.reason.contains(QStringLiteral("不一致"))) << outcome.reason.toStdString();
    EXPECT_EQ(clipboard->last, QStringLiteral("写周报"));
    EXPECT_FALSE(lines().join("\n").contains(QStringLiteral("submitted")));
}

// A deep link reaches the tool through the desktop's handler of its scheme: an x-scheme-handler
// entry in a temporary XDG folder whose program writes the link it was given to a file.
TEST(AgentDeepLinkDesktopTest, TheSchemeHandlerReceivesTheLink)
{
    test::TempDir home;
    const QString received = home.filePath("received.txt");
    const QString apps = home.filePath("data/applications");
    ASSERT_TRUE(QDir().mkpath(apps));
    ASSERT_TRUE(QDir().mkpath(home.filePath("config")));
    const QString handler = home.filePath("handler.sh");
    {
        QFile script(handler);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.part' && mv '%1.part' '%1'\n").arg(received).toUtf8());
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile entry(apps + "/cn.qwenwork.desktop.mac.desktop");
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=千问办公\nExec=%1 %u\n"
                                   "MimeType=x-scheme-handler/qwenwork-cn;\n")
                        .arg(handler)
                        .toUtf8());
    }
    {
        QFile defaults(home.filePath("config/mimeapps.list"));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write("[Default Applications]\nx-scheme-handler/qwenwork-cn=cn.qwenwork.desktop.mac.desktop\n");
    }
    test::ScopedEnvironmentVariable data("XDG_DATA_HOME", home.filePath("data").toUtf8());
    test::ScopedEnvironmentVariable config("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    test::ScopedEnvironmentVariable desktop("XDG_CURRENT_DESKTOP", std::nullopt);

    AgentDiscoveryService::Environment environment;
    environment.homeFolder = home.filePath("home");
    environment.configFolder = home.filePath("config");
    environment.userApplicationFolder = apps;
    auto entries = std::make_shared<DesktopEntries>(QStringList{apps});
    LinuxWorkspace workspace(entries);
    AgentDiscoveryService discovery(environment, nullptr, &workspace);
    discovery.refresh();
    LinkClipboard clipboard;
    AgentDispatcher dispatcher({&discovery, &workspace, &clipboard, nullptr, &systemClock(), nullptr, environment.homeFolder});

    const QUrl link = test::runTask(dispatcher.dispatch(QStringLiteral("写周报 #1"), AgentTarget::qwenWork));
    ASSERT_TRUE(spinUntil([&] { return QFileInfo(received).size() > 0; }, std::chrono::seconds(20)));
    QFile file(received);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QUrl(QString::fromUtf8(file.readAll())), link);
    // Decoded twice: some tools take their prompt encoded twice.
    EXPECT_TRUE(QUrl::fromPercentEncoding(QUrl::fromPercentEncoding(link.toEncoded()).toUtf8()).contains(QStringLiteral("写周报 #1")));
    EXPECT_EQ(clipboard.value, QStringLiteral("写周报 #1"));
}

// Two drafts confirmed in a chat for Qoder: the first starts the tool from its entry, is filled and
// submitted; only once its submission is confirmed does the queue hand over the second.
TEST_F(AgentDeliveryDesktopTest, ConfirmedDraftsReachTheToolOneAfterAnother)
{
    ManualClock clock;  // the queue's polls and the watchdogs: nothing waits on them here
    const auto ledger = std::make_shared<TaskMergeLedger>(folder.filePath("ledger.json"));
    AgentExecutionStore store(folder.filePath("runs"), clock, ledger);
    const AgentDiscoveryService::Environment environment = discoveryEnvironment();
    AgentDiscoveryService discovery(environment, &accessibility, workspace.get());

    DeliveryServices services = servicesOver(store, discovery, clock, ledger);
    services.autoSubmit = [this](QString prompt, AgentTarget target) {
        return AXAgentAutoSubmitBoundary::submitInPool(bridge(), prompt, target);
    };
    services.openWithClipboard = [](QString, AgentTarget) -> QCoro::Task<void> {
        ADD_FAILURE() << "the clipboard fallback was taken";
        co_return;
    };
    services.requestMonitoring = [](const QString&) {};

    QList<ConversationDraftTask> drafts;
    for (const char* title : {"写周报", "整理会议纪要"}) {
        ConversationDraftTask draft;
        draft.id = QUuid::createUuid();
        draft.title = QString::fromUtf8(title);
        draft.detail = QStringLiteral("按模板来");
        draft.executor = ConversationDraftTask::Executor::agent;
        draft.agentName = QStringLiteral("Qoder");
        drafts.append(draft);
    }
    const auto outcomes = test::runTask(
        WorkItemActionCoordinator::dispatchDrafts(services, drafts, QUuid::createUuid(), {}), std::chrono::seconds(120));
    ASSERT_EQ(outcomes.size(), 2);
    for (const auto& outcome : outcomes) {
        ASSERT_EQ(outcome.result.kind(), WorkItemActionCoordinator::DispatchResult::Kind::dispatched)
            << outcome.result.text().toStdString() << " " << lines().join(" | ").toStdString();
        const auto run = store.run(outcome.result.text());
        ASSERT_TRUE(run);
        QStringList notes;
        for (const AgentExecutionEvent& event : run->events())
            notes.append(event.note.value_or(QString()));
        SCOPED_TRACE(notes.join(QStringLiteral(" | ")).toStdString());
        EXPECT_EQ(run->submitPhase, AgentSubmitPhase::submitted);
        EXPECT_EQ(run->status(), AgentExecutionStatus::delivered);
    }
    // The window prints each submission; the first came before the second was handed over.
    const QStringList printed = lines();
    qsizetype first = -1;
    qsizetype second = -1;
    for (qsizetype i = 0; i < printed.size(); ++i) {
        if (printed.at(i).startsWith(QStringLiteral("submitted ")) && printed.at(i).contains(QStringLiteral("写周报")))
            first = first < 0 ? i : first;
        if (printed.at(i).startsWith(QStringLiteral("submitted ")) && printed.at(i).contains(QStringLiteral("整理会议纪要")))
            second = second < 0 ? i : second;
    }
    ASSERT_GE(first, 0) << printed.join(" | ").toStdString();
    ASSERT_GT(second, first) << printed.join(" | ").toStdString();
    EXPECT_FALSE(printed.mid(0, first).join("\n").contains(QStringLiteral("整理会议纪要")));
    // The submit watchdogs run out while the store still exists.
    clock.advance(std::chrono::seconds(31));
}

// A Qoder whose window holds no composer: the fill starts it from its entry, finds nothing to fill
// and the delivery falls back to the clipboard, which brings that same window forward: one start
// of the tool, never a second window beside it with the text only on the clipboard. The run keeps
// the statuses recovery reads and reads as the tool opened and waiting for the paste.
TEST_F(AgentDeliveryDesktopTest, AFillThatFindsNoComposerOpensTheToolOnce)
{
    // The entry's program now counts its starts and shows the plain test window.
    const QString plain = folder.filePath("plain.sh");
    ASSERT_TRUE(test::writeTestWindowScript(plain, QStringLiteral("--title Qoder \"$@\""), fifo, out, true));
    const QString starts = folder.filePath("starts.txt");
    {
        QFile script(folder.filePath("composer.sh"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QStringLiteral("#!/bin/sh\necho started >> '%1'\nexec '%2' \"$@\"\n").arg(starts, plain).toUtf8());
    }
    const auto startCount = [&] {
        QFile file(starts);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };

    ManualClock clock;  // the store's times; nothing here waits on it
    const auto ledger = std::make_shared<TaskMergeLedger>(folder.filePath("ledger.json"));
    AgentExecutionStore store(folder.filePath("runs"), clock, ledger);
    const AgentDiscoveryService::Environment environment = discoveryEnvironment();
    AgentDiscoveryService discovery(environment, &accessibility, workspace.get());
    AgentDispatcher dispatcher({&discovery, workspace.get(), clipboard.get(), launcher.get(), &systemClock(), nullptr,
                                environment.homeFolder});

    DeliveryServices services = servicesOver(store, discovery, clock, ledger);
    services.autoSubmit = [](QString, AgentTarget) -> QCoro::Task<AgentAutoSubmitOutcome> {
        ADD_FAILURE() << "nothing was filled in to submit";
        co_return AgentAutoSubmitOutcome::success();
    };
    services.openWithClipboard = [&dispatcher](QString prompt, AgentTarget target) {
        return dispatcher.openWithClipboard(prompt, target);
    };
    services.requestMonitoring = [](const QString&) {};

    const QString prompt = QStringLiteral("写周报");
    const QString runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    AgentExecutionPackage package;
    package.taskID = QStringLiteral("task-1");
    package.runID = runID;
    package.setRenderedPrompt(prompt);
    store.create(package.taskID, runID, AgentTarget::qoder, std::nullopt, std::nullopt, package, clock.now());
    QStringList messages;
    int handedOver = 0;
    WorkItemActionCoordinator::transmit(
        services, package.taskID, prompt, runID, AgentTarget::qoder, std::nullopt,
        [&](const QString&, const QString& text, bool) { messages.append(text); }, [&] { ++handedOver; });
    ASSERT_TRUE(spinUntil([&] { return handedOver > 0; }, std::chrono::seconds(90))) << lines().join(" | ").toStdString();

    const auto run = store.run(runID);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->failureStage, std::optional(AgentDispatchStage::findComposer));
    EXPECT_EQ(run->failureCode, QStringLiteral("composerNotFound"));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.constLast().startsWith(QStringLiteral("自动填入没走通（"))) << messages.constLast().toStdString();
    EXPECT_EQ(startCount(), 1) << "the tool was started again";
    qsizetype copies = 0;
    for (const ApplicationInfo& app : workspace->runningApplications())
        copies += app.bundleIdentifier == QLatin1String("com.qoder.app") ? 1 : 0;
    EXPECT_EQ(copies, 1);
    const auto front = windows->frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->bundleIdentifier, QStringLiteral("com.qoder.app")) << "the running copy is brought forward";
    EXPECT_EQ(clipboard->last, prompt);

    // What recovery reads stays; what the user reads is true.
    EXPECT_EQ(run->status(), AgentExecutionStatus::awaitingUser);
    EXPECT_EQ(run->submitPhase, AgentSubmitPhase::fallback);
    const AgentExecutionRunState state = AgentExecutionRunState::of(*run);
    EXPECT_TRUE(state.awaitingPaste);
    EXPECT_EQ(state.label, QStringLiteral("待你粘贴"));
    EXPECT_TRUE(AgentExecutionRunState::eventLabels(*run).contains(QStringLiteral("已打开")));

    // Every copy started goes with the fixture's one quit and one for each copy more.
    for (qsizetype extra = startCount(); extra > 1; --extra) {
        const QByteArray quit = "quit\n";
        ASSERT_EQ(::write(commands, quit.constData(), size_t(quit.size())), quit.size());
    }
}

} // namespace agent_delivery_test
} // namespace vesk
