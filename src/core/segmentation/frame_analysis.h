#pragma once

#include "core/base/date_coding.h"
#include "core/base/json_tree.h"
#include "core/vision/vlm_analysis.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk {

// The stored result of one analysed frame of a recording. Identified by `frameIndex`.
struct FrameAnalysis {
    qint64 frameIndex = 0;
    QString screenshotPath;
    QString appName;
    QString windowTitle;
    VLMAnalysis analysis; // the model's answer, or one of the same form built locally
    QDateTime timestamp;
    qint64 inputEventCount = 0;
    std::optional<FrameState> frameState;
    std::optional<AgentInsight> agentInsight;

    bool operator==(const FrameAnalysis&) const = default;
    qint64 id() const { return frameIndex; }

    // The first seven keys are required; DecodeError otherwise. Dates in the enclosing file's form.
    static FrameAnalysis fromJson(const QJsonObject& object, DateEncoding dateEncoding = DateEncoding::iso8601);
    static FrameAnalysis fromJson(const jsontree::Value& object, DateEncoding dateEncoding);
    QJsonObject toJson(DateEncoding dateEncoding = DateEncoding::iso8601) const;
    // Only the index, the time, the application and the two states (the frame's and the model's),
    // read with the same rules; the rest is left empty and unread.
    static FrameAnalysis outlineFromJson(const jsontree::Value& object, DateEncoding dateEncoding);

    // The frame's state: its own, else the one the model gave.
    std::optional<FrameState> effectiveState() const { return frameState ? frameState : analysis.stateType; }
    // Whether the user was at work in the frame; a frame without any state counts as active.
    bool isActive() const;
};

} // namespace vesk
