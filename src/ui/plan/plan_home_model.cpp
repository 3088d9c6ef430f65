#include "ui/plan/plan_home_model.h"

#include "core/analysis/analysis_manager.h"
#include "core/base/background.h"
#include "core/base/clock.h"
#include "core/base/day_change_notifier.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/config/vesk_language.h"
#include "core/connectors/product_telemetry.h"
#include "core/capture/recording_manager.h"
#include "core/dispatch/work_item_action_coordinator.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_day_rules.h"
#include "core/timeline/timeline_store.h"

#include <QPointer>
#include <QScopeGuard>
#include <QUuid>

#include <algorithm>

namespace vesk {

namespace {

const QString kPlanHomeTag = QStringLiteral("PlanHomeView");

QString trimmed(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

QString newDecisionID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QString toRaw(CalendarMode mode)
{
    switch (mode) {
    case CalendarMode::day: return QStringLiteral("day");
    case CalendarMode::week: return QStringLiteral("week");
    case CalendarMode::month: return QStringLiteral("month");
    }
    return {};
}

std::optional<CalendarMode> calendarModeFromRaw(const QString& raw)
{
    for (CalendarMode mode : {CalendarMode::day, CalendarMode::week, CalendarMode::month}) {
        if (toRaw(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

PlanHomeModel::PlanHomeModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
{
    pendingList_ = new PendingListModel([this](const PendingAction& action) { return cardContent(action); }, this);
    anchorDate_ = now();
    dayList_ = new DayListModel({this, deps_.sessions, deps_.timeline, deps_.clock,
                                 [this](const QString& event, const QMap<QString, QString>& properties) {
                                     track(event, properties);
                                 }},
                                this);
    calendar_ = new CalendarPaneModel(this, deps_.timeline, deps_.clock, this);
    editor_ = new PlanItemEditorModel({deps_.timeline, [this](const QString& id) { return dayList_->deleteItem(id); }},
                                      this);
    historyOrganizer_ = new HistoryOrganizerModel(deps_.sessions, deps_.clock, this);
    if (deps_.dispatch) {
        dispatch_ = new PlanDispatchModel(*deps_.dispatch, *this, this);
        deps_.actions.dispatchItem = [this](const TimelineItem& item, AgentTarget target) {
            dispatch_->dispatchItem(item, target);
        };
    }

    connect(deps_.router, &NavigationRouter::selectedPageChanged, this, &PlanHomeModel::pageChanged);
    connect(deps_.router, &NavigationRouter::selectedTasksSubmoduleChanged, this, &PlanHomeModel::pageChanged);

    for (auto signal : {&RecordingManager::isRecordingChanged, &RecordingManager::elapsedSecondsChanged,
                        &RecordingManager::recordingStartTimeChanged})
        connect(deps_.recording, signal, this, &PlanHomeModel::observationChanged);
    connect(deps_.analysis, &AnalysisManager::statusChanged, this, &PlanHomeModel::observationChanged);
    connect(deps_.sessions, &SessionStore::sessionsChanged, this, &PlanHomeModel::observationChanged);

    for (auto signal : {&SessionStore::currentPendingActionsChanged, &SessionStore::livePendingActionsBySessionChanged,
                        &SessionStore::todayDecisionsChanged, &SessionStore::taskGroupsChanged,
                        &SessionStore::openSuspectedRelationsChanged})
        connect(deps_.sessions, signal, this, &PlanHomeModel::refreshInbox);
    for (auto signal : {&SessionStore::isBackfillingChanged, &SessionStore::canUndoBackfillChanged,
                        &SessionStore::backfillNoticeChanged, &SessionStore::canUndoTaskGroupChangeChanged,
                        &SessionStore::canUndoReconciliationUpdateChanged,
                        &SessionStore::canUndoFinalReconciliationChanged,
                        &SessionStore::canUndoCrossSessionMergeChanged, &SessionStore::historyOrganizerChanged})
        connect(deps_.sessions, signal, this, &PlanHomeModel::deskChanged);

    for (auto signal : {&TimelineStore::daysChanged, &TimelineStore::archiveChanged,
                        &TimelineStore::saveErrorChanged}) {
        connect(deps_.timeline, signal, this, [this] {
            // Dropped at once, also while the views' refresh waits: what is read meanwhile is the new plan.
            dayItems_.clear();
            if (deferRefresh_) {
                planChangeWanted_ = true;
                return;
            }
            emit planChanged();
            // The cards' same-work warnings read the plan.
            refreshPendingList();
        });
    }
    if (deps_.dayChange)
        connect(deps_.dayChange, &DayChangeNotifier::dayChanged, this,
                [this](const QDate& previous, const QDate&) { followDayChange(previous); });
    refreshInbox();
}

PlanHomeModel::~PlanHomeModel()
{
    lifetime_.request_stop();
}

QDateTime PlanHomeModel::now() const
{
    return deps_.clock->now();
}

bool PlanHomeModel::isToday(const QDateTime& date) const
{
    const QTimeZone& zone = deps_.timeline->timeZone();
    return date.toTimeZone(zone).date() == now().toTimeZone(zone).date();
}

QString PlanHomeModel::dayName(const QDateTime& date) const
{
    const bool english = VeskLanguage::current() == VeskLanguage::en;
    return VeskDateFormatters::string(date, english ? QStringLiteral("MMM d") : QStringLiteral("M月d日"),
                                      QLocale(english ? QStringLiteral("en_US") : QStringLiteral("zh_CN")),
                                      deps_.timeline->timeZone());
}

void PlanHomeModel::setConversationInput(const QString& text)
{
    if (text == conversationInput_)
        return;
    conversationInput_ = text;
    emit conversationInputChanged();
}

QVariantList PlanHomeModel::promptCards() const
{
    const auto card = [](const char* icon, const char* color, const char* title, const char* subtitle) {
        return QVariantMap{{QStringLiteral("icon"), QString::fromUtf8(icon)},
                           {QStringLiteral("color"), QString::fromUtf8(color)},
                           {QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("subtitle"), QString::fromUtf8(subtitle)},
                           // What a card sends is what it says, in the running language: the
                           // conversation it opens is named after it.
                           {QStringLiteral("prompt"), L10n::string(QString::fromUtf8(title))}};
    };
    return {card("checklist", "analysis", "今天有哪些任务", "盘点今日日程排期与优先级"),
            card("flame", "accent", "什么比较急", "找出今日紧迫事项与关键截点"),
            card("lightbulb.max", "warning", "有哪些待确认", "查看录制识别出的候选待办"),
            card("sparkles", "highlight", "哪些可以交给 Agent", "寻找适合自动化执行的日常任务")};
}

void PlanHomeModel::startConversation(const QString& prefilled)
{
    const bool typed = prefilled.isEmpty();
    const QString text = (typed ? conversationInput_ : prefilled).trimmed();
    if (text.isEmpty() || !deps_.actions.startConversation)
        return;
    if (typed)
        setConversationInput(QString());
    emit conversationStarted();
    deps_.actions.startConversation(text);
    deps_.router->navigate(NavigationRouter::Page::chats);
    track(QStringLiteral("conversation_started"), {{QStringLiteral("source"), QStringLiteral("home_input")}});
}

void PlanHomeModel::track(const QString& event, const QMap<QString, QString>& properties) const
{
    if (deps_.actions.track)
        deps_.actions.track(event, properties);
    else
        ProductTelemetry::track(event, properties);
}

// --- Page ---

QString PlanHomeModel::face() const
{
    switch (deps_.router->selectedPage()) {
    case NavigationRouter::Page::tasks: return QStringLiteral("tasks");
    case NavigationRouter::Page::calendar: return QStringLiteral("calendar");
    default: return QStringLiteral("today");
    }
}

QString PlanHomeModel::pageTitle() const
{
    switch (deps_.router->selectedPage()) {
    case NavigationRouter::Page::tasks:
        return L10n::format(QStringLiteral("任务 · %@"),
                            L10n::string(NavigationRouter::toRaw(deps_.router->selectedTasksSubmodule())));
    case NavigationRouter::Page::calendar: return L10n::string(QStringLiteral("日历"));
    default: return L10n::string(QStringLiteral("今日"));
    }
}

void PlanHomeModel::switchSubmodule(NavigationRouter::TasksSubmodule submodule)
{
    deps_.router->switchTasksSubmodule(submodule);
}

void PlanHomeModel::appear()
{
    setInstalledAgentTargets(deps_.actions.installedTargets ? deps_.actions.installedTargets() : QList<AgentTarget>());
    // The greeting and the date are worked out again each time the page is shown.
    emit headerChanged();
    emit dispatchNoticeChanged();
}

void PlanHomeModel::disappear()
{
    executingItemId_.reset();
    if (decomposition_)
        decomposition_->forgetRunningItem();
}

// --- Today page ---

QString PlanHomeModel::greeting() const
{
    const int hour = now().toTimeZone(deps_.timeline->timeZone()).time().hour();
    if (hour >= 6 && hour <= 11)
        return L10n::string(QStringLiteral("早上好"));
    if (hour >= 12 && hour <= 17)
        return L10n::string(QStringLiteral("下午好"));
    return L10n::string(QStringLiteral("晚上好"));
}

QString PlanHomeModel::dateString() const
{
    const bool english = VeskLanguage::current() == VeskLanguage::en;
    return VeskDateFormatters::string(now(), english ? QStringLiteral("MMM d, EEEE") : QStringLiteral("M月d日 EEEE"),
                                      QLocale(english ? QStringLiteral("en_US") : QStringLiteral("zh_CN")),
                                      deps_.timeline->timeZone());
}

QString PlanHomeModel::headline() const
{
    return L10n::format(QStringLiteral("%@，今天准备做什么？"), greeting());
}

QString PlanHomeModel::elapsedLabel(const QDateTime& from, const QDateTime& to)
{
    const qint64 seconds = std::max<qint64>(0, from.msecsTo(to) / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool PlanHomeModel::isRecording() const
{
    return deps_.recording->isRecording();
}

QString PlanHomeModel::observationTitle() const
{
    const std::optional<RecordingSession> session = deps_.recording->currentSession();
    if (isRecording() && session)
        return L10n::format(QStringLiteral("正在观察你的工作……%@"), elapsedLabel(session->startTime, now()));
    return L10n::string(QStringLiteral("观察已暂停"));
}

QString PlanHomeModel::observationHint() const
{
    return L10n::string(isRecording() ? QStringLiteral("继续正常使用你的应用——观察到的摘要会很快出现在新对话里。")
                                      : QStringLiteral("点右侧按钮或侧栏底部的录制按钮可恢复观察。"));
}

QString PlanHomeModel::observationStatus() const
{
    if (!isRecording() && !deps_.analysis->isAnalyzing())
        return {};
    return deps_.analysis->incrementalStatusText();
}

QString PlanHomeModel::observationButton() const
{
    if (isRecording())
        return L10n::string(QStringLiteral("暂停"));
    return L10n::string(deps_.sessions->sessions().isEmpty() ? QStringLiteral("开始观察") : QStringLiteral("恢复观察"));
}

QString PlanHomeModel::observationAccessibleName() const
{
    return L10n::string(isRecording() ? QStringLiteral("正在观察你的工作") : QStringLiteral("观察已暂停"));
}

void PlanHomeModel::toggleObservation()
{
    if (isRecording()) {
        if (deps_.actions.stopRecording)
            deps_.actions.stopRecording();
        return;
    }
    // Recorded before the request, so also for a start that is then refused.
    track(QStringLiteral("observation_started"), {});
    if (deps_.actions.startRecording)
        deps_.actions.startRecording();
}

// --- Notices ---

void PlanHomeModel::showAcceptNotice(const AcceptNotice& notice)
{
    acceptNotice_ = notice;
    const int generation = ++acceptNoticeGeneration_;
    emit acceptNoticeChanged();
    startDetached(
        [](QPointer<PlanHomeModel> self, Clock* clock, int generation, std::stop_token token) -> QCoro::Task<void> {
            co_await clock->sleep(acceptNoticeLifetime, token);
            // A newer notice owns its own timer.
            if (!self || self->acceptNoticeGeneration_ != generation || !self->acceptNotice_)
                co_return;
            self->acceptNotice_.reset();
            emit self->acceptNoticeChanged();
        }(this, deps_.clock, generation, lifetime_.get_token()),
        kPlanHomeTag);
}

void PlanHomeModel::dismissAcceptNotice()
{
    if (!acceptNotice_)
        return;
    acceptNotice_.reset();
    emit acceptNoticeChanged();
}

void PlanHomeModel::setDispatchNotice(const std::optional<DispatchNotice>& notice)
{
    if (notice == dispatchNotice_)
        return;
    dispatchNotice_ = notice;
    emit dispatchNoticeChanged();
}

void PlanHomeModel::setInstalledAgentTargets(const QList<AgentTarget>& targets)
{
    if (targets == installedAgentTargets_)
        return;
    installedAgentTargets_ = targets;
    emit installedAgentTargetsChanged();
    // "No agent was found" is no longer true, and "确认执行" now dispatches.
    if (!targets.isEmpty() && dispatchNotice_ && dispatchNotice_->untilAToolIsFound)
        setDispatchNotice(std::nullopt);
}

void PlanHomeModel::dismissDispatchNotice()
{
    if (!dispatchNotice_)
        return;
    dispatchNotice_.reset();
    emit dispatchNoticeChanged();
}

QString PlanHomeModel::saveError() const
{
    return deps_.timeline->saveErrorText();
}

// --- Plan items ---

QList<TimelineItem> PlanHomeModel::items(const QDateTime& on) const
{
    const QDate day = on.toTimeZone(deps_.timeline->timeZone()).date();
    if (const auto kept = dayItems_.constFind(day); kept != dayItems_.cend())
        return *kept;
    QList<TimelineItem> items = itemsOfDays({day}).value(day);
    dayItems_.insert(day, items);
    return items;
}

QHash<QDate, QList<TimelineItem>> PlanHomeModel::itemsOfDays(const QList<QDate>& days) const
{
    const QTimeZone& zone = deps_.timeline->timeZone();
    QHash<QDate, const TimelineDay*> buckets;
    for (const TimelineDay& bucket : deps_.timeline->days()) {
        const QDate date = bucket.date.toTimeZone(zone).date();
        if (!buckets.contains(date))
            buckets.insert(date, &bucket);
    }
    // A day without a bucket is read from the archive, deduplicated and sorted as the store's
    // archivedItems(on:) does; one pass serves every such day.
    QSet<QDate> archivedDays;
    for (const QDate& day : days) {
        if (!buckets.contains(day))
            archivedDays.insert(day);
    }
    QHash<QDate, QList<TimelineItem>> archived;
    if (!archivedDays.isEmpty()) {
        for (const TimelineItem& item : deps_.timeline->archive()) {
            const QDate date = item.scheduledDate.toTimeZone(zone).date();
            if (archivedDays.contains(date))
                archived[date].append(item);
        }
        for (QList<TimelineItem>& list : archived) {
            list = TimelineDayRules::dedupCalendarItems(list);
            TimelineDayRules::sortDay(list);
        }
    }
    // The calendar's events that reach into each day (one that runs for days shows on each), as
    // the store's calendarItems() finds them: the window's before the archive's, each once, in
    // order of start. Until the archive is read (on a worker, begun here if the start has not) the
    // days show the window's events; the read's archiveChanged() brings any that began on an
    // archived day. The events are gathered once for all the days, not by a pass over every item
    // of the plan for each day.
    const bool archiveRead = deps_.timeline->isArchiveRead();
    if (!archiveRead)
        deps_.timeline->prefetchArchive();
    // Each event's start and end as instants, compared as numbers: a month asks every event
    // about each of its 42 days. An event without a valid start reaches into no day.
    struct Event {
        const TimelineItem* item;
        qint64 startMs;
        qint64 endMs;
    };
    QList<Event> calendarEvents;
    const auto gather = [&calendarEvents](const TimelineItem& item) {
        if (item.source != TimelineItemSource::calendar || !item.scheduledDate.isValid())
            return;
        const qint64 minutes = item.shownMinutes() ? std::max(1, *item.shownMinutes()) : 30;
        const qint64 startMs = item.scheduledDate.toMSecsSinceEpoch();
        calendarEvents.append({&item, startMs, startMs + minutes * 60 * 1000});
    };
    for (const TimelineDay& bucket : deps_.timeline->days()) {
        for (const TimelineItem& item : bucket.items)
            gather(item);
    }
    if (archiveRead) {
        for (const TimelineItem& item : deps_.timeline->archive())
            gather(item);
    }
    const auto eventsOf = [&](const QDate& day) {
        QList<TimelineItem> found;
        const QDateTime dayStart = day.startOfDay(zone);
        const QDateTime dayEnd = day.addDays(1).startOfDay(zone);
        if (!dayStart.isValid() || !dayEnd.isValid())
            return found;
        const qint64 dayStartMs = dayStart.toMSecsSinceEpoch();
        const qint64 dayEndMs = dayEnd.toMSecsSinceEpoch();
        QSet<QString> taken;
        for (const Event& event : std::as_const(calendarEvents)) {
            if (event.startMs < dayEndMs && event.endMs > dayStartMs && !taken.contains(event.item->id)) {
                taken.insert(event.item->id);
                found.append(*event.item);
            }
        }
        TimelineDayRules::sortDay(found);
        return found;
    };

    QHash<QDate, QList<TimelineItem>> result;
    for (const QDate& day : days) {
        if (result.contains(day))
            continue;
        const TimelineDay* bucket = buckets.value(day);
        QList<TimelineItem> list = bucket ? bucket->items : archived.value(day);
        const QList<TimelineItem> events = eventsOf(day);
        if (!events.isEmpty()) {
            QSet<QString> seen;
            for (const TimelineItem& item : std::as_const(list))
                seen.insert(item.id);
            // Appending to the list copies the day's every item out of the store: only done when
            // an event is missing from it, which a window day's own events are not.
            QList<TimelineItem> missing;
            for (const TimelineItem& event : events) {
                if (seen.contains(event.id))
                    continue;
                seen.insert(event.id);
                missing.append(event);
            }
            if (!missing.isEmpty())
                list.append(std::move(missing));
        }
        // The store keeps its days sorted: most lists need no sort, and no copy of their items.
        const auto byStart = [](const TimelineItem& a, const TimelineItem& b) { return a.scheduledDate < b.scheduledDate; };
        if (!std::is_sorted(list.cbegin(), list.cend(), byStart))
            std::stable_sort(list.begin(), list.end(), byStart);
        result.insert(day, std::move(list));
    }
    return result;
}

std::optional<TimelineItem> PlanHomeModel::timelineItem(const QString& id) const
{
    for (const TimelineDay& day : deps_.timeline->days()) {
        for (const TimelineItem& item : day.items) {
            if (item.id == id)
                return item;
        }
    }
    return std::nullopt;
}

void PlanHomeModel::setAnchorDate(const QDateTime& date)
{
    if (date == anchorDate_)
        return;
    anchorDate_ = date;
    emit planChanged();
    refreshPendingList();
}

void PlanHomeModel::followDayChange(const QDate& previous)
{
    emit headerChanged();
    // A day the user picked stays picked; today moves on. Either way what is "today" and "after
    // today" on the tasks tab and the calendar changed, and so did what counts as an older card.
    if (anchorDate_.toTimeZone(deps_.timeline->timeZone()).date() == previous)
        anchorDate_ = now();
    emit planChanged();
    refreshInbox();
}

void PlanHomeModel::setCalendarMode(CalendarMode mode)
{
    calendarMode_ = mode;
}

void PlanHomeModel::setDispatchingItemId(const std::optional<QString>& id)
{
    if (id == dispatchingItemId_)
        return;
    dispatchingItemId_ = id;
    emit dispatchNoticeChanged();
}

// --- Tab bar and desk ---

int PlanHomeModel::pendingBadge() const
{
    return int(pending_.size());
}

int PlanHomeModel::todayTasksBadge() const
{
    return int(items(anchorDate_).size());
}

QString PlanHomeModel::deskSummary() const
{
    const qint64 waiting = pending_.size();
    const qint64 sunk = sunkCount_;
    if (waiting > 0) {
        QString text = L10n::format(QStringLiteral("有 %lld 条建议等待你的决定。"), waiting);
        if (sunk > 0)
            text += L10n::format(QStringLiteral("另有 %lld 条较早建议已沉底。"), sunk);
        return text;
    }
    if (sunk > 0)
        return L10n::format(QStringLiteral("主列表没有待处理建议，另有 %lld 条较早建议已沉底，可在「较早 / 已归档」里查看。"), sunk);
    return L10n::string(QStringLiteral("今天没有待确认建议，可以直接添加任务或回到「今日」继续观察。"));
}

PlanHomeModel::PlanCounts PlanHomeModel::planCounts() const
{
    // One walk over the buckets; "later" is from the end of today on (an item later today is
    // today's), compared as instants so no item's date is converted.
    const QTimeZone& zone = deps_.timeline->timeZone();
    const QDateTime todayEnd = now().toTimeZone(zone).date().addDays(1).startOfDay(zone);
    PlanCounts counts;
    for (const TimelineDay& day : deps_.timeline->days()) {
        for (const TimelineItem& item : day.items) {
            if (item.status == TimelineItemStatus::active)
                ++counts.inProgress;
            if (item.status == TimelineItemStatus::done)
                ++counts.done;
            else if (item.scheduledDate >= todayEnd)
                ++counts.later;
        }
    }
    return counts;
}

int PlanHomeModel::inProgressCount() const
{
    return planCounts().inProgress;
}

int PlanHomeModel::laterCount() const
{
    return planCounts().later;
}

int PlanHomeModel::doneCount() const
{
    return planCounts().done;
}

int PlanHomeModel::todayCount() const
{
    return int(items(now()).size());
}

int PlanHomeModel::staleCount() const
{
    return int(sunkCount_ + archivedCount_);
}

bool PlanHomeModel::isBackfilling() const { return deps_.sessions->isBackfilling(); }
bool PlanHomeModel::canUndoBackfill() const { return deps_.sessions->canUndoBackfill(); }
bool PlanHomeModel::canUndoTaskGroupChange() const { return deps_.sessions->canUndoTaskGroupChange(); }
bool PlanHomeModel::canUndoReconciliationUpdate() const { return deps_.sessions->canUndoReconciliationUpdate(); }
bool PlanHomeModel::canUndoFinalReconciliation() const { return deps_.sessions->canUndoFinalReconciliation(); }
bool PlanHomeModel::canUndoCrossSessionMerge() const { return deps_.sessions->canUndoCrossSessionMerge(); }
bool PlanHomeModel::isOrganizingHistory() const { return deps_.sessions->historyOrganizer().isOrganizingHistory; }
QString PlanHomeModel::backfillNotice() const { return deps_.sessions->backfillNoticeText(); }

void PlanHomeModel::cleanUpSuggestions()
{
    if (isBackfilling())
        return;
    startDetached(
        [](SessionStore* sessions, QDateTime at) -> QCoro::Task<void> {
            co_await sessions->backfillPendingActions(SessionStore::backfillVersion, at, true,
                                                      SuggestionBackfillPlanner::Trigger::manual);
        }(deps_.sessions, now()),
        kPlanHomeTag);
}

void PlanHomeModel::undoBackfill()
{
    deps_.sessions->undoBackfill();
}

void PlanHomeModel::undoTaskGroupChange()
{
    deps_.sessions->undoLastTaskGroupChange(now());
}

void PlanHomeModel::undoReconciliationUpdate()
{
    deps_.sessions->undoLastReconciliationUpdate(now());
}

void PlanHomeModel::undoFinalReconciliation()
{
    deps_.sessions->undoLastFinalReconciliation(now());
}

void PlanHomeModel::undoCrossSessionMerge()
{
    deps_.sessions->undoLastCrossSessionMerge(now());
}

// --- Inbox ---

void PlanHomeModel::refreshInbox()
{
    if (deferRefresh_) {
        refreshWanted_ = true;
        return;
    }
    SessionStore::PendingPartitions partitions = deps_.sessions->pendingPartitions();
    pending_ = std::move(partitions.active);
    sunkCount_ = partitions.sunk.size();
    archivedCount_ = partitions.archived.size();
    refreshPendingList();
    sunkRows_.reset();
    archivedRows_.reset();
    emit inboxChanged();
    if (showStaleSuggestions_)
        emit staleChanged();
}

void PlanHomeModel::refreshPendingList()
{
    pendingList_->update(pending_, deps_.sessions->taskGroups(), collapsedPendingGroupIDs_);
}

std::optional<PendingAction> PlanHomeModel::pendingAction(const QString& id) const
{
    for (const PendingAction& action : pending_) {
        if (action.id == id)
            return action;
    }
    return std::nullopt;
}

void PlanHomeModel::togglePendingGroup(const QString& groupId)
{
    if (!collapsedPendingGroupIDs_.remove(groupId))
        collapsedPendingGroupIDs_.insert(groupId);
    refreshPendingList();
}

QVariantMap PlanHomeModel::cardContent(const PendingAction& action) const
{
    QVariantMap card;
    card.insert(QStringLiteral("id"), action.id);
    card.insert(QStringLiteral("title"), action.title);
    card.insert(QStringLiteral("priority"), QStringLiteral("P%1").arg(action.priority));
    const QString detail = trimmed(action.detail);
    const QString deliverable = trimmed(action.deliverable);
    card.insert(QStringLiteral("detail"), detail);
    card.insert(QStringLiteral("deliverable"), deliverable);
    card.insert(QStringLiteral("detailLine"),
                detail.isEmpty() ? QString() : L10n::format(QStringLiteral("推荐依据：%@"), detail));
    card.insert(QStringLiteral("deliverableLine"),
                deliverable.isEmpty() ? QString() : L10n::format(QStringLiteral("预计产出：%@"), deliverable));
    card.insert(QStringLiteral("criteria"), action.acceptanceCriteria.value_or(QStringList()));
    card.insert(QStringLiteral("notes"), action.confirmationNotes.value_or(QStringList()));

    const QString source = action.sourceTaskName.value_or(QString());
    QString sameWork;
    if (!source.isEmpty() && deps_.timeline->sameDaySiblingCount(action.title, source, anchorDate_) >= 1) {
        sameWork = isToday(anchorDate_)
            ? L10n::string(QStringLiteral("今天已经有任务出自同一段工作，确认一下这是不是第二件事"))
            : L10n::format(QStringLiteral("%@已经有任务出自同一段工作，确认一下这是不是第二件事"), dayName(anchorDate_));
    }
    card.insert(QStringLiteral("sameWork"), sameWork);

    const std::optional<SuspectedRelation> relation = deps_.sessions->suspectedRelation(action.id);
    card.insert(QStringLiteral("relationId"), relation ? relation->id : QString());
    card.insert(QStringLiteral("relationText"),
                relation ? L10n::format(QStringLiteral("疑似重复：和「%@」可能是同一件事"), relation->targetTitle) : QString());
    card.insert(QStringLiteral("mergeTitle"),
                relation ? L10n::format(QStringLiteral("归到「%@」"), relation->targetTitle) : QString());

    const int percent = int(double(action.confidence) * 100.0);
    card.insert(QStringLiteral("confidenceText"), L10n::format(QStringLiteral("可信度 %lld%%"), qint64(percent)));
    card.insert(QStringLiteral("durationText"),
                L10n::format(QStringLiteral("默认 %lld 分钟 · 可改"),
                             qint64(action.actionType == ActionType::documentation ? 20 : 15)));
    card.insert(QStringLiteral("sourceText"),
                source.isEmpty() ? QString()
                                 : L10n::format(QStringLiteral("来自：%@"), WorkItemActionCoordinator::shownSourceName(source)));
    return card;
}

QString PlanHomeModel::acceptCandidate(const QString& id)
{
    const std::optional<PendingAction> action = pendingAction(id);
    if (!action)
        return {};
    const QDateTime anchor = anchorDate_;
    // One redraw for the whole decision, however many store changes it makes, and one write of
    // each store's files.
    deferRefresh_ = true;
    deps_.timeline->beginBatchWrites();
    deps_.sessions->beginBatchWrites();
    const auto redraw = qScopeGuard([this] {
        deps_.sessions->endBatchWrites();
        deps_.timeline->endBatchWrites();
        endDeferredRefresh();
    });
    const QList<TimelineStore::SuggestedItemOutcome> outcomes =
        deps_.timeline->addSuggestedItems({WorkItemActionCoordinator::suggestionInput(*action, anchor)});
    const TimelineStore::SuggestedItemOutcome outcome =
        outcomes.isEmpty() ? TimelineStore::SuggestedItemOutcome::dayOutOfWindow() : outcomes.constFirst();
    switch (outcome.kind) {
    case TimelineStore::SuggestedItemOutcome::Kind::created:
        WorkItemActionCoordinator::markAccepted(*action, *deps_.sessions, now());
        // The new item on the calendar says enough: an older notice goes, and none takes its place.
        dismissAcceptNotice();
        track(QStringLiteral("add_to_calendar"), {{QStringLiteral("task_id"), outcome.itemID}});
        return outcome.itemID;
    case TimelineStore::SuggestedItemOutcome::Kind::alreadyExists:
        WorkItemActionCoordinator::markAccepted(*action, *deps_.sessions, now());
        // The day named is the one the suggestion was adopted on.
        showAcceptNotice({isToday(anchor)
                              ? L10n::format(QStringLiteral("「%@」今天已经有这条了，日历上没有重复添加。"), action->title)
                              : L10n::format(QStringLiteral("「%@」在%@已经有这条了，日历上没有重复添加。"),
                                             action->title, dayName(anchor)),
                          false});
        track(QStringLiteral("add_to_calendar"), {{QStringLiteral("task_id"), outcome.itemID}});
        return outcome.itemID;
    case TimelineStore::SuggestedItemOutcome::Kind::dayOutOfWindow: break;
    }
    showAcceptNotice({L10n::string(QStringLiteral("这一天不在 7 天窗口内，没有加入。")), true});
    return {};
}

void PlanHomeModel::endDeferredRefresh()
{
    deferRefresh_ = false;
    if (std::exchange(planChangeWanted_, false))
        emit planChanged();
    if (std::exchange(refreshWanted_, false))
        refreshInbox();
    else
        refreshPendingList();
}

// Offered also without an installed tool: the task is then adopted and the dispatch notice says
// why nothing was sent.
bool PlanHomeModel::canConfirmAndExecute() const
{
    return !dispatchingItemId_;
}

void PlanHomeModel::confirmAndExecute(const QString& id)
{
    if (dispatchingItemId_)
        return;
    const QString itemID = acceptCandidate(id);
    if (itemID.isEmpty())
        return;
    // The adopted task may stand outside the day buckets (the archive, the unscheduled list, or
    // folded into another task through the merge ledger).
    std::optional<TimelineItem> item = timelineItem(itemID);
    if (!item)
        item = deps_.timeline->workItem(itemID);
    if (!item) {
        dispatchNotice_ = DispatchNotice{
            itemID, L10n::string(QStringLiteral("已加入计划，但没有找到对应的任务，这次没有派发。请在日历里找到它后再派发。")), true, std::nullopt};
        emit dispatchNoticeChanged();
        return;
    }
    track(QStringLiteral("task_confirmed"), {{QStringLiteral("task_id"), item->id}});
    if (!installedAgentTargets_.isEmpty() && deps_.actions.dispatchItem) {
        deps_.actions.dispatchItem(*item, installedAgentTargets_.constFirst());
        return;
    }
    dispatchNotice_ = DispatchNotice{
        item->id,
        installedAgentTargets_.isEmpty()
            ? L10n::string(QStringLiteral("已加入今天。本机没检测到可外派的 Agent，先手动推进；接上 Qoder 后这里会出现「确认执行」。"))
            : L10n::string(QStringLiteral("这个版本还不能把任务交给外部 Agent；先「加入日历」手动推进。")),
        true, std::nullopt, installedAgentTargets_.isEmpty()};
    emit dispatchNoticeChanged();
}

void PlanHomeModel::skip(const PendingAction& action)
{
    deferRefresh_ = true;
    deps_.sessions->beginBatchWrites();
    const auto redraw = qScopeGuard([this] {
        deps_.sessions->endBatchWrites();
        endDeferredRefresh();
    });
    deps_.sessions->updatePendingActionStatus(action.id, ActionStatus::skipped, std::nullopt);
    SuggestionDecision decision;
    decision.id = newDecisionID();
    decision.actionId = action.id;
    decision.actionTitle = action.title;
    decision.actionType = action.actionType;
    decision.decision = DecisionType::skipped;
    decision.timestamp = now();
    deps_.sessions->recordDecision(decision);
}

void PlanHomeModel::rejectCandidate(const QString& id)
{
    if (const std::optional<PendingAction> action = pendingAction(id))
        skip(*action);
}

} // namespace vesk
