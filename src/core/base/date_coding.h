#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vesk {

// The three ways stored files encode an instant.
enum class DateEncoding {
    iso8601,              // "2024-03-05T08:09:10Z", whole seconds
    iso8601Fractional,    // "2024-03-05T08:09:10.123Z", milliseconds
    referenceSeconds,     // seconds since 2001-01-01T00:00:00Z as a JSON number (double)
};

namespace dates {

// The instant 2001-01-01T00:00:00Z that referenceSeconds counts from.
QDateTime referenceDate();
// The earliest instant a date can hold here (0001-01-01T00:00:00Z): sorts before every real date.
QDateTime distantPast();

// Whole-second ISO-8601 in UTC with a "Z" suffix; sub-second parts are cut off.
QString toIso8601(const QDateTime& time);
// ISO-8601 in UTC with milliseconds and a "Z" suffix.
QString toIso8601Fractional(const QDateTime& time);
// Reads ISO-8601 with or without fractional seconds, with "Z" or a numeric offset. Empty when the
// text is not such a date.
std::optional<QDateTime> fromIso8601(const QString& text);

double toReferenceSeconds(const QDateTime& time);
QDateTime fromReferenceSeconds(double seconds);

// Encodes as a JSON value in the given encoding.
QJsonValue toJson(const QDateTime& time, DateEncoding encoding);
// Decodes a JSON value written in the given encoding. The two ISO encodings accept each other's
// text; the whole-second one cuts off a fraction as its writer does, so that a record read and
// written again reads back unchanged. Empty when the value is absent, null or not readable in that
// encoding.
std::optional<QDateTime> fromJson(const QJsonValue& value, DateEncoding encoding);

} // namespace dates
} // namespace vesk
