#include "ui/plan/plan_item_editor_model.h"

#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/timeline/timeline_store.h"
#include "ui/plan/decomposition_model.h"
#include "ui/plan/sub_step_execution_model.h"

#include <algorithm>
#include <limits>

namespace vesk {

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("HH:mm");

QString levelRaw(std::optional<TaskPriority> priority)
{
    if (!priority)
        return {};
    switch (*priority) {
    case TaskPriority::high: return QStringLiteral("high");
    case TaskPriority::medium: return QStringLiteral("medium");
    case TaskPriority::low: return QStringLiteral("low");
    }
    return {};
}

std::optional<TaskPriority> priorityFromLevel(const QString& raw)
{
    if (raw == QLatin1String("high"))
        return TaskPriority::high;
    if (raw == QLatin1String("medium"))
        return TaskPriority::medium;
    if (raw == QLatin1String("low"))
        return TaskPriority::low;
    return std::nullopt;
}

QVariantMap choice(const QString& text, const QVariant& value)
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("value"), value}};
}

std::optional<QString> trimmedOrAbsent(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

PlanItemEditorModel::PlanItemEditorModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
{
}

void PlanItemEditorModel::open(const TimelineItem& item)
{
    item_ = item;
    title_ = item.title;
    detail_ = item.detail.value_or(QString());
    deliverable_ = item.deliverable.value_or(QString());
    category_ = item.category;
    status_ = item.status;
    priority_ = item.priority;
    energyLevel_ = item.energyLevel;
    const std::optional<int> shown = item.shownMinutes();
    estimatedMinutes_ = shown ? QString::number(*shown) : QString();
    loadedMinutes_ = estimatedMinutes_;
    const QDateTime start = item.scheduledDate.toTimeZone(deps_.timeline->timeZone());
    dateText_ = loadedDateText_ = start.toString(kDateFormat);
    timeText_ = loadedTimeText_ = start.toString(kTimeFormat);
    reminderMinutes_ = item.reminders && !item.reminders->isEmpty() ? item.reminders->constFirst().minutesBefore : 0;
    subtasks_ = item.subtasks.value_or(QList<SubTask>());
    newSubTaskTitle_.clear();
    showDeleteConfirmation_ = false;
    error_.clear();
    emit openChanged();
    emit editsChanged();
    emit deleteConfirmationChanged();
    emit errorChanged();
}

void PlanItemEditorModel::close()
{
    if (!item_)
        return;
    item_.reset();
    showDeleteConfirmation_ = false;
    error_.clear();
    emit openChanged();
    emit deleteConfirmationChanged();
    emit errorChanged();
}

void PlanItemEditorModel::setError(const QString& text)
{
    if (text == error_)
        return;
    error_ = text;
    emit errorChanged();
}

// --- Fields ---

void PlanItemEditorModel::setTitle(const QString& text)
{
    if (text == title_)
        return;
    title_ = text;
    emit editsChanged();
}

void PlanItemEditorModel::setDetail(const QString& text)
{
    if (text == detail_)
        return;
    detail_ = text;
    emit editsChanged();
}

void PlanItemEditorModel::setDeliverable(const QString& text)
{
    if (text == deliverable_)
        return;
    deliverable_ = text;
    emit editsChanged();
}

void PlanItemEditorModel::setEstimatedMinutes(const QString& text)
{
    if (text == estimatedMinutes_)
        return;
    estimatedMinutes_ = text;
    emit editsChanged();
}

void PlanItemEditorModel::setDateText(const QString& text)
{
    if (text == dateText_)
        return;
    dateText_ = text;
    emit editsChanged();
}

void PlanItemEditorModel::setTimeText(const QString& text)
{
    if (text == timeText_)
        return;
    timeText_ = text;
    emit editsChanged();
}

void PlanItemEditorModel::setNewSubTaskTitle(const QString& text)
{
    if (text == newSubTaskTitle_)
        return;
    newSubTaskTitle_ = text;
    emit editsChanged();
}

QString PlanItemEditorModel::category() const
{
    return toRaw(category_);
}

void PlanItemEditorModel::setCategory(const QString& raw)
{
    const std::optional<TimelineCategory> category = timelineCategoryFromRaw(raw);
    if (!category || *category == category_)
        return;
    category_ = *category;
    emit editsChanged();
}

QString PlanItemEditorModel::status() const
{
    return toRaw(status_);
}

void PlanItemEditorModel::setStatus(const QString& raw)
{
    const std::optional<TimelineItemStatus> status = timelineItemStatusFromRaw(raw);
    if (!status || *status == status_)
        return;
    status_ = *status;
    emit editsChanged();
}

QString PlanItemEditorModel::priority() const
{
    return levelRaw(priority_);
}

void PlanItemEditorModel::setPriority(const QString& raw)
{
    const std::optional<TaskPriority> priority = priorityFromLevel(raw);
    if (priority == priority_)
        return;
    priority_ = priority;
    emit editsChanged();
}

QString PlanItemEditorModel::energyLevel() const
{
    return energyLevel_ ? toRaw(*energyLevel_) : QString();
}

void PlanItemEditorModel::setEnergyLevel(const QString& raw)
{
    const std::optional<EnergyLevel> level = energyLevelFromRaw(raw);
    if (level == energyLevel_)
        return;
    energyLevel_ = level;
    emit editsChanged();
}

void PlanItemEditorModel::setReminderMinutes(int minutes)
{
    if (minutes == reminderMinutes_)
        return;
    reminderMinutes_ = minutes;
    emit editsChanged();
}

QString PlanItemEditorModel::durationHint() const
{
    if (item_ && item_->isDurationUserSpecified())
        return L10n::string(QStringLiteral("你写的"));
    return L10n::string(QStringLiteral("按类别默认，改这里就是你的数"));
}

QVariantList PlanItemEditorModel::subtaskRows() const
{
    QVariantList rows;
    for (const SubTask& step : subtasks_)
        rows.append(QVariantMap{{QStringLiteral("id"), step.id}, {QStringLiteral("title"), step.title},
                                {QStringLiteral("isDone"), step.isDone},
                                {QStringLiteral("hasAction"), step.action.has_value()}});
    return rows;
}

QString PlanItemEditorModel::subtaskProgress() const
{
    const auto done = std::count_if(subtasks_.begin(), subtasks_.end(), [](const SubTask& s) { return s.isDone; });
    return QStringLiteral("%1/%2").arg(done).arg(subtasks_.size());
}

QString PlanItemEditorModel::deleteMessage() const
{
    return item_ ? L10n::format(QStringLiteral("「%@」会移到回收站，删除后可以撤销。"), item_->title) : QString();
}

QVariantList PlanItemEditorModel::reminderChoices() const
{
    return {choice(L10n::string(QStringLiteral("不提醒")), 0),
            choice(L10n::string(QStringLiteral("提前 5 分钟")), 5),
            choice(L10n::string(QStringLiteral("提前 15 分钟")), 15),
            choice(L10n::string(QStringLiteral("提前 30 分钟")), 30),
            choice(L10n::string(QStringLiteral("提前 1 小时")), 60)};
}

QVariantList PlanItemEditorModel::categoryChoices() const
{
    return {choice(L10n::string(QStringLiteral("深度工作")), QStringLiteral("deepWork")),
            choice(L10n::string(QStringLiteral("沟通协作")), QStringLiteral("communication")),
            choice(L10n::string(QStringLiteral("日常事务")), QStringLiteral("routine")),
            choice(L10n::string(QStringLiteral("复盘整理")), QStringLiteral("review"))};
}

QVariantList PlanItemEditorModel::statusChoices() const
{
    return {choice(L10n::string(QStringLiteral("计划中")), QStringLiteral("planned")),
            choice(L10n::string(QStringLiteral("进行中")), QStringLiteral("active")),
            choice(L10n::string(QStringLiteral("已完成")), QStringLiteral("done")),
            choice(L10n::string(QStringLiteral("已推迟")), QStringLiteral("deferred"))};
}

QVariantList PlanItemEditorModel::levelChoices() const
{
    return {choice(L10n::string(QStringLiteral("未设置")), QString()),
            choice(L10n::string(QStringLiteral("高")), QStringLiteral("high")),
            choice(L10n::string(QStringLiteral("中")), QStringLiteral("medium")),
            choice(L10n::string(QStringLiteral("低")), QStringLiteral("low"))};
}

// --- Save ---

std::optional<qint64> PlanItemEditorModel::parseMinutes(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number so the smallest value fits too.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest)
            return std::nullopt;
        return -value;
    }
    return value;
}

