#pragma once

#include "core/base/date_coding.h"
#include "core/organizer/task_history_record.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The stored results of the history organizer: what one organised cluster or workstream reports
// and keeps of its absorbed tasks. Values; the JSON forms below are written inside organizer
// batches of "history-organizer.json". Every reader is strict: a missing required key or a value
// of another type throws DecodeError; an absent or null optional key reads as absent.
class TaskHistoryOrganizer {
public:
    TaskHistoryOrganizer() = delete;

    // What the report keeps of one absorbed task. Identity is `id`.
    struct MergedSource {
        QString id;
        QString title;
        std::optional<QString> detail;
        std::optional<QString> deliverable;
        QString status; // its inbox status
        QStringList executionRunIDs;

        bool operator==(const MergedSource&) const = default;
        static MergedSource fromJson(const QJsonObject& object);
        QJsonObject toJson() const;
    };

    // One member that stayed as it was, with the reason.
    struct Held {
        QString id;
        QString title;
        QString reason;

        bool operator==(const Held&) const = default;
        static Held fromJson(const QJsonObject& object);
        QJsonObject toJson() const;
    };

    // The outcome of one cluster or workstream; the four optional lists belong to workstreams.
    struct Report {
        QString clusterID;
        qint64 scanned = 0;
        qint64 merged = 0;
        qint64 kept = 0;
        std::optional<QString> primaryID;
        std::optional<QString> primaryTitle;
        QStringList absorbedTitles;
        QList<Held> held;
        QList<MergedSource> sources; // one per absorbed member, in absorption order
        std::optional<QStringList> groupedTitles;
        std::optional<QStringList> independentTitles;
        std::optional<QStringList> removedScheduleIDs;
        std::optional<QString> createdGroupID;

        bool operator==(const Report&) const = default;
        static Report fromJson(const QJsonObject& object);
        QJsonObject toJson() const;
    };

    // One member folded into the primary, as it was when planned.
    struct Absorbed {
        TaskHistoryRecord record;
        QDateTime mergedAt;

        bool operator==(const Absorbed&) const = default;
        static Absorbed fromJson(const QJsonObject& object, DateEncoding encoding);
        QJsonObject toJson(DateEncoding encoding) const;
    };
};

// The summed reports of one organizer run over several clusters. Memory only.
struct TaskHistoryBatchReport {
    qint64 scanned = 0;
    qint64 merged = 0;
    qint64 kept = 0;
    QList<TaskHistoryOrganizer::Report> clusterReports;
    QList<TaskHistoryOrganizer::Held> held;
    QStringList failedClusterIDs;

    bool operator==(const TaskHistoryBatchReport&) const = default;
    qsizetype appliedCount() const { return clusterReports.size(); }
    // "扫描 12 · 合并 5 · 保留 7".
    QString summaryLine() const;
};

// A cluster of history records that may be one task recorded several times. Memory only.
class TaskHistoryCandidateFinder {
public:
    TaskHistoryCandidateFinder() = delete;

    struct Candidate {
        QString id;
        QStringList memberIDs;
        QStringList titles;
        QString primaryID;
        QString primaryTitle;
        QString reason;
        double score = 0;

        bool operator==(const Candidate&) const = default;
    };
};

// How a member relates to a workstream; raw values equal the case names.
enum class TaskHistoryRelation { same, related, independent };

struct TaskHistoryWorkstreamMember {
    QString id;
    TaskHistoryRelation relation = TaskHistoryRelation::same;

    bool operator==(const TaskHistoryWorkstreamMember&) const = default;
};

// Tasks that share a topic, proposed for organising together. Memory only; identity is `id`.
struct TaskHistoryWorkstreamCandidate {
    QString id;
    QString title;
    QString token;
    QList<TaskHistoryWorkstreamMember> members;
    double score = 0;
    QString reason;

    bool operator==(const TaskHistoryWorkstreamCandidate&) const = default;
    QStringList memberIDs() const;
};

} // namespace vesk
