#include "core/base/text_units.h"
#include "core/engine/conversation_context_brief.h"

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

using Brief = ConversationContextBriefBuilder;

QString repeated(const QString& unit, int count)
{
    return unit.repeated(count);
}

// A task section of exactly `length` characters: the header, then lines of 80-character titles
// and one shorter line for the rest.
QList<ConversationContextTask> tasksOfSectionLength(int length)
{
    int left = length - int(text::graphemeCount(QStringLiteral("【今日与未完成任务】")));
    QList<ConversationContextTask> tasks;
    while (left > 0) {
        const int title = std::min(80, left - 3);
        tasks.append({repeated(QStringLiteral("任"), title), std::nullopt, std::nullopt});
        left -= 3 + title;
    }
    return tasks;
}

QList<ConversationContextDraft> draftsOfSectionLength(int length)
{
    int left = length - int(text::graphemeCount(QStringLiteral("【未确认草案】")));
    QList<ConversationContextDraft> drafts;
    while (left > 0) {
        const int title = std::min(80, left - 3);
        drafts.append({repeated(QStringLiteral("草"), title), std::nullopt, std::nullopt});
        left -= 3 + title;
    }
    return drafts;
}

QString taskLine(const QString& title)
{
    return Brief::build({{title, std::nullopt, std::nullopt}}, {});
}

TEST(ConversationContextBriefTest, SectionsInOrderWithTheirEntryLines)
{
    const QString brief = Brief::build(
        {{QStringLiteral("写周报"), QStringLiteral("planned"), 45}, {QStringLiteral("回邮件"), std::nullopt, 0},
         {QStringLiteral("整理\n笔记"), QStringLiteral("  "), -5}},
        {{QStringLiteral("预约体检"), QStringLiteral("未排期"), 15}},
        {{QStringLiteral("周会"), QStringLiteral("我"), QStringLiteral("下周一交方案")}, {std::nullopt, std::nullopt, QStringLiteral("好的")},
         {QStringLiteral("闲聊"), QStringLiteral("Vesk"), QStringLiteral("   ")}},
        {{QStringLiteral("讨论了季度目标")}});
    EXPECT_EQ(brief, QStringLiteral("【今日与未完成任务】\n"
                                    "- 写周报；状态：planned；预计：45 分钟\n"
                                    "- 回邮件\n"
                                    "- 整理 笔记\n\n"
                                    "【未确认草案】\n"
                                    "- 预约体检；状态：未排期；预计：15 分钟\n\n"
                                    "【最近对话原文】\n"
                                    "- 「周会」我：下周一交方案\n"
                                    "- 好的\n\n"
                                    "【最近会话摘要】\n"
                                    "- 讨论了季度目标"));
    // Only sections with lines appear.
    EXPECT_EQ(Brief::build({}, {}, {}, {{QStringLiteral("摘要")}}), QStringLiteral("【最近会话摘要】\n- 摘要"));
    EXPECT_EQ(Brief::build({}, {}), QString());
    EXPECT_EQ(Brief::build({{QStringLiteral("写周报"), std::nullopt, std::nullopt}}, {}, {}, {}, 0), QString());
}

TEST(ConversationContextBriefTest, PathsAndEncodedBlobsNeverReachTheBrief)
{
    const QString blob44 = QStringLiteral("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNk+/=_"); // letters, digits, "+/=_"
    ASSERT_EQ(blob44.size(), 44);
    const QString blob39 = blob44.left(39);
    const struct {
        QString title;
        QString expected; // the task line, empty when the entry is left out
    } cases[] = {
        {QStringLiteral("查看 /Users/me/Desktop/report.pdf 的结论"), QStringLiteral("查看 的结论")},
        {QStringLiteral("打开 ~/notes.md 和 file:///tmp/a 与 C:/Users/x/y"), QStringLiteral("打开 和 与")},
        {QStringLiteral("密钥 ") + blob44 + QStringLiteral(" 已换"), QStringLiteral("密钥 已换")},
        {QStringLiteral("密钥 (") + blob44 + QStringLiteral("), 已换"), QStringLiteral("密钥 已换")},
        {QStringLiteral("密钥 \"") + blob44 + QStringLiteral("\"."), QStringLiteral("密钥")},
        {QStringLiteral("短 ") + blob39, QStringLiteral("短 ") + blob39},
        {QStringLiteral("中 ") + blob44.left(20) + QStringLiteral("文") + blob44.mid(21), QStringLiteral("中 ") + blob44.left(20) + QStringLiteral("文") + blob44.mid(21)},
        {QStringLiteral("点 ") + blob44.left(20) + QStringLiteral(".") + blob44.mid(21), QStringLiteral("点 ") + blob44.left(20) + QStringLiteral(".") + blob44.mid(21)},
        {QStringLiteral("   \n  "), QString()},
        {QStringLiteral("/Users/me/a.pdf"), QString()},
        {blob44, QString()},
    };
    for (const auto& c : cases) {
        const QString expected = c.expected.isEmpty() ? QString() : QStringLiteral("【今日与未完成任务】\n- ") + c.expected;
        EXPECT_EQ(taskLine(c.title), expected) << c.title.toStdString();
    }
    // An entry whose title cleans away takes its status and estimate with it.
    EXPECT_EQ(Brief::build({{blob44, QStringLiteral("active"), 30}}, {{QStringLiteral("~/x"), QStringLiteral("已排期"), 10}}), QString());
}

