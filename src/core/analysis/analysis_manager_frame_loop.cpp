// AnalysisManager: the loop of a run that takes every frame up in order, decides it locally where
// that is enough and sends the rest to the vision model in batches of concurrent requests.

#include "core/analysis/analysis_manager.h"

#include "core/analysis/analysis_manager_detail.h"
#include "core/analysis/frame_image_encoder.h"
#include "core/analysis/live_batch_policy.h"
#include "core/analysis/local_frame_analysis.h"
#include "core/base/background.h"
#include "core/base/log.h"
#include "core/config/l10n.h"
#include "core/vision/work_category_classifier.h"

#include <cmath>
#include <exception>

namespace vesk {

using analysis_manager_detail::kLive;
using analysis_manager_detail::kVesk;
using analysis_manager_detail::orEmpty;

namespace {

double secondsBetween(MonotonicTime from, MonotonicTime to)
{
    return std::chrono::duration<double>(to - from).count();
}

// What a frame's analysis keeps of the frame and of the answer, under the application it was
// counted for.
FrameAnalysis frameAnalysisRecordOf(const CaptureFrame& frame, const VLMAnalysis& analysis, const QString& appName)
{
    FrameAnalysis record;
    record.frameIndex = frame.frameIndex;
    record.screenshotPath = frame.screenshotPath;
    record.appName = appName;
    record.windowTitle = frame.accessibility.windowTitle;
    record.analysis = analysis;
    record.timestamp = frame.timestamp;
    record.inputEventCount = frame.inputEvents.size();
    record.frameState = analysis.stateType;
    record.agentInsight = analysis.agentInsight;
    return record;
}

} // namespace

struct AnalysisManager::RequestResult {
    int index = 0;
    std::optional<VLMAnalysis> analysis;
    std::exception_ptr error;
};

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
        if (const auto kept = keptFrameAnalyses_.byFrame.constFind(frame.frameIndex);
            kept != keptFrameAnalyses_.byFrame.cend()) {
            applyKeptFrameAnalysis(frame, *kept, p, *analyzer);
            scheduleIncrementalDrain();
            continue;
        }
        if (!keptFrameAnalyses_.isEmpty() && keptFrameAnalyses_.othersUnanswered) {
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
            // By the frame's index in its own recording: the manifest's path may name any file.
            base64 = co_await FrameImageEncoder::loadFrameBase64(RecordingFolder(analyzingFolder_), frame.frameIndex, quality);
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
}

void AnalysisManager::recordFrameAnalysis(const FrameAnalysis& analysis)
{
    frameAnalyses_.append(analysis);
    // While a recording runs, its analyses reach its folder within seconds: a kill then loses only
    // those, not the minute its window waits for. A stored recording's run has its frames on disk.
    if (incrementalTimer_ && analyzingSessionId_)
        frameAnalyses_.keepSoon(*analyzingSessionId_);
}

bool AnalysisManager::runLocalPrePass(const CaptureFrame& frame, int position, TaskAnalyzer& analyzer,
                                      std::optional<ParsedContext>& fallback)
{
    const QString& app = frame.accessibility.appName;
    const QString& title = frame.accessibility.windowTitle;

    if (const std::optional<FrameState> state = LocalFrameAnalysis::detectPreVLMState(frame)) {
        const WorkCategoryClassifier::SceneTag tag = WorkCategoryClassifier::sceneTag(app);
        const bool idle = *state == FrameState::systemIdle;
        VLMAnalysis analysis;
        analysis.currentStep = idle ? L10n::string(QStringLiteral("系统处于空闲状态"))
                                    : L10n::format(QStringLiteral("使用系统工具: %@"), app);
        analysis.taskName = L10n::string(idle ? QStringLiteral("系统空闲") : QStringLiteral("系统操作"));
        analysis.confidence = 95;
        analysis.predictedNextStep = L10n::string(QStringLiteral("等待用户操作"));
        analysis.reasoning = LocalFrameAnalysis::sceneTagReasoningPrefix + app + QStringLiteral(" → ") + tag.defaultTopic
                             + QStringLiteral("（") + label(*state) + QStringLiteral("）");
        analysis.isTaskSwitch = true;
        analysis.stateType = *state;
        analysis.topic = tag.defaultTopic;
        analyzer.addAnalysis(frame.frameIndex, analysis, app, title, frame.timestamp);
        FrameAnalysis record = frameAnalysisRecordOf(frame, analysis, app);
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
        const FrameAnalysis record = frameAnalysisRecordOf(frame, previous, name);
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
            analysis.reasoning = LocalFrameAnalysis::titleParseReasoning;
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
            const FrameAnalysis record = frameAnalysisRecordOf(frame, enriched, app);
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
    const FrameAnalysis record = frameAnalysisRecordOf(frame, enriched, name);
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
    // What a live run cut short had the model read counts as read by it: the recording was analysed.
    if (!keptFrameAnalyses_.othersUnanswered && LocalFrameAnalysis::standsOnModelAnswer(kept.analysis))
        ++keptFrameAnalyses_.modelAnswersKept;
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

} // namespace vesk
