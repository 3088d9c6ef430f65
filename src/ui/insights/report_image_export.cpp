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
}

ReportImageExport::~ReportImageExport()
{
    timeoutStop_.request_stop();
}

QString ReportImageExport::finalStateScript()
{
    return QStringLiteral(
        "(function () {"
        " document.querySelectorAll('.animate-in').forEach(function (el) { el.style.animationPlayState = 'running'; });"
        " document.getAnimations().forEach(function (a) { try { a.finish(); } catch (e) { a.pause(); } });"
        " window.__veskFinalState = false;"
        " requestAnimationFrame(function () { requestAnimationFrame(function () { window.__veskFinalState = true; }); });"
        " return true;"
        "})()");
}

QString ReportImageExport::finalStateCheck()
{
    return QStringLiteral("window.__veskFinalState === true");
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
    const std::optional<QString> path = ReportImageFile::save(grabbed, deps_.folder, clock_.now(), deps_.timeZone);
    finish(path.value_or(QString()));
}

void ReportImageExport::fail(const QString& reason)
{
    if (stage_ == Stage::finished)
        return;
    logLine(QStringLiteral("Vesk"), QStringLiteral("保存报告图片失败: ") + reason);
    finish(QString());
}

void ReportImageExport::finish(const QString& path)
{
    if (stage_ == Stage::finished)
        return;
    checkTimer_.stop();
    timeoutStop_.request_stop();
    setStage(Stage::finished);
    emit finished(path);
}

} // namespace vesk
