#pragma once

#include "core/base/optional_box.h"
#include "core/base/text_units.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Hash helpers of the chat records, which hash the fields their equality compares: an absent
// optional hashes apart from a present empty value, and texts compared by canonical equivalence
// hash after NFC normalisation.
namespace vesk::hashing {

template <class T>
size_t optionalHash(const std::optional<T>& value)
{
    return value ? qHashMulti(0, 1, *value) : 0;
}

template <class T>
size_t optionalHash(const OptionalBox<T>& value)
{
    return value ? qHashMulti(0, 1, *value) : 0;
}

inline size_t textHash(const QString& text)
{
    return text::canonicalHash(text);
}

inline size_t optionalTextHash(const std::optional<QString>& text)
{
    return text ? qHashMulti(0, 1, textHash(*text)) : 0;
}

inline size_t optionalTextHash(const OptionalBox<QString>& text)
{
    return text ? qHashMulti(0, 1, textHash(*text)) : 0;
}

inline size_t textListHash(const QStringList& list)
{
    size_t seed = ::qHash(list.size());
    for (const QString& text : list)
        seed = qHashMulti(seed, textHash(text));
    return seed;
}

inline size_t optionalTextListHash(const std::optional<QStringList>& list)
{
    return list ? qHashMulti(0, 1, textListHash(*list)) : 0;
}

template <class T>
size_t listHash(const QList<T>& list)
{
    return qHashRange(list.cbegin(), list.cend(), ::qHash(list.size()));
}

template <class T>
size_t optionalListHash(const std::optional<QList<T>>& list)
{
    return list ? qHashMulti(0, 1, listHash(*list)) : 0;
}

template <class T>
size_t optionalListHash(const OptionalBox<QList<T>>& list)
{
    return list ? qHashMulti(0, 1, listHash(*list)) : 0;
}

} // namespace vesk::hashing
