#pragma once

#include <QCalendar>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace vesk {

// Formats and parses dates with one Unicode date pattern ("yyyy-MM-dd", "M月d日", "EEEE HH:mm")
// in a locale, time zone and calendar. Whichever of the three is not given stays the platform
// default (the user's locale, the system time zone, the Gregorian calendar). Immutable once built,
// so any thread may use a shared instance.
//
// Pattern letters understood: y, M, L, d, E, H, h, m, s, S, a; text in single quotes is literal
// ('' is a quote). Other letters are written as they are.
class DateFormatter {
public:
    DateFormatter(QString pattern, std::optional<QLocale> locale = {}, std::optional<QTimeZone> timeZone = {},
                  std::optional<QCalendar> calendar = {});

    const QString& pattern() const { return pattern_; }

    QString string(const QDateTime& date) const;
    // The instant the text names in the formatter's time zone; nothing when it does not match the
    // pattern.
    std::optional<QDateTime> date(const QString& text) const;

private:
    QString pattern_;
    QString qtFormat_;
    QLocale locale_;
    std::optional<QTimeZone> timeZone_;
    QCalendar calendar_;
};

// The ISO-8601 option sets in use, by their raw values.
struct ISO8601Options {
    int rawValue = 0;

    // Year, month, day, time and time zone with separators ("2024-03-05T08:09:10Z").
    static constexpr int internetDateTime = 1907;
    static constexpr int fractionalSeconds = 2048;
    // internetDateTime with milliseconds ("2024-03-05T08:09:10.123Z").
    static constexpr int internetDateTimeWithFractionalSeconds = internetDateTime | fractionalSeconds;

    bool hasFractionalSeconds() const { return (rawValue & fractionalSeconds) != 0; }
};

// ISO-8601 in UTC with the options it was built with. Parsing is strict about the fractional part:
// a formatter with fractional seconds reads only texts with them, one without only texts without.
class ISO8601DateFormatter {
public:
    explicit ISO8601DateFormatter(ISO8601Options options);

    ISO8601Options options() const { return options_; }
    QString string(const QDateTime& date) const;
    std::optional<QDateTime> date(const QString& text) const;

private:
    ISO8601Options options_;
};

} // namespace vesk
