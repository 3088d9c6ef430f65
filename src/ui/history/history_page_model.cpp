#include "ui/history/history_page_model.h"

#include "core/analysis/analysis_manager.h"
#include "core/base/background.h"
#include "core/base/clock.h"
#include "core/base/heap.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/config/write_failure_text.h"
#include "core/sessions/recording_folder_notice.h"
#include "core/sessions/session_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <utility>

namespace vesk {

using namespace HistoryList;

HistoryPageModel::HistoryPageModel(SessionStore& sessions, NavigationRouter& router, Clock& clock, Actions actions,
                                   QObject* parent)
    : QObject(parent), sessions_(sessions), router_(router), clock_(clock), actions_(std::move(actions))
{
    readers_.setMaxThreadCount(1);
    lookup_ = [this](const QString& id) -> const SessionSummary* {
        const auto it = summaries_.find(id);
        if (it == summaries_.end()) {
            wanted_.insert(id);
            return nullptr;
        }
        return it->second.summary ? &*it->second.summary : nullptr;
    };
    // A decision on one of the recording's suggestions changes its snapshot while another page
    // shows: the page is built again once, on the next turn, however many changes came together.
    connect(&sessions_, &SessionStore::analysisSnapshotChanged, this, [this](const QString& id) {
        if (summaries_.erase(id) == 0 || std::exchange(refreshQueued_, true))
            return;
        QMetaObject::invokeMethod(this, [this] {
            if (std::exchange(refreshQueued_, false))
                refresh();
        }, Qt::QueuedConnection);
    });
    connect(&sessions_, &SessionStore::sessionsChanged, this, &HistoryPageModel::refresh);
    connect(&sessions_, &SessionStore::selectedSessionIdChanged, this, &HistoryPageModel::refresh);
    connect(&router_, &NavigationRouter::selectedHistorySubmoduleChanged, this, &HistoryPageModel::submoduleChanged);
    refresh();
}

HistoryPageModel::~HistoryPageModel()
{
    stopReading_->store(true);
}

namespace {

// The most summaries read on the main thread in one refresh: a day or a week of recordings shows
// complete in its first frame; more go to a worker.
constexpr qsizetype inlineSummaryReads = 12;
// A worker's pass hands over the first screenful of cards, then what it read every so often.
constexpr qsizetype firstHandOver = 24;
constexpr qint64 handOverSpacingMs = 100;

struct ReadSummary {
    std::optional<SessionSummary> summary;
    std::optional<std::pair<QString, QByteArray>> made;
};

// From the small summary file beside the analysis; one missing or stale is made from the analysis.
ReadSummary readSummary(const QString& analysisDirectory, const QString& sessionId)
{
    SessionStore::StoredSummary stored = SessionStore::readStoredSummary(analysisDirectory, sessionId);
    return {stored.summary ? std::optional(SessionSummary::from(*stored.summary)) : std::nullopt, std::move(stored.made)};
}

// Summaries made from analyses are written off the main thread, after the page has them.
void writeMadeSummaries(QList<std::pair<QString, QByteArray>> made)
{
    if (made.isEmpty())
        return;
    QThreadPool::globalInstance()->start([made = std::move(made)] { SessionAnalysisSummaries::writeMade(made); });
}

} // namespace

bool HistoryPageModel::summaryPending(const QString& sessionId) const
{
    return summaries_.find(sessionId) == summaries_.end();
}

void HistoryPageModel::loadWantedSummaries()
{
    QStringList ids;
    for (const QString& id : std::as_const(wanted_))
        if (!reading_.contains(id))
            ids.append(id);
    wanted_.clear();
    if (ids.isEmpty())
        return;
    const QString directory = sessions_.analysisDirectory();
    if (ids.size() <= inlineSummaryReads && reading_.isEmpty()) {
        QHash<QString, std::optional<SessionSummary>> read;
        QList<std::pair<QString, QByteArray>> made;
        for (const QString& id : ids) {
            ReadSummary one = readSummary(directory, id);
            read.insert(id, std::move(one.summary));
            if (one.made)
                made.append(std::move(*one.made));
        }
        writeMadeSummaries(std::move(made));
        summariesRead(read);
        return;
    }
    for (const QString& id : ids)
        reading_.insert(id);
    // Newest first, as the page lists them (a recording's id is its start time), and handed over in
    // parts: the first cards get their titles at once even when their summaries must be made from
    // the analyses.
    std::sort(ids.begin(), ids.end(), std::greater<>());
    const QPointer<HistoryPageModel> self(this);
    const std::shared_ptr<std::atomic_bool> stop = stopReading_;
    // On the page's own thread: on the shared pool it waited until one of the start's long
    // background passes gave a thread back, however high its place in the queue.
    readers_.start([self, stop, directory, ids] {
        QHash<QString, std::optional<SessionSummary>> read;
        QList<std::pair<QString, QByteArray>> made;
        const auto handOver = [&] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, read = std::exchange(read, {})] {
                if (self)
                    self->summariesRead(read);
            }, Qt::QueuedConnection);
        };
        QElapsedTimer sinceHandOver;
        sinceHandOver.start();
        for (qsizetype i = 0; i < ids.size(); ++i) {
            if (stop->load())
                return;
            ReadSummary one = readSummary(directory, ids.at(i));
            read.insert(ids.at(i), std::move(one.summary));
            if (one.made)
                made.append(std::move(*one.made));
            if (i + 1 == firstHandOver || sinceHandOver.hasExpired(handOverSpacingMs)) {
                handOver();
                sinceHandOver.restart();
            }
        }
        if (!read.isEmpty())
            handOver();
        if (!made.isEmpty()) {
            // Analyses were read whole to make these; what that freed goes back.
            const ReleaseFreedHeap releaseAfterwards;
            SessionAnalysisSummaries::writeMade(made);
        }
    });
}

