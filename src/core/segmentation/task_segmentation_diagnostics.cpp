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
    return jsontree::decodeQtObject(object, [](const jsontree::Value& tree) { return fromJson(tree); });
}

TaskSegmentationDiagnostics TaskSegmentationDiagnostics::fromJson(const jsontree::Value& object)
{
    using namespace jsontree;
    TaskSegmentationDiagnostics d;
    d.activeFrameCount = requiredInt(object, "activeFrameCount");
    d.stage1RawGroupCount = requiredInt(object, "stage1RawGroupCount");
    d.stage1MergedGroupCount = requiredInt(object, "stage1MergedGroupCount");
    d.semanticDecisionCount = requiredInt(object, "semanticDecisionCount");
    d.semanticMergeHintCount = requiredInt(object, "semanticMergeHintCount");
    d.finalTaskCount = requiredInt(object, "finalTaskCount");
    d.persistedTaskCount = optionalInt(object, "persistedTaskCount");
    d.droppedInactiveTaskCount = optionalInt(object, "droppedInactiveTaskCount");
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
