#pragma once

#include "core/identity/record_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// Strict readers of the raw-value enumerations of the execution model's records: an enumeration
// is stored as its exact raw value text, and any other text fails the whole record.
namespace vesk::executionjson {

template <class FromRaw>
auto requiredRaw(const QJsonObject& object, const QString& key, FromRaw fromRaw)
{
    const QString raw = recordjson::requiredString(object, key);
    const auto value = fromRaw(raw);
    if (!value)
        throw DecodeError("unknown value \"" + raw.toStdString() + "\" for key \"" + key.toStdString() + "\"");
    return *value;
}

template <class FromRaw>
auto optionalRaw(const QJsonObject& object, const QString& key, FromRaw fromRaw) -> decltype(fromRaw(QString()))
{
    const std::optional<QString> raw = recordjson::optionalString(object, key);
    if (!raw)
        return std::nullopt;
    const auto value = fromRaw(*raw);
    if (!value)
        throw DecodeError("unknown value \"" + raw->toStdString() + "\" for key \"" + key.toStdString() + "\"");
    return value;
}

// A date written as ISO-8601 text. The records' own whole-second UTC form ("2026-03-01T09:30:00Z")
// is read directly, since a store of ten thousand runs reads a hundred thousand of them; any other
// ISO-8601 form goes through the general reader. Throws DecodeError when the key is missing or the
// text is no such date.
QDateTime requiredDate(const QJsonObject& object, const QString& key);
std::optional<QDateTime> optionalDate(const QJsonObject& object, const QString& key);

} // namespace vesk::executionjson
