#include "core/config/onboarding_preferences.h"
#include "core/config/vesk_config.h"

#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class VeskConfigTest : public ::testing::Test {
protected:
    ProcessFacts facts(QStringList arguments = {}, QString smokeFolder = {}) const
    {
        ProcessFacts f;
        f.arguments = QStringList{QStringLiteral("vesk")} + arguments;
        if (!smokeFolder.isNull())
            f.environment.insert(QStringLiteral("VESK_RELEASE_SMOKE_DATA_DIRECTORY"), smokeFolder);
        f.build.bundleIdentifier = QStringLiteral("com.tandrel.vesk");
        f.applicationSupportFolder = home.filePath(QStringLiteral("share"));
        f.preferencesFolder = home.filePath(QStringLiteral("config"));
        return f;
    }

    ProcessFacts isolatedFacts(std::optional<QString> testFolder) const
    {
        ProcessFacts f = facts();
        f.build.bundleIdentifier = QStringLiteral("com.tandrel.vesk.onboarding-test.case1");
        f.build.testDataDirectory = std::move(testFolder);
        return f;
    }

    test::TempDir home;
};

TEST_F(VeskConfigTest, NormalModeUsesTheVeskFolderAndTheMainSuite)
{
    ConfigContext config(facts());
    EXPECT_FALSE(config.isReleaseSmokeTest());
    EXPECT_EQ(config.releaseSmokeDirectory(), std::nullopt);
    EXPECT_EQ(config.appDataDirectory(), home.filePath(QStringLiteral("share/Vesk")));
    EXPECT_EQ(config.capturesDirectory(), home.filePath(QStringLiteral("share/Vesk/captures")));
    EXPECT_EQ(config.analysisDirectory(), home.filePath(QStringLiteral("share/Vesk/analysis")));
    EXPECT_EQ(config.preferences().filePath(), home.filePath(QStringLiteral("config/com.tandrel.vesk.json")));
    EXPECT_EQ(&config.preferences(), &config.preferences());
}

TEST_F(VeskConfigTest, SmokeTestUsesItsOwnFolderAndSuite)
{
    const QString folder = QStringLiteral("/tmp/vesk-release-smoke.t1");
    ConfigContext config(facts({QStringLiteral("--vesk-release-smoke-test")}, folder));
    const QString resolvedTmp = QFileInfo(QStringLiteral("/tmp")).canonicalFilePath();
    ASSERT_TRUE(config.isReleaseSmokeTest());
    EXPECT_EQ(config.releaseSmokeDirectory(), resolvedTmp + QStringLiteral("/vesk-release-smoke.t1"));
    EXPECT_EQ(config.appDataDirectory(), resolvedTmp + QStringLiteral("/vesk-release-smoke.t1/data"));
    EXPECT_EQ(QFileInfo(config.preferences().filePath()).fileName(),
              QStringLiteral("com.vesk.release-smoke.vesk-release-smoke.t1.json"));
}

TEST_F(VeskConfigTest, SmokeTestFolderMustSitDirectlyInTmpWithItsPrefix)
{
    const QString smoke = QStringLiteral("--vesk-release-smoke-test");
    for (const QString& folder : {QStringLiteral("/tmp/vesk-release-smoke.t1/sub"), QStringLiteral("/tmp/other"),
                                  QStringLiteral("/var/tmp/vesk-release-smoke.t1")}) {
        ConfigContext config(facts({smoke}, folder));
        EXPECT_THROW(config.releaseSmokeDirectory(), ConfigFatalError) << folder.toStdString();
        EXPECT_THROW(config.appDataDirectory(), ConfigFatalError) << folder.toStdString();
    }
    ConfigContext unset(facts({smoke}));
    try {
        unset.releaseSmokeDirectory();
        FAIL() << "no fatal stop";
    } catch (const ConfigFatalError& error) {
        EXPECT_STREQ(error.what(),
                     "Release smoke requires VESK_RELEASE_SMOKE_DATA_DIRECTORY (e.g. /tmp/vesk-release-smoke.<name>)");
    }
}

TEST_F(VeskConfigTest, SmokeModeNeedsTheExactArgument)
{
    const QString folder = QStringLiteral("/tmp/vesk-release-smoke.t1");
    for (const QString& argument : {QStringLiteral("--vesk-release-smoke-test=1"), QStringLiteral("--VESK-RELEASE-SMOKE-TEST")}) {
        ConfigContext config(facts({argument}, folder));
        EXPECT_FALSE(config.isReleaseSmokeTest());
        EXPECT_EQ(config.appDataDirectory(), home.filePath(QStringLiteral("share/Vesk")));
    }
}

TEST_F(VeskConfigTest, IsolatedTestBundleTakesItsOwnAbsoluteFolder)
{
    const QString testFolder = home.filePath(QStringLiteral("test-data"));
    ConfigContext config(isolatedFacts(testFolder));
    EXPECT_TRUE(config.isIsolatedTestBundle());
    EXPECT_EQ(config.appDataDirectory(), QFileInfo(home.path()).canonicalFilePath() + QStringLiteral("/test-data"));

    for (const std::optional<QString>& bad : {std::optional<QString>(), std::optional<QString>(QStringLiteral("relative/data"))}) {
        ConfigContext badConfig(isolatedFacts(bad));
        try {
            badConfig.appDataDirectory();
            FAIL() << "no fatal stop";
        } catch (const ConfigFatalError& error) {
            EXPECT_STREQ(error.what(), "An onboarding test bundle requires an absolute VESK_TEST_DATA_DIRECTORY");
        }
    }
}

