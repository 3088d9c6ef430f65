#include "core/dispatch/agent_discovery_service.h"

#include "core/base/text_units.h"
#include "support/fake_platform.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using L = AgentCapabilityLevel;

using text::u;

class AgentDiscoveryServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment.homeFolder = tmp.filePath("home");
        environment.configFolder = tmp.filePath("home/.config");
        environment.userApplicationFolder = tmp.filePath("home/.local/share/applications");
        environment.systemApplicationFolders = {tmp.filePath("usr/local/share/applications"), tmp.filePath("usr/share/applications")};
        environment.procFolder = tmp.filePath("proc");
        for (const QString& dir : {environment.userApplicationFolder, environment.systemApplicationFolders.back(),
                                   environment.procFolder, tmp.filePath("bin")})
            ASSERT_TRUE(QDir().mkpath(dir));
        workspace.setApplicationFolders(QStringList{environment.userApplicationFolder} + environment.systemApplicationFolders);
    }

    void write(const QString& path, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString program(const char* name)
    {
        const QString path = tmp.filePath(QStringLiteral("bin/") + QString::fromLatin1(name));
        write(path, "#!/bin/sh\n");
        return path;
    }
    void entry(const QString& folder, const char* file, const QString& body)
    {
        write(folder + QLatin1Char('/') + QString::fromLatin1(file), body.toUtf8());
    }
    QString app(const char* name, const QString& exec, const char* extra = "")
    {
        return QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n%3").arg(u(name), exec, u(extra));
    }
    void process(int pid, const QString& executable, const char* comm)
    {
        const QString dir = environment.procFolder + QStringLiteral("/%1").arg(pid);
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(QFile::link(executable, dir + QStringLiteral("/exe")));
        write(dir + QStringLiteral("/comm"), QByteArray(comm) + '\n');
    }
    QString system(const char* file) const { return environment.systemApplicationFolders.back() + "/" + file; }
    QString user(const char* file) const { return environment.userApplicationFolder + "/" + file; }

    test::TempDir tmp;
    AgentDiscoveryService::Environment environment;
    test::FakeAccessibility accessibility;
    test::FakeWorkspace workspace;  // its applications: the entries of the folders above
};

TEST_F(AgentDiscoveryServiceTest, FindsToolsThroughDesktopEntriesAndProcesses)
{
    const QString stable = program("qoderwork");
    const QString beta = program("qoderwork-beta");
    entry(environment.systemApplicationFolders.back(), "qoderwork.desktop", app("QoderWork", stable + " %U"));
    entry(environment.userApplicationFolder, "qoderwork-beta.desktop", app("QoderWork", "\"" + beta + "\" --beta"));
    entry(environment.systemApplicationFolders.back(), "com.tencent.codebuddy.desktop", app("CodeBuddy", "codebuddy"));
    entry(environment.userApplicationFolder, "qwen.desktop", app("QwenWork", "qwen", "Hidden=true\n"));
    entry(environment.userApplicationFolder, "qoder.desktop", u("[Desktop Entry]\nType=Link\nName=Qoder\n"));
    process(4100, program("codepilot"), "codepilot");
    process(4200, tmp.filePath("bin/missing"), "Qoder");  // program gone: not readable, not counted
    ASSERT_TRUE(QDir().mkpath(environment.procFolder + "/self"));

    AgentDiscoveryService service(environment, &accessibility, &workspace);
    const auto found = service.installations();
    EXPECT_EQ(found.keys(), QList<AgentTarget>({AgentTarget::qoderWork, AgentTarget::codePilot, AgentTarget::workBuddy}));

    // Neither copy runs: the system folder's copy wins over the user's.
    EXPECT_EQ(found[AgentTarget::qoderWork],
              (AgentInstallation{AgentTarget::qoderWork, "com.qoder.work", system("qoderwork.desktop"), {}, {}, false}));
    // Recognised by an alternative identifier, which the installation keeps.
    EXPECT_EQ(found[AgentTarget::workBuddy],
              (AgentInstallation{AgentTarget::workBuddy, "com.tencent.codebuddy", system("com.tencent.codebuddy.desktop"), {}, {}, false}));
    // Running without a desktop entry: the program itself is the application.
    EXPECT_EQ(found[AgentTarget::codePilot],
              (AgentInstallation{AgentTarget::codePilot, "com.codepilot.app", tmp.filePath("bin/codepilot"), {}, {}, true}));

    // When the user's copy runs, it is chosen.
    process(4300, beta, "qoderwork-beta");
    EXPECT_EQ(service.discover(AgentTarget::qoderWork),
              (AgentInstallation{AgentTarget::qoderWork, "com.qoder.work", user("qoderwork-beta.desktop"), {}, {}, true}));
    EXPECT_FALSE(service.discover(AgentTarget::qoder));
}

TEST_F(AgentDiscoveryServiceTest, RegistryIdentifierBeatsTheFolders)
{
    entry(environment.systemApplicationFolders.back(), "a-qoder.desktop", app("Qoder", "qoder"));
    entry(environment.systemApplicationFolders.back(), "com.qoder.app.desktop", app("Qoder (Stable)", "qoder"));
    AgentDiscoveryService service(environment, &accessibility, &workspace);
    const auto qoder = service.discover(AgentTarget::qoder);
    ASSERT_TRUE(qoder);
    EXPECT_EQ(qoder->appPath, system("com.qoder.app.desktop"));
    EXPECT_EQ(qoder->bundleIdentifier, "com.qoder.app");
}

