#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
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

// A week row's time column, in a row `available` points wide inside its margins. The column wants
// 38 points and reaches to its widest text (`timeText`, rounded up) at most; the title's part
// wants the marker and the title on one line (`title` wide, rounded up). Where both fit, the room
// left is shared in proportion to what each wants; where they do not, each gives back some of what
// it wants above its least (the column's widest text up to 38; the title's nothing), in proportion
// to desired * (spare / sumDesired)^(desired / sumDesired). The title's part starts at a whole
// point. The rows were laid out that way from the start, so their texts stay where they were.
inline constexpr double timeColumnPreferred = 38;
inline constexpr double timeGap = 8;     // between the time column and the marker
inline constexpr double markerPart = 12; // the marker (7) and its gap to the title (5)
inline double timeColumnWidth(double available, double timeText, double title)
{
    const double text = std::ceil(timeText);
    const double least = std::min(timeColumnPreferred, text);
    const double most = std::max(timeColumnPreferred, text);
    const double titleWanted = markerPart + std::ceil(title);
    const double wanted = timeColumnPreferred + timeGap + titleWanted;
    double time = least;
    if (available >= wanted) {
        time = std::min(most, timeColumnPreferred
                                  + (available - wanted) * timeColumnPreferred / (timeColumnPreferred + titleWanted));
    } else {
        const double spare = available - (least + timeGap + markerPart);
        const double sumDesired = wanted - (least + timeGap + markerPart);
        if (spare > 0 && sumDesired > 0) {
            const auto factor = [&](double desired) {
                return desired * std::pow(spare / sumDesired, desired / sumDesired);
            };
            const double timeFactor = factor(timeColumnPreferred - least);
            const double sumFactors = timeFactor + factor(titleWanted - markerPart);
            if (sumFactors > 0)
                time += spare * timeFactor / sumFactors;
        }
    }
    return std::max(least, std::floor(time + timeGap + 0.5) - timeGap);
}
// The title's width beside a time column `time` wide, in a row `available` points wide.
inline double titleWidth(double available, double time)
{
    return std::max(0.0, std::floor(available - time - timeGap + 0.5) - markerPart);
}

} // namespace WeekBoardLayout

} // namespace vesk
