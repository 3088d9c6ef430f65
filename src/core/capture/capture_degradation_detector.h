#pragma once

#include "core/base/clock.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPointF>

#include <array>
#include <optional>

namespace vesk {

// Looks at every grabbed screen image and logs one warning (at most every 10 s) when it looks like
// the bare wallpaper: a uniform middle, uniform corners, the same colour in both, and nothing else
// anywhere on the frame. That is what a grab without working screen access tends to return. It
// never changes or stops the capture.
// Not thread-safe: each capture service owns one and calls it from one capture at a time.
class CaptureDegradationDetector final {
public:
    struct Sample {
        double r = 0;
        double g = 0;
        double b = 0;
    };

    explicit CaptureDegradationDetector(const Clock& clock = systemClock());

    double varianceThreshold = 0.0035;
    static constexpr double warnCooldown = 10.0;  // seconds

    void check(const QImage& image);

    // Fractional points (x of the width, y of the height, from the top row) sampled as RGB in 0..1;
    // empty when the image has no pixels.
    static std::optional<QList<Sample>> samplePixels(const QImage& image, const QList<QPointF>& points);
    static double colorVariance(const QList<Sample>& samples);
    static double colorSimilarity(const QList<Sample>& a, const QList<Sample>& b);
    // How many samples differ from `color` by at least what a uniform region allows (their mean
    // squared difference per channel reaches `varianceThreshold`).
    static qsizetype samplesOffColor(const QList<Sample>& samples, const Sample& color, double varianceThreshold);

private:
    const Clock& clock_;
    std::optional<QDateTime> lastWarnAt_;  // none stands for the distant past
};

} // namespace vesk
