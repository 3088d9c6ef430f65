#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// Where a step of a focus goal came from; stored as its name.
enum class SubGoalOrigin {
    manual,   // typed in by the user
    aiSplit,  // proposed by the model when it split the user's text
    observed, // found in the screen recording
};

QString toRaw(SubGoalOrigin origin);
std::optional<SubGoalOrigin> subGoalOriginFromRaw(const QString& raw);

// One step of a focus goal. A value; equal when every field is equal.
struct SubGoal {
    QString id;
    QString text;
    bool isDone = false;
    std::optional<QDateTime> doneAt;   // set while isDone
    std::optional<QDateTime> deadline;
    SubGoalOrigin origin = SubGoalOrigin::manual;
    QDateTime createdAt;

    // Dates as whole-second ISO-8601 in UTC; doneAt and deadline left out when absent.
    QJsonObject toJson() const;
    // Strict: id, text, isDone, origin and createdAt are required; doneAt and deadline may be
    // missing or null, any other value makes the step unreadable (DecodeError).
    static SubGoal fromJson(const QJsonValue& value);

    bool operator==(const SubGoal&) const = default;
};

// Something the user wants to move forward, with optional steps. Goals steer and filter what the
// model proposes; they never become tasks. A value; equal when all nine fields are equal.
struct FocusGoal {
    QString id;                        // canonical upper-case UUID text
    QString text;
    QString note;
    std::optional<QDateTime> deadline;
    bool isActive = true;
    std::optional<QString> projectID;
    QList<SubGoal> subGoals;
    QDateTime createdAt;
    QDateTime updatedAt;

    // Every field under its own key; deadline and projectID left out when absent; subGoals always
    // an array.
    QJsonObject toJson() const;
    // Tolerant: only id and text are required (DecodeError otherwise). Other keys that are missing
    // or unreadable take their defaults: empty note, no deadline or project, active, no steps,
    // createdAt and updatedAt `now`. Steps are read one by one and a step that cannot be read is
    // left out. `subGoalsUnreadable`, when given, tells whether a step list or a step was present
    // but could not be read.
    static FocusGoal fromJson(const QJsonValue& value, const QDateTime& now, bool* subGoalsUnreadable = nullptr);

    int doneSubGoalCount() const;
    // "done/total", e.g. "1/3"; absent without steps.
    std::optional<QString> progressLabel() const;
    // The deadline as "M月d日" (zh_CN) with " · 今天截止", " · 明天", " · 还有 N 天" or
    // " · 已过期 N 天" by whole calendar days from `now`'s day in the local time zone; absent
    // without a deadline. The Chinese form goes into prompts; `shown` gives the running
    // language's form for the screens ("Mar 11 · 6 days left").
    std::optional<QString> deadlineLabel(const QDateTime& now = QDateTime::currentDateTime(), bool shown = false) const;
    // Whether the deadline's day lies before `now`'s day.
    bool isOverdue(const QDateTime& now = QDateTime::currentDateTime()) const;
    // Calendar days from the day of updatedAt to `now`'s day (negative for a later day).
    int daysSinceUpdate(const QDateTime& now = QDateTime::currentDateTime()) const;

    bool operator==(const FocusGoal&) const = default;
};

// A fresh identifier for a goal or step: a random UUID in canonical upper-case text.
QString newGoalIdentifier();

} // namespace vesk
