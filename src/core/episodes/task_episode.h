#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The working context in which a task was seen. JSON: the five lists required, `project` and
// `currentState` optional.
struct TaskEpisodeContext {
    std::optional<QString> project;
    QStringList people;
    QStringList documents;
    QStringList applications;
    std::optional<QString> currentState;
    QStringList goalClues;
    QStringList evidenceExcerpts;

    bool operator==(const TaskEpisodeContext&) const = default;

    QJsonObject toJson() const;
    static TaskEpisodeContext fromJson(const QJsonObject& object);
};

// One version of a task. JSON: `title` required, the rest optional.
struct TaskEpisodeTask {
    QString title;
    std::optional<QString> detail;
    std::optional<QString> deliverable;
    std::optional<QDateTime> scheduledAt;
    std::optional<qint64> estimatedMinutes;
    std::optional<QString> category;
    std::optional<qint64> priority;

    bool operator==(const TaskEpisodeTask&) const = default;

    QJsonObject toJson() const;
    static TaskEpisodeTask fromJson(const QJsonObject& object);
};

// One field that differs between the proposal and the confirmed task, both rendered as text.
struct TaskEpisodeFieldChange {
    QString field;
    std::optional<QString> initialValue;
    std::optional<QString> finalValue;

    bool operator==(const TaskEpisodeFieldChange&) const = default;

    QJsonObject toJson() const;
    static TaskEpisodeFieldChange fromJson(const QJsonObject& object);
};

enum class TaskEpisodeAuthority { userConfirmed, toolVerified, modelInferred };
QString toRaw(TaskEpisodeAuthority authority);
std::optional<TaskEpisodeAuthority> taskEpisodeAuthorityFromRaw(const QString& raw);

enum class TaskEpisodeOutcome { accepted, completed, failed, cancelled, manualTakeover, rejected, unknown };
QString toRaw(TaskEpisodeOutcome outcome);
std::optional<TaskEpisodeOutcome> taskEpisodeOutcomeFromRaw(const QString& raw);

// One source of knowledge about a task; (kind, reference) identifies it within an episode.
struct TaskEpisodeProvenance {
    QString kind;
    QString reference;
    TaskEpisodeAuthority authority = TaskEpisodeAuthority::modelInferred;
    std::optional<QDateTime> observedAt;
    std::optional<TaskEpisodeOutcome> outcome;
    std::optional<QString> summary;

    bool operator==(const TaskEpisodeProvenance&) const = default;

    QJsonObject toJson() const;
    static TaskEpisodeProvenance fromJson(const QJsonObject& object);
};

// The memory of one task: what was first proposed and in which context, what the user confirmed,
// the fields that changed on the way, the sources and the outcome. `changes` is always the diff of
// the proposal and the confirmed task (empty without one), except that a stored list is kept as
// read. A value; any thread.
//
// JSON: dates whole-second ISO-8601 UTC; absent optionals left out. Read tolerantly: a missing
// `schemaVersion` is 1, anything up to 2 is held as 2, a later one is refused; `createdAt` missing
// is 0001-01-01 UTC and `updatedAt` missing is `createdAt`; missing lists and context are empty and
// missing `changes` are computed. `id` and `initialProposal` are required and the nested records
// strict; a failure is DecodeError.
struct TaskEpisode {
    static constexpr qint64 currentSchemaVersion = 2;

    QString id;  // the task's id
    qint64 schemaVersion = currentSchemaVersion;
    QDateTime createdAt;
    QDateTime updatedAt;  // the last change of the confirmed task or the outcome
    QStringList sourceReferences;
    TaskEpisodeContext context;
    TaskEpisodeTask initialProposal;
    std::optional<TaskEpisodeTask> confirmedTask;
    QList<TaskEpisodeFieldChange> changes;
    QList<TaskEpisodeProvenance> provenance;
    std::optional<TaskEpisodeOutcome> outcome;

    bool operator==(const TaskEpisode&) const = default;

    // Schema 2, updated when created, changes computed.
    static TaskEpisode make(QString id, QDateTime createdAt, QStringList sourceReferences, TaskEpisodeContext context,
                            TaskEpisodeTask initialProposal, std::optional<TaskEpisodeTask> confirmedTask,
                            QList<TaskEpisodeProvenance> provenance, std::optional<TaskEpisodeOutcome> outcome);

    // The user confirmed `task` at `at`: it replaces the confirmed task, the changes are against
    // the proposal again.
    void confirm(const TaskEpisodeTask& task, const QDateTime& at);
    // One historical fact: the source is added (or replaces the one of its kind and reference), its
    // reference joins the references, a confirmed task replaces the confirmed one, and an outcome
    // is taken unless an outcome observed later than `at` is known already.
    void mergeHistory(const TaskEpisodeProvenance& source, const TaskEpisodeTask& task, bool confirmed,
                      const std::optional<TaskEpisodeOutcome>& result, const QDateTime& at);

    // The seven fields (title, detail, deliverable, scheduledAt, estimatedMinutes, category,
    // priority) whose renderings differ; dates render to the whole second.
    static QList<TaskEpisodeFieldChange> diff(const TaskEpisodeTask& proposal, const TaskEpisodeTask& confirmed);

    QJsonObject toJson() const;
    static TaskEpisode fromJson(const QJsonObject& object);
};

} // namespace vesk
