#pragma once

#include "core/base/clock.h"
#include "core/insights/narrative_report_scope.h"
#include "core/insights/session_analysis_reader.h"
#include "core/segmentation/pending_action.h"
#include "ui/insights/insights_session_source.h"
#include "ui/insights/report_image_export.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

class SettingsStore;
class Workspace;

// The narrative report screen: the range picker, the report of today, this week or the selected
// recording, the accuracy question, refresh, save as image and share. Built each time the report
// sub-module opens, so the range starts at today. No model call; every build reads the range's
// analysis files again. Main thread.
class NarrativeReportModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The insights page creates the report screen")
    Q_PROPERTY(int timeRange READ timeRangeIndex WRITE setTimeRangeIndex NOTIFY timeRangeChanged)
    Q_PROPERTY(QStringList rangeLabels READ rangeLabels CONSTANT)
    Q_PROPERTY(QString rangeSubtitle READ rangeSubtitle NOTIFY rangeSubtitleChanged)
    // The subtitle each range would show now, in the order of `rangeLabels`: the toolbar keeps the
    // title as wide as the widest, so the range picker beside it stays put when the range changes.
    Q_PROPERTY(QStringList rangeSubtitles READ rangeSubtitles NOTIFY rangeSubtitleChanged)
    Q_PROPERTY(QString reportHTML READ reportHTML NOTIFY reportChanged)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY reportChanged)
    // Counts every build that produced a document, so the view reloads even an unchanged one.
    Q_PROPERTY(int reportRevision READ reportRevision NOTIFY reportChanged)
    Q_PROPERTY(QString emptyStateText READ emptyStateText NOTIFY timeRangeChanged)
    Q_PROPERTY(bool canGenerate READ canGenerate NOTIFY canGenerateChanged)
    // 0 unanswered, 1 accurate, 2 not accurate.
    Q_PROPERTY(int accuracy READ accuracyState NOTIFY accuracyChanged)
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY isExportingChanged)
    Q_PROPERTY(QString exportedImagePath READ exportedImagePath NOTIFY exportedImagePathChanged)
    Q_PROPERTY(vesk::ReportImageExport* activeExport READ activeExport NOTIFY activeExportChanged)
    // Empty while no sheet is shown; else ReportSourceSheet::toVariant of the suggestion.
    Q_PROPERTY(QVariantMap sourceSheet READ sourceSheet NOTIFY sourceSheetChanged)
    // What the last save or share did, in the window's language: where the image went and whether
    // the file manager showed it, or why nothing was written; empty until one ends.
    Q_PROPERTY(QString exportNotice READ exportNotice NOTIFY exportNoticeChanged)
    Q_PROPERTY(bool exportNoticeIsError READ exportNoticeIsError NOTIFY exportNoticeChanged)

public:
    struct Dependencies {
        InsightsSessionSource* sessions = nullptr;        // required
        const SessionAnalysisReader* analyses = nullptr;  // required
        SettingsStore* settings = nullptr;                // required: capture interval, preferences
        Workspace* workspace = nullptr;                   // reveals saved images; may be null
        Clock* clock = nullptr;                           // systemClock()
        QTimeZone timeZone = QTimeZone::systemTimeZone();
        Qt::DayOfWeek firstDayOfWeek = QLocale::system().firstDayOfWeek();
        QLocale locale = QLocale::system();
        QString exportFolder;                             // empty: the Desktop
        std::chrono::milliseconds exportTimeout = std::chrono::seconds(30);
    };

    explicit NarrativeReportModel(Dependencies dependencies, QObject* parent = nullptr);
    ~NarrativeReportModel() override;

    ReportTimeRange timeRange() const { return timeRange_; }
    // Changing the range builds the report of the new range.
    void setTimeRange(ReportTimeRange range);
    int timeRangeIndex() const { return int(timeRange_); }
    void setTimeRangeIndex(int index);
    QStringList rangeLabels() const;
    QString rangeSubtitle() const;
    QStringList rangeSubtitles() const;
    QString reportHTML() const { return reportHTML_.value_or(QString()); }
    bool hasReport() const { return reportHTML_.has_value(); }
    int reportRevision() const { return reportRevision_; }
    QString emptyStateText() const;
    bool canGenerate() const;
    std::optional<bool> accuracy() const { return accuracy_; }
    int accuracyState() const { return accuracy_ ? (*accuracy_ ? 1 : 2) : 0; }
    std::optional<QString> currentScopeKey() const { return currentScopeKey_; }
    bool isExporting() const { return isExporting_; }
    QString exportedImagePath() const { return exportedImagePath_; }
    ReportImageExport* activeExport() const { return activeExport_; }
    QVariantMap sourceSheet() const { return sourceSheet_; }
    QString exportNotice() const { return exportNotice_; }
    bool exportNoticeIsError() const { return exportNoticeIsError_; }

    // The sessions of the selected range and their merged analysis (shared with the export).
    std::optional<QList<RecordingSession>> resolveReportSessions() const;
    std::optional<SessionAnalysis> loadAggregatedAnalysis(const QList<RecordingSession>& sessions) const;
    // The report of the current range in export form, built afresh; nothing without data.
    std::optional<QString> buildExportHTML() const;

    // Rebuilds the report of the selected range.
    Q_INVOKABLE void generateReport();
    Q_INVOKABLE void saveAccuracy(bool accurate);
    Q_INVOKABLE void clearAccuracy();
    // Writes the report as a PNG under a free name and shows it in the file manager.
    Q_INVOKABLE void exportAsImage();
    // Hands the last exported image on, writing one first when there is none (or it is gone).
    Q_INVOKABLE void shareReport();
    Q_INVOKABLE void dismissExportNotice();
    // Presents where a suggestion comes from; closeSource dismisses the sheet.
    void showSource(const PendingAction& action);
    Q_INVOKABLE void closeSource();

    // Hands a written image to the desktop; false when nothing took it. Linux has no system share
    // picker: unless the application assigns its own, the image is shown in the file manager,
    // where the desktop's own "send to" actions take it.
    std::function<bool(const QString& path)> share;

signals:
    void timeRangeChanged();
    void rangeSubtitleChanged();
    void reportChanged();
    void canGenerateChanged();
    void accuracyChanged();
    void isExportingChanged();
    void exportedImagePathChanged();
    void activeExportChanged();
    void sourceSheetChanged();
    void exportNoticeChanged();

private:
    enum class ExportPurpose { save, share };

    ReportCalendar calendar() const;
    double captureInterval() const;
    std::optional<QString> buildHTML(bool exportMode) const;
    void startExport(ExportPurpose purpose);
    void exportFinished(const QString& path, ExportPurpose purpose);
    void setAccuracy(std::optional<bool> accuracy);
    void setExporting(bool exporting);
    void handOver(const QString& path);
    // Shows the written image (saving) or hands it on (sharing), then says how that went.
    QCoro::Task<void> present(QString path, ExportPurpose purpose);
    void setExportNotice(const QString& text, bool isError);

    Dependencies deps_;
    Clock& clock_;
    ReportTimeRange timeRange_ = ReportTimeRange::today;
    std::optional<QString> reportHTML_;
    int reportRevision_ = 0;
    std::optional<bool> accuracy_;
    std::optional<QString> currentScopeKey_;
    bool isExporting_ = false;
    QString exportedImagePath_;
    QPointer<ReportImageExport> activeExport_;
    QVariantMap sourceSheet_;
    QString exportNotice_;
    bool exportNoticeIsError_ = false;
};

} // namespace vesk