void HistoryPageModel::summariesRead(const QHash<QString, std::optional<SessionSummary>>& read)
{
    QHash<QString, bool> analysed;
    for (const RecordingSession& session : listedSessions())
        analysed.insert(session.sessionId, session.hasAnalysis);
    QSet<QString> ids;
    for (auto it = read.constBegin(); it != read.constEnd(); ++it) {
        reading_.remove(it.key());
        CachedSummary cached;
        cached.hasAnalysis = analysed.value(it.key(), false);
        cached.summary = it.value();
        summaries_.insert_or_assign(it.key(), std::move(cached));
        ids.insert(it.key());
    }
    refreshCards(ids);
}

void HistoryPageModel::refreshCards(const QSet<QString>& sessionIds)
{
    if (!text::trimmed(search_).isEmpty()) {
        refresh();
        return;
    }
    QList<qsizetype> touched;
    for (const QString& id : sessionIds)
        if (const auto found = periodOfSession_.constFind(id); found != periodOfSession_.constEnd())
            touched.append(*found);
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (qsizetype period : std::as_const(touched))
        replacePeriod(period);
    rowList_.setRows(rowKeys_, rows_);
    overview_.insert(QStringLiteral("themes"), topThemes(periods_, 3, lookup_));
    // The rebuilt cards asked for what they still miss (read on the worker already, or new).
    loadWantedSummaries();
    emit changed();
}

void HistoryPageModel::replacePeriod(qsizetype periodIndex)
{
    const QVariantMap map = periodMap(periods_.at(periodIndex));
    const PeriodPlace& place = periodPlaces_.at(periodIndex);
    rows_[place.row] = QVariantMap{{QStringLiteral("kind"), QStringLiteral("period")}, {QStringLiteral("period"), map}};
    QVariantMap group = groups_.at(place.group).toMap();
    QVariantList periods = group.value(QStringLiteral("periods")).toList();
    periods[place.inGroup] = map;
    group.insert(QStringLiteral("periods"), periods);
    groups_[place.group] = group;
}

bool HistoryPageModel::showingRecordings() const
{
    return router_.selectedHistorySubmodule() == NavigationRouter::HistorySubmodule::recordingAnalysis;
}

void HistoryPageModel::setShowingRecordings(bool recordings)
{
    router_.switchHistorySubmodule(recordings ? NavigationRouter::HistorySubmodule::recordingAnalysis
                                              : NavigationRouter::HistorySubmodule::taskDispatch);
}

