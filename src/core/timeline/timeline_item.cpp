#include "core/timeline/timeline_item.h"

#include "core/base/enum_names.h"
#include "core/base/json_strict.h"
#include "core/base/log.h"
#include "core/base/json_tree.h"
#include "core/timeline/plan_json_reader.h"

#include <QJsonArray>

namespace vesk {

namespace {

const char* const timelineCategoryNames[] = {"deepWork", "communication", "routine", "review"};
const char* const timelineStatusNames[] = {"planned", "active", "done", "deferred"};
const char* const timelineSourceNames[] = {"userInput", "aiInferred", "calendar", "migration"};
const char* const energyLevelNames[] = {"high", "medium", "low"};
const char* const repeatFrequencyNames[] = {"daily", "weekly", "monthly"};
const char* const subTaskSourceNames[] = {"manual", "aiGenerated"};
const char* const actionSpecTypeNames[] = {"openApp", "openURL", "sendMessage", "dispatchToAgent"};

QJsonObject encodeAction(const ActionSpec& action)
{
    QJsonObject params;
    for (auto it = action.params.cbegin(); it != action.params.cend(); ++it)
        params.insert(it.key(), it.value());
    return QJsonObject{{QStringLiteral("type"), toRaw(action.type)}, {QStringLiteral("params"), params}};
}

QJsonObject encodeSubTask(const SubTask& sub)
{
    QJsonObject object{{QStringLiteral("id"), sub.id},
                       {QStringLiteral("title"), sub.title},
                       {QStringLiteral("isDone"), sub.isDone},
                       {QStringLiteral("source"), toRaw(sub.source)}};
    json::insertIfPresent(object, QStringLiteral("description"), sub.description);
    if (sub.action)
        object.insert(QStringLiteral("action"), encodeAction(*sub.action));
    return object;
}

} // namespace

QString toRaw(TimelineCategory category)
{
    return enums::rawName(timelineCategoryNames, category);
}

std::optional<TimelineCategory> timelineCategoryFromRaw(const QString& raw)
{
    return enums::fromRawName<TimelineCategory>(timelineCategoryNames, raw);
}

int defaultMinutes(TimelineCategory category)
{
    switch (category) {
    case TimelineCategory::deepWork:
        return 45;
    case TimelineCategory::communication:
    case TimelineCategory::routine:
        return 15;
    case TimelineCategory::review:
        return 20;
    }
    return 15;
}

QString toRaw(TimelineItemStatus status)
{
    return enums::rawName(timelineStatusNames, status);
}

std::optional<TimelineItemStatus> timelineItemStatusFromRaw(const QString& raw)
{
    return enums::fromRawName<TimelineItemStatus>(timelineStatusNames, raw);
}

QString toRaw(TimelineItemSource source)
{
    return enums::rawName(timelineSourceNames, source);
}

std::optional<TimelineItemSource> timelineItemSourceFromRaw(const QString& raw)
{
    return enums::fromRawName<TimelineItemSource>(timelineSourceNames, raw);
}

int toRaw(TaskPriority priority)
{
    return static_cast<int>(priority);
}

std::optional<TaskPriority> taskPriorityFromRaw(qint64 raw)
{
    if (raw >= 1 && raw <= 3)
        return static_cast<TaskPriority>(raw);
    return std::nullopt;
}

QString toRaw(EnergyLevel level)
{
    return enums::rawName(energyLevelNames, level);
}

std::optional<EnergyLevel> energyLevelFromRaw(const QString& raw)
{
    return enums::fromRawName<EnergyLevel>(energyLevelNames, raw);
}

QString toRaw(RepeatFrequency frequency)
{
    return enums::rawName(repeatFrequencyNames, frequency);
}

std::optional<RepeatFrequency> repeatFrequencyFromRaw(const QString& raw)
{
    return enums::fromRawName<RepeatFrequency>(repeatFrequencyNames, raw);
}

QString toRaw(SubTaskSource source)
{
    return enums::rawName(subTaskSourceNames, source);
}

std::optional<SubTaskSource> subTaskSourceFromRaw(const QString& raw)
{
    return enums::fromRawName<SubTaskSource>(subTaskSourceNames, raw);
}

QString toRaw(ActionSpec::ActionType type)
{
    return enums::rawName(actionSpecTypeNames, type);
}

std::optional<ActionSpec::ActionType> actionSpecTypeFromRaw(const QString& raw)
{
    return enums::fromRawName<ActionSpec::ActionType>(actionSpecTypeNames, raw);
}

TimelineItem TimelineItem::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    return planjson::item(jsontree::compactText(object), encoding);
}

