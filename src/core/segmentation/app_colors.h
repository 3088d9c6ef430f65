#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>

namespace vesk {

// Colours for application names on the session charts, handed out in the order in which names are
// first asked for: within one run a name keeps its colour, the first 12 distinct names get 12
// different colours, and the 13th starts the palette again. Names are compared exactly. Not
// derived from the name, so a restart assigns afresh. Main thread only (no lock).
class AppColors {
public:
    // Blue, green, orange, purple, pink, teal, cyan, indigo, mint, brown, red, yellow.
    static const QList<QColor>& palette();

    // The process-wide assignment that the session screens share. Tests make their own instances.
    static AppColors& shared();

    QColor color(const QString& appName);
    // Forgets every assignment, so the next new name gets the first colour again (the session store
    // does this before it rebuilds a usage list, so the most used application is always blue).
    void clear();

private:
    QHash<QString, QColor> cache_;
    qsizetype nextIndex_ = 0;
};

} // namespace vesk