std::optional<TimelineItem> PlanItemEditorModel::editedItem() const
{
    if (!item_)
        return std::nullopt;
    TimelineItem item = *item_;
    item.title = title_.trimmed();
    item.detail = trimmedOrAbsent(detail_);
    item.deliverable = trimmedOrAbsent(deliverable_);
    item.category = category_;
    item.status = status_;
    item.priority = priority_;
    item.energyLevel = energyLevel_;
    // The text shown on opening may be the category's default rather than the item's own
    // estimate: only a changed text is the user's duration.
    if (estimatedMinutes_ != loadedMinutes_) {
        const std::optional<qint64> minutes = parseMinutes(estimatedMinutes_);
        if (minutes && *minutes > 0 && *minutes <= std::numeric_limits<int>::max()) {
            item.estimatedMinutes = int(*minutes);
            item.durationIsUserSpecified = true;
        } else {
            item.estimatedMinutes.reset();
            item.durationIsUserSpecified = false;
        }
    }
    if (dateText_ != loadedDateText_ || timeText_ != loadedTimeText_) {
        const QDate date = QDate::fromString(dateText_, kDateFormat);
        const QTime time = QTime::fromString(timeText_, kTimeFormat);
        if (!date.isValid() || !time.isValid())
            return std::nullopt;
        item.scheduledDate = QDateTime(date, time, deps_.timeline->timeZone());
    }
    if (reminderMinutes_ > 0)
        item.reminders = QList<TaskReminder>{TaskReminder{newUUIDString(), reminderMinutes_}};
    else
        item.reminders.reset();
    if (item.scheduledDate != item_->scheduledDate)
        item.timeIsUserSpecified = true;
    if (subtasks_.isEmpty())
        item.subtasks.reset();
    else
        item.subtasks = subtasks_;
    return item;
}

