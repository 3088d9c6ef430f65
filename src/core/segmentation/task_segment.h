#pragma once

#include "core/base/json_tree.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace vesk {

// One step of a task segment, tied to one frame. Identified by `stepIndex`.
struct TaskStep {
    qint64 stepIndex = 0;
    QString description;
    qint64 frameIndex = 0;
    QString appName;
    QString action;

    bool operator==(const TaskStep&) const = default;
    qint64 id() const { return stepIndex; }

    // Strict: every key must be present with its type; DecodeError otherwise.
    static TaskStep fromJson(const QJsonObject& object);
    static TaskStep fromJson(const jsontree::Value& object);
    QJsonObject toJson() const;
};

// One task found in a recording: a run of frames with a name, a description and its steps.
struct TaskSegment {
    QString taskId;
    QString taskName;
    QString description;
    qint64 startFrameIndex = 0;
    qint64 endFrameIndex = 0;
    QList<TaskStep> steps;
    double confidence = 0;

    bool operator==(const TaskSegment&) const = default;
    const QString& id() const { return taskId; }

    // Strict, a failing step fails the segment; DecodeError otherwise.
    static TaskSegment fromJson(const QJsonObject& object);
    static TaskSegment fromJson(const jsontree::Value& object);
    QJsonObject toJson() const;
};

} // namespace vesk
