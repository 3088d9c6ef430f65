#pragma once

#include "core/base/clock.h"
#include "core/capture/capture_frame.h"

#include <QMap>
#include <QString>

#include <optional>

namespace vesk {

enum class ActivityLevel { idle, low, normal, high };
QString toRaw(ActivityLevel level);
std::optional<ActivityLevel> activityLevelFromRaw(const QString& raw);

// The gate every capture attempt passes: a minimum spacing between frames, a fallback period for
// periodic triggers, a merge window for interaction triggers and a longer interval after which an
// unchanged screen (same application, title and document) is captured again. The four intervals
// come from a table per activity level. Spacing is measured on the monotonic clock, so setting the
// wall clock back never holds frames up. No timers, no state beyond the last kept frame; main thread.
class SmartCaptureController final {
public:
    struct CaptureParameters {
        double minimumInterval = 0;
        double fallbackInterval = 0;
        double interactionMergeWindow = 0;
        double maxSameSignatureInterval = 0;
        bool operator==(const CaptureParameters&) const = default;
    };

    static constexpr double defaultFallbackInterval = 5.0;
    static constexpr double defaultInteractionMergeWindow = 2.0;
    static constexpr double defaultMaxSameSignatureInterval = 8.0;
    static const QMap<ActivityLevel, CaptureParameters>& defaultParameters();

    SmartCaptureController(double minimumInterval, double fallbackInterval, double interactionMergeWindow,
                           double maxSameSignatureInterval);

    // Seconds.
    double minimumInterval;
    double fallbackInterval;
    double interactionMergeWindow;
    double maxSameSignatureInterval;
    ActivityLevel currentActivityLevel() const { return currentActivityLevel_; }

    // The level's intervals, the fallback and same-signature ones scaled by baseFallback / 5 s.
    void applyActivityLevel(ActivityLevel level, double baseFallback);
    bool shouldCapture(const QString& appName, const QString& windowTitle, const std::optional<QString>& documentPath,
                       CaptureTrigger trigger, MonotonicTime now);
    void markCaptured(const QString& appName, const QString& windowTitle, const std::optional<QString>& documentPath,
                      MonotonicTime at);
    void reset();

    std::optional<MonotonicTime> lastCapturedAt() const { return lastCapturedAt_; }

private:
    struct AppWindowSignature {
        QString appName;
        QString windowTitle;
        QString documentPath;
        bool operator==(const AppWindowSignature&) const = default;
    };
    static AppWindowSignature signature(const QString& appName, const QString& windowTitle,
                                        const std::optional<QString>& documentPath);

    ActivityLevel currentActivityLevel_ = ActivityLevel::normal;
    std::optional<MonotonicTime> lastCapturedAt_;
    std::optional<AppWindowSignature> lastSignature_;
};

} // namespace vesk
