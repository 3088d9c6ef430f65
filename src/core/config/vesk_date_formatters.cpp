#include "core/config/vesk_date_formatters.h"

#include <QHash>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace vesk {

namespace {

// One module's cache. Entries are never removed, so references handed out stay valid.
struct Cache {
    std::mutex lock;
    QHash<QString, std::shared_ptr<const DateFormatter>> formatters;
    std::unordered_map<int, std::unique_ptr<const ISO8601DateFormatter>> isoFormatters;

    const DateFormatter& formatterLocked(const QString& key, const QString& format, const std::optional<QLocale>& locale,
                                         const std::optional<QTimeZone>& timeZone,
                                         const std::optional<QCalendar>& calendar)
    {
        auto it = formatters.constFind(key);
        if (it == formatters.constEnd())
            it = formatters.insert(key, std::make_shared<const DateFormatter>(format, locale, timeZone, calendar));
        return **it;
    }

    const ISO8601DateFormatter& isoLocked(ISO8601Options options)
    {
        auto& slot = isoFormatters[options.rawValue];
        if (!slot)
            slot = std::make_unique<const ISO8601DateFormatter>(options);
        return *slot;
    }
};

Cache& appCache()
{
    static Cache cache;
    return cache;
}

Cache& coreCache()
{
    static Cache cache;
    return cache;
}

QString part(bool present, const QString& text)
{
    return present ? text : QStringLiteral("default");
}

QString calendarName(const QCalendar& calendar)
{
    return calendar.name().toLower();
}

} // namespace

QString VeskDateFormatters::cacheKey(const QString& format, const std::optional<QLocale>& locale,
                                     const std::optional<QTimeZone>& timeZone, const std::optional<QCalendar>& calendar)
{
    return part(locale.has_value(), locale ? locale->name() : QString()) + QLatin1Char('|')
        + part(timeZone.has_value(), timeZone ? QString::fromUtf8(timeZone->id()) : QString()) + QLatin1Char('|')
        + part(calendar.has_value(), calendar ? calendarName(*calendar) : QString()) + QLatin1Char('|') + format;
}

const DateFormatter& VeskDateFormatters::formatter(const QString& format, const std::optional<QLocale>& locale,
                                                   const std::optional<QTimeZone>& timeZone,
                                                   const std::optional<QCalendar>& calendar)
{
    Cache& cache = appCache();
    std::lock_guard guard(cache.lock);
    return cache.formatterLocked(cacheKey(format, locale, timeZone, calendar), format, locale, timeZone, calendar);
}

QString VeskDateFormatters::string(const QDateTime& date, const QString& format, const std::optional<QLocale>& locale,
                                   const std::optional<QTimeZone>& timeZone, const std::optional<QCalendar>& calendar)
{
    Cache& cache = appCache();
    std::lock_guard guard(cache.lock);
    return cache.formatterLocked(cacheKey(format, locale, timeZone, calendar), format, locale, timeZone, calendar)
        .string(date);
}

std::optional<QDateTime> VeskDateFormatters::date(const QString& text, const QString& format,
                                                  const std::optional<QLocale>& locale,
                                                  const std::optional<QTimeZone>& timeZone,
                                                  const std::optional<QCalendar>& calendar)
{
    Cache& cache = appCache();
    std::lock_guard guard(cache.lock);
    return cache.formatterLocked(cacheKey(format, locale, timeZone, calendar), format, locale, timeZone, calendar)
        .date(text);
}

QString VeskDateFormatters::isoString(const QDateTime& date, ISO8601Options options)
{
    Cache& cache = appCache();
    std::lock_guard guard(cache.lock);
    return cache.isoLocked(options).string(date);
}

std::optional<QDateTime> VeskDateFormatters::isoDate(const QString& text, ISO8601Options options)
{
    Cache& cache = appCache();
    std::lock_guard guard(cache.lock);
    return cache.isoLocked(options).date(text);
}

const ISO8601DateFormatter& VeskDateFormatters::isoFormatter(ISO8601Options options)
{
    Cache& cache = appCache();
    std::lock_guard guard(cache.lock);
    return cache.isoLocked(options);
}

QString VeskCoreDateFormatters::cacheKey(const QString& format, const std::optional<QLocale>& locale,
                                         const std::optional<QTimeZone>& timeZone)
{
    return part(locale.has_value(), locale ? locale->name() : QString()) + QLatin1Char('|')
        + part(timeZone.has_value(), timeZone ? QString::fromUtf8(timeZone->id()) : QString()) + QLatin1Char('|') + format;
}

const DateFormatter& VeskCoreDateFormatters::formatter(const QString& format, const std::optional<QLocale>& locale,
                                                       const std::optional<QTimeZone>& timeZone)
{
    Cache& cache = coreCache();
    std::lock_guard guard(cache.lock);
    return cache.formatterLocked(cacheKey(format, locale, timeZone), format, locale, timeZone, std::nullopt);
}

QString VeskCoreDateFormatters::string(const QDateTime& date, const QString& format, const std::optional<QLocale>& locale,
                                       const std::optional<QTimeZone>& timeZone)
{
    Cache& cache = coreCache();
    std::lock_guard guard(cache.lock);
    return cache.formatterLocked(cacheKey(format, locale, timeZone), format, locale, timeZone, std::nullopt).string(date);
}

QString VeskCoreDateFormatters::isoString(const QDateTime& date, ISO8601Options options)
{
    Cache& cache = coreCache();
    std::lock_guard guard(cache.lock);
    return cache.isoLocked(options).string(date);
}

const ISO8601DateFormatter& VeskCoreDateFormatters::isoFormatter(ISO8601Options options)
{
    Cache& cache = coreCache();
    std::lock_guard guard(cache.lock);
    return cache.isoLocked(options);
}

} // namespace vesk
