#pragma once

#include "core/base/date_coding.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace vesk {

// One topic of the work summary with its themes, activities and share.
struct TopicSummary {
    QString topic;              // "其他" for frames without a topic
    QStringList workThemes;     // distinct task names, most frequent first
    QStringList keyActivities;  // at most 5 distinct current steps, most frequent first
    qint64 durationMinutes = 0; // share of the total duration, whole minutes
    double percentage = 0;      // share of the active frames as a fraction 0 to 1

    QString id() const { return topic; }
    bool operator==(const TopicSummary&) const = default;
};

// Another person who came up in the frames.
struct ContactSummary {
    QString name;    // display spelling
    qint64 count = 0;
    QString context; // application names joined with "、"

    QString id() const { return name; }
    bool operator==(const ContactSummary&) const = default;
};

// One work segment of the summary's timeline.
struct WorkSummaryTimelineItem {
    QString id; // "<first frameIndex>-<last frameIndex>"; may repeat across sessions
    QDateTime startTime;
    QDateTime endTime;
    QString topic;
    QString workTheme;
    QString activity;
    QStringList contacts;

    bool operator==(const WorkSummaryTimelineItem&) const = default;
};

// The workspace work summary of all analysed sessions. Held in memory by the insight store; its
// JSON form writes every key and requires every key on reading (DecodeError otherwise). Dates go
// in the encoding the caller names.
struct WorkSummary {
    QDateTime generatedAt;
    qint64 totalDurationMinutes = 0;
    QString desktopOwner;
    QList<TopicSummary> topics;
    QStringList workContents;
    QStringList workScopeApps;
    QList<ContactSummary> contacts;
    QList<WorkSummaryTimelineItem> timeline;
    QStringList processSteps;
    QStringList completedTasks;
    QStringList pendingTasks;
    QString oneLiner;

    bool operator==(const WorkSummary&) const = default;

    QJsonObject toJson(DateEncoding dates = DateEncoding::iso8601) const;
    static WorkSummary fromJson(const QJsonObject& object, DateEncoding dates = DateEncoding::iso8601);
};

} // namespace vesk