void HistoryPageModel::setStatusFilter(const QString& raw)
{
    const std::optional<StatusFilter> filter = statusFromRaw(raw);
    if (!filter || *filter == status_)
        return;
    status_ = *filter;
    refresh();
}

void HistoryPageModel::setRangeFilter(const QString& raw)
{
    const std::optional<RangeFilter> filter = rangeFromRaw(raw);
    if (!filter || *filter == range_)
        return;
    range_ = *filter;
    refresh();
}

void HistoryPageModel::setSearchText(const QString& text)
{
    if (text == search_)
        return;
    search_ = text;
    refresh();
}

QVariantMap HistoryPageModel::rangeDays() const
{
    const QPair<QDate, QDate> days = displayedRange(range_, clock_.now().toLocalTime().date(), sessions_.sessions());
    return {{QStringLiteral("first"), rangeDayText(days.first)}, {QStringLiteral("last"), rangeDayText(days.second)}};
}

bool HistoryPageModel::batchRunning() const
{
    return actions_.reanalyzingProgress && actions_.reanalyzingProgress().has_value();
}

QString HistoryPageModel::rangePillKind(RangeFilter range) const
{
    return range == range_ ? QStringLiteral("selectedAccent") : QStringLiteral("normal");
}

QString HistoryPageModel::statusPillKind(StatusFilter status) const
{
    if (status != status_)
        return QStringLiteral("normal");
    return status_ == StatusFilter::analyzed ? QStringLiteral("selectedSuccess") : QStringLiteral("selectedNeutral");
}

namespace {

// "今天" and "本周" are written as they are in the report's day labels, so their English forms
// live here rather than in the string table.
QString rangeTitle(RangeFilter range)
{
    switch (range) {
    case RangeFilter::today: return P(QStringLiteral("今天"), QStringLiteral("Today"));
    case RangeFilter::week: return P(QStringLiteral("本周"), QStringLiteral("This week"));
    case RangeFilter::month:
    case RangeFilter::all: break;
    }
    return L10n::string(toRaw(range));
}

} // namespace

QVariantList HistoryPageModel::rangePills() const
{
    QVariantList pills;
    for (RangeFilter range : {RangeFilter::today, RangeFilter::week, RangeFilter::month, RangeFilter::all})
        pills.append(QVariantMap{{QStringLiteral("raw"), toRaw(range)},
                                 {QStringLiteral("title"), rangeTitle(range)},
                                 {QStringLiteral("kind"), rangePillKind(range)}});
    return pills;
}

QVariantList HistoryPageModel::statusPills() const
{
    QVariantList pills;
    for (StatusFilter status : {StatusFilter::all, StatusFilter::pending, StatusFilter::analyzed})
        pills.append(QVariantMap{{QStringLiteral("raw"), toRaw(status)},
                                 {QStringLiteral("title"), L10n::string(toRaw(status))},
                                 {QStringLiteral("kind"), statusPillKind(status)}});
    return pills;
}

void HistoryPageModel::pruneSummaries()
{
    QHash<QString, bool> analysed;
    for (const RecordingSession& session : listedSessions())
        analysed.insert(session.sessionId, session.hasAnalysis);
    for (auto it = summaries_.begin(); it != summaries_.end();) {
        const auto found = analysed.constFind(it->first);
        if (found == analysed.constEnd() || *found != it->second.hasAnalysis)
            it = summaries_.erase(it);
        else
            ++it;
    }
}

QList<RecordingSession> HistoryPageModel::listedSessions() const
{
    QList<RecordingSession> listed = sessions_.sessions();
    const std::optional<RecordingSession> live = actions_.currentRecording ? actions_.currentRecording() : std::nullopt;
    if (live && std::none_of(listed.cbegin(), listed.cend(),
                             [&](const RecordingSession& s) { return s.sessionId == live->sessionId; }))
        listed.prepend(*live);
    return listed;
}

QList<RecordingSession> HistoryPageModel::waitingSessions(const WorkPeriod& period) const
{
    QList<RecordingSession> waiting = period.pendingSessions();
    waiting.removeIf([this](const RecordingSession& s) { return liveId_ && s.sessionId == *liveId_; });
    return waiting;
}

