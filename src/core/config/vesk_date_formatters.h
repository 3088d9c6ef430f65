#pragma once

#include "core/config/date_formatter.h"

#include <QCalendar>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace vesk {

// Shared date formatters of the application side, one per pattern, locale, time zone and
// calendar, created on first use and kept for the life of the process. One lock guards the cache
// and every formatting and parsing done through it. Any thread.
class VeskDateFormatters {
public:
    VeskDateFormatters() = delete;

    // The shared formatter; its owner may use it after the lock is released (it is immutable).
    static const DateFormatter& formatter(const QString& format, const std::optional<QLocale>& locale = {},
                                          const std::optional<QTimeZone>& timeZone = {},
                                          const std::optional<QCalendar>& calendar = {});
    static QString string(const QDateTime& date, const QString& format, const std::optional<QLocale>& locale = {},
                          const std::optional<QTimeZone>& timeZone = {}, const std::optional<QCalendar>& calendar = {});
    static std::optional<QDateTime> date(const QString& text, const QString& format,
                                         const std::optional<QLocale>& locale = {},
                                         const std::optional<QTimeZone>& timeZone = {},
                                         const std::optional<QCalendar>& calendar = {});
    static QString isoString(const QDateTime& date, ISO8601Options options = {ISO8601Options::internetDateTime});
    static std::optional<QDateTime> isoDate(const QString& text,
                                            ISO8601Options options = {ISO8601Options::internetDateTime});

    // The cached ISO formatter (tests compare identities).
    static const ISO8601DateFormatter& isoFormatter(ISO8601Options options);
    // "<locale or default>|<time zone or default>|<calendar or default>|<pattern>".
    static QString cacheKey(const QString& format, const std::optional<QLocale>& locale,
                            const std::optional<QTimeZone>& timeZone, const std::optional<QCalendar>& calendar);
};

// The core library's own cache: the same rules without a calendar, sharing neither entries nor
// lock with VeskDateFormatters. Any thread.
class VeskCoreDateFormatters {
public:
    VeskCoreDateFormatters() = delete;

    static QString string(const QDateTime& date, const QString& format, const std::optional<QLocale>& locale = {},
                          const std::optional<QTimeZone>& timeZone = {});
    static QString isoString(const QDateTime& date, ISO8601Options options = {ISO8601Options::internetDateTime});

    // The cached formatters (tests compare identities).
    static const DateFormatter& formatter(const QString& format, const std::optional<QLocale>& locale = {},
                                          const std::optional<QTimeZone>& timeZone = {});
    static const ISO8601DateFormatter& isoFormatter(ISO8601Options options);
    // "<locale or default>|<time zone or default>|<pattern>".
    static QString cacheKey(const QString& format, const std::optional<QLocale>& locale,
                            const std::optional<QTimeZone>& timeZone);
};

} // namespace vesk
