#include "core/config/write_failure_text.h"
#include "core/base/worker_pool.h"
#include "core/insights/insight_manager.h"

#include "core/base/background.h"
#include "core/base/heap.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/private_storage.h"
#include "core/config/settings_store.h"
#include "core/insights/insight_engine.h"
#include "core/insights/work_summary_generator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace vesk {

namespace {

const QString kInsightsTag = QStringLiteral("Insights");

// Reads the analysed sessions among `sessions` one at a time, in their order, and hands over each
// analysis that could be read.
template <typename Use>
void forEachAnalysis(const SessionAnalysisReader& reader, const QList<RecordingSession>& sessions, Use&& use,
                     const std::atomic<bool>* stop = nullptr)
{
    for (const RecordingSession& session : sessions) {
        if (stop && stop->load(std::memory_order_relaxed))
            return;
        if (!session.hasAnalysis)
            continue;
        if (std::optional<SessionAnalysis> analysis = reader.readAnalysis(session.sessionId))
            use(std::move(*analysis));
    }
}

// A year of history is hundreds of megabytes of analyses: each one is folded into the summary and
// let go before the next is read. When the analyses and the owner are as at the last fold, its kept
// result stands in for the fold and nothing is read. Only a fold that read every analysed session
// is kept: a stopped one is partial, and a session that did not read may read at the next look
// without its file changing.
WorkSummary summarize(const SessionAnalysisReader& reader, const KeptWorkSummary& kept,
                      const QList<RecordingSession>& sessions, const QString& owner, const QStringList& ownerNames,
                      const QDateTime& now, const std::atomic<bool>* stop = nullptr)
{
    const KeptWorkSummary::Inputs inputs = KeptWorkSummary::inputsOf(reader, sessions, owner, ownerNames);
    if (std::optional<WorkSummary> summary = kept.take(inputs, now))
        return std::move(*summary);
    WorkSummaryGenerator::Accumulator accumulator;
    qsizetype analysed = 0;
    qsizetype read = 0;
    for (const RecordingSession& session : sessions)
        analysed += session.hasAnalysis ? 1 : 0;
    forEachAnalysis(reader, sessions, [&](SessionAnalysis&& analysis) {
        accumulator.add(analysis);
        ++read;
    }, stop);
    WorkSummary summary = accumulator.finish(owner, ownerNames, now);
    if (read == analysed)
        kept.keep(inputs, summary);
    return summary;
}

} // namespace

InsightManager::InsightManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
    , clock_(deps_.clock ? *deps_.clock : systemClock())
    , keptSummary_(deps_.appDataDirectory)
{
    Q_ASSERT(deps_.analyses);
    Q_ASSERT(deps_.settings);
}

InsightManager::~InsightManager()
{
    stopBackgroundSummary();
}

void InsightManager::stopBackgroundSummary()
{
    summaryStop_->store(true);
    summaryStop_ = std::make_shared<std::atomic<bool>>(false);
    ++summaryGeneration_;
}

void InsightManager::assertMainThread() const
{
    Q_ASSERT(QThread::currentThread() == thread());
}

QString InsightManager::filePath() const
{
    return QDir(deps_.appDataDirectory).filePath(fileName);
}

void InsightManager::setWorkMetrics(std::optional<WorkMetrics> metrics)
{
    assertMainThread();
    if (workMetrics_ == metrics)
        return;
    workMetrics_ = std::move(metrics);
    emit workMetricsChanged();
}

void InsightManager::load(const QList<RecordingSession>& sessions, SummaryRefresh summary)
{
    assertMainThread();
    loadSavedInsights();
    refreshTodayInsights(sessions);
    refreshWorkspaceSummary(sessions, QString(), QStringList(), summary);
}

