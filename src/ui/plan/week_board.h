#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>

namespace vesk {

// One plan item as a row of the week board.
struct WeekBoardEntry {
    QString id;
    QString title;
    QString timeText;                // "HH:mm"
    std::optional<QString> metaText; // the planned duration, when above zero
    bool isDone = false;
    bool isFixed = false; // an event of the outside calendar
    QString tint;         // the category's colour, "#rrggbb"
    bool operator==(const WeekBoardEntry&) const = default;
};

// One day of the week board.
struct WeekBoardColumn {
    QDateTime id; // the day's start
    QDate date;
    bool isToday = false;
    bool isSelected = false;
    QList<WeekBoardEntry> entries;
    std::optional<QString> loadText;
    double loadFraction = 0; // planned minutes over the working day, above 1 when overloaded
    bool isOverloaded = false;
};

// The week board's geometry, in points: seven columns of at least the minimum width, scrolling
// sideways only when they do not fit the offered width.
namespace WeekBoardLayout {

inline constexpr int columns = 7;
inline constexpr double minColumnWidth = 148;
inline constexpr double fitTolerance = 0.5;
inline constexpr double minLoadFill = 3;

inline double columnWidth(double offered, double minimum = minColumnWidth)
{
    return std::max(offered / columns, minimum);
}
inline double contentWidth(double offered, double minimum = minColumnWidth)
{
    return columnWidth(offered, minimum) * columns;
}
inline bool scrolls(double offered, double minimum = minColumnWidth)
{
    return offered + fitTolerance < contentWidth(offered, minimum);
}
// Where a board that scrolls sideways starts so that column `shown` (0 to 6) is in view: at its
// left edge, as far as the board reaches; 0 when the board fits.
inline double offsetShowing(int shown, double offered, double minimum = minColumnWidth)
{
    const double width = columnWidth(offered, minimum);
    const double furthest = std::max(0.0, contentWidth(offered, minimum) - offered);
    return std::clamp(width * std::clamp(shown, 0, columns - 1), 0.0, furthest);
}
// The width of the load bar's fill on a bar `width` wide; 0 draws only the track.
inline double loadFillWidth(double fraction, double width)
{
    if (!(fraction > 0))
        return 0;
    return std::max(minLoadFill, width * std::min(fraction, 1.0));
}

} // namespace WeekBoardLayout

} // namespace vesk
