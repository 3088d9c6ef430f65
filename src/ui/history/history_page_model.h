#pragma once

#include "core/base/worker_pool.h"
#include "ui/history/history_periods.h"

#include "ui/kit/keyed_row_list.h"
#include "ui/kit/navigation_router.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <optional>

namespace vesk {

class Clock;
class SessionStore;

// The recording history page: the filters, the overview figures, the day groups of work periods
// with their cards and rows, the batch analysis, and the deletion with its confirmation. Every
// list is recomputed from the session store when the store, the analysis state or a filter
// changes; the store's snapshot cache keeps a redraw from reading analysis files again. Main
// thread; everything given must outlive it.
class HistoryPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the history page")
    Q_PROPERTY(QString statusFilter READ statusFilter WRITE setStatusFilter NOTIFY changed)
    Q_PROPERTY(QString rangeFilter READ rangeFilter WRITE setRangeFilter NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    // {first, last}: the days the range covers, as shown.
    Q_PROPERTY(QVariantMap rangeDays READ rangeDays NOTIFY changed)
    // One map per pill, in order: raw, kind (the look of a UIPill).
    Q_PROPERTY(QVariantList rangePills READ rangePills NOTIFY changed)
    Q_PROPERTY(QVariantList statusPills READ statusPills NOTIFY changed)
    // {duration, periodCount, waitingCount, themes, progress}.
    Q_PROPERTY(QVariantMap overview READ overview NOTIFY changed)
    // "noSessions", "noMatch" or "" when there are periods to show.
    Q_PROPERTY(QString emptyState READ emptyState NOTIFY changed)
    // One map per day: title, periods (each: id, title, start, end, span, count, apps, analyzed,
    // status ("recording", "processing", "analyzed", "catchUp", "analyzeNow"), pendingCount,
    // expanded, rows (each also "recording" for the one running now), fragments).
    Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)
    // The same, flattened for a list that makes its rows as they scroll into view: a day's
    // {kind: "day", title} followed by its {kind: "period", period}; a row changes in place when
    // its card does (titles read on the worker redraw only their cards).
    Q_PROPERTY(vesk::KeyedRowList* rowList READ rowList CONSTANT)
    Q_PROPERTY(int periodCount READ periodCount NOTIFY changed)
    Q_PROPERTY(bool batchRunning READ batchRunning NOTIFY changed)
    // What the last "open folder" did, in the window's language; empty until one ends.
    Q_PROPERTY(QString folderNotice READ folderNotice NOTIFY folderNoticeChanged)
    Q_PROPERTY(bool folderNoticeIsError READ folderNoticeIsError NOTIFY folderNoticeChanged)
    // The recording the delete alert asks about; empty when the alert is closed.
    Q_PROPERTY(QString pendingDeleteId READ pendingDeleteId NOTIFY deleteChanged)
    // What the last deletion could not do, for the user; empty when it all went.
    Q_PROPERTY(QString deleteProblem READ deleteProblem NOTIFY deleteChanged)
    Q_PROPERTY(vesk::NavigationRouter* router READ router CONSTANT)
    // The recording analysis is shown (else the task dispatch history); kept by the router.
    // The task dispatch history; null shows its empty state.
    Q_PROPERTY(QObject* executions READ executions CONSTANT)
    Q_PROPERTY(bool showingRecordings READ showingRecordings WRITE setShowingRecordings NOTIFY submoduleChanged)

public:
    struct Actions {
        std::function<void(const RecordingSession&)> selectSession;
        // The block reason or the files that could not be trashed; empty when everything went.
        std::function<QStringList(const RecordingSession&)> deleteSession;
        std::function<std::optional<QString>(const RecordingSession&)> deletionBlockReason;
        std::function<void(const QList<RecordingSession>&)> analyzePending;
        std::function<bool()> isAnalyzing;
        std::function<std::optional<QString>()> reanalyzingProgress;
        // Told after a row selected its recording (the owner opens the detail).
        std::function<void(const RecordingSession&)> onSelectSession;
        // The recording running now, which the store lists only once it stops, with its frames and
        // end so far; none while nothing records. The page lists it (refresh() on its start and stop).
        std::function<std::optional<RecordingSession>()> currentRecording;
        // The recording the analysis is reading; none while none is.
        std::function<std::optional<QString>()> analyzingSessionId;
    };

    ~HistoryPageModel() override;
    HistoryPageModel(SessionStore& sessions, NavigationRouter& router, Clock& clock, Actions actions,
                     QObject* parent = nullptr);

    QString statusFilter() const { return HistoryList::toRaw(status_); }
    void setStatusFilter(const QString& raw);
    QString rangeFilter() const { return HistoryList::toRaw(range_); }
    void setRangeFilter(const QString& raw);
    QString searchText() const { return search_; }
    void setSearchText(const QString& text);
    QVariantMap rangeDays() const;
    QVariantList rangePills() const;
    QVariantList statusPills() const;
    QVariantMap overview() const { return overview_; }
    QString emptyState() const { return emptyState_; }
    QVariantList groups() const { return groups_; }
    int periodCount() const { return int(periods_.size()); }
    bool batchRunning() const;
    QString pendingDeleteId() const { return pendingDeleteId_; }
    QString deleteProblem() const { return deleteProblem_; }
    QString folderNotice() const { return folderNotice_; }
    bool folderNoticeIsError() const { return folderNoticeIsError_; }

