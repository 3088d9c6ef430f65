#pragma once

#include "core/base/date_coding.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <optional>

namespace vesk {

// Tasks of one work theme with different deliverables. Not a merge: every member stays its own
// task. Identity is `id`.
struct TaskGroupRecord {
    enum class Source { model, user };

    QString id;
    QString title;
    QStringList memberIDs; // observation and task IDs, in order
    Source source = Source::model;
    QDateTime createdAt;
    QDateTime updatedAt;

    TaskGroupRecord() = default;
    // Keeps only the first occurrence of each member, in order.
    TaskGroupRecord(QString id, QString title, const QStringList& memberIDs, Source source, QDateTime createdAt,
                    QDateTime updatedAt);

    bool operator==(const TaskGroupRecord&) const = default;

    // A copy with the new title and `updatedAt` = at; members unchanged.
    TaskGroupRecord withTitle(const QString& title, const QDateTime& at) const;
    qsizetype memberCount() const { return memberIDs.size(); }

    // All six keys required; members are taken as stored (repeats kept).
    static TaskGroupRecord fromJson(const QJsonObject& object, DateEncoding encoding);
    QJsonObject toJson(DateEncoding encoding) const;
};

// One undoable user change to groups; only `undoneAt` ever changes.
struct TaskGroupMutation {
    enum class Kind { rename, dissolve };

    QString id;
    Kind kind = Kind::rename;
    QList<TaskGroupRecord> before;
    QList<TaskGroupRecord> after; // empty for a dissolve
    QDateTime at;
    std::optional<QDateTime> undoneAt;

    bool operator==(const TaskGroupMutation&) const = default;

    // Every key but "undoneAt" required.
    static TaskGroupMutation fromJson(const QJsonObject& object, DateEncoding encoding);
    QJsonObject toJson(DateEncoding encoding) const;
};

QString toRaw(TaskGroupRecord::Source source);
std::optional<TaskGroupRecord::Source> taskGroupSourceFromRaw(const QString& raw);
QString toRaw(TaskGroupMutation::Kind kind);
std::optional<TaskGroupMutation::Kind> taskGroupMutationKindFromRaw(const QString& raw);

// The first occurrence of each text, in order.
QStringList orderedUnique(const QStringList& list);

} // namespace vesk
