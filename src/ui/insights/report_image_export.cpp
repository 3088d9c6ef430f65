#include "ui/insights/report_image_export.h"

#include "core/base/background.h"
#include "core/base/log.h"
#include "core/insights/report_image_file.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace vesk {

ReportImageExport::ReportImageExport(QString html, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , html_(std::move(html))
    , deps_(std::move(dependencies))
    , clock_(deps_.clock ? *deps_.clock : systemClock())
{
    checkTimer_.setInterval(checkInterval);
    connect(&checkTimer_, &QTimer::timeout, this, &ReportImageExport::finalStateCheckRequested);
    regrabTimer_.setInterval(checkInterval);
    regrabTimer_.setSingleShot(true);
    connect(&regrabTimer_, &QTimer::timeout, this, &ReportImageExport::grabRequested);
}

ReportImageExport::~ReportImageExport()
{
    timeoutStop_.request_stop();
}

QString ReportImageExport::finalStateScript() const
{
    return QStringLiteral(
               "(function (height) {"
               " document.querySelectorAll('.animate-in').forEach(function (el) { el.style.animationPlayState = 'running'; });"
               " document.getAnimations().forEach(function (a) { try { a.finish(); } catch (e) { a.pause(); } });"
               " window.__veskSettledFrames = 0;"
               " function tick() {"
               "  if (window.innerHeight >= height) window.__veskSettledFrames += 1;"
               "  if (window.__veskSettledFrames < 3) requestAnimationFrame(tick);"
               " }"
               " requestAnimationFrame(tick);"
               " return true;"
               "})(%1)")
        .arg(pageHeight_);
}

QString ReportImageExport::finalStateCheck()
{
    return QStringLiteral("window.__veskSettledFrames >= 3");
}

void ReportImageExport::start()
{
    QPointer<ReportImageExport> self(this);
    const std::stop_token token = timeoutStop_.get_token();
    const auto timeout = deps_.timeout;
    Clock* clock = &clock_;
    startDetached(
        [](QPointer<ReportImageExport> self, Clock* clock, std::chrono::milliseconds timeout,
           std::stop_token token) -> QCoro::Task<void> {
            co_await clock->sleep(timeout, token);
            if (self)
                self->fail(QStringLiteral("the page did not render in time"));
        }(self, clock, timeout, token),
        QStringLiteral("Vesk"));
}

void ReportImageExport::setStage(Stage stage)
{
    if (stage_ == stage)
        return;
    stage_ = stage;
    emit stageChanged();
}

void ReportImageExport::loadFinished(bool succeeded)
{
    if (stage_ != Stage::loading)
        return;
    if (!succeeded) {
        fail(QStringLiteral("the report page failed to load"));
        return;
    }
    setStage(Stage::measuring);
    emit measureRequested();
}

void ReportImageExport::renderProcessEnded()
{
    fail(QStringLiteral("the web process that rendered the report ended"));
}

void ReportImageExport::heightMeasured(const QVariant& height)
{
    if (stage_ != Stage::measuring)
        return;
    bool isNumber = false;
    const double value = height.toDouble(&isNumber);
    const bool numeric = isNumber && height.metaType().id() != QMetaType::QString && std::isfinite(value);
    if (!numeric) {
        fail(QStringLiteral("the page height could not be measured"));
        return;
    }
    const int grown = value > minimumHeight ? int(std::ceil(value)) : minimumHeight;
    if (pageHeight_ != grown) {
        pageHeight_ = grown;
        emit pageHeightChanged();
    }
    setStage(Stage::settling);
    emit settleRequested();
    checkTimer_.start();
}

void ReportImageExport::finalStateChecked(const QVariant& reached)
{
    if (stage_ != Stage::settling || !reached.toBool())
        return;
    checkTimer_.stop();
    setStage(Stage::grabbing);
    emit grabRequested();
}

void ReportImageExport::imageGrabbed(const QVariant& image)
{
    if (stage_ != Stage::grabbing)
        return;
    const QImage grabbed = image.value<QImage>();
    if (grabbed.isNull()) {
        fail(QStringLiteral("the rendered page gave no image"));
        return;
    }
    if (!looksDrawn(grabbed)) {
        regrabTimer_.start();
        return;
    }
    QString why;
    const std::optional<QString> path = ReportImageFile::save(grabbed, deps_.folder, clock_.now(), deps_.timeZone, &why);
    if (!path) {
        failureReason_ = why;
        finish(QString());
        return;
    }
    finish(*path);
}

bool ReportImageExport::looksDrawn(const QImage& image)
{
    if (image.isNull() || image.width() < 8)
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int bandTop = std::max(0, rgb.height() - 600);
    // The left edge lies in the page's margin: its colour is the page colour there.
    const QRgb page = rgb.pixel(1, bandTop);
    int differing = 0;
    for (int y = bandTop; y < rgb.height(); y += 2) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); x += 2) {
            const QRgb p = line[x];
            const int distance = std::abs(qRed(p) - qRed(page)) + std::abs(qGreen(p) - qGreen(page)) +
                                 std::abs(qBlue(p) - qBlue(page));
            if (distance > 40 && ++differing >= 30)
                return true;
        }
    }
    return false;
}

void ReportImageExport::fail(const QString& reason, const QString& told)
{
    if (stage_ == Stage::finished)
        return;
    logLine(QStringLiteral("Vesk"), QStringLiteral("保存报告图片失败: ") + reason);
    failureReason_ = told;
    finish(QString());
}

void ReportImageExport::finish(const QString& path)
{
    if (stage_ == Stage::finished)
        return;
    checkTimer_.stop();
    regrabTimer_.stop();
    timeoutStop_.request_stop();
    setStage(Stage::finished);
    emit finished(path);
}

} // namespace vesk