TEST_F(AgentDiscoveryServiceTest, CapabilitySnapshots)
{
    AgentDiscoveryService service(environment, &accessibility, &workspace);
    const AgentInstallation nowhere{AgentTarget::qoder, "com.qoder.app", std::nullopt, {}, {}, false};
    accessibility.trusted = false;
    EXPECT_EQ(service.snapshot(nowhere),
              (AgentCapabilitySnapshot{AgentTarget::qoder, L::unsupported, L::limited, L::unsupported, L::unsupported,
                                       {u("找不到应用位置，无法交接"), u("缺少辅助功能权限，自动填入暂不可用"),
                                        u("目标工具还没初始化本地数据（先打开它跑一次）")}}));
    // A deep-link tool fills itself whatever the permission.
    EXPECT_EQ(service.snapshot({AgentTarget::qoderWork, "com.qoder.work", u("/a"), {}, {}, false}).autoFill, L::supported);

    accessibility.trusted = true;
    write(service.sessionDatabasePath(AgentTarget::qoder), "db");
    AgentInstallation qoder = nowhere;
    qoder.appPath = u("/x/qoder.desktop");
    EXPECT_EQ(service.snapshot(qoder),
              (AgentCapabilitySnapshot{AgentTarget::qoder, L::supported, L::supported, L::limited, L::limited, {}}));

    write(service.sessionDatabasePath(AgentTarget::workBuddyAI), "db");
    EXPECT_EQ(service.snapshot({AgentTarget::workBuddyAI, "x", u("/a"), {}, {}, false}),
              (AgentCapabilitySnapshot{AgentTarget::workBuddyAI, L::supported, L::supported, L::limited, L::limited, {}}));

    EXPECT_EQ(service.sessionDatabasePath(AgentTarget::codePilot), environment.homeFolder + "/.codepilot/codepilot.db");
    EXPECT_EQ(service.sessionDatabasePath(AgentTarget::qwenWork), environment.configFolder + "/QwenWorkCN/data/agents.db");
    EXPECT_EQ(service.sessionDatabasePath(AgentTarget::workBuddyAI), environment.homeFolder + "/.workbuddy-ai/workbuddy.db");
    // Without an accessibility seam the permission counts as missing.
    AgentDiscoveryService bare(environment, nullptr);
    EXPECT_EQ(bare.snapshot(qoder).autoFill, L::limited);
}

// The published view: rebuilt when the installations change or after an invalidation, kept as it
// was otherwise (the snapshots are not recomputed), emptied when the last tool goes.
TEST_F(AgentDiscoveryServiceTest, RefreshKeepsTheLastViewUntilSomethingChanges)
{
    AgentDiscoveryService service(environment, &accessibility, &workspace);
    service.refresh();
    EXPECT_TRUE(service.installedTargets().isEmpty());
    EXPECT_EQ(AgentDiscoveryService::fingerprint(service.knownInstallations()), QString());

    accessibility.trusted = false;
    entry(environment.systemApplicationFolders.back(), "qoder.desktop", app("Qoder", program("qoder")));
    entry(environment.userApplicationFolder, "codepilot.desktop", app("CodePilot", program("codepilot")));
    service.refresh();
    EXPECT_EQ(service.installedTargets(), (QList<AgentTarget>{AgentTarget::qoder, AgentTarget::codePilot}));
    ASSERT_TRUE(service.snapshots().contains(AgentTarget::qoder));
    EXPECT_TRUE(service.snapshots()[AgentTarget::qoder].gaps.contains(u("缺少辅助功能权限，自动填入暂不可用")));

    // The same installations: the snapshot taken without the permission stays.
    accessibility.trusted = true;
    service.refresh();
    EXPECT_TRUE(service.snapshots()[AgentTarget::qoder].gaps.contains(u("缺少辅助功能权限，自动填入暂不可用")));
    // After an invalidation the next refresh rebuilds it.
    service.invalidate();
    service.refresh();
    EXPECT_FALSE(service.snapshots()[AgentTarget::qoder].gaps.contains(u("缺少辅助功能权限，自动填入暂不可用")));

    ASSERT_TRUE(QFile::remove(system("qoder.desktop")));
    EXPECT_FALSE(service.installation(AgentTarget::qoder));
    EXPECT_EQ(service.installedTargets(), QList<AgentTarget>{AgentTarget::codePilot});
    EXPECT_FALSE(service.snapshots().contains(AgentTarget::qoder));
    ASSERT_TRUE(QFile::remove(user("codepilot.desktop")));
    service.invalidate();
    service.refresh();
    EXPECT_TRUE(service.installedTargets().isEmpty());
    EXPECT_TRUE(service.snapshots().isEmpty());
}

// The view the dispatch reads follows the applications folders: a tool removed leaves it and one
// installed again joins it as soon as the desktop reports the change, without a refresh by anyone.
TEST_F(AgentDiscoveryServiceTest, TheViewFollowsTheApplicationsFolders)
{
    const QString qoder = program("qoder");
    entry(environment.userApplicationFolder, "com.qoder.app.desktop", app("Qoder", qoder));
    AgentDiscoveryService service(environment, &accessibility, &workspace);
    service.refresh();
    ASSERT_EQ(service.installedTargets(), QList<AgentTarget>{AgentTarget::qoder});

    ASSERT_TRUE(QFile::remove(user("com.qoder.app.desktop")));
    EXPECT_TRUE(test::spinUntil([&] { return service.installedTargets().isEmpty(); }));
    EXPECT_FALSE(service.knownInstallations().contains(AgentTarget::qoder));

    entry(environment.userApplicationFolder, "com.qoder.app.desktop", app("Qoder", qoder));
    EXPECT_TRUE(test::spinUntil([&] { return service.installedTargets() == QList<AgentTarget>{AgentTarget::qoder}; }));
}

} // namespace
} // namespace vesk
