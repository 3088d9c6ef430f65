#include "core/reconcile/text_order.h"

#include <algorithm>

namespace vesk::reconcile {

namespace {

// Moves surrogates above the rest of the BMP so that code-unit order equals scalar order.
inline char16_t scalarOrderUnit(char16_t unit)
{
    if (unit >= 0xD800)
        return unit >= 0xE000 ? static_cast<char16_t>(unit - 0x800) : static_cast<char16_t>(unit + 0x2000);
    return unit;
}

} // namespace

bool scalarLess(const QString& a, const QString& b)
{
    const qsizetype size = std::min(a.size(), b.size());
    const char16_t* pa = reinterpret_cast<const char16_t*>(a.constData());
    const char16_t* pb = reinterpret_cast<const char16_t*>(b.constData());
    for (qsizetype i = 0; i < size; ++i) {
        if (pa[i] != pb[i])
            return scalarOrderUnit(pa[i]) < scalarOrderUnit(pb[i]);
    }
    return a.size() < b.size();
}

bool composedLess(const QString& a, const QString& b)
{
    return scalarLess(a.normalized(QString::NormalizationForm_C), b.normalized(QString::NormalizationForm_C));
}

} // namespace vesk::reconcile
