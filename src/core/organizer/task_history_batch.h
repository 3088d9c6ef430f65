#pragma once

#include "core/organizer/task_history_organizer.h"
#include "core/organizer/task_history_record.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesk {

// The summed reports of one organizer run over several clusters or workstreams. Memory only.
struct TaskHistoryBatchReport {
    qint64 scanned = 0;
    qint64 merged = 0;
    qint64 kept = 0;
    QList<TaskHistoryOrganizer::Report> clusterReports; // in the order they were organised
    QList<TaskHistoryOrganizer::Held> held;             // every report's held list, report after report
    QStringList failedClusterIDs;                       // in input order

    bool operator==(const TaskHistoryBatchReport&) const = default;

    qsizetype appliedCount() const { return clusterReports.size(); }
    QStringList appliedClusterIDs() const;
    // "扫描 12 · 合并 5 · 保留 7".
    QString summaryLine() const;

    // Counters summed from the parts' own fields, lists joined in input order.
    static TaskHistoryBatchReport combining(const QList<TaskHistoryBatchReport>& reports);
};

// Organises several confirmed clusters in one go through the caller's function.
class TaskHistoryBatch {
public:
    TaskHistoryBatch() = delete;

    // A report means the cluster was organised; nothing means it was not (it then lands in
    // failedClusterIDs). Called synchronously, in input order, at most once per cluster id.
    using ApplyOne = std::function<std::optional<TaskHistoryOrganizer::Report>(const ConfirmedHistoryCluster&)>;

    // A repeated cluster id is skipped whatever its first outcome; a failure does not stop the run.
    static TaskHistoryBatchReport apply(const QList<ConfirmedHistoryCluster>& clusters, const ApplyOne& applyOne);
};

} // namespace vesk
