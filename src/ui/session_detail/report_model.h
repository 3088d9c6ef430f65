#pragma once

#include "core/sessions/frame_feedback.h"
#include "ui/session_detail/report_sections.h"

#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <stop_token>

namespace vesk {

class AnalysisManager;
class Clock;
class SessionStore;
class TimelineStore;

// The report tab's sections for the selected recording: the suggestions with their actions, the
// overview and application distribution, the task timeline, the L3 insights, the L3 verdict and
// the export bar. Everything shown is computed again from the session store whenever the
// recording's analysis, the task groups, the feedback or the plan change; the tab's own state
// (expanded lists, collapsed groups, the verdict draft, the export status) lives here and starts
// afresh with each visit of the tab. Main thread; everything in `Dependencies` must outlive it.
// Exports started here finish (and write their file) after it is gone, without touching it.
class ReportModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The detail sheet creates the report tab")
    // Why the stored analysis fell back to a result without the model; empty when it did not.
    Q_PROPERTY(QString aiFailureMessage READ aiFailureMessage NOTIFY changed)
    // Suggestions.
    Q_PROPERTY(bool suggestionsShown READ suggestionsShown NOTIFY changed)
    Q_PROPERTY(bool hasNarrative READ hasNarrative NOTIFY changed)
    Q_PROPERTY(QString narrative READ narrative NOTIFY changed)
    Q_PROPERTY(QString coreGoal READ coreGoal NOTIFY changed)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY changed)
    Q_PROPERTY(int suggestionCount READ suggestionCount NOTIFY changed)
    // {header, id, title, collapsed, memberCount} for a group header; for a row the suggestion's
    // fields as rowFields() gives them.
    Q_PROPERTY(QVariantList suggestionLines READ suggestionLines NOTIFY changed)
    Q_PROPERTY(bool showAllSuggestions READ showAllSuggestions NOTIFY changed)
    Q_PROPERTY(bool moreSwitchShown READ moreSwitchShown NOTIFY changed)
    // Why the last row action did not do all it should; empty when it did.
    Q_PROPERTY(QString rowNotice READ rowNotice NOTIFY changed)
    // Overview and distribution.
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY changed)
    Q_PROPERTY(QVariantList metrics READ metrics NOTIFY changed)
    Q_PROPERTY(bool distributionExpanded READ distributionExpanded NOTIFY changed)
    // {appName, percentText, share (0 to 1 of the largest), color}
    Q_PROPERTY(QVariantList slices READ slices NOTIFY changed)
    // Timeline: {taskName, startText, detail, color}
    Q_PROPERTY(QVariantList timelineRows READ timelineRows NOTIFY changed)
    // L3 insights.
    Q_PROPERTY(bool l3Shown READ l3Shown NOTIFY changed)
    Q_PROPERTY(QStringList l3Goals READ l3Goals NOTIFY changed)
    Q_PROPERTY(QStringList l3Links READ l3Links NOTIFY changed)
    Q_PROPERTY(QStringList l3Evidence READ l3Evidence NOTIFY changed)
    Q_PROPERTY(QString l3ConfidenceReason READ l3ConfidenceReason NOTIFY changed)
    // L3 verdict: the stored one ("correct", "wrong" or "") and the draft (0 none, 1 accurate,
    // 2 has problems).
    Q_PROPERTY(QString storedVerdict READ storedVerdict NOTIFY changed)
    Q_PROPERTY(int draftVerdict READ draftVerdict NOTIFY draftChanged)
    Q_PROPERTY(QStringList draftIssues READ draftIssues NOTIFY draftChanged)
    Q_PROPERTY(QString draftComment READ draftComment WRITE setDraftComment NOTIFY draftChanged)
    Q_PROPERTY(bool canSubmitVerdict READ canSubmitVerdict NOTIFY draftChanged)
    // Why the last verdict was not stored; empty when it was.
    Q_PROPERTY(QString verdictError READ verdictError NOTIFY draftChanged)
    // Export.
    Q_PROPERTY(bool exportEnabled READ exportEnabled NOTIFY exportChanged)
    Q_PROPERTY(QString exportStatusText READ exportStatusText NOTIFY exportChanged)
    Q_PROPERTY(bool exportStatusIsError READ exportStatusIsError NOTIFY exportChanged)

