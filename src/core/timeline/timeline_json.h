#pragma once

#include "core/base/json.h"
#include "core/base/json_strict.h"

#include <QJsonObject>
#include <QLatin1String>
#include <QString>

#include <array>
#include <optional>
#include <string>

// Strict reading of the enumerations of the plan records: a raw text outside the list fails the
// record with DecodeError, like a missing key.
namespace vesk::timelinejson {

// The enumeration whose raw text (indexed by its value) equals `raw`.
template <class E, std::size_t N>
std::optional<E> fromRawList(const std::array<const char*, N>& names, const QString& raw)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (raw == QLatin1String(names[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

template <class E>
E requiredEnum(const QJsonObject& object, const char* key, std::optional<E> (*fromRaw)(const QString&))
{
    const QString raw = json::strict::requiredString(object, key);
    if (auto value = fromRaw(raw))
        return *value;
    throw DecodeError(std::string("unknown value \"") + raw.toStdString() + "\" for key \"" + key + "\"");
}

template <class E>
std::optional<E> optionalEnum(const QJsonObject& object, const char* key, std::optional<E> (*fromRaw)(const QString&))
{
    const auto raw = json::strict::optionalString(object, key);
    if (!raw)
        return std::nullopt;
    if (auto value = fromRaw(*raw))
        return value;
    throw DecodeError(std::string("unknown value \"") + raw->toStdString() + "\" for key \"" + key + "\"");
}

// A JSON number (integral or not); missing and null are absent, any other type fails.
inline std::optional<double> optionalNumber(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        throw DecodeError(std::string("wrong type for key \"") + key + "\"");
    return value.toDouble();
}

} // namespace vesk::timelinejson
