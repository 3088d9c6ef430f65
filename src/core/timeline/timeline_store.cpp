#include "core/timeline/timeline_store.h"

#include "core/base/background.h"
#include "core/base/log.h"
#include "core/config/vesk_config.h"
#include "core/config/write_failure_text.h"
#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_day_rules.h"
#include "core/timeline/timeline_demo_plan.h"

#include <QMap>
#include <QSet>

#include <memory>
#include <utility>
#include <vector>

namespace vesk {

TimelineStore::TimelineStore(KeyResolver keyResolver, FailureReporter failureReporter, Dependencies dependencies,
                             QObject* parent)
    : QObject(parent)
    , keyResolver_(std::move(keyResolver))
    , failureReporter_(std::move(failureReporter))
    , folder_(dependencies.folder.isEmpty() ? VeskConfig::appDataDirectory() : dependencies.folder)
    , clock_(dependencies.clock ? *dependencies.clock : systemClock())
    , timeZone_(dependencies.timeZone.value_or(QTimeZone::systemTimeZone()))
    , ledger_(std::move(dependencies.ledger))
    , modelEndpoint_(std::move(dependencies.modelEndpoint))
{
    // First: a listener of these signals finds the item ids already counted as changed.
    for (const auto signal : {&TimelineStore::daysChanged, &TimelineStore::unscheduledItemsChanged,
                              &TimelineStore::archiveChanged})
        connect(this, signal, this, [this] { ++itemsRevision_; });
    TimelinePersistence::LoadResult plan = TimelinePersistence::load(folder_, std::move(dependencies.earlyLoad));
    planWritable_ = !plan.mustNotOverwrite;
    bool builtDemo = false;
    bool relocalizedDemo = false;
    if (plan.snapshot && !plan.snapshot->days.isEmpty()) {
        // Moved, not shared: the window is rebuilt below, and a list still shared would be copied.
        days_ = std::move(plan.snapshot->days);
        currentNarrative_ = std::move(plan.snapshot->currentNarrative);
        migrationSuggestions_ = std::move(plan.snapshot->migrationSuggestions);
        draftActions_ = std::move(plan.snapshot->draftActions);
        unscheduledItems_ = std::move(plan.snapshot->unscheduledItems).value_or(QList<TimelineItem>());
        logLine(logTag, QStringLiteral("init: loaded %1 days from disk").arg(days_.size()));
        plan.snapshot.reset();
        relocalizedDemo = TimelineDemoPlan::speakRunningLanguage(days_, unscheduledItems_, currentNarrative_,
                                                                 migrationSuggestions_, draftActions_);
    } else {
        TimelineDemoPlan demo = TimelineDemoPlan::build(now(), timeZone_);
        days_ = std::move(demo.days);
        currentNarrative_ = std::move(demo.narrative);
        migrationSuggestions_ = demo.migrationSuggestions.mid(0, maxMigrationSuggestions);
        draftActions_ = std::move(demo.draftActions);
        logLine(logTag, QStringLiteral("init: loaded mock data (no persisted data)"));
        builtDemo = true;
    }
    const int removed = normalizeDays();
    // A demo plan is kept at once: runs, banners and notes are keyed by its items' ids, and a plan
    // built again at the next start would give them new ones.
    if (removed > 0 || ((builtDemo || relocalizedDemo) && planWritable_))
        persistIfNeeded();
}

TimelineStore::TimelineStore(KeyResolver keyResolver, FailureReporter failureReporter, QObject* parent)
    : TimelineStore(std::move(keyResolver), std::move(failureReporter), Dependencies{}, parent)
{
}

TimelineStore::~TimelineStore()
{
    writer_.flush();
}

// --- Small helpers ---

QDateTime TimelineStore::now() const
{
    return clock_.now();
}

std::shared_ptr<TaskMergeLedger> TimelineStore::ledger() const
{
    return ledger_ ? ledger_ : TaskMergeLedger::shared();
}

DeletedTimelineItemStore& TimelineStore::deletedBin()
{
    if (!deletedBin_)
        deletedBin_ = std::make_unique<DeletedTimelineItemStore>(folder_);
    return *deletedBin_;
}

QDate TimelineStore::localDate(const QDateTime& time) const
{
    return time.toTimeZone(timeZone_).date();
}

bool TimelineStore::sameDay(const QDateTime& a, const QDateTime& b) const
{
    return localDate(a) == localDate(b);
}

QDateTime TimelineStore::dateAt(const QDate& day, int hour, int minute) const
{
    const QDateTime time(day, QTime(hour, minute), timeZone_);
    return time.isValid() ? time.toUTC() : QDateTime();
}

qsizetype TimelineStore::dayIndex(const QDateTime& date) const
{
    const QDate wanted = localDate(date);
    for (qsizetype i = 0; i < days_.size(); ++i) {
        if (localDate(days_[i].date) == wanted)
            return i;
    }
    return -1;
}

TimelineStore::BucketPosition TimelineStore::findBucketItem(const QString& id) const
{
    for (int pass = 0; pass < 2; ++pass) {
        const QList<TimelineDay>& buckets = pass == 0 ? days_ : laterDays_;
        for (qsizetype day = 0; day < buckets.size(); ++day) {
            const QList<TimelineItem>& items = buckets[day].items;
            for (qsizetype index = 0; index < items.size(); ++index) {
                if (items[index].id == id)
                    return BucketPosition{day, index, pass == 1};
            }
        }
    }
    return {};
}

QList<TimelineItem>& TimelineStore::bucketItems(const BucketPosition& position)
{
    return (position.later ? laterDays_ : days_)[position.day].items;
}

const TimelineItem& TimelineStore::bucketItem(const BucketPosition& position) const
{
    return (position.later ? laterDays_ : days_)[position.day].items[position.index];
}

TimelineItem& TimelineStore::bucketItem(const BucketPosition& position)
{
    return bucketItems(position)[position.index];
}

void TimelineStore::removeBucketItem(const BucketPosition& position)
{
    bucketItems(position).removeAt(position.index);
    if (position.later && laterDays_[position.day].items.isEmpty())
        laterDays_.removeAt(position.day);
}

void TimelineStore::bucketsChanged(bool later)
{
    if (!later)
        emit daysChanged();
}

QDateTime TimelineStore::defaultStart(const TimelineDay& day) const
{
    const QDateTime current = now();
    if (sameDay(day.date, current))
        return std::max(day.date, current);
    const QDateTime nine = dateAt(localDate(day.date), 9, 0);
    return nine.isValid() ? nine : day.date;
}

QString TimelineStore::dayLabel(const QDateTime& date, int offset) const
{
    if (offset == 0)
        return QStringLiteral("今天");
    if (offset == 1)
        return QStringLiteral("明天");
    static const QString weekdays = QStringLiteral("日一二三四五六");
    const QDate local = localDate(date);
    return QStringLiteral("周") + weekdays[local.dayOfWeek() % 7] + QLatin1Char(' ') + QString::number(local.month())
        + QLatin1Char('/') + QString::number(local.day());
}

QDateTime TimelineStore::resolveConflict(const TimelineItem& item, const TimelineDay& day) const
{
    return TimelineDayRules::resolveConflict(item, day, timeZone_);
}

// --- Window ---

int TimelineStore::normalizeDays()
{
    const QDate today = localDate(now());
    QList<QDate> windowDates;
    QList<QDateTime> windowStarts;
    for (int offset = 0; offset < timelineRangeDays; ++offset) {
        const QDate date = today.addDays(offset);
        const QDateTime start = date.startOfDay(timeZone_);
        if (!date.isValid() || !start.isValid())
            continue;
        windowDates.append(date);
        windowStarts.append(start.toUTC());
    }
    QList<QList<TimelineItem>> buckets(windowDates.size());
    QList<TimelineItem> past;
    QMap<QDate, QList<TimelineItem>> later;
    qsizetype laterCount = 0;

    // Every item is moved from its old bucket into its new one, never copied: first each item's
    // place is found (and a start in the small hours repaired), then each list is filled at its
    // final size.
    QList<TimelineDay> oldDays = std::exchange(days_, {});
    QList<TimelineDay> oldLaterDays = std::exchange(laterDays_, {});
    constexpr qsizetype toPast = -1;
    constexpr qsizetype toLater = -2;
    std::vector<qsizetype> places;
    QList<qsizetype> bucketSizes(windowDates.size(), 0);
    // A window day whose offset from UTC holds all day (every day but those of a clock change):
    // its items' day and hour follow from their instants, without a time-zone conversion each.
    struct SteadyDay {
        qint64 start = 0; // milliseconds since the epoch
        qint64 end = 0;
    };
    std::vector<std::optional<SteadyDay>> steadyDays;
    for (qsizetype k = 0; k < windowDates.size(); ++k) {
        const QDateTime end = windowDates[k].addDays(1).startOfDay(timeZone_);
        const bool steady = end.isValid()
            && timeZone_.offsetFromUtc(windowStarts[k]) == timeZone_.offsetFromUtc(end.addMSecs(-1))
            && windowStarts[k].msecsTo(end) == qint64(24) * 3600 * 1000;
        steadyDays.push_back(steady ? std::optional<SteadyDay>(SteadyDay{windowStarts[k].toMSecsSinceEpoch(),
                                                                          end.toMSecsSinceEpoch()})
                                    : std::nullopt);
    }
    const auto steadyPlace = [&steadyDays](const TimelineItem& item) -> qsizetype {
        const qint64 at = item.scheduledDate.toMSecsSinceEpoch();
        for (std::size_t k = 0; k < steadyDays.size(); ++k) {
            const std::optional<SteadyDay>& day = steadyDays[k];
            if (day && at >= day->start && at < day->end) {
                // A start in the small hours may need the repair below.
                const bool early = (at - day->start) < qint64(7) * 3600 * 1000;
                return early && !item.isTimeUserSpecified() ? -1 : qsizetype(k);
            }
        }
        return -1;
    };
    for (QList<TimelineDay>* old : {&oldDays, &oldLaterDays}) {
        for (TimelineDay& day : *old) {
            for (TimelineItem& item : day.items) {
                if (const qsizetype steady = item.scheduledDate.isValid() ? steadyPlace(item) : -1; steady >= 0) {
                    ++bucketSizes[steady];
                    places.push_back(steady);
                    continue;
                }
                QDateTime local = item.scheduledDate.toTimeZone(timeZone_);
                if (local.time().hour() <= 6 && !item.isTimeUserSpecified()) {
                    // A start in the small hours is an unset time, not a plan: move hour 0 to 9.
                    const int hour = local.time().hour() == 0 ? 9 : local.time().hour();
                    const QDateTime repaired = dateAt(local.date(), hour, local.time().minute());
                    if (repaired.isValid()) {
                        item.scheduledDate = repaired;
                        local = repaired.toTimeZone(timeZone_);
                    }
                }
                const QDate date = local.date();
                const qsizetype position = windowDates.indexOf(date);
                if (position >= 0)
                    ++bucketSizes[position];
                places.push_back(position >= 0 ? position : date < today ? toPast : toLater);
            }
        }
    }
    for (qsizetype k = 0; k < buckets.size(); ++k)
        buckets[k].reserve(bucketSizes[k]);
    std::size_t next = 0;
    for (QList<TimelineDay>* old : {&oldDays, &oldLaterDays}) {
        for (TimelineDay& day : *old) {
            for (TimelineItem& item : day.items) {
                const qsizetype place = places[next++];
                if (place >= 0) {
                    buckets[place].append(std::move(item));
                } else if (place == toPast) {
                    past.append(std::move(item));
                } else {
                    const QDate date = localDate(item.scheduledDate);
                    later[date].append(std::move(item));
                    ++laterCount;
                }
            }
        }
    }
    oldDays.clear();
    oldLaterDays.clear();
    if (!past.isEmpty() || laterCount > 0) {
        logLine(logTag, QStringLiteral("normalizeDays: 跳过窗口外任务 过去=%1（转入归档） 其他=%2").arg(past.size()).arg(laterCount));
    }
    if (!past.isEmpty()) {
        QList<TimelineItem> merged = TimelineArchive::merge(storedArchive(), past, now(), timeZone_);
        QSet<QString> before;
        for (const TimelineItem& item : std::as_const(storedArchive()))
            before.insert(item.id);
        QSet<QString> after;
        for (const TimelineItem& item : std::as_const(merged))
            after.insert(item.id);
        if (before != after) {
            setArchive(std::move(merged));
            saveArchive();
        }
    }

    int removed = 0;
    QList<TimelineDay> days;
    days.reserve(windowDates.size());
    for (qsizetype k = 0; k < windowDates.size(); ++k) {
        const qsizetype before = buckets[k].size();
        QList<TimelineItem> items = TimelineDayRules::dedupCalendarItems(std::move(buckets[k]));
        removed += int(before - items.size());
        TimelineDayRules::sortDay(items);
        days.append(TimelineDay{dayLabel(windowStarts[k], int(k)), windowStarts[k], std::move(items)});
    }
    days_ = std::move(days);
    laterDays_.clear();
    for (auto it = later.begin(); it != later.end(); ++it) {
        QList<TimelineItem> items = std::move(it.value());
        TimelineDayRules::sortDay(items);
        const QDateTime start = it.key().startOfDay(timeZone_).toUTC();
        laterDays_.append(TimelineDay{dayLabel(start, int(today.daysTo(it.key()))), start, std::move(items)});
    }
    emit daysChanged();
    if (removed > 0)
        logLine(logTag, QStringLiteral("normalizeDays: 清掉 %1 条同时段同名的重复日程").arg(removed));
    return removed;
}

// --- Persistence ---

void TimelineStore::persistIfNeeded()
{
    ++itemsRevision_;
    if (batchWriteDepth_ > 0) {
        batchWriteDirty_ = true;
        return;
    }
    persistNow();
}

bool TimelineStore::persistAndWait()
{
    ++itemsRevision_;
    // What a pending batch would have written is in this write.
    batchWriteDirty_ = false;
    persistNow();
    writer_.flush();
    return !planSaveError_;
}

void TimelineStore::beginBatchWrites()
{
    ++batchWriteDepth_;
}

void TimelineStore::endBatchWrites()
{
    batchWriteDepth_ = std::max(0, batchWriteDepth_ - 1);
    if (batchWriteDepth_ == 0 && batchWriteDirty_) {
        batchWriteDirty_ = false;
        persistNow();
    }
}

void TimelineStore::persistNow()
{
    if (!planWritable_) {
        logLine(QStringLiteral("TimelinePersistence"),
                QStringLiteral("save error: an unreadable timeline.json could not be moved aside; not writing over it"));
        setSaveError(planSaveError_, writeFailureText(QStringLiteral("日程保存失败：%@"), QStringLiteral("无法读取的旧文件没能移到一旁，没有覆盖它")));
        return;
    }
    // Copies share their items with the store's lists: handing them over costs no item copy, and a
    // later change of the store's lists leaves them as they are.
    auto snapshot = std::make_shared<TimelineSnapshot>();
    snapshot->days.reserve(days_.size() + laterDays_.size());
    snapshot->days.append(days_);
    snapshot->days.append(laterDays_);
    snapshot->currentNarrative = currentNarrative_;
    snapshot->migrationSuggestions = migrationSuggestions_;
    snapshot->draftActions = draftActions_;
    snapshot->savedAt = now();
    snapshot->unscheduledItems = unscheduledItems_;
    auto failure = std::make_shared<std::optional<QString>>();
    writer_.post(
        QStringLiteral("plan"),
        [folder = folder_, snapshot, failure, cache = &planText_] {
            QString error;
            if (!TimelinePersistence::save(folder, *snapshot, cache, &error))
                *failure = error;
        },
        [this, failure] {
            setSaveError(planSaveError_,
                         *failure ? std::optional<QString>(writeFailureText(QStringLiteral("日程保存失败：%@"), **failure)) : std::nullopt);
        });
}

void TimelineStore::saveArchive()
{
    ++itemsRevision_;
    storedArchive(); // whether the file may be written over is known once it was read
    if (!archiveWritable_) {
        logLine(QStringLiteral("TimelineArchive"),
                QStringLiteral("save error: an unreadable timeline-archive.json could not be moved aside; not writing over it"));
        setSaveError(archiveSaveError_,
                     writeFailureText(QStringLiteral("日程归档保存失败：%@"), QStringLiteral("无法读取的旧文件没能移到一旁，没有覆盖它")));
        return;
    }
    auto failure = std::make_shared<std::optional<QString>>();
    writer_.post(
        QStringLiteral("archive"),
        [folder = folder_, items = storedArchive(), at = now(), failure, cache = &archiveText_] {
            QString error;
            if (!TimelineArchive::save(folder, items, at, cache, &error))
                *failure = error;
        },
        [this, failure] {
            setSaveError(archiveSaveError_,
                         *failure ? std::optional<QString>(writeFailureText(QStringLiteral("日程归档保存失败：%@"), **failure)) : std::nullopt);
        });
}

std::optional<QString> TimelineStore::recordMerge(const QString& absorbedID, const QString& primaryID,
                                                  const QString& source, const std::optional<QString>& originalTitle,
                                                  const std::optional<QString>& originalDetail, const QDateTime& at)
{
    std::optional<QString> failure = ledger()->record(absorbedID, primaryID, source, originalTitle, originalDetail, at);
    setSaveError(mergeSaveError_,
                 failure ? std::optional<QString>(writeFailureText(QStringLiteral("合并记录没有保存：%@"), *failure)) : std::nullopt);
    return failure;
}

void TimelineStore::flushWrites()
{
    writer_.flush();
}

void TimelineStore::setArchive(QList<TimelineItem> archive)
{
    archiveItems_ = std::move(archive);
    archiveLoaded_ = true;
    archiveIDs_.reset();
    emit archiveChanged();
}

void TimelineStore::prefetchArchive()
{
    if (archiveLoaded_ || archivePrefetch_.isValid())
        return;
    archivePrefetch_ =
        runInPool(*QThreadPool::globalInstance(), [folder = folder_] { return TimelineArchive::load(folder); });
    // Taken in as soon as it is read; nothing that was shown changes, since nothing read it yet.
    auto* watcher = new QFutureWatcher<TimelineArchive::LoadResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (archiveLoaded_ || !archivePrefetch_.isValid())
            return;
        storedArchive();
        emit archiveChanged();
    });
    watcher->setFuture(archivePrefetch_);
}

