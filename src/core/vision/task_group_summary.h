#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace vesk {

// What the model refiner is told about one rule-based group of frames.
struct TaskGroupSummary {
    QString groupId;
    QString appName;
    QStringList titleSamples;
    QStringList taskNameSamples;
    QStringList intentSamples;
    QStringList goalSamples;
    QStringList contextLinkSamples;
    qint64 startFrameIndex = 0;
    qint64 endFrameIndex = 0;
    double durationSeconds = 0;

    bool operator==(const TaskGroupSummary&) const = default;

    // Every key is required; DecodeError otherwise.
    static TaskGroupSummary fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

// The refiner's verdict on one group.
struct TaskGroupSemanticDecision {
    QString groupId;
    QString taskName;
    QString intent;
    bool mergeWithNext = false;
    qint64 confidence = 0; // 0 to 100

    bool operator==(const TaskGroupSemanticDecision&) const = default;

    // All five keys are required with their types (confidence an integer); DecodeError otherwise.
    static TaskGroupSemanticDecision fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

} // namespace vesk
