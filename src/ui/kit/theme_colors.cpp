#include "ui/kit/theme_colors.h"

#include <algorithm>

namespace vesk {

ThemeColors::ThemeColors(QObject* parent)
    : QObject(parent)
    , palette_(VeskTheme::palette())
{
}

QColor ThemeColors::withOpacity(const QColor& color, double opacity) const
{
    QColor result = color;
    result.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return result;
}

void ThemeColors::reload()
{
    if (palette_ == VeskTheme::palette())
        return;
    palette_ = VeskTheme::palette();
    emit paletteChanged();
}

} // namespace vesk
