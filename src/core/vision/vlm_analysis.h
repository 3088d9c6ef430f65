#pragma once

#include "core/base/json_tree.h"
#include "core/vision/frame_state.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The model's reading of the goal and intent behind one frame. Filled from a model answer, so its
// decoder never fails inside the object: wrong or missing values become empty.
struct AgentInsight {
    QString goal;
    QString intent;
    QStringList evidenceRefs;
    QString confidenceReason;
    QStringList blockers;
    QStringList suggestions;
    QStringList contextLinks;

    bool operator==(const AgentInsight&) const = default;

    // Throws DecodeError only when `value` is not a JSON object.
    static AgentInsight fromJson(const QJsonValue& value);
    static AgentInsight fromJson(const jsontree::Value& value);
    QJsonObject toJson() const;
};

// What the vision model said about one frame.
struct VLMAnalysis {
    QString currentStep;
    QString taskName;
    qint64 confidence = 50; // 0 to 100 as asked of the model; never clamped
    QString predictedNextStep;
    QString reasoning;
    std::optional<bool> isTaskSwitch;
    std::optional<FrameState> stateType;
    std::optional<QString> topic;
    std::optional<QStringList> contacts;
    std::optional<AgentInsight> agentInsight;
    std::optional<QString> actualAppName;

    bool operator==(const VLMAnalysis&) const = default;

    // Tolerant where the model is sloppy (confidence, predicted step, reasoning, insight fields),
    // strict elsewhere. Throws DecodeError naming the offending key.
    static VLMAnalysis fromJson(const QJsonObject& object);
    static VLMAnalysis fromJson(const jsontree::Value& object);
    // Parses `bytes` as JSON and decodes the object; DecodeError when it is no JSON object.
    static VLMAnalysis decode(const QByteArray& bytes);
    // Absent optionals are left out; the topic is always written under "topic".
    QJsonObject toJson() const;
};

} // namespace vesk
