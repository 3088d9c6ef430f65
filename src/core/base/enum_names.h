#pragma once

#include <QLatin1String>
#include <QString>

#include <cstddef>
#include <optional>

namespace vesk::enums {

// Stored raw texts of an enumeration whose cases are numbered 0, 1, 2, ... in the order of `names`.
// One table per enumeration keeps the text of a case and its reading in one place.
template <class E, std::size_t N>
QString rawName(const char* const (&names)[N], E value)
{
    return QString::fromLatin1(names[static_cast<std::size_t>(value)]);
}

// The case whose raw text is exactly `raw` (case-sensitive); nothing for any other text.
template <class E, std::size_t N>
std::optional<E> fromRawName(const char* const (&names)[N], const QString& raw)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (raw == QLatin1String(names[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

} // namespace vesk::enums
