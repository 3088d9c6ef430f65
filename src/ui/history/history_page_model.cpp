#include "ui/history/history_page_model.h"

#include "core/analysis/analysis_manager.h"
#include "core/base/clock.h"
#include "core/base/heap.h"
#include "core/config/l10n.h"
#include "core/sessions/session_store.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace vesk {

using namespace HistoryList;

HistoryPageModel::HistoryPageModel(SessionStore& sessions, NavigationRouter& router, Clock& clock, Actions actions,
                                   QObject* parent)
    : QObject(parent), sessions_(sessions), router_(router), clock_(clock), actions_(std::move(actions))
{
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

std::optional<SessionSummary> readSummary(const QString& analysisDirectory, const QString& sessionId)
{
    const std::optional<SessionAnalysisSnapshot> snapshot =
        SessionStore::readStoredAnalysisSnapshot(analysisDirectory, sessionId);
    return snapshot ? std::optional(SessionSummary::from(*snapshot)) : std::nullopt;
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
        for (const QString& id : ids)
            read.insert(id, readSummary(directory, id));
        summariesRead(read);
        return;
    }
    for (const QString& id : ids)
        reading_.insert(id);
    const QPointer<HistoryPageModel> self(this);
    const std::shared_ptr<std::atomic_bool> stop = stopReading_;
    QThreadPool::globalInstance()->start([self, stop, directory, ids] {
        // Each analysis is read whole for its few summary lines; what the pass freed goes back.
        const ReleaseFreedHeap releaseAfterwards;
        QHash<QString, std::optional<SessionSummary>> read;
        for (const QString& id : ids) {
            if (stop->load())
                return;
            read.insert(id, readSummary(directory, id));
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, read] {
            if (self)
                self->summariesRead(read);
        }, Qt::QueuedConnection);
    });
}

void HistoryPageModel::summariesRead(const QHash<QString, std::optional<SessionSummary>>& read)
{
    for (auto it = read.constBegin(); it != read.constEnd(); ++it) {
        reading_.remove(it.key());
        CachedSummary cached;
        if (const std::optional<RecordingSession> session = sessionById(it.key()))
            cached.hasAnalysis = session->hasAnalysis;
        cached.summary = it.value();
        summaries_.insert_or_assign(it.key(), std::move(cached));
    }
    refresh();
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
    for (const RecordingSession& session : sessions_.sessions())
        analysed.insert(session.sessionId, session.hasAnalysis);
    for (auto it = summaries_.begin(); it != summaries_.end();) {
        const auto found = analysed.constFind(it->first);
        if (found == analysed.constEnd() || *found != it->second.hasAnalysis)
            it = summaries_.erase(it);
        else
            ++it;
    }
}

void HistoryPageModel::refresh()
{
    refreshQueued_ = false;
    pruneSummaries();
    const QDateTime now = clock_.now();
    const QList<RecordingSession> filtered =
        filterSessions(sessions_.sessions(), status_, range_, search_, now, lookup_);
    periods_ = workPeriods(filtered);

    double recorded = 0;
    QList<RecordingSession> waiting;
    for (const WorkPeriod& period : periods_) {
        recorded += std::max<double>(0, double(period.start.msecsTo(period.end)) / 1000.0);
        waiting += period.pendingSessions();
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

    if (sessions_.sessions().isEmpty())
        emptyState_ = QStringLiteral("noSessions");
    else if (periods_.isEmpty())
        emptyState_ = QStringLiteral("noMatch");
    else
        emptyState_.clear();

    groups_.clear();
    rows_.clear();
    for (const auto& group : groupedPeriods(periods_)) {
        QVariantList periods;
        rows_.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("day")}, {QStringLiteral("title"), group.first}});
        for (const WorkPeriod& period : group.second) {
            const QVariantMap map = periodMap(period);
            periods.append(map);
            rows_.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("period")}, {QStringLiteral("period"), map}});
        }
        groups_.append(QVariantMap{{QStringLiteral("title"), group.first}, {QStringLiteral("periods"), periods}});
    }
    if (!wanted_.isEmpty()) {
        // A few missing summaries are read at once and the page built again with them; many are
        // read on a worker while this page shows.
        const bool inlineRead = wanted_.size() <= inlineSummaryReads && reading_.isEmpty();
        loadWantedSummaries();
        if (inlineRead)
            return;  // summariesRead refreshed and emitted
    }
    emit changed();
}

