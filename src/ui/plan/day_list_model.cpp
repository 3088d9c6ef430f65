#include "ui/plan/day_list_model.h"

#include "core/base/background.h"
#include "core/base/clock.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/config/vesk_language.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "ui/plan/plan_categories.h"
#include "ui/plan/plan_home_model.h"

#include <QPointer>

#include <algorithm>

namespace vesk {

namespace {

const QString kDayListTag = QStringLiteral("PlanHomeView");

} // namespace

DayListModel::DayListModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
{
    connect(deps_.home, &PlanHomeModel::planChanged, this, &DayListModel::refreshRows);
    connect(deps_.sessions, &SessionStore::taskGroupsChanged, this, &DayListModel::refreshRows);
    for (auto signal : {&TimelineStore::isSchedulingChanged, &TimelineStore::scheduleErrorChanged,
                        &TimelineStore::isParsingInputChanged, &TimelineStore::inputErrorChanged})
        connect(deps_.timeline, signal, this, &DayListModel::storeStateChanged);
    connect(deps_.timeline, &TimelineStore::isParsingInputChanged, this, &DayListModel::addTaskChanged);
}

void DayListModel::refreshRows()
{
    // Dropped before the signal goes out, not in a handler of it: QML bindings hear a signal
    // before any C++ connection does, so a view would read the old rows and keep them.
    ++rowsRevision_;
    dayItemsCache_.reset();
    weekAheadCache_.reset();
    emit rowsChanged();
}

QDateTime DayListModel::now() const
{
    return deps_.clock->now();
}

// --- The anchor day ---

QString DayListModel::title() const
{
    const QTimeZone& zone = deps_.timeline->timeZone();
    const QDateTime anchor = deps_.home->anchorDate();
    if (anchor.toTimeZone(zone).date() == now().toTimeZone(zone).date())
        return L10n::string(QStringLiteral("今日任务"));
    const bool english = VeskLanguage::current() == VeskLanguage::en;
    const QString date = VeskDateFormatters::string(
        anchor, english ? QStringLiteral("EEEE, MMM d") : QStringLiteral("M月d日 EEEE"),
        QLocale(english ? QStringLiteral("en_US") : QStringLiteral("zh_CN")), zone);
    return L10n::format(QStringLiteral("%@ 任务"), date);
}

QString DayListModel::countText() const
{
    return L10n::format(QStringLiteral("%lld 项"), qint64(deps_.home->items(deps_.home->anchorDate()).size()));
}

bool DayListModel::isEmpty() const
{
    return deps_.home->items(deps_.home->anchorDate()).isEmpty();
}

QVariantList DayListModel::groups() const
{
    const QList<TimelineItem> dayItems = deps_.home->items(deps_.home->anchorDate());
    QVariantList result;
    if (dayItems.isEmpty())
        return result;
    QSet<QString> dayIDs;
    for (const TimelineItem& item : dayItems)
        dayIDs.insert(item.id);
    for (const TaskGroupRecord& group : deps_.sessions->taskGroups(dayIDs)) {
        // Members in the group's order, each id's first copy on the day.
        QList<TimelineItem> members;
        QSet<QString> taken;
        for (const QString& id : group.memberIDs) {
            if (taken.contains(id))
                continue;
            const auto found = std::find_if(dayItems.begin(), dayItems.end(),
                                            [&](const TimelineItem& item) { return item.id == id; });
            if (found == dayItems.end())
                continue;
            taken.insert(id);
            members.append(*found);
        }
        if (members.isEmpty())
            continue;
        const bool expanded = expandedGroupIDs_.contains(group.id);
        const QDateTime earliest = std::min_element(members.cbegin(), members.cend(), [](const auto& a, const auto& b) {
                                       return a.scheduledDate < b.scheduledDate;
                                   })->scheduledDate;
        const QList<TimelineItem> ungrouped = ungroupedDayItems();
        const auto place = std::count_if(ungrouped.cbegin(), ungrouped.cend(),
                                         [&](const TimelineItem& item) { return item.scheduledDate <= earliest; });
        result.append(QVariantMap{
            {QStringLiteral("id"), group.id},
            {QStringLiteral("place"), int(place)},
            {QStringLiteral("title"), L10n::format(QStringLiteral("任务组 · %@"), group.title)},
            {QStringLiteral("subtitle"),
             L10n::format(QStringLiteral("%lld 项 · 组只改变分组，不改变状态、日程和执行记录"), qint64(members.size()))},
            {QStringLiteral("expanded"), expanded},
            {QStringLiteral("rows"), expanded ? rowList(members) : QVariantList()},
        });
    }
    return result;
}

QVariantList DayListModel::groupsAt(int position) const
{
    QVariantList placed;
    for (const QVariant& group : groups()) {
        if (group.toMap().value(QStringLiteral("place")).toInt() == position)
            placed.append(group);
    }
    return placed;
}

QList<TimelineItem> DayListModel::ungroupedDayItems() const
{
    if (dayItemsCache_)
        return *dayItemsCache_;
    const QList<TimelineItem> dayItems = deps_.home->items(deps_.home->anchorDate());
    QSet<QString> dayIDs;
    for (const TimelineItem& item : dayItems)
        dayIDs.insert(item.id);
    QSet<QString> grouped;
    for (const TaskGroupRecord& group : deps_.sessions->taskGroups(dayIDs)) {
        for (const QString& id : group.memberIDs)
            grouped.insert(id);
    }
    QList<TimelineItem> ungrouped;
    for (const TimelineItem& item : dayItems) {
        if (!grouped.contains(item.id))
            ungrouped.append(item);
    }
    dayItemsCache_ = ungrouped;
    return ungrouped;
}

QVariantList DayListModel::rows() const
{
    return rowList(ungroupedDayItems());
}

QVariantMap DayListModel::rowAt(int index) const
{
    if (index >= 0) {
        const QList<TimelineItem> day = ungroupedDayItems();
        if (index < day.size())
            return row(day[index], index + 1 == day.size());
        const WeekAhead& later = weekAhead();
        const qsizetype at = index - day.size();
        if (at < later.rows.size())
            return row(later.at(at), at + 1 == later.rows.size(), true);
    }
    // A shown row hears of a change before its list drops it: it reads blanks, not undefined values.
    static const QVariantMap blank{
        {QStringLiteral("id"), QString()},
        {QStringLiteral("time"), QString()},
        {QStringLiteral("day"), QString()},
        {QStringLiteral("title"), QString()},
        {QStringLiteral("done"), false},
        {QStringLiteral("expanded"), false},
        {QStringLiteral("isLast"), true},
        {QStringLiteral("categoryLabel"), QString()},
        {QStringLiteral("categorySymbol"), QString()},
        {QStringLiteral("categoryColor"), QStringLiteral("transparent")},
        {QStringLiteral("minutesText"), QString()},
        {QStringLiteral("subtaskBadge"), QString()},
        {QStringLiteral("subtasks"), QVariantList()},
        {QStringLiteral("needsContext"), false},
    };
    return blank;
}

QList<TimelineItem> DayListModel::weekAheadItems() const
{
    const WeekAhead& later = weekAhead();
    QList<TimelineItem> items;
    items.reserve(later.rows.size());
    for (qsizetype row = 0; row < later.rows.size(); ++row)
        items.append(later.at(row));
    return items;
}

const DayListModel::WeekAhead& DayListModel::weekAhead() const
{
    if (weekAheadCache_)
        return *weekAheadCache_;
    const QTimeZone& zone = deps_.timeline->timeZone();
    const QDate today = now().toTimeZone(zone).date();
    WeekAhead later;
    for (const TimelineDay& day : deps_.timeline->days()) {
        if (day.date.toTimeZone(zone).date() <= today)
            continue;
        const qsizetype at = later.days.size();
        later.days.append(day.items);
        for (qsizetype index = 0; index < day.items.size(); ++index) {
            if (day.items[index].status != TimelineItemStatus::done)
                later.rows.append({at, index});
        }
    }
    // Stably by start: the days come in order and each is sorted, so this seldom moves anything.
    std::stable_sort(later.rows.begin(), later.rows.end(), [&later](const auto& a, const auto& b) {
        return later.days[a.first][a.second].scheduledDate < later.days[b.first][b.second].scheduledDate;
    });
    weekAheadCache_ = std::move(later);
    return *weekAheadCache_;
}

QString DayListModel::weekAheadCountText() const
{
    return L10n::format(QStringLiteral("%lld 项"), qint64(weekAhead().rows.size()));
}

QString DayListModel::scheduleError() const
{
    return deps_.timeline->scheduleError().value_or(QString());
}

bool DayListModel::isScheduling() const
{
    return deps_.timeline->isScheduling();
}

bool DayListModel::isParsingInput() const
{
    return deps_.timeline->isParsingInput();
}

QString DayListModel::inputError() const
{
    return deps_.timeline->inputError().value_or(QString());
}

QVariantList DayListModel::rowList(const QList<TimelineItem>& items) const
{
    QVariantList list;
    for (qsizetype i = 0; i < items.size(); ++i)
        list.append(row(items[i], i + 1 == items.size()));
    return list;
}

QVariantMap DayListModel::row(const TimelineItem& item, bool isLast, bool withDay) const
{
    const bool english = VeskLanguage::current().isEnglish();
    const QLocale locale(english ? QStringLiteral("en_US") : QStringLiteral("zh_CN"));
    const CategoryLook look = categoryLook(item.category);
    const bool expanded = expandedItemId_ == item.id;
    const QList<SubTask> subtasks = item.subtasks.value_or(QList<SubTask>());
    const std::optional<int> minutes = item.shownMinutes();
    QString subtaskBadge;
    if (!expanded && !subtasks.isEmpty()) {
        const auto done = std::count_if(subtasks.begin(), subtasks.end(), [](const SubTask& s) { return s.isDone; });
        subtaskBadge = QStringLiteral("%1/%2").arg(done).arg(subtasks.size());
    }
    QVariantList steps;
    if (expanded) {
        for (const SubTask& step : subtasks)
            steps.append(QVariantMap{{QStringLiteral("id"), step.id}, {QStringLiteral("title"), step.title},
                                     {QStringLiteral("isDone"), step.isDone}});
    }
    return {
        {QStringLiteral("id"), item.id},
        {QStringLiteral("time"),
         VeskDateFormatters::string(item.scheduledDate, QStringLiteral("HH:mm"), locale, deps_.timeline->timeZone())},
        {QStringLiteral("day"), withDay ? VeskDateFormatters::string(item.scheduledDate,
                                                                     english ? QStringLiteral("MMM d") : QStringLiteral("M月d日"),
                                                                     locale, deps_.timeline->timeZone())
                                        : QString()},
        {QStringLiteral("title"), item.title},
        {QStringLiteral("done"), item.status == TimelineItemStatus::done},
        {QStringLiteral("expanded"), expanded},
        {QStringLiteral("isLast"), isLast},
        {QStringLiteral("categoryLabel"), L10n::string(QString::fromUtf8(look.label))},
        {QStringLiteral("categorySymbol"), QString::fromLatin1(look.symbol)},
        {QStringLiteral("categoryColor"), QString::fromLatin1(look.color)},
        {QStringLiteral("minutesText"),
         minutes ? L10n::format(QStringLiteral("%lld 分钟"), qint64(*minutes)) : QString()},
        {QStringLiteral("subtaskBadge"), subtaskBadge},
        {QStringLiteral("subtasks"), steps},
        // A suggested item without its evidence or expected output asks for them.
        {QStringLiteral("needsContext"),
         (item.source == TimelineItemSource::aiInferred || item.source == TimelineItemSource::migration)
             && (item.detail.value_or(QString()).trimmed().isEmpty()
                 || item.deliverable.value_or(QString()).trimmed().isEmpty())},
    };
}

// --- Rows ---

void DayListModel::toggleDone(const QString& id)
{
    deps_.timeline->toggleItemDone(id);
}

QString DayListModel::openCardId() const
{
    if (!expandedItemId_)
        return {};
    const QString& id = *expandedItemId_;
    const auto holds = [&](const QList<TimelineItem>& items) {
        return std::any_of(items.cbegin(), items.cend(), [&](const TimelineItem& item) { return item.id == id; });
    };
    if (holds(ungroupedDayItems()) || holds(weekAheadItems()))
        return id;
    for (const QVariant& group : groups()) {
        for (const QVariant& row : group.toMap().value(QStringLiteral("rows")).toList()) {
            if (row.toMap().value(QStringLiteral("id")).toString() == id)
                return id;
        }
    }
    return {};
}

void DayListModel::toggleExpanded(const QString& id)
{
    if (expandedItemId_ == id) {
        expandedItemId_.reset();
    } else {
        if (deps_.track)
            deps_.track(QStringLiteral("open_task_detail"), {{QStringLiteral("task_id"), id}});
        expandedItemId_ = id;
    }
    refreshRows();
}

void DayListModel::toggleGroup(const QString& groupId)
{
    if (!expandedGroupIDs_.remove(groupId))
        expandedGroupIDs_.insert(groupId);
    refreshRows();
}

void DayListModel::setSubtaskInputText(const QString& text)
{
    if (text == subtaskInputText_)
        return;
    subtaskInputText_ = text;
    emit subtaskInputTextChanged();
}

void DayListModel::toggleSubTask(const QString& itemId, const QString& subTaskId)
{
    deps_.timeline->toggleSubTask(itemId, subTaskId);
}

void DayListModel::removeSubTask(const QString& itemId, const QString& subTaskId)
{
    deps_.timeline->removeSubTask(itemId, subTaskId);
}

void DayListModel::submitSubtask(const QString& itemId)
{
    const QString title = subtaskInputText_.trimmed();
    if (title.isEmpty())
        return;
    setSubtaskInputText(QString());
    deps_.timeline->addSubTask(itemId, title);
}

void DayListModel::setDeleteNotice(const QString& text, bool isError, std::optional<QString> undoId)
{
    deleteNotice_ = text;
    deleteNoticeIsError_ = isError;
    deletedItemId_ = std::move(undoId);
    emit deleteNoticeChanged();
}

QString DayListModel::deleteConfirmMessage() const
{
    if (!deleteConfirmItemId_)
        return {};
    const std::optional<TimelineItem> item = deps_.home->timelineItem(*deleteConfirmItemId_);
    return L10n::format(QStringLiteral("「%@」会移到回收站，删除后可以撤销。"), item ? item->title : QString());
}

void DayListModel::requestDelete(const QString& id)
{
    deleteConfirmItemId_ = id;
    emit deleteNoticeChanged();
}

void DayListModel::cancelDelete()
{
    if (!deleteConfirmItemId_)
        return;
    deleteConfirmItemId_.reset();
    emit deleteNoticeChanged();
}

bool DayListModel::confirmDelete()
{
    if (!deleteConfirmItemId_)
        return false;
    const QString id = *deleteConfirmItemId_;
    deleteConfirmItemId_.reset();
    return deleteItem(id);
}

bool DayListModel::deleteItem(const QString& id)
{
    if (expandedItemId_ == id) {
        expandedItemId_.reset();
        refreshRows();
    }
    if (deps_.timeline->softDeleteItem(id)) {
        setDeleteNotice(L10n::string(QStringLiteral("已移到回收站，可撤销")), false, id);
        return true;
    }
    setDeleteNotice(L10n::string(QStringLiteral("没有找到这条任务，没有删除")), true, std::nullopt);
    return false;
}

void DayListModel::openEditor(const QString& id)
{
    if (const std::optional<TimelineItem> item = deps_.timeline->storedItem(id)) {
        deps_.home->openEditor(*item);
        return;
    }
    for (const TimelineItem& item : deps_.home->items(deps_.home->anchorDate())) {
        if (item.id == id) {
            deps_.home->openEditor(item);
            return;
        }
    }
}

void DayListModel::undoDelete()
{
    if (!deletedItemId_)
        return;
    if (deps_.timeline->restoreDeletedItem(*deletedItemId_))
        setDeleteNotice(QString(), false, std::nullopt);
    else
        setDeleteNotice(L10n::string(QStringLiteral("回收站里已没有这条任务，无法撤销")), true, std::nullopt);
}

void DayListModel::dismissDeleteNotice()
{
    setDeleteNotice(QString(), false, std::nullopt);
}

// --- Task groups ---

void DayListModel::startRename(const QString& groupId)
{
    for (const TaskGroupRecord& group : deps_.sessions->taskGroups()) {
        if (group.id == groupId) {
            editingGroupID_ = groupId;
            groupTitleDraft_ = group.title;
            showGroupEditor_ = true;
            emit groupEditorChanged();
            return;
        }
    }
}

void DayListModel::setShowGroupEditor(bool show)
{
    if (show == showGroupEditor_)
        return;
    showGroupEditor_ = show;
    emit groupEditorChanged();
}

void DayListModel::setGroupTitleDraft(const QString& text)
{
    if (text == groupTitleDraft_)
        return;
    groupTitleDraft_ = text;
    emit groupEditorChanged();
}

bool DayListModel::canSaveGroupTitle() const
{
    return !groupTitleDraft_.trimmed().isEmpty();
}

void DayListModel::saveGroupTitle()
{
    if (!canSaveGroupTitle())
        return;
    // The store trims the title and reports the outcome in its notice.
    if (editingGroupID_)
        deps_.sessions->renameTaskGroup(*editingGroupID_, groupTitleDraft_, now());
    setShowGroupEditor(false);
}

void DayListModel::dissolveGroup(const QString& groupId)
{
    deps_.sessions->dissolveTaskGroup(groupId, now());
}

// --- Add-task sheet ---

void DayListModel::setShowAddTaskSheet(bool show)
{
    if (show == showAddTaskSheet_)
        return;
    showAddTaskSheet_ = show;
    emit addTaskChanged();
}

void DayListModel::setInputText(const QString& text)
{
    if (text == inputText_)
        return;
    inputText_ = text;
    emit addTaskChanged();
}

bool DayListModel::canSubmit() const
{
    return !inputText_.trimmed().isEmpty() && !deps_.timeline->isParsingInput();
}

QString DayListModel::sheetDateText() const
{
    const bool english = VeskLanguage::current() == VeskLanguage::en;
    return VeskDateFormatters::string(deps_.home->anchorDate(),
                                      english ? QStringLiteral("EEEE, MMM d") : QStringLiteral("M月d日 EEEE"),
                                      QLocale(english ? QStringLiteral("en_US") : QStringLiteral("zh_CN")),
                                      deps_.timeline->timeZone());
}

void DayListModel::submitInput()
{
    const QString text = inputText_.trimmed();
    if (text.isEmpty())
        return;
    ++submitsInFlight_;
    startDetached(
        [](QPointer<DayListModel> self, TimelineStore* timeline, QString text, QDateTime day) -> QCoro::Task<void> {
            co_await timeline->addItemFromText(text, day);
            if (!self)
                co_return;
            --self->submitsInFlight_;
            // Only a success clears the text and closes the sheet; a failure stays beside the
            // typed text as the store's input error.
            if (!timeline->inputError() && self->submitsInFlight_ == 0
                && self->inputText_.trimmed() == text) {
                self->inputText_.clear();
                self->showAddTaskSheet_ = false;
                emit self->addTaskChanged();
            }
        }(this, deps_.timeline, text, deps_.home->anchorDate()),
        kDayListTag);
}

void DayListModel::autoSchedule()
{
    if (deps_.timeline->isScheduling())
        return;
    startDetached(
        [](TimelineStore* timeline, QDateTime day) -> QCoro::Task<void> { co_await timeline->autoSchedule(day); }(
            deps_.timeline, deps_.home->anchorDate()),
        kDayListTag);
}

} // namespace vesk
