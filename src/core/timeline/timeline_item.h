#pragma once

#include "core/base/date_coding.h"
#include "core/vision/task_identity_fields.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The kind of work of a plan item; raw values equal the case names.
enum class TimelineCategory { deepWork, communication, routine, review };
QString toRaw(TimelineCategory category);
std::optional<TimelineCategory> timelineCategoryFromRaw(const QString& raw);
// The minutes a category plans for when an item names none: 45, 15, 15, 20.
int defaultMinutes(TimelineCategory category);

enum class TimelineItemStatus { planned, active, done, deferred };
QString toRaw(TimelineItemStatus status);
std::optional<TimelineItemStatus> timelineItemStatusFromRaw(const QString& raw);

// Where an item came from: typed by the user, adopted from a suggestion, an external calendar
// event, or taken over from a migration suggestion.
enum class TimelineItemSource { userInput, aiInferred, calendar, migration };
QString toRaw(TimelineItemSource source);
std::optional<TimelineItemSource> timelineItemSourceFromRaw(const QString& raw);

// Stored as the number 1, 2 or 3.
enum class TaskPriority { high = 1, medium = 2, low = 3 };
int toRaw(TaskPriority priority);
std::optional<TaskPriority> taskPriorityFromRaw(qint64 raw);

enum class EnergyLevel { high, medium, low };
QString toRaw(EnergyLevel level);
std::optional<EnergyLevel> energyLevelFromRaw(const QString& raw);

enum class RepeatFrequency { daily, weekly, monthly };
QString toRaw(RepeatFrequency frequency);
std::optional<RepeatFrequency> repeatFrequencyFromRaw(const QString& raw);

struct RepeatRule {
    RepeatFrequency frequency = RepeatFrequency::daily;
    qint64 interval = 1; // periods of `frequency` between repetitions
    bool operator==(const RepeatRule&) const = default;
};

struct TaskReminder {
    QString id;
    qint64 minutesBefore = 0; // before the item's start
    bool operator==(const TaskReminder&) const = default;
};

enum class SubTaskSource { manual, aiGenerated };
QString toRaw(SubTaskSource source);
std::optional<SubTaskSource> subTaskSourceFromRaw(const QString& raw);

// An automatic action that performs a sub-step. Parameter keys by type: openApp "bundleId",
// "appName", "filePath"; openURL "url"; sendMessage "appBundleId", "appName", "recipient",
// "content"; dispatchToAgent "target", "prompt".
struct ActionSpec {
    enum class ActionType { openApp, openURL, sendMessage, dispatchToAgent };
    ActionType type = ActionType::openApp;
    QMap<QString, QString> params;
    bool operator==(const ActionSpec&) const = default;
};
QString toRaw(ActionSpec::ActionType type);
std::optional<ActionSpec::ActionType> actionSpecTypeFromRaw(const QString& raw);

struct SubTask {
    QString id;
    QString title;
    bool isDone = false;
    SubTaskSource source = SubTaskSource::manual; // a stored sub-task without one is manual
    std::optional<QString> description;
    std::optional<ActionSpec> action;
    bool operator==(const SubTask&) const = default;
};

// One row of the execution log the item editor shows while it runs sub-task actions; never stored.
enum class ExecutionStepStatus { pending, running, success, failed };
struct ExecutionStep {
    QString id;
    QString description;
    ExecutionStepStatus status = ExecutionStepStatus::pending;
    std::optional<QString> detail;
    QDateTime timestamp;
    bool operator==(const ExecutionStep&) const = default;
};

// A plan item. A plain value, told apart from others by `id`; the day buckets, the unscheduled
// list, the archive and the recycle bin all store it in the JSON form of toJson(), which other
// readers (the task-history importer) rely on.
//
// Coding: keys are the field names. Required fields must be present and not null; optional ones
// may be missing or null and are left out when absent. A value of the wrong type or an
// enumeration value outside its list fails the whole item (DecodeError); a sub-task without a
// source is the one default. Extra keys are ignored and not written back. Absent and empty lists
// stay distinct. Dates are coded as the file that holds the item says.
struct TimelineItem {
    QString id;
    QString title;
    std::optional<QString> detail;
    std::optional<QString> deliverable;
    QDateTime scheduledDate; // the start
    std::optional<int> estimatedMinutes;
    TimelineCategory category = TimelineCategory::routine;
    TimelineItemStatus status = TimelineItemStatus::planned;
    TimelineItemSource source = TimelineItemSource::userInput;
    QDateTime createdAt;
    std::optional<TaskPriority> priority;
    std::optional<EnergyLevel> energyLevel;
    std::optional<RepeatRule> repeatRule;
    std::optional<QList<TaskReminder>> reminders;
    std::optional<QList<SubTask>> subtasks;
    std::optional<bool> timeIsUserSpecified;
    std::optional<QString> projectID;
    std::optional<QString> recipientName;
    std::optional<QString> groupID;
    std::optional<QString> sourceTaskName;
    std::optional<double> suggestionConfidence;
    std::optional<QStringList> acceptanceCriteria;
    std::optional<QStringList> confirmationNotes;
    std::optional<bool> durationIsUserSpecified;
    std::optional<bool> contentIsUserEdited;

    bool operator==(const TimelineItem&) const = default;

    // Throws DecodeError. Logs nothing: the readers of the files count the sub-tasks once per
    // read (logDecodedSubTasks).
    static TimelineItem fromJson(const QJsonObject& object, DateEncoding encoding);
    QJsonObject toJson(DateEncoding encoding) const;

    // The minutes views, the scheduler and the calendar code plan for the item: a calendar event
    // only its own positive estimate (else none); an adopted suggestion whose duration the user did
    // not set its category's default; every other item its positive estimate, else the default.
    std::optional<int> shownMinutes() const;
    // shownMinutes(), or 30 when it has none: the length of the item on the day board.
    int boardMinutes() const { return shownMinutes().value_or(30); }
    // scheduledDate plus boardMinutes().
    QDateTime boardEnd() const;

    bool isTimeUserSpecified() const { return timeIsUserSpecified.value_or(false); }
    bool isDurationUserSpecified() const { return durationIsUserSpecified.value_or(false); }
    bool isContentUserEdited() const { return contentIsUserEdited.value_or(false); }
    // planned or active.
    bool isOpen() const { return status == TimelineItemStatus::planned || status == TimelineItemStatus::active; }

    // The identity facts the task identity rules compare: the item's texts, account, environment
    // and date instances found in its title and detail, user-edited when typed by the user or when
    // any of the three user flags is set.
    TaskIdentityFields identityFields() const;
};

// An instant as log lines write it: "2025-03-05 08:09:10 +0000" (UTC, whole seconds).
QString logDescription(const QDateTime& time);

// One log line for the sub-tasks of the items read from `file`:
// "[TimelineModels] SubTask decoded: <n> in <file> (manual <m>, aiGenerated <a>)"; nothing when
// there are none. A line for each sub-task wrote thousands at every start.
void logDecodedSubTasks(const QList<TimelineItem>& items, const QString& file);
// The same line for the items of several lists read from one file.
void logDecodedSubTasks(const QList<const QList<TimelineItem>*>& lists, const QString& file);

} // namespace vesk
