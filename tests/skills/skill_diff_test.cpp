#include "core/base/text_units.h"
#include "core/skills/skill_diff.h"

#include <gtest/gtest.h>

using namespace vesk;
using text::u;

namespace {

using Kind = SkillDiffLine::Kind;

QString diffKinds(const SkillDiff& diff)
{
    QString out;
    for (const SkillDiffLine& line : diff.lines)
        out += (line.kind == Kind::same ? QStringLiteral("=") : line.kind == Kind::added ? QStringLiteral("+") : QStringLiteral("-"))
               + line.text + QLatin1Char(' ');
    return out.trimmed();
}

TEST(SkillDiffTest, LineSplittingAndLcsOrder)
{
    const struct {
        const char* oldText;
        const char* newText;
        const char* kinds;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb", "=a =b"},
        {"a\n\n", "a\n", "=a -"},
        {"x\ny", "y\nx", "-x =y +x"},
        {"", "", ""},
        {"", "p\nq\n", "+p +q"},
        // A changed line is its removed line followed by its added line.
        {"a\nb\nc\nd", "a\nx\nc\nd", "=a -b +x =c =d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oldText);
        EXPECT_EQ(diffKinds(SkillDiff::compute(u(c.oldText), u(c.newText))), u(c.kinds));
    }
    const SkillDiff same = SkillDiff::compute(u("a\r\nb\r\n"), u("a\nb"));
    EXPECT_TRUE(same.isEmpty());
    EXPECT_EQ(same.render(2), u("（没有差异）"));
}

TEST(SkillDiffTest, RenderCollapsesEachHiddenRun)
{
    const SkillDiff diff = SkillDiff::compute(u("a\nb\nc\nd\ne\nf\ng"), u("a\nb\nx\nd\ne\nf\ng"));
    EXPECT_EQ(diff.added(), 1);
    EXPECT_EQ(diff.removed(), 1);
    EXPECT_EQ(diff.render(2), u("  a\n  b\n-c\n+x\n  d\n  e\n…"));
    const SkillDiff two = SkillDiff::compute(u("a\nb\nc\nd\ne\nf\ng"), u("a\nB\nc\nd\ne\nF\ng"));
    EXPECT_EQ(two.render(0), u("…\n-b\n+B\n…\n-f\n+F\n…"));
}

TEST(SkillDiffTest, LargeMiddleFallsBackPastTheCellLimit)
{
    // Each side: a shared head and tail around n changed lines that share every other line, so
    // the LCS diff interleaves same lines while the fallback never does.
    auto sides = [](int n) {
        QStringList oldLines{QStringLiteral("head")};
        QStringList newLines{QStringLiteral("head")};
        for (int i = 0; i < n; ++i) {
            oldLines.append(QStringLiteral("o%1").arg(i));
            newLines.append(i == n - 1 ? QStringLiteral("o0") : QStringLiteral("n%1").arg(i));
        }
        oldLines.append(QStringLiteral("tail"));
        newLines.append(QStringLiteral("tail"));
        return SkillDiff::compute(oldLines.join(QLatin1Char('\n')), newLines.join(QLatin1Char('\n')));
    };
    auto sameInMiddle = [](const SkillDiff& diff) {
        return std::count_if(diff.lines.cbegin() + 1, diff.lines.cend() - 1,
                             [](const SkillDiffLine& line) { return line.kind == Kind::same; });
    };
    const SkillDiff within = sides(2000);
    EXPECT_EQ(sameInMiddle(within), 1);
    const SkillDiff beyond = sides(2001);
    EXPECT_EQ(sameInMiddle(beyond), 0);
    EXPECT_EQ(beyond.removed(), 2001);
    EXPECT_EQ(beyond.added(), 2001);
    EXPECT_EQ(beyond.lines.at(2001).kind, Kind::removed);
    EXPECT_EQ(beyond.lines.at(2002).kind, Kind::added);
}

} // namespace