    NavigationRouter* router() const { return &router_; }
    QObject* executions() const { return executions_; }
    // Set once, before the page is shown.
    void setExecutions(QObject* executions) { executions_ = executions; }
    bool showingRecordings() const;
    void setShowingRecordings(bool recordings);
    const QList<HistoryList::WorkPeriod>& periods() const { return periods_; }

    // "selectedAccent" / "normal" for a range pill; "selectedSuccess", "selectedNeutral" or
    // "normal" for a status pill.
    QString rangePillKind(HistoryList::RangeFilter range) const;
    QString statusPillKind(HistoryList::StatusFilter status) const;
    Q_INVOKABLE void togglePeriod(const QString& periodId);
    // Analyses every waiting recording of the listed periods.
    Q_INVOKABLE void analyzeWaiting();
    // Analyses the waiting recordings of one period.
    Q_INVOKABLE void analyzePeriod(const QString& periodId);
    Q_INVOKABLE void openSession(const QString& sessionId);
    Q_INVOKABLE void openSessionFolder(const QString& sessionId);
    Q_INVOKABLE void dismissFolderNotice();
    // The reason deletion is refused now; empty when it is allowed.
    Q_INVOKABLE QString deletionBlockReason(const QString& sessionId) const;
    Q_INVOKABLE void requestDelete(const QString& sessionId);
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void dismissDeleteProblem();
    Q_INVOKABLE void refresh();
    QVariantList rows() const { return rows_; }
    KeyedRowList* rowList() { return &rowList_; }
    // Analyses of listed recordings are still being read on a worker.
    bool readingSummaries() const { return !reading_.isEmpty(); }
    // The page has not had this recording's summary yet (its card shows no title).
    bool summaryPending(const QString& sessionId) const;

signals:
    void changed();
    void deleteChanged();
    void submoduleChanged();
    void folderNoticeChanged();

private:
    std::optional<RecordingSession> sessionById(const QString& sessionId) const;
    // The store's recordings with the one running now.
    QList<RecordingSession> listedSessions() const;
    // A period's recordings that wait for an analysis (the running one does not).
    QList<RecordingSession> waitingSessions(const HistoryList::WorkPeriod& period) const;
    QCoro::Task<void> openFolder(RecordingSession session);
    void setFolderNotice(const QString& text, bool isError);
    QVariantMap periodMap(const HistoryList::WorkPeriod& period) const;
    // Drops the summaries of recordings that are gone or whose analysis state changed.
    void pruneSummaries();
    // Reads the summaries the last refresh asked for and did not have: a few at once here, more
    // on a worker (a year of analyses takes seconds to read), the page refreshing when they come.
    void loadWantedSummaries();
    void summariesRead(const QHash<QString, std::optional<HistoryList::SessionSummary>>& read);
    // Builds the cards of the listed periods that hold one of `sessionIds` again, and the themes,
    // leaving the rest of the page as it is; a search, whose matches follow the summaries, refreshes
    // the whole page instead.
    void refreshCards(const QSet<QString>& sessionIds);
    // Puts the period's map, built again, in its group and its row.
    void replacePeriod(qsizetype periodIndex);

    // The fields the page reads of each recording's analysis, read once per analysis; the store's
    // own cache keeps whole analyses, which for a year of recordings is hundreds of megabytes.
    struct CachedSummary {
        bool hasAnalysis = false;
        std::optional<HistoryList::SessionSummary> summary;
    };
    std::unordered_map<QString, CachedSummary> summaries_;
    QSet<QString> wanted_;
    QSet<QString> reading_;
    std::shared_ptr<std::atomic_bool> stopReading_ = std::make_shared<std::atomic_bool>(false);
    // Reads summaries one pass at a time; its end waits for the pass, which stops at its next file.
    WorkerPool readers_;

    SessionStore& sessions_;
    NavigationRouter& router_;
    Clock& clock_;
    Actions actions_;
    HistoryList::SnapshotLookup lookup_;
    HistoryList::StatusFilter status_ = HistoryList::StatusFilter::all;
    HistoryList::RangeFilter range_ = HistoryList::RangeFilter::week;
    QString search_;
    QSet<QString> expanded_;
    QList<HistoryList::WorkPeriod> periods_;
    QVariantMap overview_;
    QString emptyState_;
    QVariantList groups_;
    QVariantList rows_;
    QStringList rowKeys_;
    KeyedRowList rowList_;
    // Where each listed period is: its row in rows_, its group and place in groups_; and the
    // period of each listed recording.
    struct PeriodPlace {
        qsizetype row = 0;
        qsizetype group = 0;
        qsizetype inGroup = 0;
    };
    QList<PeriodPlace> periodPlaces_;
    QHash<QString, qsizetype> periodOfSession_;
    QString pendingDeleteId_;
    QString deleteProblem_;
    QString folderNotice_;
    bool folderNoticeIsError_ = false;
    QString folderNoticeSessionId_; // the recording the notice names, while it names one
    std::optional<QString> liveId_; // the running recording as the last refresh listed it
    QObject* executions_ = nullptr;
    bool refreshQueued_ = false; // a snapshot change's refresh waits for the next turn
};

} // namespace vesk
