#pragma once

#include "core/base/json_tree.h"

#include <QJsonObject>

#include <optional>

namespace vesk {

// The counts of one segmentation run, stored with the session's analysis. The two persistence
// counts are filled by the caller after post-processing; the analyzer leaves them absent.
struct TaskSegmentationDiagnostics {
    qint64 activeFrameCount = 0;
    qint64 stage1RawGroupCount = 0;
    qint64 stage1MergedGroupCount = 0;
    qint64 semanticDecisionCount = 0;  // decisions in hand after the semantic stage
    qint64 semanticMergeHintCount = 0; // decisions advising a join, whether or not one followed
    qint64 finalTaskCount = 0;
    std::optional<qint64> persistedTaskCount;
    std::optional<qint64> droppedInactiveTaskCount;

    bool operator==(const TaskSegmentationDiagnostics&) const = default;

    // Merged groups per active frame; 0 without active frames.
    double stage1CompressionRatio() const;
    // Segments per active frame; 0 without active frames.
    double finalCompressionRatio() const;
    // Whether kept plus dropped make up the segments produced; absent until both counts are set.
    std::optional<bool> isSegmentationConsistent() const;

    // A copy with both persistence counts set.
    TaskSegmentationDiagnostics withPersistence(qint64 persisted, qint64 dropped) const;

    // The six counts are required (DecodeError otherwise); the persistence counts may be missing.
    static TaskSegmentationDiagnostics fromJson(const QJsonObject& object);
    static TaskSegmentationDiagnostics fromJson(const jsontree::Value& object);
    // Absent persistence counts are left out.
    QJsonObject toJson() const;
};

} // namespace vesk
