#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace vesk {

// A calendar day and a time of day read from free text such as 明天下午3点, 下周三, 5号 or
// 10:30am: Chinese phrasing with Arabic digits, Chinese numerals and the English am/pm forms. The
// day and the time are found independently. Pure and local (no model, no locale); any thread.
struct ScheduleTextHint {
    struct TimeOfDay {
        int hour = 0;   // 0 to 23
        int minute = 0; // 0 to 59
        bool operator==(const TimeOfDay&) const = default;
    };

    std::optional<TimeOfDay> time;
    // The start of the named day in the caller's time zone, as an instant (UTC).
    std::optional<QDateTime> date;

    bool isEmpty() const { return !time && !date; }
    bool operator==(const ScheduleTextHint&) const = default;

    // Days in the Gregorian calendar of `timeZone`, "today" being the day of `now` there.
    //
    // Day: a relative word as a substring (大后天, 后天, 明天/明日/明早/明晚, 今天/今日/今晚/今早, in this
    // order of precedence); else the first weekday phrase (周/週/星期/礼拜 + 一…六/日/天/末/1…7): today or
    // the coming such day within six days, a week later after 下 or 下个, and that weekday of the
    // previous (Monday-first) week after 上 or 上个; else month and day of this year (past or not);
    // else a day of this month, next month when it has passed.
    // Time: the first English form (10am, 7:45 P.M.) when it is valid; else the first clock or
    // point form (下午3点半, 上午十一点一刻, 15:30, 两点) whose hour fits its period of the day.
    static ScheduleTextHint extract(const QString& text, const QDateTime& now, const QTimeZone& timeZone);

    // The three readers `extract` combines, for callers that weigh the day and the time apart.
    // The first English form (10am, 7:45 P.M.) when it is valid; nothing otherwise.
    static std::optional<TimeOfDay> matchAmPmForm(const QString& text);
    // The first clock or point form whose hour fits its period of the day; nothing otherwise.
    static std::optional<TimeOfDay> matchClockOrPointForm(const QString& text);
    // The start of the day the text names (as `extract` reads it), as an instant (UTC).
    static std::optional<QDateTime> extractDate(const QString& text, const QDateTime& now, const QTimeZone& timeZone);
};

} // namespace vesk
