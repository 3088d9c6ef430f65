#include "core/base/date_coding.h"

#include <QRegularExpression>

#include <cmath>

namespace vesk::dates {

// Decoded dates are built on Qt::UTC, which a QDateTime keeps inline: a date on a QTimeZone holds a
// heap block and a zone object of its own, some 200 bytes for each of the hundreds of thousands of
// dates a year of analyses and plans decodes.
QDateTime referenceDate()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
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

namespace {

// The value of the `count` ASCII digits at `at`, or -1.
int digitsAt(QStringView text, qsizetype at, int count)
{
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[at + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The common forms ("2024-03-05T08:09:10Z", "+08:00", up to millisecond fractions) read
// directly: a calendar sync or an inbox reads thousands of them. Absent when the text is of
// another form (the general path below decides those).
std::optional<std::optional<QDateTime>> fastIso8601(QStringView text)
{
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || text[4] != u'-' || text[7] != u'-'
        || text[10] != u'T' || text[13] != u':' || text[16] != u':' || hour > 23)
        return std::nullopt;
    qsizetype at = 19;
    int millisecond = 0;
    if (at < text.size() && text[at] == u'.') {
        qsizetype digits = 0;
        int scale = 100;
        for (++at; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at, ++digits) {
            if (digits < 3)
                millisecond += (text[at].unicode() - u'0') * scale;
            scale /= 10;
        }
        if (digits == 0 || digits > 3)
            return std::nullopt;
    }
    if (at >= text.size())
        return std::nullopt;
    int offsetSeconds = 0;
    if (text[at] == u'Z' && at + 1 == text.size()) {
    } else if ((text[at] == u'+' || text[at] == u'-') && at + 6 == text.size() && text[at + 3] == u':') {
        const int offsetHours = digitsAt(text, at + 1, 2), offsetMinutes = digitsAt(text, at + 4, 2);
        if (offsetHours < 0 || offsetMinutes < 0 || offsetHours > 14 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (text[at] == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millisecond);
    if (!date.isValid() || !time.isValid())
        return std::optional<QDateTime>();
    return std::optional<QDateTime>(QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds));
}

} // namespace

std::optional<QDateTime> fromIso8601(const QString& text)
{
    if (const std::optional<std::optional<QDateTime>> fast = fastIso8601(text))
        return *fast;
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
