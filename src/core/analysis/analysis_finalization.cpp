#include "core/analysis/analysis_manager.h"

#include "core/base/log.h"
#include "core/inbox/suggestion_feedback.h"

#include <QPointer>

namespace vesk {

namespace {

const QString kCorrect = QStringLiteral("Vesk][CORRECT");
const QString kGoals = QStringLiteral("Vesk][GOALS");

// Days of suggestion feedback a synthesis learns from, and how many example titles it shows.
constexpr qint64 feedbackDays = 14;
constexpr qsizetype rejectedExampleLimit = 12;
constexpr qsizetype acceptedExampleLimit = 8;
// A sub-goal the model reports done is completed from this confidence on.
constexpr double goalAutoCompleteThreshold = 0.75;

} // namespace

PeriodSynthesis::Input AnalysisManager::synthesisInput(const QList<TaskSegment>& tasks,
                                                       const std::optional<QString>& projectID, bool logContext) const
{
    PeriodSynthesis::Input input;
    input.client = pipelineVLM_;
    input.rejectedExamples = SuggestionFeedback::rejectedTitles(deps_.sessions->feedbackRecords(feedbackDays),
                                                                rejectedExampleLimit);
    if (logContext && !input.rejectedExamples.isEmpty())
        logLine(kCorrect, QStringLiteral("注入 %1 条负反馈反例").arg(input.rejectedExamples.size()));
    input.acceptedExamples = SuggestionFeedback::acceptedTitles(deps_.sessions->feedbackRecords(feedbackDays),
                                                                acceptedExampleLimit);
    if (logContext && !input.acceptedExamples.isEmpty())
        logLine(kCorrect, QStringLiteral("注入 %1 条正反馈正例").arg(input.acceptedExamples.size()));
    input.focusGoal = focusGoalForPrompt ? focusGoalForPrompt(projectID) : std::nullopt;
    if (logContext && !input.focusGoal)
        logLine(kCorrect, QStringLiteral("未设置当前目标，建议只能从屏幕反推意图，贴合度受限"));
    input.knowledgeContext = combinedKnowledgeContext(tasks, projectID);
    if (logContext && input.knowledgeContext)
        logLine(QStringLiteral("Vesk][KB"), QStringLiteral("已向会话综合注入相关知识"));
    input.identity = suggestionIdentityContext ? suggestionIdentityContext() : std::nullopt;
    input.projectID = projectID;
    input.relationshipMemory = relationshipMemory;
    return input;
}

void AnalysisManager::applyGoalProgressOf(const PendingActionGenerator::SynthesisResult& result, const QString& logText)
{
    if (!applyGoalProgress)
        return;
    const QStringList completed = applyGoalProgress(result.goalProgress, goalAutoCompleteThreshold);
    if (!completed.isEmpty())
        logLine(kGoals, logText.arg(completed.size()));
}

void AnalysisManager::logSegmentation(const std::optional<TaskSegmentationDiagnostics>& diagnostics,
                                      const PostProcessor::SegmentationTrace& trace) const
{
    const QString seg = QStringLiteral("Vesk][SEG");
    const QString fallback = trace.usedFallback ? QStringLiteral("true") : QStringLiteral("false");
    if (!diagnostics) {
        logLine(seg, QStringLiteral("无分段诊断数据（上游未产出 diagnostics），persisted=%1 fallback=%2")
                         .arg(trace.persistedTaskCount)
                         .arg(fallback));
        return;
    }
    logLine(seg, QStringLiteral("active=%1 raw=%2 merged=%3 final=%4 hint=%5 persisted=%6 dropped=%7 fallback=%8")
                     .arg(diagnostics->activeFrameCount)
                     .arg(diagnostics->stage1RawGroupCount)
                     .arg(diagnostics->stage1MergedGroupCount)
                     .arg(diagnostics->finalTaskCount)
                     .arg(diagnostics->semanticMergeHintCount)
                     .arg(trace.persistedTaskCount)
                     .arg(trace.droppedInactiveTaskCount)
                     .arg(fallback));
    const QString warn = QStringLiteral("Vesk][SEG][WARN");
    if (trace.usedFallback)
        logLine(warn, QStringLiteral("上游 TaskAnalyzer 无任务产出，已降级到兜底重聚合"));
    else if (trace.persistedTaskCount + trace.droppedInactiveTaskCount != diagnostics->finalTaskCount)
        logLine(warn, QStringLiteral("任务分段口径不一致：persisted(%1) + dropped(%2) != finalTaskCount(%3)，"
                                     "上游聚合成果疑似又被下游覆盖")
                          .arg(trace.persistedTaskCount)
                          .arg(trace.droppedInactiveTaskCount)
                          .arg(diagnostics->finalTaskCount));
}

QCoro::Task<FinalReconciliationOutcome> AnalysisManager::reconcileFinal(QString sessionID, QList<PendingAction> actions,
                                                                        SessionAnalysis& analysis)
{
    TaskObservationSource source;
    source.kind = TaskObservationSource::Kind::final;
    source.sessionID = sessionID;
    if (analysisFrameIndex_ >= 1)
        source.frameRange = std::pair<qint64, qint64>(0, analysisFrameIndex_ - 1);
    source.capturedAt = deps_.clock->now();
    const bool narrow = approvedMergeGate(TaskIdentityEvaluation::MergeScope::narrow);
    const bool full = approvedMergeGate(TaskIdentityEvaluation::MergeScope::full);
    if (const std::shared_ptr<TaskReconciler> reconciler = deps_.sessions->taskReconciler())
        warmRelationJudge(*reconciler);
    const QPointer<AnalysisManager> self(this);
    FinalReconciliationOutcome outcome = co_await deps_.sessions->reconcileFinalObservations(
        std::move(actions), sessionID, source, narrow, full, deps_.clock->now());
    // The recording's suggestions: the new ones, and those the inbox already held, which a
    // recording analysed anew finds again.
    QList<PendingAction> listed = outcome.pendingActions;
    QSet<QString> ids;
    for (const PendingAction& action : std::as_const(listed))
        ids.insert(action.id);
    for (const PendingAction& action : std::as_const(outcome.heldInInbox)) {
        if (!ids.contains(action.id)) {
            listed.append(action);
            ids.insert(action.id);
        }
    }
    analysis.pendingActions = listed;
    if (!self)
        co_return outcome;
    QList<SuggestionDecision> decisions;
    for (const SuggestionDecision& decision : deps_.sessions->todayDecisions()) {
        if (ids.contains(decision.actionId))
            decisions.append(decision);
    }
    analysis.decisions = decisions;
    co_return outcome;
}

QCoro::Task<void> AnalysisManager::commitFinalizedSession(QString sessionID, SessionAnalysis analysis,
                                                          FinalReconciliationOutcome outcome)
{
    QPointer<AnalysisManager> self(this);
    const QList<TaskSegment>& tasks = analysis.tasks;
    const QList<FrameAnalysis>& frames = analysis.frameAnalyses;
    if (timelineStore) {
        QList<PendingAction> pending;
        for (const PendingAction& action : std::as_const(outcome.pendingActions)) {
            if (action.status == ActionStatus::pending)
                pending.append(action);
        }
        timelineStore->updateFromSynthesis(analysis.sessionNarrative, analysis.sessionCoreGoal, pending);
    }
    deps_.sessions->setCurrentTasks(tasks);
    deps_.sessions->setCurrentStorylines(analysis.storylines.value_or(QList<Storyline>()));
    // The session's suggestions reach the pending inbox (and the new-suggestion notification) by
    // the receipt of the final reconciliation alone.
    co_await deps_.sessions->mergeInbox(outcome.pendingActions, outcome.receipt, outcome.notifyIDs, true, std::nullopt,
                                        std::nullopt, std::nullopt);
    if (!self)
        co_return;

    deps_.sessions->endLiveSession(sessionID);
    deps_.sessions->setCurrentSessionNarrative(analysis.sessionNarrative);
    deps_.sessions->setCurrentSessionCoreGoal(analysis.sessionCoreGoal);
    deps_.sessions->setCurrentFrameAnalyses(frames);
    deps_.sessions->updateAppUsageFromCounts(pipelineAppCounts_);
    deps_.sessions->showTimeline(frames, tasks, sessionID);

    if (insights) {
        const QList<RecordingSession> sessions = deps_.sessions->recordingSessions();
        insights->refreshTodayInsights(sessions);
        insights->showWorkMetrics(frames, analysis.appUsage, sessions, captureInterval ? captureInterval() : 2.0);
        insights->refreshWorkspaceSummary(sessions, ownerName ? ownerName() : QString(),
                                          ownerNames ? ownerNames() : QStringList());
    }
}

} // namespace vesk
