#include "core/skills/skill_diff.h"

#include "core/base/text_units.h"

#include <algorithm>
#include <vector>

namespace vesk {

QStringList SkillDiff::linesOf(const QString& text)
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normalized.split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

SkillDiff SkillDiff::compute(const QString& oldText, const QString& newText)
{
    const QStringList a = linesOf(oldText);
    const QStringList b = linesOf(newText);
    qsizetype prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a.at(prefix) == b.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix
           && a.at(a.size() - 1 - suffix) == b.at(b.size() - 1 - suffix))
        ++suffix;

    SkillDiff diff;
    diff.lines.reserve(a.size() + b.size() - prefix - suffix);
    for (qsizetype i = 0; i < prefix; ++i)
        diff.lines.append({SkillDiffLine::Kind::same, a.at(i)});
    const QStringList oldMiddle = a.mid(prefix, a.size() - prefix - suffix);
    const QStringList newMiddle = b.mid(prefix, b.size() - prefix - suffix);
    if (qint64(oldMiddle.size()) * qint64(newMiddle.size()) <= maxTableCells) {
        diff.lines.append(middle(oldMiddle, newMiddle));
    } else {
        for (const QString& line : oldMiddle)
            diff.lines.append({SkillDiffLine::Kind::removed, line});
        for (const QString& line : newMiddle)
            diff.lines.append({SkillDiffLine::Kind::added, line});
    }
    for (qsizetype i = a.size() - suffix; i < a.size(); ++i)
        diff.lines.append({SkillDiffLine::Kind::same, a.at(i)});
    return diff;
}

QList<SkillDiffLine> SkillDiff::middle(const QStringList& oldLines, const QStringList& newLines)
{
    const qsizetype n = oldLines.size();
    const qsizetype m = newLines.size();
    QList<SkillDiffLine> out;
    // One flat table of (n + 1) × (m + 1) cells, filled from the bottom-right corner.
    const qsizetype width = m + 1;
    std::vector<int> table(size_t((n + 1) * width), 0);
    auto at = [&](qsizetype i, qsizetype j) -> int& { return table[size_t(i * width + j)]; };
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j)
            at(i, j) = oldLines.at(i) == newLines.at(j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n && j < m) {
        if (oldLines.at(i) == newLines.at(j)) {
            out.append({SkillDiffLine::Kind::same, oldLines.at(i)});
            ++i;
            ++j;
        } else if (at(i + 1, j) < at(i, j + 1)) {
            out.append({SkillDiffLine::Kind::added, newLines.at(j)});
            ++j;
        } else {
            out.append({SkillDiffLine::Kind::removed, oldLines.at(i)});
            ++i;
        }
    }
    for (; i < n; ++i)
        out.append({SkillDiffLine::Kind::removed, oldLines.at(i)});
    for (; j < m; ++j)
        out.append({SkillDiffLine::Kind::added, newLines.at(j)});
    return out;
}

QString SkillDiff::render(int context) const
{
    if (isEmpty())
        return text::u("（没有差异）");
    const qsizetype count = lines.size();
    const qsizetype reach = std::max(context, 0);
    std::vector<bool> shown(size_t(count), false);
    for (qsizetype k = 0; k < count; ++k) {
        if (lines.at(k).kind == SkillDiffLine::Kind::same)
            continue;
        for (qsizetype s = std::max<qsizetype>(0, k - reach); s <= std::min(k + reach, count - 1); ++s)
            shown[size_t(s)] = true;
    }
    QStringList written;
    bool inHiddenRun = false;
    for (qsizetype k = 0; k < count; ++k) {
        if (!shown[size_t(k)]) {
            if (!inHiddenRun)
                written.append(text::u("…"));
            inHiddenRun = true;
            continue;
        }
        inHiddenRun = false;
        const SkillDiffLine& line = lines.at(k);
        const QString prefix = line.kind == SkillDiffLine::Kind::added     ? QStringLiteral("+")
                               : line.kind == SkillDiffLine::Kind::removed ? QStringLiteral("-")
                                                                           : QStringLiteral("  ");
        written.append(prefix + line.text);
    }
    return written.join(QLatin1Char('\n'));
}

int SkillDiff::added() const
{
    return int(std::count_if(lines.cbegin(), lines.cend(),
                             [](const SkillDiffLine& line) { return line.kind == SkillDiffLine::Kind::added; }));
}

int SkillDiff::removed() const
{
    return int(std::count_if(lines.cbegin(), lines.cend(),
                             [](const SkillDiffLine& line) { return line.kind == SkillDiffLine::Kind::removed; }));
}

} // namespace vesk
