#include "core/segmentation/segmentation_text.h"

#include "core/base/text_units.h"

#include <algorithm>
#include <cmath>

namespace vesk::segtext {

QString canonical(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool canonicallyEqual(const QString& a, const QString& b)
{
    return a == b || canonical(a) == canonical(b);
}

QStringList canonicalGraphemes(const QString& text)
{
    return text::graphemes(canonical(text));
}

QString formatDuration(double seconds)
{
    // Out-of-range values are clamped so the conversion below stays defined.
    const double rounded = std::isfinite(seconds) ? std::clamp(std::round(seconds), -9.0e18, 9.0e18) : 0.0;
    const qint64 s = static_cast<qint64>(rounded);
    if (s > 59) {
        const qint64 minutes = s / 60;
        const qint64 rest = s % 60;
        if (rest == 0)
            return QString::number(minutes) + QStringLiteral(" 分钟");
        return QString::number(minutes) + QStringLiteral(" 分 ") + QString::number(rest) + QStringLiteral(" 秒");
    }
    return QString::number(std::max<qint64>(s, 1)) + QStringLiteral(" 秒");
}

} // namespace vesk::segtext