bool TimelineStore::releaseArchive()
{
    // A read ahead still under way is not taken in when it lands.
    if (archivePrefetch_.isValid()) {
        archivePrefetch_ = {};
        return true;
    }
    // Every change of the archive posts its save in the same call, so with nothing posted still
    // unreported and no failure the file holds what the items do; the save cache is touched only
    // by those writes.
    if (!archiveLoaded_ || !writer_.idle() || archiveSaveError_ || !archiveWritable_)
        return false;
    archiveItems_ = {};
    archiveLoaded_ = false;
    archiveIDs_.reset();
    archiveText_.forget();
    return true;
}

const QList<TimelineItem>& TimelineStore::storedArchive() const
{
    if (!archiveLoaded_) {
        // A read begun by prefetchArchive() is waited for, never repeated: the file is the same,
        // since only this store writes it and every write starts from the archive as read.
        TimelineArchive::LoadResult archive =
            archivePrefetch_.isValid() ? archivePrefetch_.takeResult() : TimelineArchive::load(folder_);
        archivePrefetch_ = {};
        archiveItems_ = std::move(archive.items);
        archiveWritable_ = !archive.mustNotOverwrite;
        archiveLoaded_ = true;
        archiveIDs_.reset();
        ++itemsRevision_;
    }
    return archiveItems_;
}

