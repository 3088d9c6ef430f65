#include "core/analysis/analysis_manager.h"

#include "core/analysis/analysis_manager_detail.h"
#include "core/analysis/completion_evidence_builder.h"
#include "core/analysis/earlier_frame_analyses.h"
#include "core/analysis/period_synthesis.h"
#include "core/analysis/work_period_context.h"
#include "core/reconcile/task_identity_relation_judge.h"
#include "core/segmentation/storyline_builder.h"
#include "core/base/background.h"
#include "core/base/log.h"
#include "core/config/l10n.h"
#include "core/config/vesk_config.h"
#include "core/base/text_units.h"
#include "core/identity/action_text_rules.h"
#include "core/insights/session_analysis_reader.h"
#include "core/segmentation/pending_action_generator.h"
#include "core/segmentation/post_processor.h"

#include <QSet>
#include <QDir>
#include <QCoro/QCoroSignal>

#include <cmath>
#include <exception>

namespace vesk {

using analysis_manager_detail::kLive;
using analysis_manager_detail::kVesk;
using analysis_manager_detail::orEmpty;

namespace {

const QString kSeg = QStringLiteral("Vesk][SEG");

} // namespace

AnalysisManager::AnalysisManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
    , pool_(deps_.pool ? *deps_.pool : *QThreadPool::globalInstance())
    , goalParser_({deps_.clock, deps_.createVLMClient, deps_.appendParsedGoals,
                   [this] { return refusedForKeyFailure(); },
                   [this](const QString& text) { showErrorToast(text); }})
    , frameAnalyses_(pool_, *deps_.clock)
{
    Q_ASSERT(deps_.clock && deps_.sessions);
    connect(&goalParser_, &GoalTextParser::parsingChanged, this, &AnalysisManager::statusChanged);
}

AnalysisManager::~AnalysisManager()
{
    *alive_ = false;
    if (incrementalTimer_)
        incrementalTimer_->request_stop();
    // A pipeline waiting for the minute drain would wait for good: the drain ends without a word
    // once the manager is gone. Its waker outlives the manager; the pipeline wakes, sees the manager
    // gone and unwinds.
    if (incrementalDrainRunning_)
        drainWaker_->wake();
}

void AnalysisManager::setAnalysisFailure(const std::optional<APIFailure>& failure)
{
    analysisFailure_ = failure;
    if (failure)
        lastShownFailure_ = failure;
    emit statusChanged();
}

void AnalysisManager::dropShownFailure(bool (*resolved)(const APIFailure&))
{
    if (!lastShownFailure_ || !resolved(*lastShownFailure_))
        return;
    const QString shown = lastShownFailure_->userMessage();
    lastShownFailure_.reset();
    if (analysisFailure_ && analysisFailure_->userMessage() == shown)
        setAnalysisFailure(std::nullopt);
    if (incrementalStatusText_ == shown)
        setStatus(incrementalStatusText_, QString());
    if (analysisToast_ == shown)
        setAnalysisToast(std::nullopt);
}

// --- Live entry points ---

QString AnalysisManager::shownText(const QString& text)
{
    // The texts written with a count, as they read once the count is in.
    static const QStringList composed{QStringLiteral("%lld 段录制分析完成"), QStringLiteral("%lld 段录制分析完成，%lld 段没能分析"),
                                      QStringLiteral("正在整理历史录制 %lld/%lld"),
                                      QStringLiteral("已按新目标重算出 %lld 条建议"), QStringLiteral("正在重新分析 %lld/%lld..."),
                                      QStringLiteral("正在分析 %lld/%lld..."), QStringLiteral("当前录制结束后开始分析 %lld/%lld..."),
                                      QStringLiteral("当前录制结束后开始重新分析 %lld/%lld...")};
    return L10n::fromComposed(text, composed);
}

void AnalysisManager::setAnalysisToast(const std::optional<QString>& toast)
{
    setStatus(analysisToast_, toast);
    setStatus(analysisToastIsError_, false);
}

void AnalysisManager::setAnalysisToastIsError(bool isError)
{
    setStatus(analysisToastIsError_, isError);
}

void AnalysisManager::showErrorToast(const QString& text)
{
    setAnalysisToast(text);
    setAnalysisToastIsError(true);
}

bool AnalysisManager::refusedForKeyFailure()
{
    const std::optional<APIFailure> failure = deps_.keyFailure ? deps_.keyFailure() : std::nullopt;
    if (failure) {
        // Kept as the run's failure too: a toast goes away, and the refusal must stay visible
        // until a usable key clears it.
        setAnalysisFailure(failure);
        showErrorToast(failure->userMessage());
    }
    return failure.has_value();
}

void AnalysisManager::clearResolvedKeyFailure()
{
    if (deps_.keyFailure && deps_.keyFailure())
        return;
    dropShownFailure([](const APIFailure& failure) { return failure.isFatalForRun(); });
}

void AnalysisManager::enqueueFrame(const CaptureFrame& frame, const std::optional<QString>& sessionID)
{
    if (deferredLiveSessionID_ && sessionID == deferredLiveSessionID_) {
        deferredLiveFrames_.append(frame);
        return;
    }
    if (!pipelineVLM_ || sessionID != analyzingSessionId_ || !sessionID || recordingStopped_)
        return;
    analysisQueue_.append(frame);
    liveFrameProgress_.enqueue(frame.timestamp);
    ++analysisTotalEnqueued_;
    setStatus(analysisTotalFrames_, analysisTotalEnqueued_);
    logLine(kLive, QStringLiteral("session=%1 enqueued=%2")
                       .arg(orEmpty(analyzingSessionId_))
                       .arg(analysisQueueBase_ + analysisQueue_.size()));
}

void AnalysisManager::startPipeline(const QString& sessionId, const QDateTime& startTime)
{
    std::optional<VLMClientChoice> choice = deps_.createVLMClient ? deps_.createVLMClient() : std::nullopt;
    if (!choice || !choice->client) {
        // The recording goes on unanalysed. A missing or rejected key is named where the screens
        // show the analysis state, and stays there until a usable key clears it.
        if (refusedForKeyFailure())
            setStatus(incrementalStatusText_, analysisFailure_->userMessage());
        else
            setStatus(incrementalStatusText_, L10n::string(QStringLiteral("AI 暂不可用，录制仍在继续；请检查额度或模型配置")));
        return;
    }
    setAnalysisFailure(std::nullopt);
    // Where the recorder writes the recording's folder, as the live sidecar does.
    beginRun(sessionId, QDir(VeskConfig::capturesDirectory()).filePath(sessionId), std::move(*choice), 0, false, startTime);
    // Only a live run starts the minute windows afresh.
    nextIncrementalWindowIndex_ = 0;
    freshIncrementalFrameIndices_.clear();
    incrementalSurfacedKeys_.clear();
    incrementalIntentFirstWindow_.clear();
    setStatus(analysisStatusText_, QStringLiteral("等待第一帧..."));
    setStatus(incrementalStatusText_, L10n::string(QStringLiteral("等待第一分钟的工作记录…")));

    if (incrementalTimer_)
        incrementalTimer_->request_stop();
    incrementalTimer_.emplace();
    startDetached(runMinuteTimer(incrementalTimer_->get_token()), kLive);
    startDetached(runAnalysisPipeline(), kLive);
}

void AnalysisManager::beginRun(const QString& sessionId, const QString& folder, VLMClientChoice choice, int totalFrames,
                               bool stopped, const std::optional<QDateTime>& windowStart)
{
    analyzingFolder_ = folder;
    pipelineVLM_ = std::shared_ptr<VLMClient>(std::move(choice.client));
    pipelineAPIKeyMode_ = choice.mode;
    pipelineAdaptiveProfile_ = deps_.sessions->adaptiveProfile(sessionId);
    pipelineTaskAnalyzer_ = std::make_shared<TaskAnalyzer>(makeSemanticRefiner(pipelineVLM_));
    analysisQueue_.clear();
    analysisQueueIndex_ = analysisQueueBase_ = analysisTotalEnqueued_ = 0;
    frameAnalyses_.reset(sessionId);
    pipelineAppCounts_.clear();
    pipelineIdleFrameCount_ = 0;
    resetStreamingState();
    parsedFrameCount_ = vlmFrameCount_ = sentModelFrames_ = successfulModelFrames_ = failedModelFrames_ = 0;
    unreachableModelFrames_ = 0;
    unansweredFrames_.clear();
    keptFrameAnalyses_ = {};
    pipelinePrevAnalysis_.reset();
    pipelinePrevAnalysisTimestamp_.reset();
    pipelinePrevAppWindow_.reset();
    pipelineRecentHistory_.clear();
    pipelineContextWindow_.clear();
    recordingStopped_ = stopped;
    pipelineSendHalted_ = analysisPausedForSignOut_ = false;
    incrementalWindowStart_ = windowStart;
    incrementalSessionStart_ = windowStart;
    closedIncrementalWindows_.clear();
    incrementalDrainRunning_ = false;
    liveFrameProgress_ = LiveFrameProgress();
    setStatus(analysisFrameIndex_, 0);
    setStatus(analysisTotalFrames_, totalFrames);
    setStatus(isAnalyzing_, true);
    setStatus(analyzingSessionId_, std::optional<QString>(sessionId));
    setStatus(analysisStartTime_, std::optional<QDateTime>(deps_.clock->now()));
}

void AnalysisManager::signalRecordingStopped(const std::optional<QString>& sessionID, int totalFrames)
{
    if (sessionID != analyzingSessionId_)
        return;
    recordingStopped_ = true;
    setStatus(analysisTotalFrames_, totalFrames);
    if (isAnalyzing_)
        setStatus(analysisStatusText_, QStringLiteral("处理剩余帧..."));
}

void AnalysisManager::pauseForSignOut()
{
    if (historicalBackfill_)
        historicalBackfill_->request_stop();
    discardDeferredLiveSession(deferredLiveSessionID_);
    if (!isAnalyzing_)
        return;
    analysisPausedForSignOut_ = pipelineSendHalted_ = recordingStopped_ = true;
    if (incrementalTimer_) {
        incrementalTimer_->request_stop();
        incrementalTimer_.reset();
    }
    closedIncrementalWindows_.clear();
    setStatus(incrementalStatusText_, L10n::string(QStringLiteral("已退出登录，已有结果保存在本机")));
}

void AnalysisManager::resetStreamingState()
{
    setStatus(streamingFrameId_, std::optional<int>());
    setStatus(streamingText_, QString());
    setStatus(isStreamingComplete_, false);
}

void AnalysisManager::setSelectedFrameId(const std::optional<int>& frameId)
{
    setStatus(selectedFrameId_, frameId);
}

// --- Deferred live handover ---

void AnalysisManager::deferLiveSession(const QString& sessionID)
{
    deferredLiveSessionID_ = sessionID;
    deferredLiveFrames_.clear();
    if (deferredWatchdog_)
        deferredWatchdog_->request_stop();
    deferredWatchdog_.emplace();
    startDetached(runDeferredWatchdog(sessionID, deferredWatchdog_->get_token()), kLive);
    setStatus(incrementalStatusText_, L10n::string(QStringLiteral("上一段仍在分析；完成后继续本段实时分析")));
}

QCoro::Task<void> AnalysisManager::runDeferredWatchdog(QString sessionID, std::stop_token token)
{
    QPointer<AnalysisManager> self(this);
    Clock* clock = deps_.clock;
    while (!token.stop_requested()) {
        try {
            co_await clock->sleep(std::chrono::seconds(30), token);
        } catch (const CancellationError&) {
            // A cancelled wait still reaches the check below, which ends a discarded watchdog.
        }
        if (!self || self->deferredLiveSessionID_ != sessionID)
            co_return;
        logLine(kLive, QStringLiteral("watchdog: 实时会话 %1 待接管，重试交接").arg(sessionID));
        if (onPipelineIdle)
            onPipelineIdle();
    }
}

void AnalysisManager::startDeferredLiveSessionIfAvailable(const QString& sessionID, const QDateTime& startTime)
{
    if (deferredLiveSessionID_ != sessionID)
        return;
    if (isAnalyzing_) {
        logLine(kLive, QStringLiteral("实时会话 %1 仍在等待：管线忙于 %2")
                           .arg(sessionID, analyzingSessionId_.value_or(QStringLiteral("?"))));
        return;
    }
    const QList<CaptureFrame> parked = std::exchange(deferredLiveFrames_, {});
    deferredLiveSessionID_.reset();
    if (deferredWatchdog_) {
        deferredWatchdog_->request_stop();
        deferredWatchdog_.reset();
    }
    takeOverLiveSession(sessionID, startTime, parked);
}

void AnalysisManager::takeOverLiveSession(const QString& sessionID, const QDateTime& startTime,
                                          const QList<CaptureFrame>& frames)
{
    startPipeline(sessionID, startTime);
    if (!isAnalyzing_ || analyzingSessionId_ != sessionID)
        return;
    keptFrameAnalyses_ = EarlierFrameAnalyses::answeredInStoredAnalysis(sessionID);
    for (const CaptureFrame& frame : frames)
        enqueueFrame(frame, sessionID);
}

void AnalysisManager::resumeLiveSession(const QString& sessionID, const QDateTime& startTime,
                                        const std::function<QList<CaptureFrame>()>& framesSoFar)
{
    if (deferredLiveSessionID_ == sessionID)
        return;
    // A run that goes on sends every frame; a halted one (pipelineSendHalted_) only winds down.
    if (isAnalyzing_ && analyzingSessionId_ == sessionID && !pipelineSendHalted_ && !recordingStopped_)
        return;
    if (isAnalyzing_) {
        // The frames from now on join the parked ones (enqueueFrame).
        deferLiveSession(sessionID);
        deferredLiveFrames_ = framesSoFar ? framesSoFar() : QList<CaptureFrame>();
        return;
    }
    takeOverLiveSession(sessionID, startTime, framesSoFar ? framesSoFar() : QList<CaptureFrame>());
}

void AnalysisManager::stopSendingWithAnotherKey(const QString& keyInUse)
{
    if (!isAnalyzing_ || recordingStopped_ || pipelineSendHalted_ || !pipelineVLM_ || pipelineVLM_->apiKey() == keyInUse)
        return;
    pipelineSendHalted_ = true;
    logLine(kLive, QStringLiteral("session=%1 密钥已更换，本段用旧密钥的发送停止，换新密钥重新开始").arg(orEmpty(analyzingSessionId_)));
}

void AnalysisManager::discardDeferredLiveSession(const std::optional<QString>& sessionID)
{
    if (!deferredLiveSessionID_ || deferredLiveSessionID_ != sessionID)
        return;
    deferredLiveSessionID_.reset();
    deferredLiveFrames_.clear();
    if (deferredWatchdog_) {
        deferredWatchdog_->request_stop();
        deferredWatchdog_.reset();
    }
}

void AnalysisManager::warmRelationJudge(TaskReconciler& reconciler)
{
    const bool keyFails = deps_.keyFailure && deps_.keyFailure().has_value();
    std::optional<VLMClientChoice> choice =
        keyFails || !deps_.createVLMClient ? std::nullopt : deps_.createVLMClient();
    if (!choice || !choice->client) {
        reconciler.setJudge(nullptr);
        reconciler.setJudgeModel(QString());
        return;
    }
    std::shared_ptr<VLMClient> client(std::move(choice->client));
    reconciler.setJudgeModel(client->modelIdentifier());
    reconciler.setJudge(TaskIdentityRelationJudge::make(
        [client](QList<TaskIdentityJudge::JudgePair> pairs, std::stop_token) -> QCoro::Task<QList<TaskIdentityVerdict>> {
            co_return co_await client->judgeTaskIdentity(std::move(pairs));
        },
        8.0, nullptr, *deps_.clock));
}

// --- Model-side wiring ---

bool AnalysisManager::approvedMergeGate(TaskIdentityEvaluation::MergeScope scope) const
{
    const QString report = QDir(VeskConfig::appDataDirectory()).filePath(QStringLiteral("task-identity-evaluation.json"));
    return TaskIdentityEvaluation::approvedReport(report, deps_.vlmModel ? deps_.vlmModel() : QString(),
                                                  TaskIdentityEvaluation::currentPromptVersion,
                                                  TaskIdentityEvaluation::currentRulesVersion, std::nullopt, scope,
                                                  TaskIdentityEvaluation::Bundle::application());
}

TaskAnalyzer::SemanticRefiner AnalysisManager::makeSemanticRefiner(std::shared_ptr<VLMClient> client)
{
    QPointer<AnalysisManager> self(this);
    return [client, self](QList<TaskGroupSummary> groups) -> QCoro::Task<QList<TaskGroupSemanticDecision>> {
        std::optional<QString> knowledge;
        if (self && self->knowledgeContextProvider)
            knowledge = self->knowledgeContextProvider(WorkPeriodContext::knowledgeQuery(groups));
        co_return co_await client->refineTaskGroups(groups, knowledge);
    };
}

// --- Project, knowledge and the work period ---

std::optional<QString> AnalysisManager::inferProjectID(const QList<TaskSegment>& tasks) const
{
    return WorkPeriodContext::inferProjectID(relationshipMemory.get(), tasks);
}

std::optional<QString> AnalysisManager::combinedKnowledgeContext(const QList<TaskSegment>& tasks,
                                                                 const std::optional<QString>& projectID) const
{
    Q_UNUSED(projectID) // the project's description joins here once the relationship store offers it
    const std::optional<QString> knowledge =
        knowledgeContextProvider ? knowledgeContextProvider(WorkPeriodContext::knowledgeQuery(tasks)) : std::nullopt;
    if (!knowledge || knowledge->isEmpty())
        return std::nullopt;
    return knowledge;
}

QList<PendingActionGenerator::StreamSegmentInput>
AnalysisManager::gatherStreamSegments(const QList<FrameAnalysis>& currentFrameAnalyses,
                                      const QList<TaskSegment>& currentTasks,
                                      const std::optional<QString>& currentSessionId,
                                      const std::optional<QString>& currentProjectID) const
{
    return WorkPeriodContext::gatherStreamSegments(deps_.sessions->recordingSessions(), relationshipMemory.get(),
                                                   currentFrameAnalyses, currentTasks, currentSessionId, currentProjectID);
}

// --- Minute windows ---

QCoro::Task<void> AnalysisManager::runMinuteTimer(std::stop_token token)
{
    QPointer<AnalysisManager> self(this);
    Clock* clock = deps_.clock;
    while (!token.stop_requested()) {
        co_await clock->sleep(std::chrono::milliseconds(static_cast<qint64>(incrementalWindowSeconds * 1000)), token);
        if (!self || token.stop_requested())
            co_return;
        closeIncrementalWindows(clock->now(), false);
    }
}

void AnalysisManager::closeIncrementalWindows(const QDateTime& upTo, bool includeTail)
{
    if (!incrementalWindowStart_)
        return;
    QDateTime start = *incrementalWindowStart_;
    const qint64 windowMs = static_cast<qint64>(incrementalWindowSeconds * 1000);
    while (start.addMSecs(windowMs) <= upTo) {
        const QDateTime end = start.addMSecs(windowMs);
        closedIncrementalWindows_.append({nextIncrementalWindowIndex_++, start, end, liveFrameProgress_.targetCount(end), false});
        start = end;
    }
    if (includeTail && upTo > start) {
        closedIncrementalWindows_.append({nextIncrementalWindowIndex_++, start, upTo,
                                          analysisQueueBase_ + static_cast<int>(analysisQueue_.size()), true});
        start = upTo;
    }
    incrementalWindowStart_ = start;
    scheduleIncrementalDrain();
}

void AnalysisManager::scheduleIncrementalDrain()
{
    if (closedIncrementalWindows_.isEmpty())
        return;
    if (!liveFrameProgress_.isReady(closedIncrementalWindows_.first().targetFrameCount)) {
        setStatus(incrementalStatusText_, L10n::string(QStringLiteral("上一分钟正在分析，完成后会自动更新…")));
        return;
    }
    if (incrementalDrainRunning_) {
        setStatus(incrementalStatusText_, L10n::string(QStringLiteral("上一分钟综合排队中，完成后会自动更新…")));
        return;
    }
    incrementalDrainRunning_ = true;
    startDetached(drainIncrementalWindows(), kLive);
}

QCoro::Task<void> AnalysisManager::drainIncrementalWindows()
{
    QPointer<AnalysisManager> self(this);
    while (!closedIncrementalWindows_.isEmpty()
           && liveFrameProgress_.isReady(closedIncrementalWindows_.first().targetFrameCount)) {
        const ClosedIncrementalWindow window = closedIncrementalWindows_.takeFirst();
        if (incrementalSynthesis)
            co_await incrementalSynthesis(window);
        else
            co_await runIncrementalSynthesis(window);
        if (!self)
            co_return;
        if (analyzingSessionId_) {
            co_await frameAnalyses_.persistAndTrim(window.end, *analyzingSessionId_);
            if (!self)
                co_return;
        }
    }
    incrementalDrainRunning_ = false;
    emit incrementalDrainFinished();
    drainWaker_->wake();
    if (!closedIncrementalWindows_.isEmpty())
        scheduleIncrementalDrain();
}

QCoro::Task<void> AnalysisManager::quiesceIncremental()
{
    QPointer<AnalysisManager> self(this);
    const std::shared_ptr<bool> alive = alive_;
    // The wait is on a waker of its own, which the destructor can still wake.
    const std::shared_ptr<Waker> drained = drainWaker_;
    if (incrementalTimer_) {
        incrementalTimer_->request_stop();
        incrementalTimer_.reset();
    }
    if (analysisPausedForSignOut_) {
        if (incrementalDrainRunning_)
            co_await qCoro(drained.get(), &Waker::woken);
        co_return;
    }
    closeIncrementalWindows(deps_.clock->now(), true);
    while (self && *alive) {
        scheduleIncrementalDrain();
        if (!incrementalDrainRunning_)
            co_return;
        co_await qCoro(drained.get(), &Waker::woken);
    }
}

// --- Finalisation ---

QCoro::Task<void> AnalysisManager::finalizePipeline()
{
    std::shared_ptr<TaskAnalyzer> analyzer = pipelineTaskAnalyzer_;
    if (!analyzer)
        co_return;
    QPointer<AnalysisManager> self(this);
    co_await analyzer->finalize();
    if (!self)
        co_return;
    QList<TaskSegment> tasks = analyzer->getDetectedTasks();
    // A copy of the analyses still on its way to the file lands before the file is read (and
    // before it is removed after the save).
    co_await frameAnalyses_.settle();
    if (!self)
        co_return;
    const FrameAnalysisBuffer::Joined joined = frameAnalyses_.joined(analyzingSessionId_);
    const int inMemory = static_cast<int>(frameAnalyses_.frames().size());
    if (joined.fromFile != frameAnalyses_.trimmedCount())
        logLine(kLive, QStringLiteral("逐帧分析拼合计数异常：sidecar 读回 %1，内存 %2，已裁记账 %3")
                           .arg(joined.fromFile)
                           .arg(inMemory)
                           .arg(frameAnalyses_.trimmedCount()));
    QList<FrameAnalysis> frames = joined.frames;
    const PostProcessor::SegmentationTrace trace = PostProcessor::process(frames, tasks, pipelineAdaptiveProfile_);
    std::optional<TaskSegmentationDiagnostics> diagnostics = analyzer->getSegmentationDiagnostics();
    logSegmentation(diagnostics, trace);

    const std::optional<QString> sessionID = analyzingSessionId_;
    if (!sessionID) {
        // Without the analysing session's identifier the result cannot be attributed: saving it
        // under any other recording would overwrite that recording's analysis.
        logLine(kLive, QStringLiteral("收尾时没有分析中的会话标识，不保存分析结果"));
        resetRun();
        co_return;
    }

    SessionAnalysis analysis;
    analysis.sessionId = *sessionID;
    analysis.tasks = tasks;
    analysis.frameAnalyses = frames;
    for (auto it = pipelineAppCounts_.cbegin(); it != pipelineAppCounts_.cend(); ++it)
        analysis.appUsage.insert(it.key(), it.value());
    analysis.analyzedAt = deps_.clock->now();
    analysis.totalFrames = analysisFrameIndex_;
    analysis.idleFrameCount = pipelineIdleFrameCount_;
    if (diagnostics) {
        diagnostics->persistedTaskCount = trace.persistedTaskCount;
        diagnostics->droppedInactiveTaskCount = trace.droppedInactiveTaskCount;
    }
    analysis.segmentationDiagnostics = diagnostics;

    PendingActionGenerator::SynthesisResult synthesis;
    const std::optional<QString> projectID = inferProjectID(tasks);
    analysis.projectID = projectID;
    // A recording that saw nothing has nothing to suggest: a synthesis of its work period would
    // only restate the recordings before it, whose suggestions the inbox already holds.
    const bool sawNothing = frames.isEmpty() && tasks.isEmpty();
    if (sawNothing) {
        logLine(kLive, QStringLiteral("会话 %1 没有可分析的帧，不做会话综合").arg(*sessionID));
    } else if (!analysisPausedForSignOut_ && pipelineVLM_) {
        PeriodSynthesis::Input input = synthesisInput(tasks, projectID, true);
        input.segments = gatherStreamSegments(frames, tasks, sessionID, projectID);
        synthesis = co_await PeriodSynthesis::run(std::move(input));
        if (!self)
            co_return;
        // No frame reached the model (all were read locally, or none was sent) and the model could
        // not be reached for the session either: that is the run's failure, shown as such.
        if (synthesis.modelFailure && successfulModelFrames_ == 0 && !analysisFailure_) {
            if (deps_.noteAPIFailure)
                deps_.noteAPIFailure(*synthesis.modelFailure, pipelineAPIKeyMode_, pipelineVLM_->apiKey());
            setAnalysisFailure(synthesis.modelFailure);
        }
    } else {
        synthesis.actions = PendingActionGenerator::generate(frames, tasks, ActionSuggestionTextRules());
    }
    applyGoalProgressOf(synthesis, QStringLiteral("根据录屏自动完成 %1 个子目标"));
    analysis.sessionNarrative = synthesis.narrative;
    analysis.sessionCoreGoal = synthesis.coreGoal;

    if (!sawNothing && !analysisPausedForSignOut_ && pipelineVLM_ && (!enableStorylineLayer || enableStorylineLayer())) {
        const StorylineBuilder::Result storylines = co_await StorylineBuilder::summarize(pipelineVLM_.get(), tasks, frames);
        if (!self)
            co_return;
        if (storylines.skipReason) {
            logLine(QStringLiteral("Vesk][STORY"), QStringLiteral("跳过/降级：") + *storylines.skipReason);
        } else {
            qsizetype covered = 0;
            for (const Storyline& storyline : storylines.storylines)
                covered += storyline.taskIds.size();
            logLine(QStringLiteral("Vesk][STORY"), QStringLiteral("主线 %1 条，覆盖任务 %2/%3")
                                                      .arg(storylines.storylines.size())
                                                      .arg(covered)
                                                      .arg(tasks.size()));
            if (!storylines.storylines.isEmpty())
                analysis.storylines = storylines.storylines;
        }
    } else if (enableStorylineLayer && !enableStorylineLayer()) {
        logLine(QStringLiteral("Vesk][STORY"), QStringLiteral("主线归纳层已关闭（设置项）"));
    }
    // Frames a live run cut short had the model read count as read (the model is not asked again).
    const int modelReadFrames = successfulModelFrames_ + keptFrameAnalyses_.modelAnswersKept;
    const bool aiCompleted = !analysisPausedForSignOut_ && modelReadFrames >= 1 && !analysisFailure_
                             && !joined.prefixLost;
    // The model was asked (about frames, or about the session) and answered nothing (unreachable,
    // key rejected): what the analysis holds is the local fallback. The recording stays unanalysed,
    // with its failure kept in the file and in analysisFailure, so the launch backfill and a key
    // change analyse it again.
    const bool modelAnsweredNothing = !analysisPausedForSignOut_ && successfulModelFrames_ == 0
                                      && (failedModelFrames_ > 0 || synthesis.modelFailure.has_value());
    // Frames the model could not be reached for during an outage hold only the local fallback:
    // the recording stays unanalysed, so that it is read again once the model answers (below,
    // or at the next launch or key change).
    const bool framesLeftUnread = !analysisPausedForSignOut_ && unreachableModelFrames_ > 0;
    // A run that read frames while no backfill was running ends by retrying what an outage left.
    const bool retryUnreadAfterwards = !analysisPausedForSignOut_ && successfulModelFrames_ > 0 && !historicalBackfill_;
    analysis.aiCompleted = aiCompleted;
    if (!unansweredFrames_.isEmpty()) {
        QList<qint64> unanswered(unansweredFrames_.cbegin(), unansweredFrames_.cend());
        std::sort(unanswered.begin(), unanswered.end());
        analysis.unansweredFrames = std::move(unanswered);
    }
    if (analysisPausedForSignOut_)
        analysis.aiFailureMessage = QStringLiteral("已退出登录，已有分析和录制保存在本机。重新登录后可重新分析。");
    else if (analysisFailure_)
        analysis.aiFailureMessage = analysisFailure_->userMessage();
    else if (modelReadFrames == 0)
        analysis.aiFailureMessage = QStringLiteral("当前只完成本地规则整理，尚未完成模型分析。");
    else if (joined.prefixLost)
        analysis.aiFailureMessage = QStringLiteral("部分逐帧分析未能从本机读回，本次分析不完整。");
    const FinalReconciliationOutcome outcome = co_await reconcileFinal(*sessionID, synthesis.actions, analysis);
    if (!self)
        co_return;
    lastFinalizedAnalysis_ = analysis;

    const bool saved = deps_.sessions->saveAnalysis(analysis);
    if (!saved) {
        // A failed save is not a finished analysis: the session stays unanalysed and the sidecar
        // keeps the frames moved out of memory, so a later run can still use them.
        logLine(kLive, QStringLiteral("会话 %1 的分析保存失败，保留逐帧 sidecar").arg(*sessionID));
        setStatus(analysisStatusText_, QStringLiteral("分析结果保存失败"));
        deps_.sessions->setHasAnalysis(*sessionID, false);
        resetRun();
        co_return;
    }
    // A recording that saw nothing had no synthesis and has no report: it proposes nothing, and
    // the once-only first-report notice is kept for the first recording that has one.
    if (onTaskSuggestionsGenerated && !sawNothing)
        onTaskSuggestionsGenerated(*sessionID, synthesis.coreGoal, synthesis.narrative, pipelineAppCounts_.keys(),
                                   analysis.pendingActions.value_or(QList<PendingAction>()));
    deps_.sessions->markSessionAnalyzed(*sessionID, projectID, !modelAnsweredNothing && !framesLeftUnread);
    if (onKnowledgeRefreshRequested)
        onKnowledgeRefreshRequested();
    if (aiCompleted && onSessionAnalysisFinalized)
        onSessionAnalysisFinalized(analysis);
    deps_.sessions->applyCompletionEvidence(CompletionEvidenceBuilder::completionEvidence(frames, tasks), deps_.clock->now());
    co_await commitFinalizedSession(*sessionID, analysis, outcome);
    if (!self)
        co_return;
    setStatus(analysisStatusText_, aiCompleted ? QStringLiteral("分析完成") : QStringLiteral("部分结果已保存，AI 分析未完成"));
    logLine(kVesk, QStringLiteral("分析完成：%1 帧规则解析，%2 帧 VLM").arg(parsedFrameCount_).arg(vlmFrameCount_));
    if (onRequestTabSwitch)
        onRequestTabSwitch(DetailTab::report);
    frameAnalyses_.reset(sessionID);
    resetRun();
    // The model answers again: recordings an outage left unread are read now, one after another
    // once the pipeline is free (a backfill's own runs retry nothing, so an outage never loops).
    if (retryUnreadAfterwards)
        startHistoricalBackfillIfNeeded();
}

void AnalysisManager::resetRun()
{
    resetStreamingState();
    setStatus(isAnalyzing_, false);
    setStatus(analyzingSessionId_, std::optional<QString>());
    setStatus(analysisStartTime_, std::optional<QDateTime>());
    if (incrementalTimer_) {
        incrementalTimer_->request_stop();
        incrementalTimer_.reset();
    }
    incrementalWindowStart_.reset();
    incrementalSessionStart_.reset();
    analysisQueue_.clear();
    analysisQueueIndex_ = analysisQueueBase_ = analysisTotalEnqueued_ = 0;
    // Memory is emptied; the file stays unless the caller removed it after a successful save.
    frameAnalyses_.reset(std::nullopt);
    liveFrameProgress_ = LiveFrameProgress();
    pipelineVLM_.reset();
    pipelineAPIKeyMode_ = APIKeyMode::unavailable;
    pipelineTaskAnalyzer_.reset();
    pipelinePrevAnalysis_.reset();
    pipelineRecentHistory_.clear();
    pipelineContextWindow_.clear();
    pipelinePrevAppWindow_.reset();
    pipelinePrevAnalysisTimestamp_.reset();
    pipelineAdaptiveProfile_ = FeedbackAdaptiveProfile();
}

} // namespace vesk
