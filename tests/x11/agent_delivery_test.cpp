#include "core/recovery/agent_auto_submitter.h"
#include "core/recovery/agent_composer_filler.h"
#include "core/recovery/blocking_clock.h"
#include "core/recovery/external_application_launcher.h"
#include "platform/clipboard.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/linux_accessibility.h"
#include "platform/linux/linux_input.h"
#include "platform/linux/linux_window_system.h"
#include "platform/linux/linux_workspace.h"

#include "core/base/clock.h"
#include "x11_test_support.h"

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
        ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        // Read-write, so that neither side waits for the other to open it.
        commands = ::open(fifo.toLocal8Bit().constData(), O_RDWR);
        ASSERT_GE(commands, 0);
        const QString script = folder.filePath("composer.sh");
        QFile wrapper(script);
        ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
        wrapper.write(QStringLiteral("#!/bin/sh\nQT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "
                                     "ASAN_OPTIONS=detect_leaks=0 exec '%1' --composer --title Qoder \"$@\" <'%2' >'%3' 2>&1\n")
                          .arg(QStringLiteral(VESK_X11_TEST_WINDOW), fifo, out)
                          .toUtf8());
        wrapper.close();
        ASSERT_TRUE(wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile entry(apps + "/com.qoder.app.desktop");
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Qoder\nExec=%1 %U\nStartupWMClass=x11_test_window\n")
                        .arg(script)
                        .toUtf8());
        entry.close();
        entries = std::make_shared<DesktopEntries>(QStringList{apps});
        windows = std::make_unique<LinuxWindowSystem>(entries);
        workspace = std::make_unique<LinuxWorkspace>(entries);
        clipboard = std::make_unique<WindowClipboard>(commands);
        launcher = std::make_unique<ExternalApplicationLauncher>(*workspace, *windows, pool, systemClock(),
                                                                 systemBlockingClock());
        accessibility.setCallTimeout(std::chrono::milliseconds(2000));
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
            if (app.bundleIdentifier == QLatin1String("com.qoder.app"))
                spinUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(app.pid)); });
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

} // namespace agent_delivery_test
} // namespace vesk
