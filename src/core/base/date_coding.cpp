#include "core/base/date_coding.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace vesk::dates {

QDateTime referenceDate()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
}

QString toIso8601(const QDateTime& time)
{
    QDateTime utc = time.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(Qt::ISODate);
}

QString toIso8601Fractional(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> fromIso8601(const QString& text)
{
    // Qt's parser accepts more than ISO-8601 (missing zone, odd separators); require the full form.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:?\d{2})$)"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    QString normalized = text;
    // Qt reads at most millisecond precision; cut longer fractions instead of failing.
    static const QRegularExpression longFraction(QStringLiteral(R"(\.(\d{3})\d+)"));
    normalized.replace(longFraction, QStringLiteral(".\\1"));
    QDateTime parsed = QDateTime::fromString(normalized, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toUTC();
}

double toReferenceSeconds(const QDateTime& time)
{
    return static_cast<double>(referenceDate().msecsTo(time)) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds)
{
    return referenceDate().addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

QJsonValue toJson(const QDateTime& time, DateEncoding encoding)
{
    switch (encoding) {
    case DateEncoding::iso8601:
        return toIso8601(time);
    case DateEncoding::iso8601Fractional:
        return toIso8601Fractional(time);
    case DateEncoding::referenceSeconds:
        return toReferenceSeconds(time);
    }
    return {};
}

std::optional<QDateTime> fromJson(const QJsonValue& value, DateEncoding encoding)
{
    switch (encoding) {
    case DateEncoding::iso8601: {
        if (!value.isString())
            return std::nullopt;
        // What the whole-second writer would keep: a record read and written again is unchanged.
        std::optional<QDateTime> parsed = fromIso8601(value.toString());
        if (parsed)
            parsed->setTime(QTime(parsed->time().hour(), parsed->time().minute(), parsed->time().second()));
        return parsed;
    }
    case DateEncoding::iso8601Fractional:
        if (!value.isString())
            return std::nullopt;
        return fromIso8601(value.toString());
    case DateEncoding::referenceSeconds:
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            return std::nullopt;
        return fromReferenceSeconds(value.toDouble());
    }
    return std::nullopt;
}

} // namespace vesk::dates