void InsightManager::loadSavedInsights()
{
    const JsonFile::ReadResult read = JsonFile::read(filePath(), kInsightsTag);
    QList<Insight> loaded;
    switch (read.status) {
    case JsonFile::Status::missing:
    case JsonFile::Status::unreadable:
    case JsonFile::Status::corrupt: // already moved aside by the reader
        break;
    case JsonFile::Status::ok:
        if (!read.document.isArray()) {
            logLine(kInsightsTag, QStringLiteral("%1 holds no list of cards; it is kept aside before the next write")
                                .arg(filePath()));
            keepFileAsideBeforeWrite_ = true;
            break;
        }
        // Card by card: one card that cannot be read must not cost the user the flags of the others.
        qsizetype skipped = 0;
        for (const QJsonValue& value : read.document.array()) {
            try {
                if (!value.isObject())
                    throw DecodeError("element is no object");
                loaded.append(Insight::fromJson(value.toObject(), DateEncoding::iso8601));
            } catch (const DecodeError& error) {
                ++skipped;
                logLine(kInsightsTag, QStringLiteral("skipped a card of %1: %2").arg(filePath(), QString::fromUtf8(error.what())));
            }
        }
        if (skipped > 0)
            keepFileAsideBeforeWrite_ = true;
        break;
    }
    if (insights_ != loaded) {
        insights_ = std::move(loaded);
        emit insightsChanged();
    }
}

QList<SessionAnalysis> InsightManager::loadAnalyses(const QList<RecordingSession>& sessions) const
{
    QList<SessionAnalysis> analyses;
    forEachAnalysis(*deps_.analyses, sessions, [&](SessionAnalysis&& analysis) { analyses.append(std::move(analysis)); });
    return analyses;
}

void InsightManager::refreshTodayInsights(const QList<RecordingSession>& sessions)
{
    assertMainThread();
    const QDateTime now = clock_.now();
    const QDate today = now.toTimeZone(deps_.timeZone).date();
    QList<RecordingSession> todays;
    for (const RecordingSession& session : sessions) {
        if (session.startTime.toTimeZone(deps_.timeZone).date() == today)
            todays.append(session);
    }

    QList<FrameAnalysis> frames;
    QList<TaskSegment> tasks;
    QMap<QString, qint64> appUsage;
    for (const SessionAnalysis& analysis : loadAnalyses(todays)) {
        frames.append(analysis.frameAnalyses);
        tasks.append(analysis.tasks);
        for (auto it = analysis.appUsage.cbegin(); it != analysis.appUsage.cend(); ++it)
            appUsage[it.key()] += it.value();
    }

    if (frames.isEmpty()) {
        if (!insights_.isEmpty()) {
            insights_.clear();
            emit insightsChanged();
        }
        setWorkMetrics(std::nullopt);
        return;
    }

    // The capture interval of the recordings (not a fixed two seconds), so that spans and
    // switch rates on the cards match what the user recorded.
    QList<Insight> fresh = InsightEngine::generateInsights(sessions, frames, tasks, appUsage,
                                                           deps_.settings->captureInterval(), now, deps_.timeZone);
    QHash<InsightType, const Insight*> earliestOfType;
    for (const Insight& current : insights_) {
        if (!earliestOfType.contains(current.type))
            earliestOfType.insert(current.type, &current);
    }
    for (Insight& card : fresh) {
        if (const Insight* previous = earliestOfType.value(card.type, nullptr)) {
            card.isRead = previous->isRead;
            card.isDismissed = previous->isDismissed;
        }
    }
    insights_ = std::move(fresh);
    emit insightsChanged();
    saveInsights();
}

void InsightManager::refreshWorkspaceSummary(const QList<RecordingSession>& sessions, const QString& ownerName,
                                             const QStringList& ownerNames, SummaryRefresh how)
{
    assertMainThread();
    const QString owner = ownerName.isEmpty() ? defaultOwnerName : ownerName;
    const quint64 generation = ++summaryGeneration_;
    if (how == SummaryRefresh::now) {
        workSummary_ = summarize(*deps_.analyses, keptSummary_, sessions, owner, ownerNames, clock_.now());
        emit workSummaryChanged();
        return;
    }
    // Begun on the next turn of the event loop: what the caller does next (at start-up, building
    // the windows) does not compete with reading the history, and refreshes asked for within one
    // turn read it once.
    QTimer::singleShot(0, this, [this, generation, sessions, owner, ownerNames, now = clock_.now()] {
        if (summaryGeneration_ == generation)
            startBackgroundSummary(generation, sessions, owner, ownerNames, now);
    });
}