std::optional<TimelineItem> PlanItemEditorModel::itemAsTyped() const
{
    if (!item_)
        return std::nullopt;
    TimelineItem item = *item_;
    if (const QString typed = title_.trimmed(); !typed.isEmpty())
        item.title = typed;
    item.detail = trimmedOrAbsent(detail_);
    item.deliverable = trimmedOrAbsent(deliverable_);
    return item;
}

bool PlanItemEditorModel::save()
{
    if (!item_)
        return false;
    const std::optional<TimelineItem> edited = editedItem();
    if (!edited) {
        setError(L10n::string(QStringLiteral("开始时间无效，请按 2026-03-10 和 09:30 的格式填写")));
        return false;
    }
    if (!deps_.timeline->storedItem(edited->id)) {
        setError(L10n::string(QStringLiteral("没有找到这条任务，没有保存")));
        return false;
    }
    deps_.timeline->updateItem(*edited);
    if (const std::optional<QString> failure = deps_.timeline->saveError()) {
        setError(*failure);
        return false;
    }
    close();
    return true;
}

void PlanItemEditorModel::cancel()
{
    close();
}

// --- Delete ---

void PlanItemEditorModel::requestDelete()
{
    if (!item_ || showDeleteConfirmation_)
        return;
    showDeleteConfirmation_ = true;
    emit deleteConfirmationChanged();
}

void PlanItemEditorModel::cancelDelete()
{
    if (!showDeleteConfirmation_)
        return;
    showDeleteConfirmation_ = false;
    emit deleteConfirmationChanged();
}

bool PlanItemEditorModel::confirmDelete()
{
    if (!item_)
        return false;
    showDeleteConfirmation_ = false;
    emit deleteConfirmationChanged();
    if (!deps_.moveToBin || !deps_.moveToBin(item_->id)) {
        setError(L10n::string(QStringLiteral("没有找到这条任务，没有删除")));
        return false;
    }
    close();
    return true;
}

// --- Sub-steps ---

void PlanItemEditorModel::addSubTask()
{
    const QString title = newSubTaskTitle_.trimmed();
    if (title.isEmpty())
        return;
    SubTask step;
    step.id = newUUIDString();
    step.title = title;
    step.source = SubTaskSource::manual;
    subtasks_.append(step);
    newSubTaskTitle_.clear();
    emit editsChanged();
}

void PlanItemEditorModel::toggleSubTask(const QString& id)
{
    for (SubTask& step : subtasks_) {
        if (step.id == id) {
            step.isDone = !step.isDone;
            emit editsChanged();
            return;
        }
    }
}

void PlanItemEditorModel::removeSubTask(const QString& id)
{
    const qsizetype removed = subtasks_.removeIf([&](const SubTask& step) { return step.id == id; });
    if (removed > 0)
        emit editsChanged();
}

void PlanItemEditorModel::markSubTaskDone(const QString& id)
{
    for (SubTask& step : subtasks_) {
        if (step.id == id) {
            if (!step.isDone) {
                step.isDone = true;
                emit editsChanged();
            }
            return;
        }
    }
}

void PlanItemEditorModel::setSubtasks(const QList<SubTask>& subtasks)
{
    if (subtasks_ == subtasks)
        return;
    subtasks_ = subtasks;
    emit editsChanged();
}

void PlanItemEditorModel::setAssistants(DecompositionModel* decomposition, SubStepExecutionModel* execution)
{
    decomposition_ = decomposition;
    execution_ = execution;
}

QObject* PlanItemEditorModel::decomposition() const { return decomposition_; }
QObject* PlanItemEditorModel::execution() const { return execution_; }

} // namespace vesk
