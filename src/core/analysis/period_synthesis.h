#pragma once

#include "core/segmentation/pending_action_generator.h"
#include "core/segmentation/relationship_context.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace vesk {

// One model request over the recordings of a work period (a live minute window, a finished
// session with the earlier recordings stitched to it, or a regeneration): the summaries text of
// each segment under its "【时段 …】" heading, the period header when there are several, then the
// model's synthesis turned into suggestion cards. Never fails: without any summaries text, or when
// the request fails, the result is the local heuristic over all frames and tasks (after a failed
// request, with the failure in `modelFailure`).
class PeriodSynthesis {
public:
    struct Input {
        QList<PendingActionGenerator::StreamSegmentInput> segments; // time order, not empty
        std::shared_ptr<VLMClient> client;
        std::optional<QString> identity;
        std::optional<QString> focusGoal;
        QStringList rejectedExamples;
        QStringList acceptedExamples;
        std::optional<QString> knowledgeContext;
        std::optional<QString> projectID;
        std::shared_ptr<const RelationshipContext> relationshipMemory;
    };

    // The prompt text; empty when no segment has a summaries text.
    static QString promptText(const QList<PendingActionGenerator::StreamSegmentInput>& segments);
    static QCoro::Task<PendingActionGenerator::SynthesisResult> run(Input input);
};

} // namespace vesk
