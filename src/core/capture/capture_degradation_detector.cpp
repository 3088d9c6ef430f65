#include "core/capture/capture_degradation_detector.h"

#include "core/base/log.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

const QList<QPointF> kInterior{{0.3, 0.3}, {0.7, 0.3}, {0.3, 0.7}, {0.7, 0.7}};
const QList<QPointF> kEdge{{0.02, 0.02}, {0.98, 0.02}, {0.02, 0.98}, {0.98, 0.98}};

// The centres of a 32 x 18 grid over the whole frame: 60 pixels apart on a 1920 x 1080 screen, so
// any window of a usable size covers some of them, while the pointer covers at most one.
QList<QPointF> wholeFrameGrid()
{
    constexpr int columns = 32;
    constexpr int rows = 18;
    QList<QPointF> points;
    points.reserve(columns * rows);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column)
            points.append({(column + 0.5) / columns, (row + 0.5) / rows});
    }
    return points;
}
const QList<QPointF> kWholeFrame = wholeFrameGrid();

CaptureDegradationDetector::Sample mean(const QList<CaptureDegradationDetector::Sample>& samples)
{
    CaptureDegradationDetector::Sample m;
    for (const auto& s : samples) {
        m.r += s.r;
        m.g += s.g;
        m.b += s.b;
    }
    const double n = static_cast<double>(samples.size());
    return {m.r / n, m.g / n, m.b / n};
}

} // namespace

CaptureDegradationDetector::CaptureDegradationDetector(const Clock& clock)
    : clock_(clock)
{
}

std::optional<QList<CaptureDegradationDetector::Sample>>
CaptureDegradationDetector::samplePixels(const QImage& image, const QList<QPointF>& points)
{
    const int w = image.width();
    const int h = image.height();
    if (w < 1 || h < 1)
        return std::nullopt;
    // Colours as a premultiplied RGBA bitmap holds them: a transparent pixel reads as black.
    QList<Sample> samples;
    samples.reserve(points.size());
    for (const auto& p : points) {
        const int x = std::clamp(static_cast<int>(p.x() * w), 0, w - 1);
        const int y = std::clamp(static_cast<int>(p.y() * h), 0, h - 1);
        const QRgb pixel = qPremultiply(image.pixel(x, y));
        samples.append({qRed(pixel) / 255.0, qGreen(pixel) / 255.0, qBlue(pixel) / 255.0});
    }
    return samples;
}

double CaptureDegradationDetector::colorVariance(const QList<Sample>& samples)
{
    if (samples.isEmpty())
        return 0;
    const Sample m = mean(samples);
    double sum = 0;
    for (const auto& s : samples)
        sum += (s.r - m.r) * (s.r - m.r) + (s.g - m.g) * (s.g - m.g) + (s.b - m.b) * (s.b - m.b);
    return sum / (3.0 * static_cast<double>(samples.size()));
}

qsizetype CaptureDegradationDetector::samplesOffColor(const QList<Sample>& samples, const Sample& color,
                                                      double varianceThreshold)
{
    // A sample's mean squared distance per channel, compared as a variance is.
    return std::count_if(samples.begin(), samples.end(), [&](const Sample& s) {
        const double squared = (s.r - color.r) * (s.r - color.r) + (s.g - color.g) * (s.g - color.g)
                               + (s.b - color.b) * (s.b - color.b);
        return squared / 3.0 >= varianceThreshold;
    });
}

double CaptureDegradationDetector::colorSimilarity(const QList<Sample>& a, const QList<Sample>& b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    const Sample ma = mean(a);
    const Sample mb = mean(b);
    const double d = std::sqrt((ma.r - mb.r) * (ma.r - mb.r) + (ma.g - mb.g) * (ma.g - mb.g) + (ma.b - mb.b) * (ma.b - mb.b));
    return std::max(0.0, 1.0 - d / std::sqrt(3.0));
}

void CaptureDegradationDetector::check(const QImage& image)
{
    const auto interior = samplePixels(image, kInterior);
    const auto edge = samplePixels(image, kEdge);
    if (!interior || !edge)
        return;
    const double interiorVar = colorVariance(*interior);
    const double edgeVar = colorVariance(*edge);
    const double crossSim = colorSimilarity(*interior, *edge);
    if (!(interiorVar < varianceThreshold && edgeVar < varianceThreshold && crossSim > 0.94))
        return;
    // Eight points tell a flat screen from a busy one, but a window that lies between them (a
    // terminal in the middle of a plain desktop) leaves all eight on the wallpaper. The frame is
    // empty only when the whole of it is: no more than one point of the grid (the pointer, which is
    // drawn into every grab) may stand off the wallpaper's colour by more than a uniform region's
    // spread.
    const auto whole = samplePixels(image, kWholeFrame);
    if (!whole || samplesOffColor(*whole, mean(*edge), varianceThreshold) > 1)
        return;
    const QDateTime now = clock_.now();
    if (lastWarnAt_ && lastWarnAt_->msecsTo(now) / 1000.0 < warnCooldown)
        return;
    lastWarnAt_ = now;
    logLine(QStringLiteral("Capture"),
            QStringLiteral("DEGRADED: interiorVar=%1 edgeVar=%2 crossSim=%3 — screenshot likely shows wallpaper only")
                .arg(interiorVar, 0, 'f', 4)
                .arg(edgeVar, 0, 'f', 4)
                .arg(crossSim, 0, 'f', 3));
}

} // namespace vesk
