#pragma once

#include "core/identity/record_json.h"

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

} // namespace vesk::executionjson
