#include "core/organizer/task_history_batch.h"

#include <QSet>

namespace vesk {

QStringList TaskHistoryBatchReport::appliedClusterIDs() const
{
    QStringList ids;
    for (const auto& report : clusterReports)
        ids.append(report.clusterID);
    return ids;
}

QString TaskHistoryBatchReport::summaryLine() const
{
    return QStringLiteral("扫描 %1 · 合并 %2 · 保留 %3").arg(scanned).arg(merged).arg(kept);
}

TaskHistoryBatchReport TaskHistoryBatchReport::combining(const QList<TaskHistoryBatchReport>& reports)
{
    TaskHistoryBatchReport combined;
    for (const auto& part : reports) {
        combined.scanned += part.scanned;
        combined.merged += part.merged;
        combined.kept += part.kept;
        combined.clusterReports += part.clusterReports;
        combined.held += part.held;
        combined.failedClusterIDs += part.failedClusterIDs;
    }
    return combined;
}

TaskHistoryBatchReport TaskHistoryBatch::apply(const QList<ConfirmedHistoryCluster>& clusters, const ApplyOne& applyOne)
{
    TaskHistoryBatchReport result;
    QSet<QString> seen;
    for (const auto& cluster : clusters) {
        if (seen.contains(cluster.id))
            continue;
        seen.insert(cluster.id);
        if (const auto report = applyOne(cluster)) {
            result.scanned += report->scanned;
            result.merged += report->merged;
            result.kept += report->kept;
            result.held += report->held;
            result.clusterReports.append(*report);
        } else {
            result.failedClusterIDs.append(cluster.id);
        }
    }
    return result;
}

} // namespace vesk