QJsonObject TimelineItem::toJson(DateEncoding encoding) const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("scheduledDate"), dates::toJson(scheduledDate, encoding)},
                       {QStringLiteral("category"), toRaw(category)},
                       {QStringLiteral("status"), toRaw(status)},
                       {QStringLiteral("source"), toRaw(source)},
                       {QStringLiteral("createdAt"), dates::toJson(createdAt, encoding)}};
    json::insertIfPresent(object, QStringLiteral("detail"), detail);
    json::insertIfPresent(object, QStringLiteral("deliverable"), deliverable);
    if (estimatedMinutes)
        object.insert(QStringLiteral("estimatedMinutes"), *estimatedMinutes);
    if (priority)
        object.insert(QStringLiteral("priority"), toRaw(*priority));
    if (energyLevel)
        object.insert(QStringLiteral("energyLevel"), toRaw(*energyLevel));
    if (repeatRule) {
        object.insert(QStringLiteral("repeatRule"),
                      QJsonObject{{QStringLiteral("frequency"), toRaw(repeatRule->frequency)},
                                  {QStringLiteral("interval"), repeatRule->interval}});
    }
    if (reminders) {
        QJsonArray array;
        for (const TaskReminder& reminder : *reminders)
            array.append(QJsonObject{{QStringLiteral("id"), reminder.id},
                                     {QStringLiteral("minutesBefore"), reminder.minutesBefore}});
        object.insert(QStringLiteral("reminders"), array);
    }
    if (subtasks) {
        QJsonArray array;
        for (const SubTask& sub : *subtasks)
            array.append(encodeSubTask(sub));
        object.insert(QStringLiteral("subtasks"), array);
    }
    json::insertIfPresent(object, QStringLiteral("timeIsUserSpecified"), timeIsUserSpecified);
    json::insertIfPresent(object, QStringLiteral("projectID"), projectID);
    json::insertIfPresent(object, QStringLiteral("recipientName"), recipientName);
    json::insertIfPresent(object, QStringLiteral("groupID"), groupID);
    json::insertIfPresent(object, QStringLiteral("sourceTaskName"), sourceTaskName);
    json::insertIfPresent(object, QStringLiteral("suggestionConfidence"), suggestionConfidence);
    if (acceptanceCriteria)
        object.insert(QStringLiteral("acceptanceCriteria"), json::strict::stringArray(*acceptanceCriteria));
    if (confirmationNotes)
        object.insert(QStringLiteral("confirmationNotes"), json::strict::stringArray(*confirmationNotes));
    json::insertIfPresent(object, QStringLiteral("durationIsUserSpecified"), durationIsUserSpecified);
    json::insertIfPresent(object, QStringLiteral("contentIsUserEdited"), contentIsUserEdited);
    return object;
}

std::optional<int> TimelineItem::shownMinutes() const
{
    const bool positive = estimatedMinutes && *estimatedMinutes > 0;
    if (source == TimelineItemSource::calendar)
        return positive ? estimatedMinutes : std::nullopt;
    if (source == TimelineItemSource::aiInferred && !isDurationUserSpecified())
        return defaultMinutes(category);
    return positive ? *estimatedMinutes : defaultMinutes(category);
}

QDateTime TimelineItem::boardEnd() const
{
    return scheduledDate.addSecs(qint64(boardMinutes()) * 60);
}

TaskIdentityFields TimelineItem::identityFields() const
{
    const bool userEdited = source == TimelineItemSource::userInput || isTimeUserSpecified()
        || isDurationUserSpecified() || isContentUserEdited();
    return TaskIdentityFields(id, title, detail, deliverable, projectID, recipientName, sourceTaskName, std::nullopt,
                              std::nullopt, std::nullopt, userEdited, false);
}

QString logDescription(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

void logDecodedSubTasks(const QList<TimelineItem>& items, const QString& file)
{
    logDecodedSubTasks(QList<const QList<TimelineItem>*>{&items}, file);
}

void logDecodedSubTasks(const QList<const QList<TimelineItem>*>& lists, const QString& file)
{
    qsizetype manual = 0;
    qsizetype generated = 0;
    for (const QList<TimelineItem>* items : lists) {
        for (const TimelineItem& item : *items) {
            if (!item.subtasks)
                continue;
            for (const SubTask& sub : *item.subtasks)
                ++(sub.source == SubTaskSource::aiGenerated ? generated : manual);
        }
    }
    if (manual + generated == 0)
        return;
    logLine(QStringLiteral("TimelineModels"), QStringLiteral("SubTask decoded: %1 in %2 (manual %3, aiGenerated %4)")
                                                  .arg(manual + generated)
                                                  .arg(file)
                                                  .arg(manual)
                                                  .arg(generated));
}

} // namespace vesk
