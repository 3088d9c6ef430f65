#pragma once

#include "core/config/api_failure.h"
#include "core/segmentation/frame_analysis.h"
#include "core/segmentation/pending_action.h"
#include "core/segmentation/relationship_context.h"
#include "core/segmentation/suggestion_text_rules.h"
#include "core/segmentation/task_segment.h"
#include "core/vision/vlm_client.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// Turns a recording's task segments into suggestion material: the task summaries text for the
// session synthesis prompt, cards from the model's synthesis answer, and cards by local rules when
// the model is not asked. Pure functions over their arguments; console lines go to the "PendingAction"
// tag. Any thread.
class PendingActionGenerator {
public:
    // One recording of the current work period, as the pipeline describes it to the synthesis.
    struct StreamSegmentInput {
        QList<FrameAnalysis> frameAnalyses;
        QList<TaskSegment> tasks;
        QString label; // the heading of this recording's summaries text
    };

    // The synthesis answer turned into cards.
    struct SynthesisResult {
        std::optional<QString> narrative; // absent when the model's was empty
        std::optional<QString> coreGoal;  // absent when the model's was empty
        QList<PendingAction> actions;     // at most 8, in the filter's order
        bool synthesisSucceeded = false;  // true for every result built from a model answer
        // Why the model gave no answer when it was asked (unreachable, key rejected); empty when it
        // answered, was not asked, or the request was cancelled.
        std::optional<APIFailure> modelFailure;
        qint64 suggestionCount = 0;       // suggestions in the answer, before any check
        qint64 filteredCount = 0;         // suggestionCount minus the cards kept
        QList<VLMClient::GoalProgressUpdate> goalProgress;
    };

    static constexpr qsizetype maxCards = 8;

    // The numbered plain-text description of one recording's task segments that the session
    // synthesis prompt receives; empty exactly when there are no segments.
    static QString buildTaskSummariesText(const QList<FrameAnalysis>& frameAnalyses,
                                          const QList<TaskSegment>& tasks);

    // Cards by local rules: from the frames' insight suggestions and predicted next steps, from to-do
    // words in each task's last step, else from the kind and description of each task; then the
    // filter under the stage "heuristic". No card carries a deliverable, so the filter drops every
    // one for lack of decision context and the list comes back empty; the candidate counts still
    // reach the console.
    static QList<PendingAction> generate(const QList<FrameAnalysis>& frameAnalyses, const QList<TaskSegment>& tasks,
                                         const SuggestionTextRules& rules);

    // Cards from the model's synthesis answer. Trusts no field: unusable titles are dropped, source
    // tasks snapped to real task names or cleared, recipients passed through the relationship
    // policy, numbers clamped, lists cleaned, and the whole list filtered under the stage
    // "synthesis". Never padded with local suggestions. Without `relationshipMemory` there is no
    // project or person lookup and a named recipient is kept unchecked. `frameAnalyses` is not read.
    static SynthesisResult buildSynthesisResult(const VLMClient::SessionSynthesis& synthesis,
                                                const QList<FrameAnalysis>& frameAnalyses,
                                                const QList<TaskSegment>& tasks,
                                                const std::optional<QString>& projectID,
                                                const RelationshipContext* relationshipMemory,
                                                const SuggestionTextRules& rules);

    // --- Rules of the local generator, exposed for their tests ---

    // 0.3 to 0.85 from `base` and the words of the text (digits, tools, checking, documents,
    // organising, the assistant's own name, shortness), each rule applied at most once.
    static double scoreConfidence(const QString& text, double base);
    static ActionType classifyActionType(const QString& text);
    // The kind's opening sentence, then "在 <app> 中发现" and "来源：<task>" when given, joined by "，".
    static QString generateDetail(ActionType type, const std::optional<QString>& sourceTaskName,
                                  const std::optional<QString>& relatedApp);

private:
    struct Candidate {
        QString text; // at most 80 characters
        std::optional<QString> sourceTaskName;
        std::optional<QString> relatedApp;
        double confidence = 0;
    };

    // Contact names of the frames that belong to the task, in order of first occurrence.
    static QStringList extractContacts(const QList<FrameAnalysis>& frameAnalyses, const TaskSegment& task);
    static QList<Candidate> inferFromTaskContext(const QList<FrameAnalysis>& frameAnalyses,
                                                 const QList<TaskSegment>& tasks);
    static QList<Candidate> deduplicateCandidates(const QList<Candidate>& candidates);

    static RelationshipAction relationshipAction(const QString& title);
    static QString removingRecipient(const QString& name, const QString& title);
    static std::optional<QStringList> normalizedList(const std::optional<QStringList>& list);
};

} // namespace vesk
