#include "ui/insights/narrative_report_model.h"

#include "core/base/background.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/insights/insight_engine.h"
#include "core/insights/narrative_report_generator.h"
#include "core/insights/report_image_file.h"
#include "platform/workspace.h"
#include "ui/insights/report_source_sheet.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace vesk {

NarrativeReportModel::NarrativeReportModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
    , clock_(deps_.clock ? *deps_.clock : systemClock())
{
    Q_ASSERT(deps_.sessions && deps_.analyses && deps_.settings);
    connect(deps_.sessions, &InsightsSessionSource::sessionsChanged, this, &NarrativeReportModel::canGenerateChanged);
    connect(deps_.sessions, &InsightsSessionSource::selectedSessionChanged, this,
            &NarrativeReportModel::rangeSubtitleChanged);
}

NarrativeReportModel::~NarrativeReportModel() = default;

ReportCalendar NarrativeReportModel::calendar() const
{
    ReportCalendar c;
    c.now = clock_.now();
    c.timeZone = deps_.timeZone;
    c.firstDayOfWeek = deps_.firstDayOfWeek;
    c.locale = deps_.locale;
    return c;
}

double NarrativeReportModel::captureInterval() const
{
    return deps_.settings->captureInterval();
}

void NarrativeReportModel::setTimeRange(ReportTimeRange range)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (timeRange_ == range)
        return;
    timeRange_ = range;
    emit timeRangeChanged();
    emit rangeSubtitleChanged();
    generateReport();
}

void NarrativeReportModel::setTimeRangeIndex(int index)
{
    if (index < 0 || index >= int(allReportTimeRanges.size()))
        return;
    setTimeRange(allReportTimeRanges[size_t(index)]);
}

QStringList NarrativeReportModel::rangeLabels() const
{
    QStringList labels;
    for (ReportTimeRange range : allReportTimeRanges)
        labels.append(L10n::string(toRaw(range)));
    return labels;
}

QString NarrativeReportModel::rangeSubtitle() const
{
    return NarrativeReportScope::rangeSubtitle(timeRange_, deps_.sessions->selectedSession(), calendar());
}

QStringList NarrativeReportModel::rangeSubtitles() const
{
    const std::optional<RecordingSession> selected = deps_.sessions->selectedSession();
    const ReportCalendar now = calendar();
    QStringList subtitles;
    for (ReportTimeRange range : allReportTimeRanges)
        subtitles.append(NarrativeReportScope::rangeSubtitle(range, selected, now));
    return subtitles;
}

QString NarrativeReportModel::emptyStateText() const
{
    return NarrativeReportScope::emptyStateText(timeRange_);
}

bool NarrativeReportModel::canGenerate() const
{
    const QList<RecordingSession> sessions = deps_.sessions->sessions();
    return std::any_of(sessions.cbegin(), sessions.cend(), [](const RecordingSession& s) { return s.hasAnalysis; });
}

std::optional<QList<RecordingSession>> NarrativeReportModel::resolveReportSessions() const
{
    return NarrativeReportScope::resolveReportSessions(timeRange_, deps_.sessions->sessions(),
                                                       deps_.sessions->selectedSession(), calendar());
}

std::optional<SessionAnalysis> NarrativeReportModel::loadAggregatedAnalysis(const QList<RecordingSession>& sessions) const
{
    return NarrativeReportScope::loadAggregatedAnalysis(timeRange_, sessions, *deps_.analyses);
}

std::optional<QString> NarrativeReportModel::buildHTML(bool exportMode) const
{
    const auto sessions = resolveReportSessions();
    if (!sessions)
        return std::nullopt;
    const auto analysis = loadAggregatedAnalysis(*sessions);
    if (!analysis)
        return std::nullopt;
    const double interval = captureInterval();
    const WorkMetrics metrics = InsightEngine::computeMetrics(analysis->frameAnalyses, analysis->appUsage, *sessions, interval);
    ReportContext context = ReportContext::current(clock_.now());
    context.timeZone = deps_.timeZone;
    return NarrativeReportGenerator::generate(*sessions, *analysis, metrics, interval, exportMode,
                                              timeRange_ == ReportTimeRange::week, context);
}

std::optional<QString> NarrativeReportModel::buildExportHTML() const
{
    return buildHTML(true);
}

void NarrativeReportModel::generateReport()
{
    Q_ASSERT(QThread::currentThread() == thread());
    const auto sessions = resolveReportSessions();
    if (!sessions) {
        currentScopeKey_.reset();
        if (reportHTML_) {
            reportHTML_.reset();
            emit reportChanged();
        }
        return;
    }
    currentScopeKey_ = NarrativeReportScope::accuracyScopeKey(timeRange_, deps_.sessions->selectedSession(), calendar());
    setAccuracy(ReportAccuracyAnswers(deps_.settings->preferences()).load(*currentScopeKey_));

    std::optional<QString> html = buildHTML(false);
    if (!html) {
        if (reportHTML_) {
            reportHTML_.reset();
            emit reportChanged();
        }
        return;
    }
    reportHTML_ = std::move(html);
    ++reportRevision_;
    emit reportChanged();
}

void NarrativeReportModel::setAccuracy(std::optional<bool> accuracy)
{
    if (accuracy_ == accuracy)
        return;
    accuracy_ = accuracy;
    emit accuracyChanged();
}

void NarrativeReportModel::saveAccuracy(bool accurate)
{
    if (currentScopeKey_)
        ReportAccuracyAnswers(deps_.settings->preferences()).save(*currentScopeKey_, accurate);
    setAccuracy(accurate);
}

