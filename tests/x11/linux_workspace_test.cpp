#include "platform/linux/desktop_entries.h"
#include "platform/linux/linux_workspace.h"

#include "x11_test_support.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::TempDir;

TEST(LinuxWorkspaceTest, ExpandsExecLines)
{
    struct Case {
        QString exec;
        QStringList arguments;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"editor %F", {"a.txt", "b c.txt"}, {"editor", "a.txt", "b c.txt"}},
        {"editor %U --new", {}, {"editor", "--new"}},
        {"\"/opt/My App/app\" --name=%c %i", {"x"}, {"/opt/My App/app", "--name=Tool", "x"}},
        {"sh -c \"echo \\\"hi\\\" 100%%\"", {}, {"sh", "-c", "echo \"hi\" 100%"}},
        {"run --entry %k", {}, {"run", "--entry", "/apps/tool.desktop"}},
        {"broken \"quote", {}, {}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinuxWorkspace::expandExec(c.exec, c.arguments, "Tool", "/apps/tool.desktop"), c.expected)
            << c.exec.toStdString();
    }
}

TEST(LinuxWorkspaceTest, FindsAndLaunchesDesktopEntries)
{
    TempDir apps;
    TempDir out;
    {
        QFile entry(apps.filePath("vesk-echo.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Echo\n"
                                   "Exec=sh -c \"echo \\\\\"$VESK_MARK $0\\\\\" > %1\" %f\n")
                        .arg(out.filePath("ran.txt"))
                        .toUtf8());
    }
    LinuxWorkspace workspace(std::make_shared<DesktopEntries>(QStringList{apps.path()}));
    EXPECT_EQ(workspace.applicationPath("vesk-echo"), apps.filePath("vesk-echo.desktop"));
    EXPECT_FALSE(workspace.applicationPath("not-installed"));
    EXPECT_FALSE(workspace.launchApplication("not-installed", {}));
    EXPECT_FALSE(workspace.openUrl(QUrl("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture")));

    Workspace::LaunchOptions options;
    options.arguments = {"hello"};
    options.environment.insert("VESK_MARK", "marked");
    const auto pid = workspace.launchApplication("vesk-echo", options);
    ASSERT_TRUE(pid);
    EXPECT_GT(*pid, 0);
    ASSERT_TRUE(test::spinUntil([&] {
        QFile ran(out.filePath("ran.txt"));
        return ran.open(QIODevice::ReadOnly) && ran.readAll() == "marked hello\n";
    }));
}

// The desktop's opener decides whether a URL opened: its failure is the caller's failure, and one
// still running with the handler it started has opened it.
TEST(LinuxWorkspaceTest, OpeningAUrlAnswersWithTheOpenersOutcome)
{
    struct Case {
        const char* name;
        const char* script;
        bool opened;
    };
    const QList<Case> cases{
        {"handled", "echo \"$1\" > \"$(dirname \"$0\")/seen\"; exit 0", true},
        {"no handler", "echo \"$1\" > \"$(dirname \"$0\")/seen\"; exit 4", false},
        {"handler still running", "echo \"$1\" > \"$(dirname \"$0\")/seen\"; exec sleep 600", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir bin;
        QFile opener(bin.filePath("xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(QByteArray("#!/bin/sh\n") + c.script + "\n");
        opener.close();
        opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
        test::ScopedEnvironmentVariable path("PATH", bin.path().toUtf8() + ':' + qgetenv("PATH"));

        LinuxWorkspace workspace;
        if (c.opened && QByteArray(c.script).contains("sleep"))
            workspace.setOpenerGrace(std::chrono::milliseconds(0));
        const QUrl link("stand-in://run?prompt=%E6%95%B4%E7%90%86");
        EXPECT_EQ(test::runTask(workspace.openUrlAwaitingHandler(link)), c.opened);
        // A grace of nothing answers before the opener may have run; the link still reached it.
        EXPECT_TRUE(test::spinUntil([&] {
            QFile seen(bin.filePath("seen"));
            return seen.open(QIODevice::ReadOnly) && seen.readAll().trimmed() == link.toEncoded();
        }));
    }
}

// The notification pane opens the desktop's settings program where one is installed (GNOME's,
// else KDE's) and says false where none is, so the page can tell the user where to look.
TEST(LinuxWorkspaceTest, TheNotificationPaneOpensTheDesktopsSettings)
{
    const QUrl pane("x-apple.systempreferences:com.apple.preference.notifications");
    for (const char* installed : {"/bin/gnome-control-center", "/usr/bin/gnome-control-center", "/bin/systemsettings",
                                  "/usr/bin/systemsettings"})
        if (QFile::exists(QString::fromLatin1(installed)))
            GTEST_SKIP() << "this machine has its own settings program: " << installed;
    for (const char* program : {"gnome-control-center", "systemsettings", ""}) {
        SCOPED_TRACE(program);
        TempDir bin;
        if (*program) {
            QFile settings(bin.filePath(QString::fromLatin1(program)));
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
            settings.write("#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/seen\"\n");
            settings.close();
            settings.setPermissions(settings.permissions() | QFileDevice::ExeOwner);
        }
        // Only the test's folder and the shell's: the machine's own settings programs stay out.
        test::ScopedEnvironmentVariable path("PATH", bin.path().toUtf8() + ":/bin:/usr/bin");
        LinuxWorkspace workspace;
        EXPECT_EQ(workspace.openUrl(pane), *program != 0);
        if (!*program)
            continue;
        const QByteArray expected = QByteArray(program) == "systemsettings" ? "kcm_notifications" : "notifications";
        EXPECT_TRUE(test::spinUntil([&] {
            QFile seen(bin.filePath("seen"));
            return seen.open(QIODevice::ReadOnly) && seen.readAll().trimmed() == expected;
        }));
    }
}

} // namespace
} // namespace vesk
