#include "core/segmentation/app_colors.h"

namespace vesk {

const QList<QColor>& AppColors::palette()
{
    static const QList<QColor> colors{
        QColor(0x3B, 0x82, 0xF6), // blue
        QColor(0x22, 0xC5, 0x5E), // green
        QColor(0xF9, 0x73, 0x16), // orange
        QColor(0xA8, 0x55, 0xF7), // purple
        QColor(0xEC, 0x48, 0x99), // pink
        QColor(0x14, 0xB8, 0xA6), // teal
        QColor(0x06, 0xB6, 0xD4), // cyan
        QColor(0x63, 0x66, 0xF1), // indigo
        QColor(0x34, 0xD3, 0x99), // mint
        QColor(0xA1, 0x62, 0x07), // brown
        QColor(0xEF, 0x44, 0x44), // red
        QColor(0xEA, 0xB3, 0x08), // yellow
    };
    return colors;
}

AppColors& AppColors::shared()
{
    static AppColors instance;
    return instance;
}

QColor AppColors::color(const QString& appName)
{
    const auto it = cache_.constFind(appName);
    if (it != cache_.constEnd())
        return *it;
    const QColor assigned = palette().at(nextIndex_ % palette().size());
    cache_.insert(appName, assigned);
    ++nextIndex_;
    return assigned;
}

void AppColors::clear()
{
    cache_.clear();
    nextIndex_ = 0;
}

} // namespace vesk
