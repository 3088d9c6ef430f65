#include "ui/settings/settings_display_helper.h"

#include "core/config/l10n.h"

#include <cmath>

namespace vesk::SettingsDisplayHelper {

namespace {

// std::round rounds halves away from zero.
long long wholeSeconds(double seconds)
{
    return std::llround(seconds);
}

} // namespace

QString intervalLabel(double seconds)
{
    return L10n::format(QStringLiteral("每 %lld 秒"), wholeSeconds(seconds));
}

QString intervalShort(double seconds)
{
    return QStringLiteral("%1s").arg(wholeSeconds(seconds));
}

QString qualityLabel(double quality)
{
    const auto percent = static_cast<long long>(std::trunc(quality * 100));
    const char* band = percent < 50 ? "低" : percent < 70 ? "中" : percent < 90 ? "高" : "极高";
    return L10n::string(QString::fromUtf8(band)) + QStringLiteral(" · JPEG %1%").arg(percent);
}

bool isPresetSelected(double seconds, double preset)
{
    return std::abs(seconds - preset) < 0.5;
}

} // namespace vesk::SettingsDisplayHelper
