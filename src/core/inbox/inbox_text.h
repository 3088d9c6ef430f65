#pragma once

#include <QString>

#include <algorithm>

namespace vesk::inboxtext {

// Orders two texts Unicode scalar by scalar (not by UTF-16 code unit, which puts characters past
// U+FFFF before U+E000...U+FFFF), without locale.
inline bool codePointLess(const QString& a, const QString& b)
{
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

} // namespace vesk::inboxtext
