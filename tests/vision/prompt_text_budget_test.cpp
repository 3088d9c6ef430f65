#include "core/vision/prompt_text_budget.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

QString marker(qsizetype omitted)
{
    return QStringLiteral("\n…[已截断 %1 字节]…").arg(omitted);
}

TEST(PromptTextBudgetTest, AbsentTextOrNoBudgetGivesEmpty)
{
    EXPECT_EQ(PromptTextBudget::clamp(std::nullopt, 100), QString());
    EXPECT_EQ(PromptTextBudget::clamp(QStringLiteral("abc"), 0), QString());
    EXPECT_EQ(PromptTextBudget::clamp(QStringLiteral("abc"), -5), QString());
}

TEST(PromptTextBudgetTest, WithinBudgetIsTrimmedOnly)
{
    EXPECT_EQ(PromptTextBudget::clamp(QStringLiteral("  abc  "), 10), QStringLiteral("abc"));
    EXPECT_EQ(PromptTextBudget::clamp(QStringLiteral("\n中文\t"), 6), QStringLiteral("中文"));
}

TEST(PromptTextBudgetTest, AsciiKeepsTwoThirdsHeadAndOneThirdTail)
{
    QString text;
    for (int i = 0; i < 100; ++i)
        text += QChar(u'a' + i % 26);
    EXPECT_EQ(PromptTextBudget::clamp(text, 30), text.left(20) + marker(70) + text.right(10));
    // One byte over: one byte left out, and the result grows by the marker.
    const QString thirtyOne = text.left(31);
    const QString cut = PromptTextBudget::clamp(thirtyOne, 30);
    EXPECT_EQ(cut, thirtyOne.left(20) + marker(1) + thirtyOne.right(10));
    EXPECT_GT(cut.toUtf8().size(), 31);
}

TEST(PromptTextBudgetTest, CutsFallBetweenUtf8Sequences)
{
    // 100 three-byte characters, budget 30: head limit 20 ends inside the 7th character; tail start
    // 290 is inside a character and moves to 291.
    const QString text(100, QChar(u'中'));
    EXPECT_EQ(PromptTextBudget::clamp(text, 30), QString(6, QChar(u'中')) + marker(273) + QString(3, QChar(u'中')));

    // A 4-byte scalar first with a head limit of 3: the head is empty.
    const QString emoji = QStringLiteral("😀bcdef");
    const QString cut = PromptTextBudget::clamp(emoji, 5);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("\n…[已截断 ")));
    EXPECT_TRUE(cut.endsWith(QStringLiteral("f")));
    EXPECT_FALSE(cut.contains(QChar::ReplacementCharacter));
}

TEST(PromptTextBudgetTest, TinyBudgets)
{
    // Budget 1: head and tail of one byte each meet in a two-letter text, nothing is left out.
    EXPECT_EQ(PromptTextBudget::clamp(QStringLiteral("ab"), 1), QStringLiteral("ab"));
    EXPECT_EQ(PromptTextBudget::clamp(QStringLiteral("abcd"), 1), QStringLiteral("a") + marker(2) + QStringLiteral("d"));
    EXPECT_EQ(PromptTextBudget::clamp(QStringLiteral("abcd"), 2), QStringLiteral("a") + marker(2) + QStringLiteral("d"));
    EXPECT_EQ(PromptTextBudget::clamp(QStringLiteral("abcdef"), 3), QStringLiteral("ab") + marker(3) + QStringLiteral("f"));
}

TEST(PromptTextBudgetTest, ResultStaysWithinBudgetPlusMarker)
{
    const QString text = QStringLiteral("混合 text 😀 ").repeated(400);
    for (const qsizetype budget : {1, 2, 3, 7, 100, 4000}) {
        const QByteArray cut = PromptTextBudget::clamp(text, budget).toUtf8();
        const qsizetype markerAllowance = 26 + 6;
        EXPECT_LE(cut.size(), (budget == 1 ? 2 : budget) + markerAllowance) << budget;
        EXPECT_FALSE(QString::fromUtf8(cut).contains(QChar::ReplacementCharacter)) << budget;
    }
}

} // namespace
} // namespace vesk
