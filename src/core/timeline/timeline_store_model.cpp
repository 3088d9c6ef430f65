// Typed-text entry and automatic scheduling through the model.

#include "core/timeline/timeline_store.h"

#include "core/base/log.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/inbox/schedule_text_hint.h"
#include "core/timeline/timeline_day_rules.h"

#include <QPointer>
#include <QRegularExpression>

namespace vesk {

namespace {

// In the running language: the typed-input line shows it as it is.
QString windowMessage()
{
    return L10n::string(QStringLiteral("这天不在可编辑的 7 天窗口内，先切回今天或之后的日期再添加"));
}

// The message of a thrown error, for log lines.
QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The two numbers of "H:M" (empty pieces dropped, each a whole decimal with an optional sign).
std::optional<std::pair<qint64, qint64>> hourAndMinute(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    const QStringList pieces = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    qint64 values[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        values[i] = number.match(pieces[i]).hasMatch() ? pieces[i].toLongLong(&ok) : 0;
        if (!ok)
            return std::nullopt;
    }
    return std::pair{values[0], values[1]};
}

bool isMovable(const TimelineItem& item)
{
    return item.status == TimelineItemStatus::planned && item.source != TimelineItemSource::calendar
        && !item.isTimeUserSpecified();
}

} // namespace

std::variant<QString, APIFailure> TimelineStore::resolveKey() const
{
    if (!keyResolver_)
        return APIFailure::noKey();
    return keyResolver_();
}

APIFailure TimelineStore::report(const APIFailure& failure) const
{
    return failureReporter_ ? failureReporter_(failure) : failure;
}

QUrl TimelineStore::modelEndpoint() const
{
    return modelEndpoint_.isEmpty() ? AIScheduler::defaultBaseURL() : modelEndpoint_;
}

std::optional<std::pair<int, int>> TimelineStore::parseHHMM(const QString& text)
{
    const auto parsed = hourAndMinute(text);
    if (!parsed || parsed->first < 0 || parsed->first > 23 || parsed->second < 0 || parsed->second > 59)
        return std::nullopt;
    return std::pair{int(parsed->first), int(parsed->second)};
}

std::optional<QDateTime> TimelineStore::mergeTime(const QString& text, const QDateTime& day) const
{
    const auto parsed = hourAndMinute(text);
    constexpr qint64 limit = 1'000'000'000; // far past any date the calendar can form
    if (!parsed || std::abs(parsed->first) > limit || std::abs(parsed->second) > limit)
        return std::nullopt;
    // Hours and minutes past their range roll over into the following days, as a calendar does.
    const qint64 total = parsed->first * 60 + parsed->second;
    const qint64 dayShift = total >= 0 ? total / 1440 : -((-total + 1439) / 1440);
    const qint64 minuteOfDay = total - dayShift * 1440;
    const QDate date = localDate(day).addDays(dayShift);
    const QDateTime merged = dateAt(date, int(minuteOfDay / 60), int(minuteOfDay % 60));
    if (!merged.isValid())
        return std::nullopt;
    return merged;
}

AIScheduler::SchedulableTask TimelineStore::schedulableTask(const TimelineItem& item)
{
    return {item.id, item.title, item.boardMinutes(), item.category, item.priority, item.energyLevel};
}

AIScheduler::OccupiedSlot TimelineStore::occupiedSlot(const TimelineItem& item) const
{
    const QString format = QStringLiteral("HH:mm");
    return {VeskDateFormatters::string(item.scheduledDate, format, std::nullopt, timeZone_),
            VeskDateFormatters::string(item.boardEnd(), format, std::nullopt, timeZone_), item.title};
}

AIScheduler::UserPreference TimelineStore::fixedPreference()
{
    return {QStringLiteral("08:00"), QStringLiteral("23:00"), QStringLiteral("09:30"), QStringLiteral("12:00")};
}

QCoro::Task<void> TimelineStore::addItemFromText(QString text, std::optional<QDateTime> referenceDate)
{
    const std::variant<QString, APIFailure> key = resolveKey();
    if (const auto* failure = std::get_if<APIFailure>(&key)) {
        setInputError(failure->userMessage());
        co_return;
    }
    setIsParsingInput(true);
    setInputError(std::nullopt);
    const QDateTime current = now();
    const QDateTime reference = referenceDate ? *referenceDate : (days_.isEmpty() ? current : days_.first().date);
    const ScheduleTextHint hint = ScheduleTextHint::extract(text, current, timeZone_);
    const QDateTime requested = hint.date.value_or(reference);
    qsizetype target = dayIndex(requested);
    if (target < 0)
        target = dayIndex(reference);
    if (target < 0) {
        setIsParsingInput(false);
        setInputError(windowMessage());
        logLine(logTag, QStringLiteral("addItemFromText: 找不到目标日 bucket，放弃（intended=") + logDescription(requested)
                            + QStringLiteral("）"));
        co_return;
    }
    if (hint.date && !sameDay(days_[target].date, *hint.date)) {
        logLine(logTag, QStringLiteral("addItemFromText: 文本日期 ") + logDescription(*hint.date)
                            + QStringLiteral(" 超出 7 天窗口，退回选中列 ") + logDescription(days_[target].date));
    }
    const TimelineDay bucket = days_[target];
    const QDate bucketDay = localDate(bucket.date);

    QPointer<TimelineStore> self(this);
    const TimelineInputParser parser(std::get<QString>(key), modelEndpoint(), modelName, clock_, timeZone_);
    std::optional<TimelineInputParser::ParseResult> parsed;
    std::exception_ptr error;
    try {
        parsed = co_await parser.parse(text, bucket.date);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        logLine(logTag, QStringLiteral("addItemFromText: the plan store closed while the model answered"));
        co_return;
    }
    if (error) {
        const APIFailure failure = report(TimelineInputParser::failure(error));
        setInputError(failure.userMessage());
        logLine(logTag, QStringLiteral("addItemFromText error: ") + failure.detail());
        setIsParsingInput(false);
        co_return;
    }

    TimelineItem item = parsed->item;
    const QTime parsedTime = item.scheduledDate.toTimeZone(timeZone_).time();
    // The model's clock time on the target day; an hour before 07:00 is an unset time.
    const QDateTime modelTime = parsedTime.hour() < 7 ? dateAt(bucketDay, 9, 0)
                                                      : dateAt(bucketDay, parsedTime.hour(), parsedTime.minute());
    if (hint.time) {
        QDateTime start = dateAt(bucketDay, hint.time->hour, hint.time->minute);
        if (!start.isValid())
            start = dateAt(bucketDay, parsedTime.hour(), parsedTime.minute());
        if (start.isValid())
            item.scheduledDate = start;
        item.timeIsUserSpecified = true;
    } else if (parsed->hasExplicitTime) {
        if (modelTime.isValid())
            item.scheduledDate = modelTime;
        item.timeIsUserSpecified = true;
    } else {
        item.timeIsUserSpecified = false;
        if (modelTime.isValid())
            item.scheduledDate = modelTime;
        const std::optional<QDateTime> slot = co_await autoScheduleSingle(item, bucket);
        if (!self) {
            logLine(logTag, QStringLiteral("addItemFromText: the plan store closed while the model answered"));
            co_return;
        }
        // A slot off the target day (a start past midnight) would put the item into a bucket of
        // another day; the free-slot rule places it on its own day instead.
        const qsizetype current = dayIndex(bucket.date);
        if (slot && localDate(*slot) == bucketDay)
            item.scheduledDate = *slot;
        else
            item.scheduledDate = resolveConflict(item, current >= 0 ? days_[current] : bucket);
    }

    // The window may have changed while the model answered: find the bucket by its date again.
    target = dayIndex(bucket.date);
    if (target < 0) {
        setIsParsingInput(false);
        setInputError(windowMessage());
        logLine(logTag, QStringLiteral("addItemFromText: 找不到目标日 bucket，放弃（intended=") + logDescription(bucket.date)
                            + QStringLiteral("）"));
        co_return;
    }
    days_[target].items.append(item);
    sortDayItems();
    persistIfNeeded();
    if (onTaskCreated)
        onTaskCreated(item);
    const QString hintTime = hint.time ? QStringLiteral("%1:%2").arg(hint.time->hour).arg(hint.time->minute)
                                       : QStringLiteral("nil");
    const QString hintDate = hint.date ? logDescription(*hint.date) : QStringLiteral("nil");
    logLine(logTag, QStringLiteral("addItemFromText: added '") + item.title + QStringLiteral("' at ")
                        + logDescription(item.scheduledDate) + QStringLiteral(" (localTime=") + hintTime
                        + QStringLiteral(", localDate=") + hintDate + QStringLiteral(", llmExplicitTime=")
                        + (parsed->hasExplicitTime ? QStringLiteral("true") : QStringLiteral("false"))
                        + QStringLiteral(")"));
    setIsParsingInput(false);
}

QCoro::Task<std::optional<QDateTime>> TimelineStore::autoScheduleSingle(TimelineItem item, TimelineDay targetDay)
{
    const std::variant<QString, APIFailure> key = resolveKey();
    if (!std::holds_alternative<QString>(key))
        co_return std::nullopt;
    QList<AIScheduler::OccupiedSlot> occupied;
    for (const TimelineItem& other : std::as_const(targetDay.items))
        occupied.append(occupiedSlot(other));
    QList<AIScheduler::SchedulableTask> tasks;
    tasks.append(schedulableTask(item));
    const AIScheduler scheduler(std::get<QString>(key), modelEndpoint(), clock_, timeZone_);
    QPointer<TimelineStore> self(this);
    QList<AIScheduler::ScheduledSlot> answer;
    std::exception_ptr error;
    try {
        answer = co_await scheduler.schedule(tasks, occupied, targetDay.date, fixedPreference());
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        logLine(logTag, QStringLiteral("autoScheduleSingle fallback to resolveConflict: ") + describe(error));
        co_return std::nullopt;
    }
    if (!self || answer.isEmpty())
        co_return std::nullopt;
    co_return mergeTime(answer.first().startTime, targetDay.date);
}

QCoro::Task<void> TimelineStore::autoSchedule(QDateTime day)
{
    const std::variant<QString, APIFailure> key = resolveKey();
    if (const auto* failure = std::get_if<APIFailure>(&key)) {
        setScheduleError(failure->userMessage());
        co_return;
    }
    setIsScheduling(true);
    setScheduleError(std::nullopt);
    const qsizetype index = dayIndex(day);
    const auto finish = [this](const std::optional<QString>& message) {
        if (message)
            setScheduleError(message);
        setIsScheduling(false);
    };
    if (index < 0) {
        finish(L10n::string(QStringLiteral("该日期不在当前时间窗口内")));
        co_return;
    }
    const TimelineDay target = days_[index];
    if (target.items.isEmpty()) {
        finish(L10n::string(QStringLiteral("这天暂无可排程任务")));
        co_return;
    }
    QList<AIScheduler::SchedulableTask> tasks;
    QList<AIScheduler::OccupiedSlot> occupied;
    QSet<QString> movableIDs;
    for (const TimelineItem& item : target.items) {
        if (isMovable(item)) {
            tasks.append(schedulableTask(item));
            movableIDs.insert(item.id);
        }
    }
    for (const TimelineItem& item : target.items) {
        if (!movableIDs.contains(item.id))
            occupied.append(occupiedSlot(item));
    }
    if (tasks.isEmpty()) {
        finish(L10n::string(QStringLiteral("这天没有可重排的任务（钉钉日程与你指定了时间的任务不会被改动）")));
        co_return;
    }
    logLine(logTag, QStringLiteral("autoSchedule: 目标日=")
                        + VeskDateFormatters::string(target.date, QStringLiteral("HH:mm"), std::nullopt, timeZone_)
                        + QStringLiteral(" 可排=%1 占用=%2（含钉钉日程，不动）").arg(tasks.size()).arg(occupied.size()));

    const AIScheduler scheduler(std::get<QString>(key), modelEndpoint(), clock_, timeZone_);
    QPointer<TimelineStore> self(this);
    QList<AIScheduler::ScheduledSlot> answer;
    std::exception_ptr error;
    try {
        answer = co_await scheduler.schedule(tasks, occupied, target.date, fixedPreference());
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        logLine(logTag, QStringLiteral("autoSchedule: the plan store closed while the model answered"));
        co_return;
    }
    if (error) {
        const APIFailure failure = report(APIFailure::from(error));
        logLine(logTag, QStringLiteral("autoSchedule error: ") + failure.detail());
        finish(failure.userMessage());
        co_return;
    }
    applyScheduledSlots(answer, movableIDs);
    persistIfNeeded();
    logLine(logTag, QStringLiteral("autoSchedule: updated %1 tasks").arg(answer.size()));
    finish(std::nullopt);
}

void TimelineStore::applyScheduledSlots(const QList<AIScheduler::ScheduledSlot>& answer, const QSet<QString>& movableIDs)
{
    // Only the items sent as movable may move, and only while they still are: the model's answer
    // must never shift a calendar event, a finished item or a time the user fixed.
    QHash<QString, AIScheduler::ScheduledSlot> byID;
    for (const AIScheduler::ScheduledSlot& slot : answer) {
        if (movableIDs.contains(slot.id))
            byID.insert(slot.id, slot);
    }
    QSet<QString> applied;
    for (TimelineDay& day : days_) {
        for (TimelineItem& item : day.items) {
            const auto slot = byID.constFind(item.id);
            if (slot == byID.cend() || !isMovable(item))
                continue;
            applied.insert(item.id);
            const auto time = parseHHMM(slot->startTime);
            if (!time)
                continue;
            const QDateTime start = dateAt(localDate(item.scheduledDate), time->first, time->second);
            if (start.isValid())
                item.scheduledDate = start;
        }
    }
    sortDayItems();
    if (!onTaskConfirmed)
        return;
    for (const TimelineDay& day : std::as_const(days_)) {
        for (const TimelineItem& item : day.items) {
            if (applied.contains(item.id))
                onTaskConfirmed(item);
        }
    }
}

} // namespace vesk
