// Recording: starting (by hand or automatically, after the permission check), the live analysis
// that follows it, stopping and saving, and selecting or deleting a recorded session.
#include "app/app_state.h"

#include "app/app_state_internal.h"
#include "core/analysis/analysis_manager.h"
#include "core/base/background.h"
#include "core/capture/permission_manager.h"
#include "core/capture/recording_manager.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "core/config/write_failure_text.h"
#include "core/sessions/session_store.h"

#include <QCoreApplication>

namespace vesk {

// --- Recording ---

void AppState::setStartingRecording(bool value)
{
    if (isStartingRecording_ == value)
        return;
    isStartingRecording_ = value;
    emit isStartingRecordingChanged();
}

QCoro::Task<void> AppState::autoStartIfNeeded()
{
    if (VeskConfig::isReleaseSmokeTest() || isCheckingAutomaticStart_ || !recordingStartupPolicy_.canAttempt())
        co_return;
    if (!settings_->autoStartRecording() || !settings_->hasCompletedOnboarding())
        co_return;
    if (recording_->isRecording() || isStartingRecording_)
        co_return;
    isCheckingAutomaticStart_ = true;
    const QPointer<AppState> self(this);
    co_await permissions_->refreshScreenRecording();
    if (!self)
        co_return;
    const bool granted = recordingStartupPolicy_.claimStart(
        settings_->autoStartRecording(), settings_->hasCompletedOnboarding(),
        permissions_->screenRecordingGranted() || !observationScope_.keepsScreenshots(),
        recording_->isRecording(), isStartingRecording_);
    if (granted)
        startRecording(true);
    isCheckingAutomaticStart_ = false;
}

void AppState::startRecording(bool isAutomatic)
{
    startRecordingThen(isAutomatic, {});
}

void AppState::startRecordingThen(bool isAutomatic, std::function<void()> started)
{
    if (VeskConfig::isReleaseSmokeTest() || !accountAllowsRecording())
        return;
    if (recording_->isRecording() || isStartingRecording_)
        return;
    setStartingRecording(true);
    startDetached(runStart(isAutomatic, std::move(started)), kAppStateTag);
}

QCoro::Task<void> AppState::runStart(bool isAutomatic, std::function<void()> started)
{
    const QPointer<AppState> self(this);
    co_await permissions_->refreshScreenRecording();
    if (!self)
        co_return;
    if (isAutomatic
        && (!settings_->autoStartRecording() || !settings_->hasCompletedOnboarding()
            || recordingStartupPolicy_.wasStopped)) {
        setStartingRecording(false);
        co_return;
    }
    // Text only needs no picture of the screen: the recording starts and says what it lacks.
    if (!permissions_->screenRecordingGranted() && observationScope_.keepsScreenshots()) {
        analysis_->setAnalysisToast(noScreenRecordingToast);
        analysis_->setAnalysisToastIsError(true);
        setStartingRecording(false);
        co_return;
    }
    startRecordingAfterPermissionCheck();
    setStartingRecording(false);
    if (started && recording_->isRecording())
        started();
}

void AppState::startRecordingAfterPermissionCheck()
{
    if (!VeskConfig::isReleaseSmokeTest() && !accountAllowsRecording())
        return;
    if (recording_->isRecording())
        return;
    // An earlier recording still being analysed keeps its progress; the new one waits for it.
    const bool earlierAnalysisRunning = analysis_->isAnalyzing();
    if (!earlierAnalysisRunning)
        analysis_->resetStreamingState();
    recording_->startCapture();
    const std::optional<RecordingSession> session = recordingToAnalyseLive();
    if (!session)
        return;
    beginLiveSession(session->sessionId);
    if (earlierAnalysisRunning)
        analysis_->deferLiveSession(session->sessionId);
    else
        analysis_->startPipeline(session->sessionId, session->startTime);
    // The first frame may be in already: when the window's text (and the grab) are ready before the
    // capture awaits them, the frame is handed on inside startCapture, before the session's live
    // run or its parking existed to take it. The frames taken so far join it now, each once.
    for (const CaptureFrame& frame : recording_->framesSoFar())
        analysis_->enqueueFrame(frame, session->sessionId);
}

void AppState::beginLiveSession(const QString& sessionID)
{
    // Suggestions the live analysis finds during the recording are kept under its id; a list
    // already there (a run that resumes) keeps what it holds.
    QMap<QString, QList<PendingAction>> live = sessions_->livePendingActionsBySession();
    if (!live.contains(sessionID)) {
        live.insert(sessionID, {});
        sessions_->setLivePendingActionsBySession(live);
    }
    sessions_->setActiveLiveSessionID(sessionID);
}

std::optional<RecordingSession> AppState::recordingToAnalyseLive() const
{
    if (!recording_->isRecording() || !settings_->autoAnalyze())
        return std::nullopt;
    return recording_->currentSession();
}

void AppState::resumeLiveAnalysis()
{
    const std::optional<RecordingSession> session = recordingToAnalyseLive();
    if (!session)
        return;
    beginLiveSession(session->sessionId);
    const QPointer<RecordingManager> recording(recording_.get());
    analysis_->resumeLiveSession(session->sessionId, session->startTime, [recording] {
        return recording ? recording->framesSoFar() : QList<CaptureFrame>();
    });
}

bool AppState::isRecording() const
{
    return recording_ && recording_->isRecording();
}

void AppState::stopRecording(bool analyze)
{
    recordingStartupPolicy_.stop(settings_->hasCompletedOnboarding());
    if (!recording_->isRecording())
        return;
    std::optional<QString> sessionID;
    if (const std::optional<RecordingSession> session = recording_->currentSession())
        sessionID = session->sessionId;
    const bool live = analysis_->isAnalyzing() && analysis_->analyzingSessionId() == sessionID;
    // A microphone that could not start concerned this recording's calls: its notice ends with it.
    if (analysis_->analysisToastIsError()
        && analysis_->analysisToast() == L10n::string(RecordingManager::microphoneFailedToast))
        analysis_->setAnalysisToast(std::nullopt);
    ++pendingStops_;
    // The capture ends before this returns; the session is saved once its manifest is complete.
    startDetached(finishStop(analyze, sessionID, live), kAppStateTag);
}

QCoro::Task<void> AppState::finishStop(bool analyze, std::optional<QString> sessionID, bool live)
{
    const QPointer<AppState> self(this);
    struct StopCount {
        QPointer<AppState> state;
        ~StopCount()
        {
            if (state)
                --state->pendingStops_;
        }
    } count{self};
    const std::optional<RecordingManager::StopResult> result = co_await recording_->stopCapture();
    if (!self || !result)
        co_return;
    analysis_->signalRecordingStopped(sessionID, int(result->frames.size()));
    if (!live) {
        analysis_->discardDeferredLiveSession(sessionID);
        if (sessionID)
            sessions_->endLiveSession(*sessionID);
    }
    RecordingSession stopped = result->session;
    // A recording that kept no frame has nothing to analyse: it is listed as done, not as one
    // waiting for an analysis that would find nothing to read.
    if (result->frames.isEmpty())
        stopped.hasAnalysis = true;
    QList<RecordingSession> list = sessions_->sessions();
    list.prepend(stopped);
    sessions_->setSessions(list);
    // Listed for this run all the same; without the stored list the next start would not show it.
    if (QString why; !sessions_->saveSessions(&why)) {
        analysis_->setAnalysisToast(writeFailureText(kRecordingListNotSaved, why));
        analysis_->setAnalysisToastIsError(true);
    }
    sessions_->updateAppUsage(result->frames);
    sessions_->setSelectedSessionId(stopped.sessionId);
    // A session the live pipeline analysed with automatic analysis on is finalised by the pipeline.
    if (analyze && !stopped.hasAnalysis && !(settings_->autoAnalyze() && live))
        analysis_->analyzeSessionWhenAvailable(stopped);
}

void AppState::waitForPendingStops()
{
    while (pendingStops_ > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
}

// --- Recording sessions ---

void AppState::selectSession(const RecordingSession& session)
{
    analysis_->resetStreamingState();
    analysis_->setSelectedFrameId(std::nullopt);
    sessions_->setSelectedSessionId(session.sessionId);
    sessions_->loadAnalysis(session, insightsSeam_.get(), *settings_);
}

QStringList AppState::deleteSession(const RecordingSession& session)
{
    if (const std::optional<QString> reason = sessionDeletionBlockReason(session))
        return {*reason};
    std::optional<QString> currentID;
    if (const std::optional<RecordingSession> current = recording_->currentSession())
        currentID = current->sessionId;
    return sessions_
        ->deleteSession(session, recording_->isRecording(), currentID, analysis_->isAnalyzing(),
                        analysis_->analyzingSessionId(), insightsSeam_.get())
        .problems;
}

bool AppState::canDeleteSession(const RecordingSession& session) const
{
    return !sessionDeletionBlockReason(session).has_value();
}

std::optional<QString> AppState::sessionDeletionBlockReason(const RecordingSession& session) const
{
    if (recording_->isRecording()) {
        const std::optional<RecordingSession> current = recording_->currentSession();
        if (current && current->sessionId == session.sessionId)
            return QStringLiteral("录制中，暂不可删除");
    }
    if (analysis_->isAnalyzing() && analysis_->analyzingSessionId() == session.sessionId)
        return QStringLiteral("分析中，暂不可删除");
    return std::nullopt;
}

} // namespace vesk
