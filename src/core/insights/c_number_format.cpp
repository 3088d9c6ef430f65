#include "core/insights/c_number_format.h"

#include <array>
#include <charconv>
#include <cmath>

namespace vesk::cformat {

QString fixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // to_chars is locale-independent and rounds the exact value like printf does.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                      decimals);
    if (result.ec != std::errc())
        return QString::number(value, 'f', decimals);
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

QString zeroPadded(long long value, int width)
{
    QString digits = QString::number(value < 0 ? -value : value);
    if (digits.size() < width - (value < 0 ? 1 : 0))
        digits = QString(width - (value < 0 ? 1 : 0) - digits.size(), QLatin1Char('0')) + digits;
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

} // namespace vesk::cformat