void InsightManager::startBackgroundSummary(quint64 generation, const QList<RecordingSession>& sessions,
                                            const QString& owner, const QStringList& ownerNames,
                                            const QDateTime& now)
{
    if (!summaryPool_) {
        summaryPool_ = std::make_unique<WorkerPool>();
        summaryPool_->setMaxThreadCount(1);
    }
    const SessionAnalysisReader* reader = deps_.analyses;
    QFuture<WorkSummary> future =
        runInPool(*summaryPool_, [reader, kept = keptSummary_, sessions, owner, ownerNames, now, stop = summaryStop_] {
            WorkSummary summary = summarize(*reader, kept, sessions, owner, ownerNames, now, stop.get());
            // The analyses read and the frames folded are freed now; hand the pages back instead
            // of keeping them in this thread's heap for good.
            releaseFreedHeap();
            return summary;
        });
    startDetached(
        [](QPointer<InsightManager> self, quint64 generation, QFuture<WorkSummary> pending) -> QCoro::Task<void> {
            WorkSummary summary = co_await pending;
            if (!self || self->summaryGeneration_ != generation)
                co_return;
            self->workSummary_ = std::move(summary);
            emit self->workSummaryChanged();
        }(QPointer<InsightManager>(this), generation, std::move(future)),
        kInsightsTag);
}

void InsightManager::markInsightAsRead(const QUuid& id)
{
    setFlag({id}, &Insight::isRead);
}

void InsightManager::markInsightsAsRead(const QList<QUuid>& ids)
{
    setFlag(ids, &Insight::isRead);
}

void InsightManager::dismissInsight(const QUuid& id)
{
    setFlag({id}, &Insight::isDismissed);
}

void InsightManager::setFlag(const QList<QUuid>& ids, bool Insight::*flag)
{
    assertMainThread();
    bool found = false;
    for (const QUuid& id : ids) {
        const auto it = std::find_if(insights_.begin(), insights_.end(), [&](const Insight& card) { return card.id == id; });
        if (it == insights_.end())
            continue;
        (*it).*flag = true;
        found = true;
    }
    if (!found)
        return;
    emit insightsChanged();
    saveInsights();
}

void InsightManager::saveInsights()
{
    assertMainThread();
    const QString path = filePath();
    if (keepFileAsideBeforeWrite_ && QFileInfo::exists(path)) {
        const QString stamp = clock_.now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString target = path + QStringLiteral(".corrupt-") + stamp;
        for (int n = 2; QFile::exists(target); ++n)
            target = path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
        if (!QFile::copy(path, target)) {
            logLine(kInsightsTag, QStringLiteral("%1 holds cards that could not be read and no copy could be kept; not "
                                           "written")
                                .arg(path));
            setSaveError(QStringLiteral("%1 holds cards that could not be read and no copy could be kept").arg(path));
            return;
        }
        PrivateStorage::restrictFile(target);
        logLine(kInsightsTag, QStringLiteral("%1 held cards that could not be read; kept a copy as %2").arg(path, target));
    }
    keepFileAsideBeforeWrite_ = false;

    QJsonArray array;
    for (const Insight& card : insights_)
        array.append(card.toJson(DateEncoding::iso8601));
    QString error;
    if (!JsonFile::write(path, QJsonDocument(array), &error)) {
        logLine(kInsightsTag, QStringLiteral("could not write %1: %2").arg(path, error));
        setSaveError(error);
        return;
    }
    setSaveError(QString());
}

void InsightManager::setSaveError(const QString& reason)
{
    const QString shown = reason.isEmpty() ? QString() : writeFailureText(QStringLiteral("洞察保存失败：%@"), reason);
    if (shown == saveError_)
        return;
    saveError_ = shown;
    emit saveErrorChanged();
}

} // namespace vesk
