#include "core/analysis/analysis_manager.h"

#include "core/analysis/completion_evidence_builder.h"
#include "core/analysis/live_batch_policy.h"
#include "core/analysis/period_synthesis.h"
#include "core/reconcile/task_identity_relation_judge.h"
#include "core/segmentation/storyline_builder.h"
#include "core/analysis/local_frame_analysis.h"
#include "core/base/background.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/config/l10n.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_date_formatters.h"
#include "core/base/text_units.h"
#include "core/gateway/model_gateway_session.h"
#include "core/identity/action_text_rules.h"
#include "core/insights/session_analysis_reader.h"
#include "core/segmentation/pending_action_generator.h"
#include "core/segmentation/post_processor.h"
#include "core/vision/work_category_classifier.h"

#include <QBuffer>
#include <QSet>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <cmath>
#include <exception>

namespace vesk {

namespace {

const QString kLive = QStringLiteral("Vesk][LIVE");
const QString kVesk = QStringLiteral("Vesk");
const QString kSeg = QStringLiteral("Vesk][SEG");

double secondsBetween(MonotonicTime from, MonotonicTime to)
{
    return std::chrono::duration<double>(to - from).count();
}

QString orEmpty(const std::optional<QString>& value) { return value.value_or(QString()); }

} // namespace

struct AnalysisManager::RequestResult {
    int index = 0;
    std::optional<VLMAnalysis> analysis;
    std::exception_ptr error;
};

AnalysisManager::AnalysisManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
    , pool_(deps_.pool ? *deps_.pool : *QThreadPool::globalInstance())
    , frameAnalyses_(pool_)
{
    Q_ASSERT(deps_.clock && deps_.sessions);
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

template <class T>
void AnalysisManager::setStatus(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    emit statusChanged();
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
    static const QStringList composed{QStringLiteral("%lld 段录制分析完成"), QStringLiteral("正在整理历史录制 %lld/%lld"),
                                      QStringLiteral("已按新目标重算出 %lld 条建议"), QStringLiteral("正在重新分析 %lld/%lld..."),
                                      QStringLiteral("正在分析 %lld/%lld...")};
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
    beginRun(sessionId, std::move(*choice), 0, false, startTime);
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

void AnalysisManager::beginRun(const QString& sessionId, VLMClientChoice choice, int totalFrames, bool stopped,
                               const std::optional<QDateTime>& windowStart)
{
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
    keptFrameAnalyses_.clear();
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
    setStatus(analysisProgress_, 0.0);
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

QHash<qint64, FrameAnalysis> AnalysisManager::answeredFrameAnalyses(const QString& sessionID)
{
    QHash<qint64, FrameAnalysis> answered;
    const std::optional<SessionAnalysis> earlier =
        SessionAnalysisFiles(VeskConfig::analysisDirectory()).readAnalysis(sessionID);
    if (!earlier || !earlier->unansweredFrames)
        return answered;
    const QSet<qint64> unanswered(earlier->unansweredFrames->cbegin(), earlier->unansweredFrames->cend());
    for (const FrameAnalysis& frame : earlier->frameAnalyses) {
        if (!unanswered.contains(frame.frameIndex))
            answered.insert(frame.frameIndex, frame);
    }
    return answered;
}

void AnalysisManager::takeOverLiveSession(const QString& sessionID, const QDateTime& startTime,
                                          const QList<CaptureFrame>& frames)
{
    startPipeline(sessionID, startTime);
    if (!isAnalyzing_ || analyzingSessionId_ != sessionID)
        return;
    keptFrameAnalyses_ = answeredFrameAnalyses(sessionID);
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

// --- Stored recordings ---

bool AnalysisManager::hasModernAnalysisFile(const QString& sessionId)
{
    const std::optional<QString> name = SessionAnalysisFiles::fileName(sessionId);
    return name && QFile::exists(QDir(VeskConfig::analysisDirectory()).filePath(*name));
}

void AnalysisManager::clearExistingAnalysis(const QString& sessionId)
{
    // File names are built only from ids that cannot leave the analysis folder.
    const std::optional<QString> name = SessionAnalysisFiles::fileName(sessionId);
    if (!name)
        return;
    const QDir folder(VeskConfig::analysisDirectory());
    for (const QString& file : {*name, QStringLiteral("tasks_") + sessionId + QStringLiteral(".json")})
        if (folder.exists(file))
            QFile::remove(folder.filePath(file));
}

QCoro::Task<void> AnalysisManager::runAnalysis(RecordingSession session, bool forceReanalyze)
{
    if (isAnalyzing_)
        co_return;
    setAnalysisFailure(std::nullopt);
    if (refusedForKeyFailure())
        co_return;
    if (!forceReanalyze && session.hasAnalysis && hasModernAnalysisFile(session.sessionId)) {
        const QString refusal = QStringLiteral("该会话已有分析结果");
        setAnalysisToast(refusal);
        clearToastLater(refusal, std::chrono::seconds(2), false);
        co_return;
    }

    // The frames and the client are checked before anything is deleted: a forced run on a
    // recording whose frames cannot be read keeps the analysis it has.
    QList<CaptureFrame> frames;
    {
        // Without readable frames there is nothing to analyse; the user is told so, since the
        // button they pressed would otherwise seem to do nothing.
        const auto unreadable = [this] {
            showErrorToast(L10n::string(QStringLiteral("此录制的帧清单缺失、无法读取或为空，无法分析。")));
        };
        QFile manifest(QDir(session.directory).filePath(QStringLiteral("frames.json")));
        if (!manifest.open(QIODevice::ReadOnly)) {
            unreadable();
            co_return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(JsonFile::readOpenFile(manifest).value_or(QByteArray()));
        if (!document.isArray()) {
            unreadable();
            co_return;
        }
        try {
            frames = framesFromJson(document.array(), DateEncoding::iso8601);
        } catch (const DecodeError& error) {
            logLine(kLive, QStringLiteral("会话 %1 的帧清单无法解码：%2").arg(session.sessionId, QString::fromUtf8(error.what())));
        }
        if (frames.isEmpty()) {
            unreadable();
            co_return;
        }
    }
    std::optional<VLMClientChoice> choice = deps_.createVLMClient ? deps_.createVLMClient() : std::nullopt;
    if (!choice || !choice->client) {
        // Said, like the unreadable frames: the button pressed would otherwise seem to do nothing.
        showErrorToast(L10n::string(QStringLiteral("未配置可用的 API Key，无法分析此录制")));
        co_return;
    }

    if (forceReanalyze) {
        clearExistingAnalysis(session.sessionId);
        deps_.sessions->setHasAnalysis(session.sessionId, false);
    }

    // A recording some of whose frames the model never answered (an outage, a rate limit) keeps
    // what its earlier run concluded about the others: only those frames are sent again.
    QHash<qint64, FrameAnalysis> kept;
    if (!forceReanalyze)
        kept = answeredFrameAnalyses(session.sessionId);

    // Every frame is already stopped: the loop drains the queue and finalises, with no minute windows.
    beginRun(session.sessionId, std::move(*choice), static_cast<int>(frames.size()), true, std::nullopt);
    keptFrameAnalyses_ = std::move(kept);
    deps_.sessions->selectSession(session.sessionId);

    for (const CaptureFrame& frame : frames) {
        analysisQueue_.append(frame);
        liveFrameProgress_.enqueue(frame.timestamp);
    }
    analysisTotalEnqueued_ = static_cast<int>(frames.size());
    co_await runAnalysisPipeline();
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

// --- Goal parsing ---

void AnalysisManager::parseGoalsFromText(const QString& text, std::function<void(std::optional<int>)> completion)
{
    const QString trimmedText = text::trimmed(text);
    if (trimmedText.isEmpty() || isParsingGoals_) {
        completion(std::nullopt);
        return;
    }
    if (refusedForKeyFailure()) {
        completion(std::nullopt);
        return;
    }
    std::optional<VLMClientChoice> choice = deps_.createVLMClient ? deps_.createVLMClient() : std::nullopt;
    if (!choice || !choice->client) {
        showErrorToast(QStringLiteral("未配置可用的 API Key，无法拆分目标"));
        completion(std::nullopt);
        return;
    }
    const QString referenceDate = VeskDateFormatters::string(deps_.clock->now().toLocalTime(), QStringLiteral("yyyy-MM-dd"));
    startDetached(runGoalParsing(std::shared_ptr<VLMClient>(std::move(choice->client)), trimmedText, referenceDate,
                                 std::move(completion)),
                  QStringLiteral("Vesk][GOALS"));
}

QCoro::Task<void> AnalysisManager::runGoalParsing(std::shared_ptr<VLMClient> client, QString text,
                                                  QString referenceDate,
                                                  std::function<void(std::optional<int>)> completion)
{
    QPointer<AnalysisManager> self(this);
    setStatus(isParsingGoals_, true);
    QList<ParsedGoalEntry> entries;
    const ParsedGoalEntry whole{text, QString(), std::nullopt, {}};
    try {
        const QList<ParsedGoal> goals = co_await client->parseGoals(text, referenceDate);
        for (const ParsedGoal& goal : goals)
            entries.append({goal.text, goal.note.value_or(QString()), goal.deadline, goal.subGoals.value_or(QStringList())});
        if (entries.isEmpty())
            entries = {whole};
    } catch (const std::exception& error) {
        logLine(QStringLiteral("Vesk][GOALS"), QStringLiteral("拆分失败，降级为单条：") + QString::fromUtf8(error.what()));
        entries = {whole};
    } catch (...) {
        logLine(QStringLiteral("Vesk][GOALS"), QStringLiteral("拆分失败，降级为单条：未知错误"));
        entries = {whole};
    }
    if (!self) {
        completion(std::nullopt);
        co_return;
    }
    const int appended = deps_.appendParsedGoals ? deps_.appendParsedGoals(entries) : 0;
    completion(appended);
    setStatus(isParsingGoals_, false);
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

QString AnalysisManager::knowledgeQuery(const QList<TaskGroupSummary>& groups)
{
    QStringList parts;
    for (qsizetype i = 0; i < std::min<qsizetype>(groups.size(), 80); ++i) {
        const TaskGroupSummary& group = groups[i];
        parts << group.appName << group.titleSamples << group.taskNameSamples << group.intentSamples
              << group.goalSamples << group.contextLinkSamples;
    }
    return parts.join(QLatin1Char(' '));
}

TaskAnalyzer::SemanticRefiner AnalysisManager::makeSemanticRefiner(std::shared_ptr<VLMClient> client)
{
    QPointer<AnalysisManager> self(this);
    return [client, self](QList<TaskGroupSummary> groups) -> QCoro::Task<QList<TaskGroupSemanticDecision>> {
        std::optional<QString> knowledge;
        if (self && self->knowledgeContextProvider)
            knowledge = self->knowledgeContextProvider(knowledgeQuery(groups));
        co_return co_await client->refineTaskGroups(groups, knowledge);
    };
}

// --- Project, knowledge and the work period ---

std::optional<QString> AnalysisManager::inferProjectID(const QList<TaskSegment>& tasks) const
{
    if (!relationshipMemory)
        return std::nullopt;
    QSet<QString> found;
    for (const TaskSegment& task : tasks)
        if (const std::optional<QString> id = relationshipMemory->projectID(task.taskName + QLatin1Char(' ') + task.description))
            found.insert(*id);
    return found.size() == 1 ? std::optional<QString>(*found.cbegin()) : std::nullopt;
}

QString AnalysisManager::knowledgeQuery(const QList<TaskSegment>& tasks)
{
    QStringList parts;
    for (qsizetype i = 0; i < std::min<qsizetype>(tasks.size(), 100); ++i) {
        const TaskSegment& task = tasks[i];
        parts << task.taskName << task.description;
        for (qsizetype s = std::max<qsizetype>(0, task.steps.size() - 2); s < task.steps.size(); ++s)
            parts << task.steps[s].description;
    }
    return parts.join(QLatin1Char(' '));
}

std::optional<QString> AnalysisManager::combinedKnowledgeContext(const QList<TaskSegment>& tasks,
                                                                 const std::optional<QString>& projectID) const
{
    Q_UNUSED(projectID) // the project's description joins here once the relationship store offers it
    const std::optional<QString> knowledge =
        knowledgeContextProvider ? knowledgeContextProvider(knowledgeQuery(tasks)) : std::nullopt;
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
    const auto label = [](const RecordingSession& session) {
        return VeskDateFormatters::string(session.startTime.toLocalTime(), QStringLiteral("HH:mm")) + QLatin1Char('-')
               + VeskDateFormatters::string(session.endTime.value_or(session.startTime).toLocalTime(), QStringLiteral("HH:mm"));
    };
    const QList<RecordingSession> sessions = deps_.sessions->recordingSessions();
    const auto current = std::find_if(sessions.cbegin(), sessions.cend(),
                                      [&](const RecordingSession& s) { return currentSessionId && s.sessionId == *currentSessionId; });
    if (current == sessions.cend())
        return {{currentFrameAnalyses, currentTasks, QStringLiteral("当前")}};

    QList<RecordingSession> candidates;
    for (const RecordingSession& session : sessions)
        if (session.startTime < current->startTime && session.sessionId != current->sessionId)
            candidates << session;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const RecordingSession& a, const RecordingSession& b) { return a.startTime > b.startTime; });

    QDateTime anchor = current->startTime;
    const SessionAnalysisFiles analysisFiles(VeskConfig::analysisDirectory());
    QList<PendingActionGenerator::StreamSegmentInput> collected;
    for (const RecordingSession& candidate : candidates) {
        if (collected.size() >= 4)
            break;
        const QDateTime end = candidate.endTime.value_or(candidate.startTime);
        const double gap = double(end.msecsTo(anchor)) / 1000.0;
        if (gap < 0 || gap > 900)
            break;
        // An unreadable analysis is skipped like a missing one.
        const std::optional<SessionAnalysis> prior = analysisFiles.readAnalysis(candidate.sessionId);
        if (!prior || prior->tasks.isEmpty()) {
            anchor = candidate.startTime;
            continue;
        }
        std::optional<QString> priorProject = prior->projectID ? prior->projectID : candidate.projectID;
        if (!priorProject)
            priorProject = inferProjectID(prior->tasks);
        if (priorProject != currentProjectID) {
            logLine(QStringLiteral("Vesk][STREAM"), QStringLiteral("项目边界阻止拼接：current=%1 prior=%2")
                                                        .arg(currentProjectID.value_or(QStringLiteral("unknown")),
                                                             priorProject.value_or(QStringLiteral("unknown"))));
            break;
        }
        collected.append({prior->frameAnalyses, prior->tasks, label(candidate)});
        anchor = candidate.startTime;
    }
    std::reverse(collected.begin(), collected.end());
    collected.append({currentFrameAnalyses, currentTasks, label(*current)});
    if (collected.size() > 1)
        logLine(QStringLiteral("Vesk][STREAM"), QStringLiteral("时段拼接：共 %1 段（含当前）参与综合").arg(collected.size()));
    return collected;
}

// --- Waiting for the pipeline, batch work ---

void AnalysisManager::clearToastLater(QString text, std::chrono::milliseconds after, bool suffixMatch)
{
    startDetached([](QPointer<AnalysisManager> self, Clock* clock, QString shown, std::chrono::milliseconds wait,
                     bool bySuffix) -> QCoro::Task<void> {
        try {
            co_await clock->sleep(wait);
        } catch (const CancellationError&) {
            // An interrupted wait leads to the same check.
        }
        if (self && self->analysisToast_
            && (bySuffix ? self->analysisToast_->endsWith(shown) : *self->analysisToast_ == shown))
            self->setAnalysisToast(std::nullopt);
    }(QPointer<AnalysisManager>(this), deps_.clock, std::move(text), after, suffixMatch), kLive);
}

QCoro::Task<bool> AnalysisManager::waitForFreePipeline(std::stop_token token)
{
    QPointer<AnalysisManager> self(this);
    Clock* clock = deps_.clock;
    while (self && !routing_.batchWorkMayRun(isAnalyzing_, deferredLiveSessionID_.has_value())) {
        if (!isAnalyzing_ && deferredLiveSessionID_ && onPipelineIdle)
            onPipelineIdle();
        try {
            co_await clock->sleep(std::chrono::milliseconds(250), token);
        } catch (const CancellationError&) {
            co_return false;
        }
    }
    co_return self && !token.stop_requested();
}

void AnalysisManager::analyzeSessionWhenAvailable(const RecordingSession& session)
{
    const std::shared_ptr<ModelGatewaySession> gateway = ModelGatewaySession::shared();
    const qint64 scope = gateway ? gateway->requestScope() : 0;
    startDetached(runAnalysisWhenAvailable(session, scope), kLive);
}

QCoro::Task<void> AnalysisManager::runAnalysisWhenAvailable(RecordingSession session, qint64 requestScope)
{
    QPointer<AnalysisManager> self(this);
    const std::stop_token noStop;
    if (!co_await waitForFreePipeline(noStop) || !self)
        co_return;
    if (session.hasAnalysis)
        co_return;
    if (const std::shared_ptr<ModelGatewaySession> gateway = ModelGatewaySession::shared()) {
        try {
            gateway->checkRequestScope(requestScope);
        } catch (const CancellationError&) {
            co_return; // signed out or suspended since the stop: the recording stays unanalysed
        }
    }
    co_await runAnalysis(session, false);
}

void AnalysisManager::analyzePendingSessions(const QList<RecordingSession>& sessions)
{
    if (reanalyzingProgress_)
        return;
    QList<RecordingSession> pending;
    for (const RecordingSession& session : sessions)
        if (!session.hasAnalysis)
            pending << session;
    if (pending.isEmpty()) {
        showErrorToast(QStringLiteral("没有待分析的录制"));
        return;
    }
    if (refusedForKeyFailure())
        return;
    startDetached(runSessionsInTurn(pending, false), kLive);
}

void AnalysisManager::reanalyzeAllSessions()
{
    if (reanalyzingProgress_)
        return;
    const QList<RecordingSession> sessions = deps_.sessions->recordingSessions();
    if (sessions.isEmpty()) {
        showErrorToast(QStringLiteral("暂无可重分析的录制"));
        return;
    }
    if (refusedForKeyFailure())
        return;
    startDetached(runSessionsInTurn(sessions, true), kLive);
}

QCoro::Task<void> AnalysisManager::runSessionsInTurn(QList<RecordingSession> sessions, bool forceReanalyze)
{
    QPointer<AnalysisManager> self(this);
    const int n = static_cast<int>(sessions.size());
    const QString progress = forceReanalyze ? QStringLiteral("正在重新分析 %1/%2...") : QStringLiteral("正在分析 %1/%2...");
    if (forceReanalyze)
        setStatus(reanalyzingProgress_, std::optional<QString>(progress.arg(0).arg(n)));
    for (int i = 0; i < n; ++i) {
        setStatus(reanalyzingProgress_, std::optional<QString>(progress.arg(i + 1).arg(n)));
        // Each recording waits for a free pipeline: "done" must not be reported for recordings
        // that were skipped because a live run held the pipeline.
        const std::stop_token noStop;
        if (!co_await waitForFreePipeline(noStop) || !self)
            co_return;
        co_await runAnalysis(sessions[i], forceReanalyze);
        if (!self)
            co_return;
    }
    setStatus(reanalyzingProgress_, std::optional<QString>());
    if (forceReanalyze) {
        setAnalysisToast(QStringLiteral("全部录制重新分析完成"));
        clearToastLater(QStringLiteral("全部录制重新分析完成"), std::chrono::seconds(2), false);
    } else {
        // Cleared while it still reports a finished batch, whatever its count.
        setAnalysisToast(QString::number(n) + QStringLiteral(" 段录制分析完成"));
        clearToastLater(QStringLiteral("段录制分析完成"), std::chrono::seconds(2), true);
    }
}

bool AnalysisManager::awaitsAnalysis(const RecordingSession& session)
{
    return !session.hasAnalysis || !hasModernAnalysisFile(session.sessionId);
}

void AnalysisManager::startHistoricalBackfillIfNeeded()
{
    if (historicalBackfill_)
        return;
    if (deps_.keyFailure && deps_.keyFailure())
        return;
    const QList<RecordingSession> sessions = deps_.sessions->recordingSessions();
    if (std::none_of(sessions.cbegin(), sessions.cend(), awaitsAnalysis))
        return;
    historicalBackfill_.emplace();
    startDetached([](QPointer<AnalysisManager> self, std::stop_token token) -> QCoro::Task<void> {
        co_await self->organizeHistoricalRecordings(token);
        if (self)
            self->historicalBackfill_.reset();
    }(QPointer<AnalysisManager>(this), historicalBackfill_->get_token()), kLive);
}

QCoro::Task<void> AnalysisManager::organizeHistoricalRecordings(std::stop_token token)
{
    QPointer<AnalysisManager> self(this);
    if (isRecordingCheck && isRecordingCheck())
        co_return;
    QList<RecordingSession> candidates;
    for (const RecordingSession& session : deps_.sessions->recordingSessions())
        if (awaitsAnalysis(session))
            candidates << session;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const RecordingSession& a, const RecordingSession& b) { return a.startTime < b.startTime; });
    if (candidates.isEmpty())
        co_return;
    const int n = static_cast<int>(candidates.size());
    for (int i = 0; i < n; ++i) {
        if ((isRecordingCheck && isRecordingCheck()) || token.stop_requested())
            break;
        const bool free = co_await waitForFreePipeline(token);
        if (!self)
            co_return;
        if (!free || token.stop_requested())
            co_return;
        // The recording as it is now: a run that held the pipeline meanwhile may have analysed it.
        const QList<RecordingSession> listed = deps_.sessions->recordingSessions();
        const auto current = std::find_if(listed.cbegin(), listed.cend(), [&](const RecordingSession& s) {
            return s.sessionId == candidates[i].sessionId;
        });
        if (current == listed.cend() || !awaitsAnalysis(*current))
            continue;
        setAnalysisToast(QStringLiteral("正在整理历史录制 %1/%2").arg(i + 1).arg(n));
        co_await runAnalysis(*current, false);
        if (!self)
            co_return;
    }
    if (refreshInsights)
        refreshInsights();
    setAnalysisToast(QStringLiteral("历史录制整理完成"));
    clearToastLater(QStringLiteral("历史录制整理完成"), std::chrono::seconds(2), false);
}

// --- The loop ---

void AnalysisManager::compactAnalysisQueueIfNeeded()
{
    const int taken = analysisQueueIndex_ - analysisQueueBase_;
    if (taken >= analysisQueueCompactionThreshold && analysisQueue_.size() >= taken) {
        analysisQueue_.remove(0, taken);
        analysisQueueBase_ += taken;
    }
}

QCoro::Task<void> AnalysisManager::runAnalysisPipeline()
{
    std::shared_ptr<VLMClient> vlm = pipelineVLM_;
    std::shared_ptr<TaskAnalyzer> analyzer = pipelineTaskAnalyzer_;
    if (!vlm || !analyzer)
        co_return;
    QPointer<AnalysisManager> self(this);
    pipelineRunning_ = true;
    QList<VLMBatchItem> batch;
    std::optional<MonotonicTime> batchStart;
    Clock& clock = *deps_.clock;

    while (true) {
        const int p = analysisQueueIndex_;
        const int i = p - analysisQueueBase_;
        if (i >= analysisQueue_.size()) {
            if (recordingStopped_)
                break;
            if (pipelineSendHalted_) {
                logLine(kLive, QStringLiteral("session=%1 发送已停止，提前结束流水线").arg(orEmpty(analyzingSessionId_)));
                recordingStopped_ = true;
                break;
            }
            if (!batchStart) {
                co_await clock.sleep(std::chrono::milliseconds(500));
            } else {
                const double elapsed = secondsBetween(*batchStart, clock.monotonicNow());
                if (batch.size() > 9 || elapsed >= LiveBatchPolicy::maxWait) {
                    co_await flushVLMBatch(batch, vlm, analyzer);
                    batchStart.reset();
                } else {
                    const double left = std::clamp(LiveBatchPolicy::maxWait - elapsed, 0.0, 0.5);
                    co_await clock.sleep(std::chrono::milliseconds(static_cast<qint64>(std::ceil(left * 1000))));
                }
            }
            if (!self)
                co_return;
            continue;
        }
        const CaptureFrame frame = analysisQueue_[i];
        if (!batch.isEmpty() && incrementalSessionStart_
            && LiveBatchPolicy::crossesWindow(batch.first().frame.timestamp, frame.timestamp, *incrementalSessionStart_,
                                              incrementalWindowSeconds)) {
            co_await flushVLMBatch(batch, vlm, analyzer);
            batchStart.reset();
            if (!self)
                co_return;
            continue;
        }
        analysisQueueIndex_ = p + 1;
        compactAnalysisQueueIfNeeded();

        // The scope as it is now, whenever the frame was taken: a frame of an application the user
        // has left out since leaves no record and reaches no model.
        if (!deps_.scope.observesApplication(frame.accessibility.bundleIdentifier)) {
            stepProgress();
            liveFrameProgress_.resolve(p);
            scheduleIncrementalDrain();
            continue;
        }
        std::optional<ParsedContext> fallback;
        if (!keptFrameAnalyses_.isEmpty()) {
            if (const auto kept = keptFrameAnalyses_.constFind(frame.frameIndex); kept != keptFrameAnalyses_.cend()) {
                applyKeptFrameAnalysis(frame, *kept, p, *analyzer);
                scheduleIncrementalDrain();
                continue;
            }
            // The earlier run sent this frame and got no answer: it goes to the model again. Not
            // read locally as a frame like its predecessor: that one's record is older than what
            // the earlier run compared it with.
            const std::optional<ParsedContext> parse =
                WindowTitleParser::parse(frame.accessibility.appName, frame.accessibility.bundleIdentifier.value_or(QString()),
                                         frame.accessibility.windowTitle, frame.accessibility.documentPath);
            fallback = (parse && parse->confidence < 80) ? parse : std::nullopt;
        } else if (runLocalPrePass(frame, p, *analyzer, fallback)) {
            scheduleIncrementalDrain();
            continue;
        }
        const QString app = frame.accessibility.appName;
        const QString title = frame.accessibility.windowTitle;
        // An empty image asks the model about the frame's text alone: a frame taken without a
        // screenshot, or any frame while the user keeps no screenshots.
        std::optional<QString> base64 = QString();
        if (!frame.screenshotPath.isEmpty() && deps_.scope.allowsScreenshots()) {
            const double quality = deps_.jpegQuality ? deps_.jpegQuality() : 0.7;
            base64 = co_await loadFrameBase64(frame.screenshotPath, quality);
            if (!self)
                co_return;
        }
        if (!base64) {
            setStatus(analysisFrameIndex_, analysisFrameIndex_ + 1);
            countApp(frame, std::nullopt);
            liveFrameProgress_.resolve(p);
            scheduleIncrementalDrain();
            continue;
        }
        QStringList hintParts;
        const QString sceneHint = WorkCategoryClassifier::sceneTag(app).sceneHint;
        if (!sceneHint.isEmpty())
            hintParts << sceneHint;
        if (fallback) {
            QString part = QStringLiteral("预解析提示（来自窗口标题，供参考验证）：任务=") + fallback->taskName
                           + QStringLiteral("，主题=") + fallback->topic;
            if (fallback->siteName && !fallback->siteName->isEmpty())
                part += QStringLiteral(", 站点=") + *fallback->siteName;
            if (fallback->channelName && !fallback->channelName->isEmpty())
                part += QStringLiteral(", 频道/对话=") + *fallback->channelName;
            hintParts << part;
        }
        if (const std::optional<QString> temporal = pipelineContextWindow_.temporalContextHint(frame.timestamp))
            hintParts << *temporal;
        if (batch.isEmpty())
            batchStart = clock.monotonicNow();
        VLMBatchItem item;
        item.queuePosition = p;
        item.frame = frame;
        item.base64 = *base64;
        if (!hintParts.isEmpty())
            item.composedHint = hintParts.join(QLatin1Char('\n'));
        item.parsedFallback = fallback;
        item.currentAppWindow = {app, title};
        batch.append(item);

        const bool drainedAndStopped =
            analysisQueueIndex_ >= analysisQueueBase_ + analysisQueue_.size() && recordingStopped_;
        const double elapsed = secondsBetween(*batchStart, clock.monotonicNow());
        if (LiveBatchPolicy::shouldFlush(static_cast<int>(batch.size()), elapsed, drainedAndStopped)) {
            co_await flushVLMBatch(batch, vlm, analyzer);
            batchStart.reset();
            if (!self)
                co_return;
        }
    }

    if (!batch.isEmpty())
        co_await flushVLMBatch(batch, vlm, analyzer);
    if (!self)
        co_return;
    const std::shared_ptr<bool> alive = alive_;
    co_await quiesceIncremental();
    if (!self || !*alive)
        co_return;
    co_await finalizePipeline();
    if (!self)
        co_return;
    pipelineRunning_ = false;
    logLine(kLive, QStringLiteral("管线空闲 session=%1，触发交接检查").arg(orEmpty(analyzingSessionId_)));
    emit pipelineIdle();
    if (onPipelineIdle)
        onPipelineIdle();
}

// --- Local pre-pass ---

void AnalysisManager::stepProgress()
{
    setStatus(analysisFrameIndex_, analysisFrameIndex_ + 1);
    setStatus(analysisProgress_, analysisTotalFrames_ >= 1 ? double(analysisFrameIndex_) / analysisTotalFrames_ : 0.0);
}

void AnalysisManager::recordFrameAnalysis(const FrameAnalysis& analysis)
{
    frameAnalyses_.append(analysis);
}

bool AnalysisManager::runLocalPrePass(const CaptureFrame& frame, int position, TaskAnalyzer& analyzer,
                                      std::optional<ParsedContext>& fallback)
{
    const QString& app = frame.accessibility.appName;
    const QString& title = frame.accessibility.windowTitle;
    const auto baseRecord = [&](const VLMAnalysis& analysis, const QString& appName) {
        FrameAnalysis record;
        record.frameIndex = frame.frameIndex;
        record.screenshotPath = frame.screenshotPath;
        record.appName = appName;
        record.windowTitle = title;
        record.analysis = analysis;
        record.timestamp = frame.timestamp;
        record.inputEventCount = frame.inputEvents.size();
        record.frameState = analysis.stateType;
        record.agentInsight = analysis.agentInsight;
        return record;
    };

    if (const std::optional<FrameState> state = LocalFrameAnalysis::detectPreVLMState(frame)) {
        const WorkCategoryClassifier::SceneTag tag = WorkCategoryClassifier::sceneTag(app);
        const bool idle = *state == FrameState::systemIdle;
        VLMAnalysis analysis;
        analysis.currentStep = idle ? QStringLiteral("系统处于空闲状态") : QStringLiteral("使用系统工具: ") + app;
        analysis.taskName = idle ? QStringLiteral("系统空闲") : QStringLiteral("系统操作");
        analysis.confidence = 95;
        analysis.predictedNextStep = QStringLiteral("等待用户操作");
        analysis.reasoning = QStringLiteral("Pre-VLM 场景标签：") + app + QStringLiteral(" → ") + tag.defaultTopic
                             + QStringLiteral("（") + label(*state) + QStringLiteral("）");
        analysis.isTaskSwitch = true;
        analysis.stateType = *state;
        analysis.topic = tag.defaultTopic;
        analyzer.addAnalysis(frame.frameIndex, analysis, app, title, frame.timestamp);
        FrameAnalysis record = baseRecord(analysis, app);
        record.agentInsight.reset();
        recordFrameAnalysis(record);
        if (idle)
            ++pipelineIdleFrameCount_;
        countApp(frame, std::nullopt);
        stepProgress();
        setStatus(analysisStatusText_, label(*state) + QStringLiteral("帧，跳过 VLM"));
        liveFrameProgress_.resolve(position);
        return true;
    }

    const double elapsed = pipelinePrevAnalysisTimestamp_
                               ? double(pipelinePrevAnalysisTimestamp_->msecsTo(frame.timestamp)) / 1000.0
                               : std::numeric_limits<double>::infinity();
    if (pipelinePrevAnalysis_ && pipelinePrevAppWindow_ && !app.isEmpty() && app == pipelinePrevAppWindow_->first
        && title == pipelinePrevAppWindow_->second && elapsed < 5.0) {
        const VLMAnalysis& previous = *pipelinePrevAnalysis_;
        const QString name = previous.actualAppName.value_or(app);
        analyzer.addAnalysis(frame.frameIndex, previous, name, title, frame.timestamp);
        const FrameAnalysis record = baseRecord(previous, name);
        recordFrameAnalysis(record);
        if (record.frameState == FrameState::systemIdle)
            ++pipelineIdleFrameCount_;
        countApp(frame, name);
        stepProgress();
        setStatus(analysisStatusText_, QStringLiteral("相似帧（%1s），复用分析").arg(elapsed, 0, 'f', 1));
        liveFrameProgress_.resolve(position);
        return true;
    }

    const std::optional<ParsedContext> parse = WindowTitleParser::parse(
        app, frame.accessibility.bundleIdentifier.value_or(QString()), title, frame.accessibility.documentPath);
    if (parse && parse->confidence >= 80) {
        if (const std::optional<FrameState> state = frameStateFromRaw(parse->stateType)) {
            VLMAnalysis analysis;
            analysis.currentStep = parse->currentStep;
            analysis.taskName = parse->taskName;
            analysis.confidence = parse->confidence;
            analysis.reasoning = QStringLiteral("基于窗口标题结构化解析");
            analysis.stateType = *state;
            analysis.topic = parse->topic;
            analysis.contacts = QStringList();
            const VLMAnalysis enriched = pipelineContextWindow_.enrich(analysis, app, title, frame.timestamp);
            ++parsedFrameCount_;
            freshIncrementalFrameIndices_.insert(frame.frameIndex);
            analyzer.addAnalysis(frame.frameIndex, enriched, app, title, frame.timestamp);
            pipelinePrevAnalysis_ = enriched;
            pipelinePrevAnalysisTimestamp_ = frame.timestamp;
            pipelineContextWindow_.append(enriched, app, frame.timestamp);
            pipelinePrevAppWindow_ = std::pair{app, title};
            const FrameAnalysis record = baseRecord(enriched, app);
            recordFrameAnalysis(record);
            if (analyzingSessionId_ && onFrameAnalysisGenerated)
                onFrameAnalysisGenerated(*analyzingSessionId_, record);
            if (record.frameState == FrameState::systemIdle)
                ++pipelineIdleFrameCount_;
            countApp(frame, std::nullopt);
            stepProgress();
            setStatus(analysisStatusText_, QStringLiteral("结构化解析命中，跳过 VLM"));
            liveFrameProgress_.resolve(position);
            return true;
        }
    }
    fallback = (parse && parse->confidence < 80) ? parse : std::nullopt;

    if (pipelineSendHalted_) {
        const QString name = recordFallbackAnalysis(frame, fallback, {app, title}, analyzer);
        countApp(frame, name);
        stepProgress();
        setStatus(analysisStatusText_, QStringLiteral("AI 不可用，帧已本地降级"));
        liveFrameProgress_.resolve(position);
        return true;
    }
    return false;
}

QString AnalysisManager::recordFallbackAnalysis(const CaptureFrame& frame,
                                                const std::optional<ParsedContext>& parsedFallback,
                                                const std::pair<QString, QString>& currentAppWindow,
                                                TaskAnalyzer& analyzer)
{
    unansweredFrames_.insert(frame.frameIndex);
    const QString& app = frame.accessibility.appName;
    const QString& title = frame.accessibility.windowTitle;
    const VLMAnalysis local = parsedFallback
                                  ? LocalFrameAnalysis::makeAnalysis(*parsedFallback, LocalFrameAnalysis::failedCallReasoning)
                                  : LocalFrameAnalysis::makeAppFallbackAnalysis(app, title, std::nullopt);
    return recordAnalysis(frame, local, currentAppWindow, analyzer).appName;
}

FrameAnalysis AnalysisManager::recordAnalysis(const CaptureFrame& frame, const VLMAnalysis& analysis,
                                              const std::pair<QString, QString>& currentAppWindow,
                                              TaskAnalyzer& analyzer)
{
    const QString& app = frame.accessibility.appName;
    const QString& title = frame.accessibility.windowTitle;
    VLMAnalysis enriched = pipelineContextWindow_.enrich(analysis, app, title, frame.timestamp);
    // The desktop names the frontmost application by its own window (process, desktop entry), not
    // by a guess the screenshot could correct; the model's reading of it only spells the same
    // application another way ("mousepad", "Chromium"), splitting it in every count. It counts only
    // where the desktop named none.
    if (!app.isEmpty() && app != QLatin1String("Unknown"))
        enriched.actualAppName.reset();
    const QString name = enriched.actualAppName.value_or(app);
    analyzer.addAnalysis(frame.frameIndex, enriched, name, title, frame.timestamp);
    pipelinePrevAnalysis_ = enriched;
    pipelinePrevAnalysisTimestamp_ = frame.timestamp;
    pipelineContextWindow_.append(enriched, app, frame.timestamp);
    pipelinePrevAppWindow_ = currentAppWindow;
    FrameAnalysis record;
    record.frameIndex = frame.frameIndex;
    record.screenshotPath = frame.screenshotPath;
    record.appName = name;
    record.windowTitle = title;
    record.analysis = enriched;
    record.timestamp = frame.timestamp;
    record.inputEventCount = frame.inputEvents.size();
    record.frameState = enriched.stateType;
    record.agentInsight = enriched.agentInsight;
    recordFrameAnalysis(record);
    if (analyzingSessionId_ && onFrameAnalysisGenerated)
        onFrameAnalysisGenerated(*analyzingSessionId_, record);
    if (record.frameState == FrameState::systemIdle)
        ++pipelineIdleFrameCount_;
    return record;
}

void AnalysisManager::applyKeptFrameAnalysis(const CaptureFrame& frame, const FrameAnalysis& kept, int position,
                                            TaskAnalyzer& analyzer)
{
    const QString& app = frame.accessibility.appName;
    const QString& title = frame.accessibility.windowTitle;
    analyzer.addAnalysis(frame.frameIndex, kept.analysis, kept.appName, title, frame.timestamp);
    pipelinePrevAnalysis_ = kept.analysis;
    pipelinePrevAnalysisTimestamp_ = frame.timestamp;
    pipelineContextWindow_.append(kept.analysis, app, frame.timestamp);
    pipelinePrevAppWindow_ = std::pair{app, title};
    recordFrameAnalysis(kept);
    if (analyzingSessionId_ && onFrameAnalysisGenerated)
        onFrameAnalysisGenerated(*analyzingSessionId_, kept);
    if (kept.frameState == FrameState::systemIdle)
        ++pipelineIdleFrameCount_;
    countApp(frame, kept.appName);
    stepProgress();
    liveFrameProgress_.resolve(position);
}

void AnalysisManager::countApp(const CaptureFrame& frame, const std::optional<QString>& effectiveAppName)
{
    const QString name = effectiveAppName ? *effectiveAppName : frame.accessibility.appName;
    if (name.isEmpty() || name == QLatin1String("Unknown"))
        return;
    ++pipelineAppCounts_[name];
}

// --- Model batch ---

QCoro::Task<AnalysisManager::RequestResult> AnalysisManager::requestFrame(std::shared_ptr<VLMClient> vlm,
                                                                          VLMBatchItem item,
                                                                          AnalysisContextWindow::RequestContext context,
                                                                          std::optional<QString> identityHint, int index)
{
    RequestResult result;
    result.index = index;
    QList<FrameHistoryEntry> history;
    for (const AnalysisContextWindow::HistoryItem& entry : context.recentHistory)
        history.append({entry.taskName, entry.step, entry.app});
    try {
        result.analysis = co_await vlm->analyzeFrame(item.base64, item.frame.accessibility, item.frame.inputEvents,
                                                     history, context.previousTaskNames, context.previousIntents,
                                                     item.composedHint, identityHint);
    } catch (...) {
        // Handed back to the flush, which records or logs every failure.
        result.error = std::current_exception();
    }
    co_return result;
}

QCoro::Task<void> AnalysisManager::flushVLMBatch(QList<VLMBatchItem>& batch, std::shared_ptr<VLMClient> vlm,
                                                 std::shared_ptr<TaskAnalyzer> analyzer)
{
    if (batch.isEmpty())
        co_return;
    // The scope may have changed while the batch filled: it applies to what is sent now.
    QList<VLMBatchItem> items;
    for (VLMBatchItem& item : std::exchange(batch, {})) {
        if (!deps_.scope.observesApplication(item.frame.accessibility.bundleIdentifier)) {
            stepProgress();
            liveFrameProgress_.resolve(item.queuePosition);
            scheduleIncrementalDrain();
            continue;
        }
        if (!deps_.scope.allowsScreenshots())
            item.base64.clear();
        items.append(std::move(item));
    }
    if (items.isEmpty())
        co_return;
    const int n = static_cast<int>(items.size());
    sentModelFrames_ += n;
    const auto counterLine = [this] {
        logLine(kLive, QStringLiteral("session=%1 enqueued=%2 sent=%3 success=%4 failed=%5")
                           .arg(orEmpty(analyzingSessionId_))
                           .arg(analysisQueueBase_ + analysisQueue_.size())
                           .arg(sentModelFrames_)
                           .arg(successfulModelFrames_)
                           .arg(failedModelFrames_));
    };
    counterLine();
    setStatus(analysisStatusText_, QStringLiteral("并发分析 %1 帧 (%2-%3/%4)...")
                                       .arg(n)
                                       .arg(analysisFrameIndex_ + 1)
                                       .arg(analysisFrameIndex_ + n)
                                       .arg(analysisTotalFrames_));
    const APIKeyMode mode = pipelineAPIKeyMode_;
    const std::optional<QString> identityHint = deps_.userIdentityHint ? deps_.userIdentityHint() : std::nullopt;

    QList<AnalysisContextWindow::RequestContext> contexts;
    for (const VLMBatchItem& item : items)
        contexts.append(pipelineContextWindow_.requestContext(item.frame.timestamp));
    // Every request starts before any is awaited, so they run concurrently; the answers are
    // applied only once all have finished, in batch order.
    std::vector<QCoro::Task<RequestResult>> requests;
    requests.reserve(items.size());
    for (int i = 0; i < n; ++i)
        requests.push_back(requestFrame(vlm, items[i], contexts[i], identityHint, i));
    QList<RequestResult> results;
    QPointer<AnalysisManager> self(this);
    for (QCoro::Task<RequestResult>& request : requests)
        results.append(co_await std::move(request));
    if (!self)
        co_return;

    for (const RequestResult& result : results) {
        const VLMBatchItem& item = items[result.index];
        const CaptureFrame& frame = item.frame;
        const QString& app = frame.accessibility.appName;
        const QString& title = frame.accessibility.windowTitle;
        ++vlmFrameCount_;
        QString effectiveName;
        if (result.analysis) {
            ++successfulModelFrames_;
            // The model answers again: an outage or a refused request shown before is over.
            dropShownFailure([](const APIFailure& failure) { return !failure.isFatalForRun(); });
            freshIncrementalFrameIndices_.insert(frame.frameIndex);
            VLMAnalysis answer = *result.analysis;
            if (LocalFrameAnalysis::isUnknownTaskName(answer.taskName))
                answer = item.parsedFallback
                             ? LocalFrameAnalysis::makeAnalysis(*item.parsedFallback, LocalFrameAnalysis::lowQualityReasoning)
                             : LocalFrameAnalysis::makeAppFallbackAnalysis(app, title, answer);
            const FrameAnalysis record = recordAnalysis(frame, answer, item.currentAppWindow, *analyzer);
            effectiveName = record.appName;
            // Only model answers feed the recent history the next prompts quote.
            pipelineRecentHistory_.append({record.analysis.taskName, record.analysis.currentStep, app});
            while (pipelineRecentHistory_.size() > 8)
                pipelineRecentHistory_.removeFirst();
        } else {
            if (APIFailure::isCancellation(result.error)) {
                logLine(kLive, QStringLiteral("session=%1 帧 %2 的请求被会话切换取消（非故障），本段流水线结束")
                                   .arg(orEmpty(analyzingSessionId_))
                                   .arg(frame.frameIndex));
                recordingStopped_ = true;
            } else {
                ++failedModelFrames_;
                const APIFailure failure = APIFailure::from(result.error);
                const APIFailureKind::Case kind = failure.kind().value;
                if (kind == APIFailureKind::network || kind == APIFailureKind::serverError
                    || kind == APIFailureKind::rateLimited)
                    ++unreachableModelFrames_;
                if (deps_.noteAPIFailure)
                    deps_.noteAPIFailure(failure, mode, vlm->apiKey());
                setAnalysisFailure(failure);
                logLine(kVesk, QStringLiteral("VLM 分析帧 %1 失败: %2").arg(frame.frameIndex).arg(failure.detail()));
                if (failure.isFatalForRun() && !pipelineSendHalted_) {
                    pipelineSendHalted_ = true;
                    setStatus(incrementalStatusText_, failure.userMessage());
                    logLine(kLive, QStringLiteral("session=%1 凭证/额度类失败，本段停止发送 VLM，剩余帧就地降级：%2")
                                       .arg(orEmpty(analyzingSessionId_), failure.userMessage()));
                }
            }
            effectiveName = recordFallbackAnalysis(frame, item.parsedFallback, item.currentAppWindow, *analyzer);
        }
        countApp(frame, effectiveName);
        stepProgress();
        liveFrameProgress_.resolve(item.queuePosition);
        scheduleIncrementalDrain();
    }
    deps_.sessions->updateAppUsageFromCounts(pipelineAppCounts_);
    counterLine();
    if (isRecordingCheck && isRecordingCheck()) {
        try {
            co_await deps_.clock->sleep(std::chrono::milliseconds(100));
        } catch (const CancellationError&) {
            // An interrupted pause changes nothing.
        }
    }
}

QCoro::Task<std::optional<QString>> AnalysisManager::loadFrameBase64(QString path, double jpegQuality)
{
    auto work = [path, jpegQuality]() -> std::optional<QString> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.readAll();
        // Stored frames are JPEG already: sent as they are, never decoded.
        if (path.endsWith(QLatin1String(".jpg")) || path.endsWith(QLatin1String(".jpeg")))
            return QString::fromLatin1(bytes.toBase64());
        const std::optional<QByteArray> jpeg = convertToJPEG(bytes, jpegQuality);
        if (!jpeg)
            return std::nullopt;
        return QString::fromLatin1(jpeg->toBase64());
    };
    QFuture<std::optional<QString>> loading = runInPool(*QThreadPool::globalInstance(), std::move(work));
    co_return co_await loading;
}

std::optional<QByteArray> AnalysisManager::convertToJPEG(const QByteArray& data, double quality)
{
    QImage image;
    if (!image.loadFromData(data))
        return std::nullopt;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    if (!writer.write(image))
        return std::nullopt;
    return out;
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
    if (!analysisPausedForSignOut_ && pipelineVLM_) {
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

    if (!analysisPausedForSignOut_ && pipelineVLM_ && (!enableStorylineLayer || enableStorylineLayer())) {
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
    const bool aiCompleted = !analysisPausedForSignOut_ && successfulModelFrames_ >= 1 && !analysisFailure_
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
    else if (successfulModelFrames_ == 0)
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
    if (onTaskSuggestionsGenerated)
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
