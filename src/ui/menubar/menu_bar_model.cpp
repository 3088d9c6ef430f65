#include "ui/menubar/menu_bar_model.h"

#include "core/analysis/analysis_manager.h"
#include "core/base/clock.h"
#include "core/config/l10n.h"
#include "core/capture/recording_manager.h"
#include "core/sessions/session_store.h"

namespace vesk {

MenuBarModel::MenuBarModel(RecordingManager& recording, AnalysisManager& analysis, SessionStore& sessions,
                           NavigationRouter* router, Actions actions, Clock& clock, QTimeZone timeZone,
                           QObject* parent)
    : QObject(parent)
    , recording_(&recording)
    , analysis_(&analysis)
    , sessions_(&sessions)
    , router_(router)
    , actions_(std::move(actions))
    , clock_(clock)
    , timeZone_(std::move(timeZone))
{
    for (auto signal : {&RecordingManager::isRecordingChanged, &RecordingManager::frameCountChanged,
                        &RecordingManager::elapsedSecondsChanged, &RecordingManager::storageFailureChanged})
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
    const QString storageFailure = recording_ ? recording_->storageFailure() : QString();
    if (state.isRecording)
        state.primaryControl = PrimaryControl::stop;
    else if (actions_.needsSignIn && actions_.needsSignIn())
        state.primaryControl = PrimaryControl::signIn;
    else if (!storageFailure.isEmpty())
        state.primaryControl = PrimaryControl::diskFull;
    QStringList lines;
    if (!storageFailure.isEmpty())
        lines.append(storageFailure);
    if (analysis_) {
        state.isAnalyzing = analysis_->isAnalyzing();
        state.analysisFrameIndex = analysis_->analysisFrameIndex();
        state.analysisTotalFrames = analysis_->analysisTotalFrames();
        state.analysisProgress = analysis_->analysisProgress();
        state.analysisLine = analysisLine(state.isAnalyzing, state.analysisFrameIndex, state.analysisTotalFrames);
        // A refused start the user just asked for, and the lasting cause, each on a line.
        if (analysis_->analysisToastIsError() && analysis_->analysisToast())
            lines.append(AnalysisManager::shownText(*analysis_->analysisToast()));
        if (const std::optional<APIFailure>& failure = analysis_->analysisFailure())
            lines.append(failure->userMessage());
    }
    lines.removeDuplicates();
    state.analysisFailureText = lines.join(u'\n');
    state.analysisFailureLines = lines;
    if (sessions_) {
        // The recordings started on the current local day, and their length (a running one up to
        // now).
        const QDateTime now = clock_.now();
        const QDate today = now.toTimeZone(timeZone_).date();
        double seconds = 0;
        for (const RecordingSession& session : sessions_->sessions()) {
            if (session.startTime.toTimeZone(timeZone_).date() != today)
                continue;
            ++state.sessionCount;
            seconds += session.lengthSeconds(now);
        }
        state.totalTimeText = SessionStore::formatTotalTime(seconds);
    }
    return state;
}

MenuBarModel::AnalysisLine MenuBarModel::analysisLine(bool analyzing, int index, int total)
{
    AnalysisLine line;
    line.shown = analyzing;
    if (!line.shown)
        return line;
    // How far the run got; what failed on the way is said by the failure lines below the block.
    line.title = L10n::string(QStringLiteral("分析中..."));
    line.count = L10n::format(QStringLiteral("%lld/%lld"), qint64(index), qint64(total));
    return line;
}

QString MenuBarModel::primaryIcon() const
{
    switch (state_.primaryControl) {
    case PrimaryControl::stop:
        return QStringLiteral("stop.circle.fill");
    case PrimaryControl::signIn:
        return QStringLiteral("person.crop.circle");
    case PrimaryControl::diskFull:
        return QStringLiteral("exclamationmark.triangle.fill");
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
    case PrimaryControl::diskFull:
        return QStringLiteral("磁盘已满，无法录制");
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
    case PrimaryControl::diskFull:
        // Its banner says what a full disk needs; nothing starts here.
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