QVariantMap HistoryPageModel::periodMap(const WorkPeriod& period) const
{
    const QDateTime now = clock_.now();
    const bool analyzing = actions_.isAnalyzing && actions_.isAnalyzing();
    const std::optional<QString>& selected = sessions_.selectedSessionId();
    const bool processing = analyzing && selected
        && std::any_of(period.sessions.begin(), period.sessions.end(),
                       [&](const RecordingSession& s) { return s.sessionId == *selected; });
    const qsizetype pending = period.pendingSessions().size();
    QString status;
    if (processing)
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
        return L10n::format(QStringLiteral("分析结果没有保存：%@"), L10n::string(*failure));
    };
    const bool expanded = expanded_.contains(period.id);
    QVariantList rows;
    int fragments = 0;
    for (const RecordingSession& session : period.sessions) {
        if (session.frameCount < fragmentFrameThreshold) {
            ++fragments;
            continue;
        }
        if (!expanded)
            continue;
        rows.append(QVariantMap{
            {QStringLiteral("id"), session.sessionId},
            {QStringLiteral("time"), session.startTime.toLocalTime().toString(QStringLiteral("HH:mm"))},
            {QStringLiteral("subtitle"), summaryPending(session.sessionId) ? QString()
                                                                          : unsavedText(session).value_or(sessionSubtitle(session, lookup_))},
            {QStringLiteral("duration"), session.formattedDuration(now)},
            {QStringLiteral("audio"), !session.audioFiles.isEmpty()},
            {QStringLiteral("analyzed"), session.hasAnalysis},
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
    const QVariantMap map = periodMap(*period);
    const auto replaceIn = [&](QVariantList& periods) {
        for (QVariant& entry : periods)
            if (entry.toMap().value(QStringLiteral("id")).toString() == periodId)
                entry = map;
    };
    for (QVariant& group : groups_) {
        QVariantMap groupMap = group.toMap();
        QVariantList periods = groupMap.value(QStringLiteral("periods")).toList();
        replaceIn(periods);
        groupMap.insert(QStringLiteral("periods"), periods);
        group = groupMap;
    }
    for (QVariant& row : rows_) {
        QVariantMap rowMap = row.toMap();
        if (rowMap.value(QStringLiteral("period")).toMap().value(QStringLiteral("id")).toString() == periodId) {
            rowMap.insert(QStringLiteral("period"), map);
            row = rowMap;
        }
    }
    emit changed();
}

void HistoryPageModel::analyzeWaiting()
{
    QList<RecordingSession> waiting;
    for (const WorkPeriod& period : periods_)
        waiting += period.pendingSessions();
    if (actions_.analyzePending)
        actions_.analyzePending(waiting);
}

void HistoryPageModel::analyzePeriod(const QString& periodId)
{
    if (batchRunning())
        return;
    for (const WorkPeriod& period : periods_)
        if (period.id == periodId && actions_.analyzePending)
            actions_.analyzePending(period.pendingSessions());
}

std::optional<RecordingSession> HistoryPageModel::sessionById(const QString& sessionId) const
{
    for (const RecordingSession& session : sessions_.sessions())
        if (session.sessionId == sessionId)
            return session;
    return std::nullopt;
}

void HistoryPageModel::openSession(const QString& sessionId)
{
    const std::optional<RecordingSession> session = sessionById(sessionId);
    if (!session)
        return;
    if (actions_.selectSession)
        actions_.selectSession(*session);
    router_.setSelectedDetailTab(NavigationRouter::DetailTab::report);
    if (actions_.onSelectSession)
        actions_.onSelectSession(*session);
}

void HistoryPageModel::openSessionFolder(const QString& sessionId)
{
    if (const std::optional<RecordingSession> session = sessionById(sessionId))
        sessions_.openSessionInFinder(*session);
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
