#include "core/capture/window_title_parser.h"

#include "core/config/vesk_language.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vesk {
namespace {

struct TitleCase {
    const char* name;
    QString app;
    QString bundle;
    QString title;
    std::optional<QString> documentPath;
    AppCategory category;
    QString taskName;
    QString currentStep;
    QString topic;
    QString stateType;
    int confidence;
};

TEST(WindowTitleParserTest, CategoriesAndTexts)
{
    const QList<TitleCase> cases = {
        {"editor with project", QStringLiteral("Cursor"), QString(), QStringLiteral("main.ts — billing"), std::nullopt,
         AppCategory::ide, QStringLiteral("编辑 main.ts (billing)"), QStringLiteral("在 Cursor 中编写 main.ts"),
         QStringLiteral("技术开发"), QStringLiteral("active_work"), 90},
        {"editor file from path", QStringLiteral("Code"), QStringLiteral("com.microsoft.VSCode"),
         QStringLiteral("README.md"), QStringLiteral("/home/u/p/README.md"), AppCategory::ide,
         QStringLiteral("编辑 README.md"), QStringLiteral("在 Code 中编写 README.md"), QStringLiteral("技术开发"),
         QStringLiteral("active_work"), 90},
        {"editor without title", QStringLiteral("Xcode"), QString(), QStringLiteral("  "), std::nullopt,
         AppCategory::ide, QStringLiteral("编辑 未命名文件"), QStringLiteral("在 Xcode 中编写 未命名文件"),
         QStringLiteral("技术开发"), QStringLiteral("active_work"), 90},
        {"earlier row wins", QStringLiteral("X"), QStringLiteral("com.chrome.slack"), QStringLiteral("Inbox - Mail"),
         std::nullopt, AppCategory::browser, QStringLiteral("浏览 Mail: Inbox"), QStringLiteral("在 X 浏览 Inbox"),
         QStringLiteral("信息检索"), QStringLiteral("browsing"), 70},
        {"substring arc", QStringLiteral("Search Archive"), QString(), QStringLiteral("x"), std::nullopt,
         AppCategory::browser, QStringLiteral("浏览 Search Archive: x"), QStringLiteral("在 Search Archive 浏览 x"),
         QStringLiteral("信息检索"), QStringLiteral("browsing"), 70},
        {"github site", QStringLiteral("Safari"), QString(), QStringLiteral("Issues — GitHub"), std::nullopt,
         AppCategory::browser, QStringLiteral("浏览 GitHub: Issues"), QStringLiteral("在 Safari 浏览 Issues"),
         QStringLiteral("技术开发"), QStringLiteral("browsing"), 70},
        {"last em dash wins", QStringLiteral("Safari"), QString(), QStringLiteral("a - b — c - d"), std::nullopt,
         AppCategory::browser, QStringLiteral("浏览 c - d: a - b"), QStringLiteral("在 Safari 浏览 a - b"),
         QStringLiteral("信息检索"), QStringLiteral("browsing"), 70},
        {"empty browser title", QStringLiteral("Firefox"), QString(), QString(), std::nullopt, AppCategory::browser,
         QStringLiteral("浏览 Firefox: 页面"), QStringLiteral("在 Firefox 浏览 页面"), QStringLiteral("信息检索"),
         QStringLiteral("browsing"), 70},
        {"wechat second part", QStringLiteral("微信"), QString(), QStringLiteral("a - b - c"), std::nullopt,
         AppCategory::communication, QStringLiteral("在微信 b 中讨论"), QStringLiteral("在 微信 处理 b 相关沟通"),
         QStringLiteral("沟通协作"), QStringLiteral("communication"), 70},
        {"slack last part", QStringLiteral("Slack"), QString(), QStringLiteral("a - b - c"), std::nullopt,
         AppCategory::communication, QStringLiteral("在Slack c 中讨论"), QStringLiteral("在 Slack 处理 c 相关沟通"),
         QStringLiteral("沟通协作"), QStringLiteral("communication"), 70},
        {"title with wechat", QStringLiteral("Slack"), QString(), QStringLiteral("a - 微信 - c"), std::nullopt,
         AppCategory::communication, QStringLiteral("在Slack 微信 中讨论"), QStringLiteral("在 Slack 处理 微信 相关沟通"),
         QStringLiteral("沟通协作"), QStringLiteral("communication"), 70},
        {"no channel", QStringLiteral("钉钉"), QString(), QStringLiteral("消息"), std::nullopt,
         AppCategory::communication, QStringLiteral("在钉钉中沟通"), QStringLiteral("在 钉钉 中处理沟通消息"),
         QStringLiteral("沟通协作"), QStringLiteral("communication"), 70},
        {"empty name keeps empty", QString(), QStringLiteral("com.tinyspeck.slackmacgap"), QString(), std::nullopt,
         AppCategory::communication, QStringLiteral("在中沟通"), QStringLiteral("在  中处理沟通消息"),
         QStringLiteral("沟通协作"), QStringLiteral("communication"), 70},
        {"terminal", QStringLiteral("iTerm2"), QString(), QStringLiteral("zsh"), std::nullopt, AppCategory::terminal,
         QStringLiteral("终端操作"), QStringLiteral("在 iTerm2 中执行命令行操作"), QStringLiteral("技术开发"),
         QStringLiteral("active_work"), 75},
        {"file manager is other", QStringLiteral("Finder"), QStringLiteral("com.apple.finder"),
         QStringLiteral("Downloads"), std::nullopt, AppCategory::other, QStringLiteral("使用 Finder - Downloads"),
         QStringLiteral("在 Finder 中操作: Downloads"), QStringLiteral("其他"), QStringLiteral("active_work"), 60},
        {"untitled", QStringLiteral("Pages"), QString(), QStringLiteral("UNTITLED"), std::nullopt, AppCategory::other,
         QStringLiteral("使用 Pages"), QStringLiteral("在 Pages 中操作: UNTITLED"), QStringLiteral("其他"),
         QStringLiteral("active_work"), 60},
        {"title equals app", QStringLiteral("Notes"), QString(), QStringLiteral("notes"), std::nullopt,
         AppCategory::other, QStringLiteral("使用 Notes"), QStringLiteral("在 Notes 中操作: notes"),
         QStringLiteral("其他"), QStringLiteral("active_work"), 60},
        {"unknown app", QStringLiteral(" "), QString(), QStringLiteral("Doc"), std::nullopt, AppCategory::other,
         QStringLiteral("使用 未知应用 - Doc"), QStringLiteral("在 未知应用 中操作: Doc"), QStringLiteral("其他"),
         QStringLiteral("active_work"), 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = WindowTitleParser::parse(c.app, c.bundle, c.title, c.documentPath);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->appCategory, c.category);
        EXPECT_EQ(parsed->taskName, c.taskName);
        EXPECT_EQ(parsed->currentStep, c.currentStep);
        EXPECT_EQ(parsed->topic, c.topic);
        EXPECT_EQ(parsed->stateType, c.stateType);
        EXPECT_EQ(parsed->confidence, c.confidence);
    }
}

// The names read from a window title become the frame's task and step when the model cannot be
// asked, and are shown as such: in English they carry no Chinese of Vesk's own.
TEST(WindowTitleParserTest, TextsFollowTheRunningLanguage)
{
    struct Window {
        const char* app;
        const char* bundle;
        const char* title;
    };
    const Window windows[] = {{"Code", "com.microsoft.VSCode", ""},    {"Firefox", "", ""},
                              {"Slack", "", "general - Acme - Slack"}, {"Slack", "com.tinyspeck.slackmacgap", "x"},
                              {"xterm", "", "bash"},                   {"Mousepad", "", "notes.txt - Mousepad"},
                              {"Pages", "", "Untitled"},               {" ", "", "Doc"}};
    const auto hasHan = [](const QString& text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
    };
    for (const bool english : {true, false}) {
        VeskLanguage::setCurrent(english ? VeskLanguage::en : VeskLanguage::zhHans);
        for (const Window& w : windows) {
            const auto parsed = WindowTitleParser::parse(QString::fromUtf8(w.app), QString::fromUtf8(w.bundle),
                                                         QString::fromUtf8(w.title), std::nullopt);
            ASSERT_TRUE(parsed.has_value()) << w.app;
            EXPECT_EQ(hasHan(parsed->taskName), !english) << parsed->taskName.toStdString();
            EXPECT_EQ(hasHan(parsed->currentStep), !english) << parsed->currentStep.toStdString();
        }
    }
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    EXPECT_EQ(WindowTitleParser::parse(QStringLiteral("Mousepad"), QString(), QStringLiteral("notes.txt"), std::nullopt)->taskName,
              QStringLiteral("使用 Mousepad - notes.txt"));
}

TEST(WindowTitleParserTest, OptionalFieldsBelongToTheirParser)
{
    const auto editor = WindowTitleParser::parse(QStringLiteral("Cursor"), QString(), QStringLiteral("main.ts — billing"),
                                                 std::nullopt);
    EXPECT_EQ(editor->fileName, QStringLiteral("main.ts"));
    EXPECT_EQ(editor->projectName, QStringLiteral("billing"));
    EXPECT_FALSE(editor->siteName || editor->channelName);

    const auto fromPath = WindowTitleParser::parse(QStringLiteral("Cursor"), QString(), QStringLiteral("README.md"),
                                                   QStringLiteral("/x/README.md"));
    EXPECT_EQ(fromPath->fileName, QStringLiteral("README.md"));
    EXPECT_FALSE(fromPath->projectName);

    const auto browser = WindowTitleParser::parse(QStringLiteral("Safari"), QString(), QStringLiteral("t"), std::nullopt);
    EXPECT_EQ(browser->siteName, QStringLiteral("Safari"));
    EXPECT_FALSE(browser->fileName || browser->projectName || browser->channelName);

    const auto chat = WindowTitleParser::parse(QStringLiteral("Lark"), QString(), QStringLiteral("x"), std::nullopt);
    EXPECT_FALSE(chat->channelName);
}

TEST(WindowTitleParserTest, NoResultOnlyForOtherAppsWithoutTitle)
{
    EXPECT_FALSE(WindowTitleParser::parse(QStringLiteral("Preview"), QString(), QStringLiteral(" \n "), std::nullopt));
    EXPECT_TRUE(WindowTitleParser::parse(QStringLiteral("Terminal"), QString(), QString(), std::nullopt));
}

TEST(WindowTitleParserTest, CutsCountUserPerceivedCharacters)
{
    const QString flag = QStringLiteral("🇨🇳"); // one character, two code points, four UTF-16 units
    const QString page22 = flag.repeated(22);
    const QString page23 = flag.repeated(23);
    EXPECT_EQ(WindowTitleParser::parse(QStringLiteral("Safari"), QString(), page22, std::nullopt)->taskName,
              QStringLiteral("浏览 Safari: ") + page22);
    EXPECT_EQ(WindowTitleParser::parse(QStringLiteral("Safari"), QString(), page23, std::nullopt)->taskName,
              QStringLiteral("浏览 Safari: ") + page22 + QStringLiteral("..."));

    const QString title24 = QString(24, QChar(u'字'));
    const QString title25 = QString(25, QChar(u'字'));
    EXPECT_EQ(WindowTitleParser::parse(QStringLiteral("Pages"), QString(), title24, std::nullopt)->currentStep,
              QStringLiteral("在 Pages 中操作: ") + title24);
    EXPECT_EQ(WindowTitleParser::parse(QStringLiteral("Pages"), QString(), title25, std::nullopt)->currentStep,
              QStringLiteral("在 Pages 中操作: ") + title24 + QStringLiteral("..."));
}

TEST(WindowTitleParserTest, CategoryRawValues)
{
    EXPECT_EQ(toRaw(AppCategory::fileManager), QStringLiteral("fileManager"));
    EXPECT_EQ(appCategoryFromRaw(QStringLiteral("ide")), AppCategory::ide);
    EXPECT_FALSE(appCategoryFromRaw(QStringLiteral("IDE")));
}

} // namespace
} // namespace vesk
