#include "ui/menubar/menu_bar_model.h"

#include "core/analysis/analysis_manager.h"
#include "core/capture/recording_manager.h"
#include "core/sessions/session_store.h"

namespace vesk {

MenuBarModel::MenuBarModel(RecordingManager& recording, AnalysisManager& analysis, SessionStore& sessions,
                           NavigationRouter* router, Actions actions, QObject* parent)
    : QObject(parent)
    , recording_(&recording)
    , analysis_(&analysis)
    , sessions_(&sessions)
    , router_(router)
    , actions_(std::move(actions))
{
    for (auto signal : {&RecordingManager::isRecordingChanged, &RecordingManager::frameCountChanged,
                        &RecordingManager::elapsedSecondsChanged})
        connect(&recording, signal, this, &MenuBarModel::refresh);
    connect(&analysis, &AnalysisManager::statusChanged, this, &MenuBarModel::refresh);
    connect(&sessions, &SessionStore::sessionsChanged, this, &MenuBarModel::refresh);
    state_ = read();
}

MenuBarModel::State MenuBarModel::read() const
{
    State state;
    if (recording_) {
        state.isRecording = recording_->isRecording();
        state.elapsedText = recording_->formattedElapsed();
        state.frameCount = recording_->frameCount();
    }
    if (state.isRecording)
        state.primaryControl = PrimaryControl::stop;
    else if (actions_.needsSignIn && actions_.needsSignIn())
        state.primaryControl = PrimaryControl::signIn;
    if (analysis_) {
        state.isAnalyzing = analysis_->isAnalyzing();
        state.analysisFrameIndex = analysis_->analysisFrameIndex();
        state.analysisTotalFrames = analysis_->analysisTotalFrames();
        state.analysisProgress = analysis_->analysisProgress();
        if (const std::optional<APIFailure>& failure = analysis_->analysisFailure())
            state.analysisFailureText = failure->userMessage();
    }
    if (sessions_) {
        // Every recording the store holds, as the store totals them.
        state.sessionCount = int(sessions_->sessions().size());
        state.totalTimeText = sessions_->formattedTotalTime();
    }
    return state;
}

QString MenuBarModel::primaryIcon() const
{
    switch (state_.primaryControl) {
    case PrimaryControl::stop:
        return QStringLiteral("stop.circle.fill");
    case PrimaryControl::signIn:
        return QStringLiteral("person.crop.circle");
    case PrimaryControl::start:
        break;
    }
    return QStringLiteral("record.circle");
}

QString MenuBarModel::primaryTitle() const
{
    switch (state_.primaryControl) {
    case PrimaryControl::stop:
        return QStringLiteral("停止录制");
    case PrimaryControl::signIn:
        return QStringLiteral("登录后开始使用");
    case PrimaryControl::start:
        break;
    }
    return QStringLiteral("开始录制");
}

void MenuBarModel::refresh()
{
    State next = read();
    if (next == state_)
        return;
    state_ = std::move(next);
    emit stateChanged();
}

void MenuBarModel::primaryAction()
{
    emit itemChosen();
    refresh();
    switch (state_.primaryControl) {
    case PrimaryControl::stop:
        if (actions_.stopRecording)
            actions_.stopRecording();
        break;
    case PrimaryControl::signIn:
        // The main window shows its sign-in gate; nothing starts here.
        bringMainWindowForward();
        break;
    case PrimaryControl::start:
        if (actions_.startRecording)
            actions_.startRecording();
        break;
    }
}

void MenuBarModel::bringMainWindowForward()
{
    if (actions_.bringMainWindowForward)
        actions_.bringMainWindowForward();
}

void MenuBarModel::openVesk()
{
    emit itemChosen();
    bringMainWindowForward();
}

void MenuBarModel::openReport()
{
    emit itemChosen();
    if (router_)
        router_->navigate(NavigationRouter::Page::report);
    bringMainWindowForward();
}

void MenuBarModel::openSettings()
{
    emit itemChosen();
    if (router_)
        router_->navigate(NavigationRouter::Page::settings);
    bringMainWindowForward();
}

void MenuBarModel::quit()
{
    emit itemChosen();
    if (actions_.quit)
        actions_.quit();
}

} // namespace vesk