void HistoryPageModel::refresh()
{
    refreshQueued_ = false;
    pruneSummaries();
    // A line about a recording's folder goes with the recording.
    if (!folderNoticeSessionId_.isEmpty() && !sessionById(folderNoticeSessionId_))
        setFolderNotice(QString(), false);
    const QDateTime now = clock_.now();
    const QList<RecordingSession> listed = listedSessions();
    liveId_.reset();
    if (const std::optional<RecordingSession> live = actions_.currentRecording ? actions_.currentRecording() : std::nullopt)
        liveId_ = live->sessionId;
    const QList<RecordingSession> filtered = filterSessions(listed, status_, range_, search_, now, lookup_);
    periods_ = workPeriods(filtered);
    // The cards ask for every listed recording's summary: when many are missing, the worker starts
    // on them now and reads while the cards are built, rather than after.
    for (const WorkPeriod& period : std::as_const(periods_))
        for (const RecordingSession& session : period.sessions)
            if (summaryPending(session.sessionId))
                wanted_.insert(session.sessionId);
    if (wanted_.size() > inlineSummaryReads || !reading_.isEmpty())
        loadWantedSummaries();

    double recorded = 0;
    QList<RecordingSession> waiting;
    for (const WorkPeriod& period : periods_) {
        recorded += std::max<double>(0, double(period.start.msecsTo(period.end)) / 1000.0);
        waiting += waitingSessions(period);
    }
    const std::optional<QString> progress =
        actions_.reanalyzingProgress ? actions_.reanalyzingProgress() : std::nullopt;
    overview_ = {
        {QStringLiteral("duration"), humanDuration(recorded)},
        {QStringLiteral("periodCount"), int(periods_.size())},
        {QStringLiteral("waitingCount"), int(waiting.size())},
        {QStringLiteral("themes"), topThemes(periods_, 3, lookup_)},
        {QStringLiteral("progress"), AnalysisManager::shownText(progress.value_or(QString()))},
    };

    if (listed.isEmpty())
        emptyState_ = QStringLiteral("noSessions");
    else if (periods_.isEmpty())
        emptyState_ = QStringLiteral("noMatch");
    else
        emptyState_.clear();

    groups_.clear();
    rows_.clear();
    rowKeys_.clear();
    periodPlaces_ = QList<PeriodPlace>(periods_.size());
    periodOfSession_.clear();
    QHash<QString, qsizetype> periodIndex;
    for (qsizetype i = 0; i < periods_.size(); ++i) {
        periodIndex.insert(periods_.at(i).id, i);
        for (const RecordingSession& session : periods_.at(i).sessions)
            periodOfSession_.insert(session.sessionId, i);
    }
    for (const auto& group : groupedPeriods(periods_)) {
        QVariantList periods;
        rows_.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("day")}, {QStringLiteral("title"), group.first}});
        rowKeys_.append(QStringLiteral("day:") + group.first);
        for (const WorkPeriod& period : group.second) {
            const QVariantMap map = periodMap(period);
            periodPlaces_[periodIndex.value(period.id)] = {rows_.size(), groups_.size(), periods.size()};
            periods.append(map);
            rows_.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("period")}, {QStringLiteral("period"), map}});
            rowKeys_.append(QStringLiteral("period:") + period.id);
        }
        groups_.append(QVariantMap{{QStringLiteral("title"), group.first}, {QStringLiteral("periods"), periods}});
    }
    if (!wanted_.isEmpty()) {
        // A few missing summaries are read at once and their cards built again with them; many
        // are read on a worker while this page shows.
        const bool inlineRead = wanted_.size() <= inlineSummaryReads && reading_.isEmpty();
        if (inlineRead) {
            loadWantedSummaries();  // summariesRead builds their cards, hands the rows over and emits
            return;
        }
        loadWantedSummaries();
    }
    rowList_.setRows(rowKeys_, rows_);
    emit changed();
}