QList<TimelineItem>& TimelineStore::storedArchive()
{
    std::as_const(*this).storedArchive();
    return archiveItems_;
}

void TimelineStore::setUnscheduled(QList<TimelineItem> items)
{
    unscheduledItems_ = std::move(items);
    emit unscheduledItemsChanged();
}

void TimelineStore::sortDayItems()
{
    for (TimelineDay& day : days_)
        TimelineDayRules::sortDay(day.items);
    for (TimelineDay& day : laterDays_)
        TimelineDayRules::sortDay(day.items);
    emit daysChanged();
}

void TimelineStore::setIsParsingInput(bool value)
{
    if (isParsingInput_ == value)
        return;
    isParsingInput_ = value;
    emit isParsingInputChanged();
}

void TimelineStore::setInputError(const std::optional<QString>& value)
{
    if (inputError_ == value)
        return;
    inputError_ = value;
    emit inputErrorChanged();
}

void TimelineStore::setIsScheduling(bool value)
{
    if (isScheduling_ == value)
        return;
    isScheduling_ = value;
    emit isSchedulingChanged();
}

void TimelineStore::setSaveError(std::optional<QString>& slot, const std::optional<QString>& value)
{
    if (slot == value)
        return;
    const std::optional<QString> before = saveError();
    slot = value;
    if (saveError() != before)
        emit saveErrorChanged();
}

void TimelineStore::setScheduleError(const std::optional<QString>& value)
{
    if (scheduleError_ == value)
        return;
    scheduleError_ = value;
    emit scheduleErrorChanged();
}

} // namespace vesk
