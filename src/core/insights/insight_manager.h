#pragma once

#include "core/base/clock.h"
#include "core/capture/recording_session.h"
#include "core/insights/insight.h"
#include "core/insights/kept_work_summary.h"
#include "core/insights/session_analysis_reader.h"
#include "core/insights/work_summary.h"
#include "core/vision/work_category_classifier.h"

#include <QList>
#include <QObject>
#include <QThreadPool>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <atomic>
#include <memory>
#include <optional>

namespace vesk {

class SettingsStore;

// The observable store of today's insight cards (with the user's read and dismissed flags, kept
// in "insights.json" in the data folder), the work metrics of the session loaded or finalised
// last, and the workspace work summary of all analysed sessions. No model call: the cards come
// from InsightEngine, the summary from WorkSummaryGenerator, both fed from the stored analyses;
// the summary's last fold is kept beside the cards (KeptWorkSummary).
//
// Created once by the application hub. Main thread only; every operation is synchronous and
// reads the analysis files it needs on the calling thread.
class InsightManager final : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        QString appDataDirectory;                         // insights.json lies directly in it
        const SessionAnalysisReader* analyses = nullptr;  // required; the stored analyses
        const SettingsStore* settings = nullptr;          // required; its capture interval
        Clock* clock = nullptr;                           // systemClock()
        QTimeZone timeZone = QTimeZone::systemTimeZone(); // what "today" means
    };

    static inline const QString fileName = QStringLiteral("insights.json");
    // Owner of the summary when the caller names none.
    static inline const QString defaultOwnerName = QStringLiteral("当前设备使用者");

    explicit InsightManager(Dependencies dependencies, QObject* parent = nullptr);
    ~InsightManager() override;

    const QList<Insight>& insights() const { return insights_; }
    const std::optional<WorkMetrics>& workMetrics() const { return workMetrics_; }
    const std::optional<WorkSummary>& workSummary() const { return workSummary_; }
    // Assigned by the analysis pipeline and the session store; emits only on change.
    void setWorkMetrics(std::optional<WorkMetrics> metrics);

    // How a refresh of the workspace summary runs: on the calling thread, or with the analyses
    // read and the summary generated on a worker thread (a year of recordings is hundreds of
    // megabytes of analysis files; the application must not wait for them to start or to delete a
    // session). A background refresh begins on the next turn of the event loop; its result
    // replaces `workSummary` on the main thread, unless a later refresh began in the meantime.
    enum class SummaryRefresh { now, inBackground };

    // Start-up: reads insights.json card by card (a card that does not decode is skipped and the
    // file is kept aside before it is next written), then refreshes the cards and the summary
    // from `sessions` (the whole session index) with no owner name.
    void load(const QList<RecordingSession>& sessions, SummaryRefresh summary = SummaryRefresh::now);

    // Rebuilds today's cards from today's analysed sessions (by start time in the store's time
    // zone), carrying each type's read and dismissed flags over from the current cards, and writes
    // the file. When today has no analysed frames the cards and the metrics are cleared and the
    // file is left as it is.
    void refreshTodayInsights(const QList<RecordingSession>& sessions);
    // Rebuilds the summary from every analysed session; an empty `ownerName` becomes
    // defaultOwnerName, `ownerNames` keep the owner out of the contacts. When the analysis files and
    // the owner are as at the last fold, the summary it kept (KeptWorkSummary) is taken instead and
    // no analysis is read.
    void refreshWorkspaceSummary(const QList<RecordingSession>& sessions, const QString& ownerName,
                                 const QStringList& ownerNames, SummaryRefresh how = SummaryRefresh::now);

    // Ends a background summary at its next recording: its result is dropped. A summary over a
    // year reads for many seconds, and quitting waits for it. Later refreshes run again.
    void stopBackgroundSummary();

    // Set one flag of the card with this id and write the file; an unknown id does nothing.
    void markInsightAsRead(const QUuid& id);
    void dismissInsight(const QUuid& id);
    // Marks every card among `ids` read, tells the change once and writes the file once: the
    // cards a page shows together become read in one write, not one write each. Unknown ids are
    // skipped; when none is known nothing changes and nothing is written.
    void markInsightsAsRead(const QList<QUuid>& ids);

    // Writes the cards to insights.json (pretty-printed, ISO-8601 whole seconds), atomically and
    // private to the user. A failure is logged and kept in saveError; the cards in memory stay as
    // they are, and the next write that succeeds clears it.
    void saveInsights();
    // Why the last write of insights.json failed, for the screens ("洞察保存失败：…"); empty after
    // a write that succeeded.
    const QString& saveError() const { return saveError_; }

    QString filePath() const;

signals:
    void insightsChanged();
    void workMetricsChanged();
    void workSummaryChanged();
    void saveErrorChanged();

private:
    void startBackgroundSummary(quint64 generation, const QList<RecordingSession>& sessions, const QString& owner,
                                const QStringList& ownerNames, const QDateTime& now);
    void loadSavedInsights();
    // The analyses of the analysed sessions among `sessions` that could be read, in their order.
    QList<SessionAnalysis> loadAnalyses(const QList<RecordingSession>& sessions) const;
    void setFlag(const QList<QUuid>& ids, bool Insight::*flag);
    // "洞察保存失败：<reason>" in the running language; empty clears it. Tells only a change.
    void setSaveError(const QString& reason);
    void assertMainThread() const;

    Dependencies deps_;
    Clock& clock_;
    // The last fold's summary and what it read, in the data folder.
    KeptWorkSummary keptSummary_;
    QList<Insight> insights_;
    std::optional<WorkMetrics> workMetrics_;
    std::optional<WorkSummary> workSummary_;
    // The file held cards that could not be read: keep a copy before the next write replaces it.
    bool keepFileAsideBeforeWrite_ = false;
    QString saveError_;
    // Counts summary refreshes, so that a background result older than the last refresh is dropped.
    quint64 summaryGeneration_ = 0;
    // Set to stop the background summary that reads under it; each summary has its own.
    std::shared_ptr<std::atomic<bool>> summaryStop_ = std::make_shared<std::atomic<bool>>(false);
    // Runs background summaries; last member, so that its destructor waits for a running one
    // while the dependencies it reads are still there.
    std::unique_ptr<QThreadPool> summaryPool_;
};

} // namespace vesk