QVariantMap HistoryPageModel::periodMap(const WorkPeriod& period) const
{
    const QDateTime now = clock_.now();
    const auto holds = [&](const std::optional<QString>& id) {
        return id && std::any_of(period.sessions.begin(), period.sessions.end(),
                                 [&](const RecordingSession& s) { return s.sessionId == *id; });
    };
    // The period of the recording the analysis reads, not the one selected: another recording's
    // live analysis left a selected one "analysing" for as long as that one ran.
    const bool analyzing = actions_.isAnalyzing && actions_.isAnalyzing();
    const bool processing = analyzing && holds(actions_.analyzingSessionId ? actions_.analyzingSessionId() : std::nullopt);
    const qsizetype pending = waitingSessions(period).size();
    QString status;
    if (holds(liveId_))
        status = QStringLiteral("recording");
    else if (processing)
        status = QStringLiteral("processing");
    else if (pending == 0)
        status = QStringLiteral("analyzed");
    else if (period.analyzedCount() > 0)
        status = QStringLiteral("catchUp");
    else
        status = QStringLiteral("analyzeNow");

    // A recording analysed in this run whose analysis the disk could not take is no recording
    // still to be analysed: it says so.
    const auto unsavedText = [this](const RecordingSession& session) -> std::optional<QString> {
        const std::optional<QString> failure = session.hasAnalysis ? std::nullopt : sessions_.analysisSaveFailure(session.sessionId);
        if (!failure)
            return std::nullopt;
        return writeFailureText(QStringLiteral("分析结果没有保存：%@"), *failure);
    };
    const bool expanded = expanded_.contains(period.id);
    QVariantList rows;
    int fragments = 0;
    for (const RecordingSession& session : period.sessions) {
        const bool live = liveId_ && session.sessionId == *liveId_;
        if (!live && session.frameCount < fragmentFrameThreshold) {
            ++fragments;
            continue;
        }
        if (!expanded)
            continue;
        rows.append(QVariantMap{
            {QStringLiteral("id"), session.sessionId},
            {QStringLiteral("time"), session.startTime.toLocalTime().toString(QStringLiteral("HH:mm"))},
            {QStringLiteral("subtitle"), live ? L10n::string(QStringLiteral("录制中"))
                                         : summaryPending(session.sessionId)
                                             ? QString()
                                             : unsavedText(session).value_or(sessionSubtitle(session, lookup_))},
            {QStringLiteral("duration"), session.formattedDuration(now)},
            {QStringLiteral("audio"), !session.audioFiles.isEmpty()},
            {QStringLiteral("analyzed"), session.hasAnalysis},
            {QStringLiteral("recording"), live},
        });
    }
    const qint64 span = std::max<qint64>(0, period.start.msecsTo(period.end) / 1000);
    // Blank while its analyses are still being read, rather than a fallback that says there is no
    // theme.
    QString title;
    if (std::none_of(period.sessions.begin(), period.sessions.end(),
                     [&](const RecordingSession& s) { return summaryPending(s.sessionId); })) {
        title = periodTitle(period, lookup_);
        if (period.analyzedCount() == 0 && title == L10n::string(QStringLiteral("尚未分析的记录"))) {
            for (const RecordingSession& session : period.sessions) {
                if (const std::optional<QString> unsaved = unsavedText(session)) {
                    title = *unsaved;
                    break;
                }
            }
        }
    }
    return {
        {QStringLiteral("id"), period.id},
        {QStringLiteral("title"), title},
        {QStringLiteral("start"), period.start.toLocalTime().toString(QStringLiteral("HH:mm"))},
        {QStringLiteral("end"), period.end.toLocalTime().toString(QStringLiteral("HH:mm"))},
        {QStringLiteral("span"), humanDuration(double(span))},
        {QStringLiteral("count"), int(period.sessions.size())},
        {QStringLiteral("apps"), topApps(period, 2, lookup_).join(QStringLiteral(" · "))},
        {QStringLiteral("analyzed"), period.analyzedCount() > 0},
        {QStringLiteral("status"), status},
        {QStringLiteral("pendingCount"), int(pending)},
        {QStringLiteral("expanded"), expanded},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("fragments"), expanded ? fragments : 0},
    };
}