void NarrativeReportModel::clearAccuracy()
{
    if (currentScopeKey_)
        ReportAccuracyAnswers(deps_.settings->preferences()).clear(*currentScopeKey_);
    setAccuracy(std::nullopt);
}

void NarrativeReportModel::setExporting(bool exporting)
{
    if (isExporting_ == exporting)
        return;
    isExporting_ = exporting;
    emit isExportingChanged();
}

void NarrativeReportModel::exportAsImage()
{
    if (!reportHTML_ || isExporting_)
        return;
    startExport(ExportPurpose::save);
}

void NarrativeReportModel::shareReport()
{
    if (!reportHTML_ || isExporting_)
        return;
    if (!exportedImagePath_.isEmpty() && QFileInfo::exists(exportedImagePath_)) {
        handOver(exportedImagePath_);
        return;
    }
    startExport(ExportPurpose::share);
}

void NarrativeReportModel::startExport(ExportPurpose purpose)
{
    setExporting(true);
    setExportNotice(QString(), false);
    // The range's data as it is now, not the document on screen.
    std::optional<QString> html = buildExportHTML();
    if (!html) {
        setExporting(false);
        return;
    }
    const QString folder = deps_.exportFolder.isEmpty() ? ReportImageFile::desktopFolder() : deps_.exportFolder;
    // Said before the page is rendered: the image has nowhere to go.
    if (folder.isEmpty()) {
        setExporting(false);
        setExportNotice(L10n::format(QStringLiteral("没有找到桌面文件夹 %@，报告图片没有保存"), QStringLiteral("~/Desktop")), true);
        return;
    }
    // A desktop folder the user's folder list names but nobody made yet (a fresh account, a
    // desktop without icons) is made, as a file manager makes it on first use.
    if (!ReportImageFile::makeFolder(folder)) {
        setExporting(false);
        setExportNotice(L10n::format(QStringLiteral("无法创建桌面文件夹 %@，报告图片没有保存"), QDir::toNativeSeparators(folder)), true);
        return;
    }
    ReportImageExport::Dependencies d;
    d.clock = &clock_;
    d.folder = folder;
    d.timeZone = deps_.timeZone;
    d.timeout = deps_.exportTimeout;
    auto* running = new ReportImageExport(std::move(*html), d, this);
    connect(running, &ReportImageExport::finished, this,
            [this, purpose](const QString& path) { exportFinished(path, purpose); });
    activeExport_ = running;
    emit activeExportChanged();
    running->start();
}

void NarrativeReportModel::exportFinished(const QString& path, ExportPurpose purpose)
{
    QString why;
    if (activeExport_) {
        why = activeExport_->failureReason();
        activeExport_->deleteLater();
        activeExport_ = nullptr;
        emit activeExportChanged();
    }
    setExporting(false);
    if (path.isEmpty()) {
        setExportNotice(L10n::format(QStringLiteral("报告图片没有保存：%@"),
                                     L10n::string(why.isEmpty() ? QStringLiteral("报告页面没能画成图片") : why)),
                        true);
        return;
    }
    if (exportedImagePath_ != path) {
        exportedImagePath_ = path;
        emit exportedImagePathChanged();
    }
    startDetached(present(path, purpose), QStringLiteral("Vesk"));
}

void NarrativeReportModel::handOver(const QString& path)
{
    setExportNotice(QString(), false);
    startDetached(present(path, ExportPurpose::share), QStringLiteral("Vesk"));
}

QCoro::Task<void> NarrativeReportModel::present(QString path, ExportPurpose purpose)
{
    const QPointer<NarrativeReportModel> self(this);
    const QString shown = QDir::toNativeSeparators(path);
    if (purpose == ExportPurpose::share && share) {
        if (share(path))
            setExportNotice(L10n::format(QStringLiteral("报告图片已准备好分享：%@"), shown), false);
        else
            setExportNotice(L10n::format(QStringLiteral("报告图片没有交给分享，图片在 %@"), shown), true);
        co_return;
    }
    // The file manager's answer, not the start of its opener: a desktop without one says so.
    const QPointer<Workspace> workspace(deps_.workspace);
    bool revealed = false;
    if (workspace) {
        // Named: g++ 12 mishandles temporaries inside a co_await.
        auto revealing = workspace->revealAwaitingHandler(path);
        revealed = co_await std::move(revealing);
    }
    if (!self)
        co_return;
    if (purpose == ExportPurpose::save) {
        if (revealed)
            setExportNotice(L10n::format(QStringLiteral("报告图片已保存到 %@，并已在文件管理器中显示"), shown), false);
        else
            setExportNotice(L10n::format(QStringLiteral("报告图片已保存到 %@，但没有文件管理器可以打开它"), shown), true);
    } else if (revealed) {
        setExportNotice(L10n::format(QStringLiteral("报告图片已在文件管理器中显示，可从那里发送：%@"), shown), false);
    } else {
        setExportNotice(L10n::format(QStringLiteral("没有文件管理器可以打开报告图片来分享，图片在 %@"), shown), true);
    }
}

void NarrativeReportModel::setExportNotice(const QString& text, bool isError)
{
    if (exportNotice_ == text && exportNoticeIsError_ == isError)
        return;
    exportNotice_ = text;
    exportNoticeIsError_ = isError;
    emit exportNoticeChanged();
}

void NarrativeReportModel::dismissExportNotice()
{
    setExportNotice(QString(), false);
}

void NarrativeReportModel::showSource(const PendingAction& action)
{
    sourceSheet_ = ReportSourceSheet::toVariant(action);
    emit sourceSheetChanged();
}

void NarrativeReportModel::closeSource()
{
    if (sourceSheet_.isEmpty())
        return;
    sourceSheet_.clear();
    emit sourceSheetChanged();
}

} // namespace vesk
