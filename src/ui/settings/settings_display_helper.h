#pragma once

#include <QString>

namespace vesk {

// The texts of the recording settings: interval chips and the screenshot quality, in the running
// language. Pure functions.
namespace SettingsDisplayHelper {

// Seconds rounded to whole ones, halves away from zero: "每 5 秒".
QString intervalLabel(double seconds);
// The same rounding: "60s".
QString intervalShort(double seconds);
// The quality fraction as a truncated percent with its band: "高 · JPEG 70%"; bands start at 50
// ("中"), 70 ("高") and 90 ("极高").
QString qualityLabel(double quality);
// Whether a preset chip shows as chosen for the interval: within half a second.
bool isPresetSelected(double seconds, double preset);

} // namespace SettingsDisplayHelper

} // namespace vesk