TEST(ConversationContextBriefTest, EveryLineBreakBecomesASpace)
{
    // A carriage return on its own would start a new line of the brief just as a line feed would.
    EXPECT_EQ(taskLine(QStringLiteral("写\r周报\r\n今天")), QStringLiteral("【今日与未完成任务】\n- 写 周报 今天"));
}

TEST(ConversationContextBriefTest, LimitsCountUserPerceivedCharacters)
{
    // Each emoji is two UTF-16 units but one character: a title keeps 80 of them.
    const QString title = repeated(QStringLiteral("😀"), 81);
    EXPECT_EQ(taskLine(title), QStringLiteral("【今日与未完成任务】\n- ") + repeated(QStringLiteral("😀"), 80));
    const QString status = repeated(QStringLiteral("状"), 30);
    EXPECT_EQ(Brief::build({{QStringLiteral("a"), status, std::nullopt}}, {}),
              QStringLiteral("【今日与未完成任务】\n- a；状态：") + repeated(QStringLiteral("状"), 24));
    EXPECT_EQ(Brief::build({}, {}, {{repeated(QStringLiteral("题"), 31), repeated(QStringLiteral("人"), 13), repeated(QStringLiteral("文"), 101)}}),
              QStringLiteral("【最近对话原文】\n- 「") + repeated(QStringLiteral("题"), 30) + QStringLiteral("」")
                  + repeated(QStringLiteral("人"), 12) + QStringLiteral("：") + repeated(QStringLiteral("文"), 100));
    EXPECT_EQ(Brief::build({}, {}, {}, {{repeated(QStringLiteral("摘"), 121)}}),
              QStringLiteral("【最近会话摘要】\n- ") + repeated(QStringLiteral("摘"), 120));
}

TEST(ConversationContextBriefTest, TheFirstSectionThatDoesNotFitIsCutToTheBudget)
{
    const QList<ConversationContextTask> tasks = tasksOfSectionLength(900);
    const QList<ConversationContextDraft> drafts = draftsOfSectionLength(900);
    const QString taskSection = Brief::build(tasks, {});
    const QString draftSection = Brief::build({}, drafts);
    ASSERT_EQ(text::graphemeCount(taskSection), 900);
    ASSERT_EQ(text::graphemeCount(draftSection), 900);
    const QList<ConversationContextQuote> quotes{{std::nullopt, std::nullopt, repeated(QStringLiteral("引"), 100)},
                                                 {std::nullopt, std::nullopt, repeated(QStringLiteral("用"), 100)}};
    const QString quoteSection = Brief::build({}, {}, quotes);
    ASSERT_GT(text::graphemeCount(quoteSection), 196);

    EXPECT_EQ(Brief::build(tasks, drafts), taskSection + QStringLiteral("\n\n") + draftSection);
    const QString cut = Brief::build(tasks, drafts, quotes, {{QStringLiteral("不再出现")}});
    EXPECT_EQ(cut, taskSection + QStringLiteral("\n\n") + draftSection + QStringLiteral("\n\n")
                       + text::graphemePrefix(quoteSection, 189) + QStringLiteral("（其余已省略）"));
    EXPECT_EQ(text::graphemeCount(cut), 2000);

    // Too little room for a cut: the note alone when it fits, otherwise nothing more.
    const QList<ConversationContextTask> one{{QStringLiteral("写周报"), std::nullopt, std::nullopt}};
    EXPECT_EQ(Brief::build(one, {}, {}, {}, 7), QStringLiteral("（其余已省略）"));
    EXPECT_EQ(Brief::build(one, {}, {}, {}, 6), QString());
    const QString first = Brief::build(one, {});                        // 16 characters
    const QList<ConversationContextDraft> draft{{QStringLiteral("预约体检"), std::nullopt, std::nullopt}};
    EXPECT_EQ(Brief::build(one, draft, {}, {}, 16 + 2 + 5), first + QStringLiteral("（其余已省略）"));
    EXPECT_EQ(Brief::build(one, draft, {}, {}, 16 + 2 + 8), first + QStringLiteral("\n\n【（其余已省略）"));
    EXPECT_EQ(Brief::build(one, draft, {}, {}, 16 + 6), first);
}

} // namespace
} // namespace vesk::test
