#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vesk {

struct SkillDiffLine {
    enum class Kind { same, added, removed };

    Kind kind = Kind::same;
    QString text; // same and removed: the old text; added: the new text

    bool operator==(const SkillDiffLine&) const = default;
};

// A line diff of two skill texts. Line ends are normalised and one trailing empty line dropped;
// the common prefix and suffix are cut before the quadratic step, and a middle larger than
// maxTableCells degrades to all old lines removed, then all new lines added. Any thread.
struct SkillDiff {
    static constexpr qint64 maxTableCells = 4000000;

    QList<SkillDiffLine> lines;

    static SkillDiff compute(const QString& oldText, const QString& newText);
    // Changed lines with `context` unchanged lines around them; each hidden run becomes one "…".
    QString render(int context) const;

    int added() const;
    int removed() const;
    bool isEmpty() const { return added() == 0 && removed() == 0; }

    bool operator==(const SkillDiff&) const = default;

private:
    static QStringList linesOf(const QString& text);
    static QList<SkillDiffLine> middle(const QStringList& oldLines, const QStringList& newLines);
};

} // namespace vesk