void HistoryPageModel::togglePeriod(const QString& periodId)
{
    if (!expanded_.remove(periodId))
        expanded_.insert(periodId);
    // Only that card changes: the filters, periods and overview stay as they are.
    const auto period = std::find_if(periods_.cbegin(), periods_.cend(),
                                     [&](const WorkPeriod& p) { return p.id == periodId; });
    if (period == periods_.cend())
        return;
    replacePeriod(period - periods_.cbegin());
    rowList_.setRows(rowKeys_, rows_);
    emit changed();
}

void HistoryPageModel::analyzeWaiting()
{
    QList<RecordingSession> waiting;
    for (const WorkPeriod& period : periods_)
        waiting += waitingSessions(period);
    if (actions_.analyzePending)
        actions_.analyzePending(waiting);
}

void HistoryPageModel::analyzePeriod(const QString& periodId)
{
    if (batchRunning())
        return;
    for (const WorkPeriod& period : periods_)
        if (period.id == periodId && actions_.analyzePending)
            actions_.analyzePending(waitingSessions(period));
}

std::optional<RecordingSession> HistoryPageModel::sessionById(const QString& sessionId) const
{
    for (const RecordingSession& session : listedSessions())
        if (session.sessionId == sessionId)
            return session;
    return std::nullopt;
}

void HistoryPageModel::openSession(const QString& sessionId)
{
    const std::optional<RecordingSession> session = sessionById(sessionId);
    // The running recording has no report yet: its row opens nothing until it stops.
    if (!session || (liveId_ && sessionId == *liveId_))
        return;
    if (actions_.selectSession)
        actions_.selectSession(*session);
    router_.setSelectedDetailTab(NavigationRouter::DetailTab::report);
    if (actions_.onSelectSession)
        actions_.onSelectSession(*session);
}

void HistoryPageModel::openSessionFolder(const QString& sessionId)
{
    setFolderNotice(QString(), false);
    if (const std::optional<RecordingSession> session = sessionById(sessionId))
        startDetached(openFolder(*session), QStringLiteral("History"));
}

QCoro::Task<void> HistoryPageModel::openFolder(RecordingSession session)
{
    const QPointer<HistoryPageModel> self(this);
    // Named: g++ 12 mishandles temporaries inside a co_await.
    auto opening = sessions_.openSessionInFinder(session);
    const bool opened = co_await std::move(opening);
    if (!self)
        co_return;
    setFolderNotice(recordingFolderNotice(session, opened), !opened);
    folderNoticeSessionId_ = session.sessionId;
}

void HistoryPageModel::setFolderNotice(const QString& text, bool isError)
{
    folderNoticeSessionId_.clear();
    if (folderNotice_ == text && folderNoticeIsError_ == isError)
        return;
    folderNotice_ = text;
    folderNoticeIsError_ = isError;
    emit folderNoticeChanged();
}

void HistoryPageModel::dismissFolderNotice()
{
    setFolderNotice(QString(), false);
}

QString HistoryPageModel::deletionBlockReason(const QString& sessionId) const
{
    const std::optional<RecordingSession> session = sessionById(sessionId);
    if (!session || !actions_.deletionBlockReason)
        return {};
    return actions_.deletionBlockReason(*session).value_or(QString());
}

void HistoryPageModel::requestDelete(const QString& sessionId)
{
    if (!sessionById(sessionId))
        return;
    pendingDeleteId_ = sessionId;
    emit deleteChanged();
}

void HistoryPageModel::cancelDelete()
{
    pendingDeleteId_.clear();
    emit deleteChanged();
}

void HistoryPageModel::confirmDelete()
{
    const std::optional<RecordingSession> session = sessionById(pendingDeleteId_);
    pendingDeleteId_.clear();
    // A refused deletion or files left behind are said on the page, not dropped with the alert.
    QStringList problems;
    if (session && actions_.deleteSession)
        problems = actions_.deleteSession(*session);
    for (QString& problem : problems)
        problem = L10n::string(problem);
    deleteProblem_ = problems.join(QLatin1Char('\n'));
    emit deleteChanged();
}

void HistoryPageModel::dismissDeleteProblem()
{
    deleteProblem_.clear();
    emit deleteChanged();
}

} // namespace vesk
