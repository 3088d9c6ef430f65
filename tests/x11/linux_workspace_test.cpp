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

} // namespace
} // namespace vesk