TEST_F(VeskConfigTest, IsolatedTestBundleNeverRunsOnTheProductionFolder)
{
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("share/Vesk"))));
    const QString link = home.filePath(QStringLiteral("link-to-production"));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("share/Vesk")), link));
    ConfigContext config(isolatedFacts(link));
    EXPECT_THROW(config.appDataDirectory(), ConfigFatalError);
}

TEST_F(VeskConfigTest, IsolatedPrefixNeedsItsTrailingDot)
{
    ProcessFacts f = isolatedFacts(std::nullopt);
    f.build.bundleIdentifier = QStringLiteral("com.tandrel.vesk.onboarding-test");
    ConfigContext config(f);
    EXPECT_FALSE(config.isIsolatedTestBundle());
    EXPECT_EQ(config.appDataDirectory(), home.filePath(QStringLiteral("share/Vesk")));
}

TEST_F(VeskConfigTest, EnsureDirectoriesCreatesTheThreeFoldersAndIsRepeatable)
{
    ConfigContext config(facts());
    config.ensureDirectories();
    config.ensureDirectories();
    for (const QString& folder : {config.appDataDirectory(), config.capturesDirectory(), config.analysisDirectory()})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    EXPECT_EQ(QDir(config.appDataDirectory()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 2);
}

TEST_F(VeskConfigTest, EnsureDirectoriesKeepsEveryFolderPrivate)
{
    const test::ScopedUmask umask(022);
    ProcessFacts f = facts();
    f.cacheFolder = home.filePath(QStringLiteral("cache/Vesk"));
    ConfigContext config(f);
    // An earlier run left the data, captures, preferences and cache folders open to others.
    for (const QString& folder : {config.capturesDirectory(), f.preferencesFolder, f.cacheFolder}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
    }
    ASSERT_TRUE(QFile::setPermissions(config.appDataDirectory(), QFileDevice::Permissions(0x7755)));
    config.ensureDirectories();
    for (const QString& folder : {config.appDataDirectory(), config.capturesDirectory(), config.analysisDirectory(),
                                  f.preferencesFolder, f.cacheFolder})
        EXPECT_EQ(test::fileMode(folder), 0700) << folder.toStdString();
}

TEST_F(VeskConfigTest, EnsureDirectoriesSkipsAFolderItCannotCreate)
{
    ConfigContext config(facts());
    ASSERT_TRUE(QDir().mkpath(config.appDataDirectory()));
    QFile blocker(config.capturesDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    config.ensureDirectories();
    EXPECT_TRUE(QFileInfo(config.analysisDirectory()).isDir());
}

TEST(OnboardingPreferencesTest, MigratesOnceFromTheEarlierProduct)
{
    struct Case {
        const char* name;
        std::optional<bool> current;
        std::optional<bool> currentLegacyKey;
        std::optional<bool> legacyDomain;
        bool expected;
        std::optional<bool> storedAfter;
    };
    const Case cases[] = {
        {"new key wins, no migration", false, std::nullopt, true, false, false},
        {"legacy domain migrates", std::nullopt, std::nullopt, true, true, true},
        {"legacy key in current store migrates", std::nullopt, true, false, true, true},
        {"nothing anywhere", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        Preferences current;
        Preferences legacy;
        if (c.current)
            current.setBool(OnboardingPreferences::completionKey, *c.current);
        if (c.currentLegacyKey)
            current.setBool(OnboardingPreferences::legacyCompletionKey, *c.currentLegacyKey);
        if (c.legacyDomain)
            legacy.setBool(OnboardingPreferences::legacyCompletionKey, *c.legacyDomain);
        OnboardingPreferences onboarding(current, &legacy);
        EXPECT_EQ(onboarding.read(), c.expected) << c.name;
        EXPECT_EQ(current.boolValue(OnboardingPreferences::completionKey), c.storedAfter) << c.name;
        EXPECT_EQ(legacy.boolValue(OnboardingPreferences::legacyCompletionKey), c.legacyDomain) << c.name;
    }
}

TEST(OnboardingPreferencesTest, ResetOverridesTheLegacyValueAndNonBooleansCountAsMissing)
{
    Preferences current;
    Preferences legacy;
    legacy.setBool(OnboardingPreferences::legacyCompletionKey, true);
    current.setString(OnboardingPreferences::completionKey, QStringLiteral("yes"));
    OnboardingPreferences onboarding(current, &legacy);
    EXPECT_TRUE(onboarding.read());
    onboarding.reset();
    EXPECT_FALSE(onboarding.read());
    onboarding.write(true);
    EXPECT_TRUE(onboarding.read());
}

} // namespace
} // namespace vesk
