#include "core/organizer/task_history_batch.h"

#include "core/base/text_units.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using text::u;

TaskHistoryOrganizer::Report clusterReport(const QString& id, qint64 scanned, qint64 merged, QList<TaskHistoryOrganizer::Held> held = {})
{
    TaskHistoryOrganizer::Report report;
    report.clusterID = id;
    report.scanned = scanned;
    report.merged = merged;
    report.kept = scanned - merged;
    report.held = std::move(held);
    return report;
}

TEST(TaskHistoryBatch, EachClusterOnceFailuresListedHeldFlattened)
{
    const TaskHistoryOrganizer::Held heldB{u("b2"), u("周报"), u("身份判定不确定")};
    const TaskHistoryOrganizer::Held heldD{u("d3"), u("评审"), u("字段冲突（title），保留待人工确认")};
    QStringList calls;
    const auto report = TaskHistoryBatch::apply(
        {{u("A"), {}}, {u("B"), {}}, {u("A"), {}}, {u("C"), {}}, {u("D"), {}}, {u("C"), {}}},
        [&](const ConfirmedHistoryCluster& cluster) -> std::optional<TaskHistoryOrganizer::Report> {
            calls.append(cluster.id);
            if (cluster.id == u("A"))
                return std::nullopt; // refused, also not retried
            if (cluster.id == u("B"))
                return clusterReport(cluster.id, 3, 1, {heldB});
            if (cluster.id == u("C"))
                return std::nullopt;
            return clusterReport(cluster.id, 4, 2, {heldD});
        });
    EXPECT_EQ(calls, QStringList({u("A"), u("B"), u("C"), u("D")}));
    EXPECT_EQ(report.failedClusterIDs, QStringList({u("A"), u("C")}));
    EXPECT_EQ(report.appliedCount(), 2);
    EXPECT_EQ(report.appliedClusterIDs(), QStringList({u("B"), u("D")}));
    EXPECT_EQ(report.held, QList<TaskHistoryOrganizer::Held>({heldB, heldD}));
    EXPECT_EQ(report.clusterReports[0].held, QList<TaskHistoryOrganizer::Held>{heldB});
    EXPECT_EQ(report.summaryLine(), u("扫描 7 · 合并 3 · 保留 4"));

    const auto empty = TaskHistoryBatch::apply({}, [](const ConfirmedHistoryCluster&) { return std::nullopt; });
    EXPECT_EQ(empty, TaskHistoryBatchReport{});
    EXPECT_EQ(empty.summaryLine(), u("扫描 0 · 合并 0 · 保留 0"));
}

TEST(TaskHistoryBatch, CombiningSumsTheOwnCountersAndJoinsTheLists)
{
    TaskHistoryBatchReport clusters;
    clusters.scanned = 3;
    clusters.merged = 1;
    clusters.kept = 2;
    clusters.clusterReports = {clusterReport(u("c"), 3, 1)};
    clusters.failedClusterIDs = {u("c2")};
    TaskHistoryBatchReport workstreams;
    workstreams.scanned = 4;
    workstreams.merged = 2;
    workstreams.kept = 2;
    workstreams.clusterReports = {clusterReport(u("w"), 9, 9)}; // not recounted
    workstreams.failedClusterIDs = {u("w2")};

    const auto combined = TaskHistoryBatchReport::combining({clusters, workstreams});
    EXPECT_EQ(combined.scanned, 7);
    EXPECT_EQ(combined.merged, 3);
    EXPECT_EQ(combined.kept, 4);
    EXPECT_EQ(combined.appliedClusterIDs(), QStringList({u("c"), u("w")}));
    EXPECT_EQ(combined.failedClusterIDs, QStringList({u("c2"), u("w2")}));
    EXPECT_EQ(TaskHistoryBatchReport::combining({}), TaskHistoryBatchReport{});
}

} // namespace
} // namespace vesk
