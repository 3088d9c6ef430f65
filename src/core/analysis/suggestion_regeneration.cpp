#include "core/analysis/analysis_manager.h"

#include "core/base/background.h"

#include <QPointer>

namespace vesk {

void AnalysisManager::regenerateSuggestions()
{
    if (isAnalyzing_ || isRegeneratingSuggestions_)
        return;
    const auto errorToast = [this](const QString& text) {
        setAnalysisToast(text);
        setAnalysisToastIsError(true);
    };
    const std::optional<QString> sessionID = deps_.sessions->selectedSessionId();
    if (!sessionID) {
        errorToast(QStringLiteral("没有选中的录制，无法重算建议"));
        return;
    }
    const QList<TaskSegment> tasks = deps_.sessions->currentTasks();
    if (tasks.isEmpty()) {
        errorToast(QStringLiteral("这段录制没有任务摘要，无法重算建议"));
        return;
    }
    if (const std::optional<APIFailure> failure = deps_.keyFailure ? deps_.keyFailure() : std::nullopt) {
        errorToast(failure->userMessage());
        return;
    }
    std::optional<VLMClientChoice> choice = deps_.createVLMClient ? deps_.createVLMClient() : std::nullopt;
    if (!choice || !choice->client) {
        errorToast(QStringLiteral("未配置可用的 API Key，无法重算建议"));
        return;
    }
    const QList<FrameAnalysis> frames = deps_.sessions->currentFrameAnalyses();
    PeriodSynthesis::Input input = synthesisInput(tasks, inferProjectID(tasks), false);
    input.client = std::shared_ptr<VLMClient>(std::move(choice->client));
    input.segments = {PendingActionGenerator::StreamSegmentInput{frames, tasks, QStringLiteral("本段")}};
    startDetached(runRegeneration(*sessionID, frames, std::move(input)), QStringLiteral("Vesk"));
}

QCoro::Task<void> AnalysisManager::runRegeneration(QString sessionID, QList<FrameAnalysis> frames,
                                                   PeriodSynthesis::Input input)
{
    QPointer<AnalysisManager> self(this);
    setStatus(isRegeneratingSuggestions_, true);
    setStatus(analysisStatusText_, QStringLiteral("正在按目标重算建议…"));
    // The view still shows the regenerated session here: its narrative is what a result without
    // one keeps.
    const std::optional<QString> shownNarrative = deps_.sessions->currentSessionNarrative();
    const std::optional<QString> shownCoreGoal = deps_.sessions->currentSessionCoreGoal();
    const std::optional<QString> projectID = input.projectID;

    const PendingActionGenerator::SynthesisResult result = co_await PeriodSynthesis::run(std::move(input));
    if (!self)
        co_return;
    const std::optional<QString> narrative = result.narrative ? result.narrative : shownNarrative;
    const std::optional<QString> coreGoal = result.coreGoal ? result.coreGoal : shownCoreGoal;

    if (const std::shared_ptr<TaskReconciler> reconciler = deps_.sessions->taskReconciler())
        warmRelationJudge(*reconciler);
    const bool narrow = approvedMergeGate(TaskIdentityEvaluation::MergeScope::narrow);
    const bool full = approvedMergeGate(TaskIdentityEvaluation::MergeScope::full);
    TaskObservationSource source;
    source.kind = TaskObservationSource::Kind::regenerate;
    source.sessionID = sessionID;
    co_await deps_.sessions->mergeInbox(result.actions, std::nullopt, std::nullopt, false, source, narrow, full);
    if (!self)
        co_return;

    // The narrative shown belongs to the selected recording: another one selected meanwhile keeps
    // its own.
    if (deps_.sessions->selectedSessionId() == sessionID) {
        deps_.sessions->setCurrentSessionNarrative(narrative);
        deps_.sessions->setCurrentSessionCoreGoal(coreGoal);
    }
    applyGoalProgressOf(result, QStringLiteral("重算时根据录屏自动完成 %1 个子目标"));

    // The applications are those of the regenerated recording, not of whatever run came last.
    QStringList appNames;
    if (std::optional<SessionAnalysis> stored = deps_.sessions->storedAnalysis(sessionID)) {
        appNames = stored->appUsage.keys();
        stored->analyzedAt = deps_.clock->now();
        stored->pendingActions = result.actions;
        stored->sessionNarrative = narrative;
        stored->sessionCoreGoal = coreGoal;
        if (projectID)
            stored->projectID = projectID;
        stored->aiCompleted.reset();
        stored->aiFailureMessage.reset();
        deps_.sessions->saveAnalysis(*stored);
    } else {
        for (const FrameAnalysis& frame : std::as_const(frames)) {
            if (!appNames.contains(frame.appName))
                appNames.append(frame.appName);
        }
    }
    if (onTaskSuggestionsGenerated)
        onTaskSuggestionsGenerated(sessionID, coreGoal, narrative, appNames, result.actions);
    if (timelineStore)
        timelineStore->updateFromSynthesis(narrative, coreGoal, result.actions);

    setStatus(isRegeneratingSuggestions_, false);
    setStatus(analysisStatusText_, QString());
    const QString toast = result.actions.isEmpty()
                              ? QStringLiteral("按新目标重算：这段没有值得做的下一步")
                              : QStringLiteral("已按新目标重算出 %1 条建议").arg(result.actions.size());
    setAnalysisToast(toast);
    clearToastLater(toast, std::chrono::milliseconds(2500), false);
}

} // namespace vesk
