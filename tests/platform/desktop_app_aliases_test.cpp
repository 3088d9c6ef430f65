#include "core/capture/window_title_parser.h"
#include "core/vision/work_category_classifier.h"
#include "platform/linux/desktop_app_aliases.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(DesktopAppAliasesTest, TranslatesDesktopEntriesForTheParserAndClassifier)
{
    struct Case {
        const char* id;
        AppCategory parsed;
        WorkCategory work;
    };
    const QList<Case> cases = {
        {"google-chrome.desktop", AppCategory::browser, WorkCategory::information},
        {"firefox", AppCategory::browser, WorkCategory::information},
        {"chromium", AppCategory::browser, WorkCategory::information},
        {"code", AppCategory::ide, WorkCategory::deepWork},
        {"org.gnome.Terminal", AppCategory::terminal, WorkCategory::deepWork},
        {"konsole", AppCategory::terminal, WorkCategory::deepWork},
        {"slack", AppCategory::communication, WorkCategory::communication},
        {"com.tencent.wechat", AppCategory::communication, WorkCategory::communication},
        {"dingtalk", AppCategory::communication, WorkCategory::communication},
        {"bytedance-feishu", AppCategory::communication, WorkCategory::communication},
        {"zoom", AppCategory::other, WorkCategory::communication},
        {"libreoffice-calc", AppCategory::other, WorkCategory::deepWork},
        {"obsidian", AppCategory::other, WorkCategory::organization},
        {"thunderbird", AppCategory::other, WorkCategory::communication},
        {"jetbrains-pycharm", AppCategory::other, WorkCategory::deepWork},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto alias = desktopAppAlias(QString::fromUtf8(c.id));
        ASSERT_TRUE(alias);
        const auto parsed = WindowTitleParser::parse(alias->appName, alias->bundleIdentifier, QStringLiteral("t"), std::nullopt);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->appCategory, c.parsed);
        EXPECT_EQ(WorkCategoryClassifier::classify(alias->appName), c.work);
    }
}

TEST(DesktopAppAliasesTest, UnknownIdsAreLeftAlone)
{
    EXPECT_FALSE(desktopAppAlias(QStringLiteral("org.example.Unknown")));
    EXPECT_FALSE(desktopAppAlias(QString()));
    EXPECT_EQ(desktopAppAlias(QStringLiteral("Google-chrome"))->appName, QStringLiteral("Google Chrome"));
    // Chromium is named as itself, not as the browser it is built into.
    EXPECT_EQ(desktopAppAlias(QStringLiteral("chromium-browser"))->appName, QStringLiteral("Chromium"));
}

TEST(DesktopAppAliasesTest, ReportedIdentifiersLeadBackToTheirDesktopEntries)
{
    const QStringList chrome = desktopEntryIdsForAlias(QStringLiteral("com.google.Chrome"));
    EXPECT_TRUE(chrome.contains(QStringLiteral("google-chrome")));
    EXPECT_TRUE(chrome.contains(QStringLiteral("google-chrome-stable")));
    for (const QString& id : chrome)
        EXPECT_EQ(desktopAppAlias(id)->bundleIdentifier, QStringLiteral("com.google.Chrome")) << id.toStdString();
    EXPECT_TRUE(desktopEntryIdsForAlias(QStringLiteral("google-chrome")).isEmpty());
}

} // namespace
} // namespace vesk
