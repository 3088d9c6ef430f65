#pragma once

#include <QString>

namespace vesk::reconcile {

// Lexicographic order by Unicode scalar values (QString's own operator< orders UTF-16 code units,
// which puts characters beyond U+FFFF before U+E000...U+FFFF). Every ordering of identifiers, keys
// and tokens in reconciliation uses it, so results do not depend on the string encoding.
bool scalarLess(const QString& a, const QString& b);

// scalarLess on the canonically composed (NFC) forms.
bool composedLess(const QString& a, const QString& b);

} // namespace vesk::reconcile