public:
    struct Dependencies {
        SessionStore* sessions = nullptr;    // required
        TimelineStore* timeline = nullptr;   // required
        AnalysisManager* analysis = nullptr; // required
        Clock* clock = nullptr;              // required; also times the badge and the status line
        // Asks where to save the PDF, proposing a file name; none when the user cancels.
        std::function<std::optional<QString>(const QString& proposedName)> chooseExportPath;
        // Replaces the clipboard's content by `data` of one MIME type.
        std::function<void(const QString& mimeType, const QByteArray& data)> copyData;
    };

    explicit ReportModel(Dependencies dependencies, QObject* parent = nullptr);
    ~ReportModel() override;

    QString aiFailureMessage() const { return aiFailureMessage_; }
    bool suggestionsShown() const { return suggestionsShown_; }
    bool hasNarrative() const { return narrative_.has_value(); }
    QString narrative() const { return narrative_.value_or(QString()); }
    QString coreGoal() const { return coreGoal_; }
    int pendingCount() const { return pendingCount_; }
    int suggestionCount() const { return int(suggestions_.size()); }
    QVariantList suggestionLines() const { return suggestionLines_; }
    bool showAllSuggestions() const { return showAll_; }
    bool moreSwitchShown() const { return suggestions_.size() > ReportSections::suggestionLimit; }
    QString rowNotice() const { return rowNotice_; }
    QString summaryText() const { return summaryText_; }
    QVariantList metrics() const { return metrics_; }
    bool distributionExpanded() const { return distributionExpanded_; }
    QVariantList slices() const { return slices_; }
    QVariantList timelineRows() const { return timelineRows_; }
    bool l3Shown() const { return !l3_.isEmpty(); }
    QStringList l3Goals() const { return l3_.goals; }
    QStringList l3Links() const { return l3_.links; }
    QStringList l3Evidence() const { return l3_.evidence; }
    QString l3ConfidenceReason() const { return l3_.confidenceReason.value_or(QString()); }
    QString storedVerdict() const;
    int draftVerdict() const;
    QStringList draftIssues() const;
    QString draftComment() const { return draftComment_; }
    void setDraftComment(const QString& comment);
    bool canSubmitVerdict() const;
    QString verdictError() const { return verdictError_; }
    bool exportEnabled() const;
    QString exportStatusText() const { return exportStatusText_.value_or(QString()); }
    bool exportStatusIsError() const { return exportStatusIsError_; }

    // Suggestions.
    Q_INVOKABLE void toggleShowAll();
    Q_INVOKABLE void toggleGroup(const QString& groupId);
    // Adopts the suggestion into today's plan and sets its inbox card done; true when the plan
    // holds it now, whether added now or there already. The row notice says when a new plan item's
    // card could not be settled.
    Q_INVOKABLE bool addToPlan(const QString& suggestionId);
    Q_INVOKABLE void complete(const QString& suggestionId);
    Q_INVOKABLE void skip(const QString& suggestionId);
    // Distribution.
    Q_INVOKABLE void toggleDistribution();
    // L3 verdict draft and its submission.
    Q_INVOKABLE void chooseVerdict(bool accurate);
    Q_INVOKABLE void toggleIssue(const QString& rawIssue);
    Q_INVOKABLE bool submitVerdict();
    // Fills an untouched draft from the stored verdict (the card calls it when it shows).
    Q_INVOKABLE void syncDraft();
    // Export.
    Q_INVOKABLE void exportPdf();
    // Writes the report's PDF to `path` (the save dialog's answer); the status line follows.
    void exportPdfTo(const QString& path);
    Q_INVOKABLE void copyImage();

    // The report snapshot as the exports draw it: 2 pixels per point, 748 points wide.
    QImage renderSnapshot() const;

signals:
    void changed();
    void draftChanged();
    void exportChanged();

private:
    // Computes everything again and signals when something shown changed. Store signals coalesce
    // into one rebuild on the next turn of the event loop; the tab's own actions rebuild at once.
    void rebuild();
    void scheduleRebuild();
    QVariantMap rowFields(const PendingAction& action, const std::function<QString(const QString&)>& canonical) const;
    void setExportStatus(std::optional<QString> text, bool isError);
    void scheduleExportStatusClear();
    void setRowNotice(const QString& notice);
    std::optional<PendingAction> inboxCard(const QString& suggestionId) const;

    Dependencies deps_;
    std::stop_source stop_;
    bool rebuildPending_ = false;

    // Computed from the store.
    QString aiFailureMessage_;
    bool suggestionsShown_ = false;
    std::optional<QString> narrative_;
    QString coreGoal_;
    int pendingCount_ = 0;
    QList<PendingAction> suggestions_;
    QVariantList suggestionLines_;
    QString summaryText_;
    QVariantList metrics_;
    QList<ReportSections::AppUsageSlice> sliceData_;
    QVariantList slices_;
    QList<TimelineEntry> timeline_;
    QVariantList timelineRows_;
    ReportSections::L3Samples l3_;
    bool hasReportData_ = false;

    // The tab's own state.
    bool showAll_ = false;
    QSet<QString> collapsedGroups_;
    bool distributionExpanded_ = true;
    std::optional<QString> addedId_;
    QString rowNotice_;
    std::optional<bool> draftVerdict_;
    QSet<QString> draftIssues_; // raw values
    QString draftComment_;
    QString verdictError_;
    std::optional<QString> exportStatusText_;
    bool exportStatusIsError_ = false;
    quint64 exportClearGeneration_ = 0;
};

} // namespace vesk
