#include "core/segmentation/task_segmentation_diagnostics.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"

namespace vesk {

double TaskSegmentationDiagnostics::stage1CompressionRatio() const
{
    return activeFrameCount < 1 ? 0.0 : double(stage1MergedGroupCount) / double(activeFrameCount);
}

double TaskSegmentationDiagnostics::finalCompressionRatio() const
{
    return activeFrameCount < 1 ? 0.0 : double(finalTaskCount) / double(activeFrameCount);
}

std::optional<bool> TaskSegmentationDiagnostics::isSegmentationConsistent() const
{
    if (!persistedTaskCount || !droppedInactiveTaskCount)
        return std::nullopt;
    return *persistedTaskCount + *droppedInactiveTaskCount == finalTaskCount;
}

TaskSegmentationDiagnostics TaskSegmentationDiagnostics::withPersistence(qint64 persisted, qint64 dropped) const
{
    TaskSegmentationDiagnostics copy = *this;
    copy.persistedTaskCount = persisted;
    copy.droppedInactiveTaskCount = dropped;
    return copy;
}

TaskSegmentationDiagnostics TaskSegmentationDiagnostics::fromJson(const QJsonObject& object)
{
    TaskSegmentationDiagnostics d;
    d.activeFrameCount = json::integer(object, QStringLiteral("activeFrameCount")).required();
    d.stage1RawGroupCount = json::integer(object, QStringLiteral("stage1RawGroupCount")).required();
    d.stage1MergedGroupCount = json::integer(object, QStringLiteral("stage1MergedGroupCount")).required();
    d.semanticDecisionCount = json::integer(object, QStringLiteral("semanticDecisionCount")).required();
    d.semanticMergeHintCount = json::integer(object, QStringLiteral("semanticMergeHintCount")).required();
    d.finalTaskCount = json::integer(object, QStringLiteral("finalTaskCount")).required();
    d.persistedTaskCount = json::strict::optionalInt(object, "persistedTaskCount");
    d.droppedInactiveTaskCount = json::strict::optionalInt(object, "droppedInactiveTaskCount");
    return d;
}

QJsonObject TaskSegmentationDiagnostics::toJson() const
{
    QJsonObject object{{QStringLiteral("activeFrameCount"), activeFrameCount},
                       {QStringLiteral("stage1RawGroupCount"), stage1RawGroupCount},
                       {QStringLiteral("stage1MergedGroupCount"), stage1MergedGroupCount},
                       {QStringLiteral("semanticDecisionCount"), semanticDecisionCount},
                       {QStringLiteral("semanticMergeHintCount"), semanticMergeHintCount},
                       {QStringLiteral("finalTaskCount"), finalTaskCount}};
    if (persistedTaskCount)
        object.insert(QStringLiteral("persistedTaskCount"), *persistedTaskCount);
    if (droppedInactiveTaskCount)
        object.insert(QStringLiteral("droppedInactiveTaskCount"), *droppedInactiveTaskCount);
    return object;
}

} // namespace vesk
