// AnalysisManager: stored recordings analysed through the live loop, one at a time, whenever the
// pipeline is free (a single recording, the pending ones, all of them again, the historical backfill).

#include "core/analysis/analysis_manager.h"

#include "core/analysis/analysis_manager_detail.h"
#include "core/base/background.h"
#include "core/base/log.h"
#include "core/capture/frames_manifest.h"
#include "core/config/l10n.h"
#include "core/config/vesk_config.h"
#include "core/gateway/model_gateway_session.h"
#include "core/insights/session_analysis_reader.h"

#include <QDir>
#include <QFile>

namespace vesk {

using analysis_manager_detail::kLive;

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
    co_await runAnalysisReporting(std::move(session), forceReanalyze);
}

QCoro::Task<bool> AnalysisManager::runAnalysisReporting(RecordingSession session, bool forceReanalyze)
{
    if (isAnalyzing_)
        co_return false;
    setAnalysisFailure(std::nullopt);
    if (refusedForKeyFailure())
        co_return false;
    if (!forceReanalyze && session.hasAnalysis && hasModernAnalysisFile(session.sessionId)) {
        const QString refusal = QStringLiteral("该会话已有分析结果");
        setAnalysisToast(refusal);
        clearToastLater(refusal, std::chrono::seconds(2), false);
        co_return false;
    }

    // The frames and the client are checked before anything is deleted: a forced run on a
    // recording whose frames cannot be read keeps the analysis it has. Without readable frames
    // (a manifest that is a link is not read) there is nothing to analyse; the user is told so,
    // since the button they pressed would otherwise seem to do nothing.
    const QList<CaptureFrame> frames = FramesManifest::readFile(session.directory).value_or(QList<CaptureFrame>());
    if (frames.isEmpty()) {
        logLine(kLive, QStringLiteral("会话 %1 的帧清单缺失、无法读取或为空").arg(session.sessionId));
        showErrorToast(L10n::string(QStringLiteral("此录制的帧清单缺失、无法读取或为空，无法分析。")));
        co_return false;
    }
    std::optional<VLMClientChoice> choice = deps_.createVLMClient ? deps_.createVLMClient() : std::nullopt;
    if (!choice || !choice->client) {
        // Said, like the unreadable frames: the button pressed would otherwise seem to do nothing.
        showErrorToast(L10n::string(QStringLiteral("未配置可用的 API Key，无法分析此录制")));
        co_return false;
    }

    if (forceReanalyze) {
        clearExistingAnalysis(session.sessionId);
        deps_.sessions->setHasAnalysis(session.sessionId, false);
    }

    // A recording some of whose frames the model never answered (an outage, a rate limit) keeps
    // what its earlier run concluded about the others: only those frames are sent again.
    // Likewise a recording whose process ended during its live analysis keeps the frame analyses
    // that reached its folder.
    EarlierFrameAnalyses kept;
    if (!forceReanalyze) {
        kept = EarlierFrameAnalyses::answeredInStoredAnalysis(session.sessionId);
        if (kept.isEmpty())
            kept = EarlierFrameAnalyses::leftByLiveRun(session.sessionId);
    }

    // Every frame is already stopped: the loop drains the queue and finalises, with no minute windows.
    beginRun(session.sessionId, session.directory, std::move(*choice), static_cast<int>(frames.size()), true, std::nullopt);
    keptFrameAnalyses_ = std::move(kept);
    deps_.sessions->selectSession(session.sessionId);

    for (const CaptureFrame& frame : frames) {
        analysisQueue_.append(frame);
        liveFrameProgress_.enqueue(frame.timestamp);
    }
    analysisTotalEnqueued_ = static_cast<int>(frames.size());
    co_await runAnalysisPipeline();
    co_return true;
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
    int analysed = 0;
    const QString progress = forceReanalyze ? QStringLiteral("正在重新分析 %1/%2...") : QStringLiteral("正在分析 %1/%2...");
    const QString held = forceReanalyze ? QStringLiteral("当前录制结束后开始重新分析 %1/%2...")
                                        : QStringLiteral("当前录制结束后开始分析 %1/%2...");
    if (forceReanalyze)
        setStatus(reanalyzingProgress_, std::optional<QString>(progress.arg(0).arg(n)));
    for (int i = 0; i < n; ++i) {
        // A recording being analysed live holds the pipeline until it stops: the count says so
        // instead of seeming stuck on a recording it has not begun.
        const bool heldByRecording = isAnalyzing_ && !recordingStopped_;
        setStatus(reanalyzingProgress_,
                  std::optional<QString>((!heldByRecording ? progress : held).arg(i + 1).arg(n)));
        // Each recording waits for a free pipeline: "done" must not be reported for recordings
        // that were skipped because a live run held the pipeline.
        const std::stop_token noStop;
        if (!co_await waitForFreePipeline(noStop) || !self)
            co_return;
        setStatus(reanalyzingProgress_, std::optional<QString>(progress.arg(i + 1).arg(n)));
        const bool ran = co_await runAnalysisReporting(sessions[i], forceReanalyze);
        if (!self)
            co_return;
        if (ran)
            ++analysed;
    }
    setStatus(reanalyzingProgress_, std::optional<QString>());
    // A recording that could not be analysed said why in its own toast; the batch does not then
    // call itself done.
    if (analysed == 0)
        co_return;
    if (analysed < n) {
        showErrorToast(QStringLiteral("%1 段录制分析完成，%2 段没能分析").arg(analysed).arg(n - analysed));
        co_return;
    }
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
    // A batch of the user's (analyse the waiting ones, analyse all again) reads them itself.
    if (historicalBackfill_ || reanalyzingProgress_)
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
        // A batch the user started meanwhile reads these recordings: the organising gives way to
        // it rather than read a recording twice, and says nothing of its own.
        if (reanalyzingProgress_)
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

} // namespace vesk
