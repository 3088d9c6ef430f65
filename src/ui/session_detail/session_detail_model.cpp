#include "ui/session_detail/session_detail_model.h"

#include "core/analysis/analysis_manager.h"
#include "core/base/background.h"
#include "core/base/clock.h"
#include "core/base/heap.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/imaging/screenshot_thumbnail_cache.h"
#include "core/sessions/recording_folder_notice.h"
#include "core/sessions/session_store.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace vesk {

SessionDetailModel::SessionDetailModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
    , framesReader_(deps_.sessions->openFramesReader())
{
    SessionStore* store = deps_.sessions;
    for (auto signal : {&SessionStore::sessionsChanged, &SessionStore::selectedSessionIdChanged,
                        &SessionStore::appUsageDataChanged, &SessionStore::timelineEntriesChanged,
                        &SessionStore::currentPendingActionsChanged, &SessionStore::currentTasksChanged,
                        &SessionStore::taskGroupsChanged})
        connect(store, signal, this, &SessionDetailModel::onStoreChanged);
    connect(store, &SessionStore::analysisSnapshotChanged, this, [this](const QString& sessionId) {
        if (sessionId == deps_.sessions->selectedSessionIdText())
            onStoreChanged();
    });
    connect(deps_.analysis, &AnalysisManager::statusChanged, this, &SessionDetailModel::changed);
    connect(deps_.router, &NavigationRouter::selectedDetailTabChanged, this, &SessionDetailModel::onTabChanged);
    followTab();
}

void SessionDetailModel::followTab()
{
    const bool onReport = deps_.router->selectedDetailTab() == NavigationRouter::DetailTab::report;
    if (onReport != (report_ != nullptr)) {
        if (report_) {
            report_->deleteLater();
            report_ = nullptr;
        } else {
            ReportModel::Dependencies report;
            report.sessions = deps_.sessions;
            report.timeline = deps_.timeline;
            report.analysis = deps_.analysis;
            report.clock = deps_.clock;
            report.chooseExportPath = deps_.chooseExportPath;
            report.copyData = deps_.copyData;
            report_ = new ReportModel(std::move(report), this);
        }
        emit reportChanged();
    }
    const bool onTasks = deps_.router->selectedDetailTab() == NavigationRouter::DetailTab::tasks;
    if (onTasks != (tasks_ != nullptr)) {
        if (tasks_) {
            tasks_->deleteLater();
            tasks_ = nullptr;
        } else {
            tasks_ = new TasksModel(*deps_.sessions, this);
            connect(tasks_, &TasksModel::feedbackRequested, this, &SessionDetailModel::openFeedback);
        }
        emit tasksChanged();
    }
    const bool onPlayback = deps_.router->selectedDetailTab() == NavigationRouter::DetailTab::playback;
    if (onPlayback == (playback_ != nullptr))
        return;
    if (playback_) {
        // The tab's view may still read it while it goes; a new visit starts afresh.
        playback_->deleteLater();
        playback_ = nullptr;
        deps_.analysis->setSelectedFrameId(std::nullopt);
    } else {
        playback_ = new PlaybackModel(*deps_.sessions, this);
        connect(playback_, &PlaybackModel::feedbackRequested, this, &SessionDetailModel::openFeedback);
        const auto mirror = [this] {
            const int index = playback_ ? playback_->selectedIndex() : -1;
            deps_.analysis->setSelectedFrameId(index >= 0 ? std::optional<int>(index) : std::nullopt);
        };
        connect(playback_, &PlaybackModel::selectionChanged, this, mirror);
        mirror();
    }
    emit playbackChanged();
}

void SessionDetailModel::openFeedback(int frameIndex)
{
    closeFeedback();
    feedbackSheet_ = new FeedbackSheetModel(*deps_.sessions, *deps_.clock, frameIndex, this);
    // Only this sheet's own close (or cancel) closes it.
    FeedbackSheetModel* sheet = feedbackSheet_;
    connect(sheet, &FeedbackSheetModel::closeRequested, this, [this, sheet] {
        if (feedbackSheet_ == sheet)
            closeFeedback();
    });
    emit feedbackSheetChanged();
}

void SessionDetailModel::closeFeedback()
{
    if (!feedbackSheet_)
        return;
    feedbackSheet_->deleteLater();
    feedbackSheet_ = nullptr;
    emit feedbackSheetChanged();
}

void SessionDetailModel::onStoreChanged()
{
    reportData_.reset();
    // The line about a folder names one recording: it goes once another one is shown or it is gone.
    if (!folderNoticeSessionId_.isEmpty()) {
        const std::optional<RecordingSession> shown = session();
        if (!shown || shown->sessionId != folderNoticeSessionId_)
            setFolderNotice(QString(), false);
    }
    emit changed();
}

SessionDetailModel::~SessionDetailModel()
{
    deps_.analysis->resetStreamingState();
    deps_.analysis->setSelectedFrameId(std::nullopt);
    // What the sheet alone read goes with it: the decoded analyses it showed and the screenshots it
    // drew. The heap hands the pages back once its views are gone as well, on the next turn.
    deps_.sessions->releaseAnalysisSnapshots();
    ScreenshotThumbnailCache::shared().releaseImages();
    if (QCoreApplication* app = QCoreApplication::instance())
        QTimer::singleShot(0, app, [] { releaseFreedHeap(); });
}

std::optional<RecordingSession> SessionDetailModel::session() const
{
    return deps_.sessions->selectedSession();
}

QString SessionDetailModel::startText() const
{
    const auto s = session();
    return s ? VeskDateFormatters::string(s->startTime.toLocalTime(), QStringLiteral("MM/dd HH:mm")) : QString();
}

int SessionDetailModel::frameCount() const
{
    const auto s = session();
    return s ? int(s->frameCount) : 0;
}

QString SessionDetailModel::durationText() const
{
    const auto s = session();
    return s ? s->formattedDuration(deps_.clock->now()) : QString();
}

bool SessionDetailModel::hasAnalysis() const
{
    const auto s = session();
    return s && s->hasAnalysis;
}

bool SessionDetailModel::hasToast() const
{
    return deps_.analysis->analysisToast().has_value();
}

QString SessionDetailModel::toastText() const
{
    return AnalysisManager::shownText(deps_.analysis->analysisToast().value_or(QString()));
}

bool SessionDetailModel::toastIsError() const
{
    return deps_.analysis->analysisToastIsError();
}

bool SessionDetailModel::hasFailure() const
{
    return deps_.analysis->analysisFailure().has_value();
}

QString SessionDetailModel::failureMessage() const
{
    const auto& failure = deps_.analysis->analysisFailure();
    return failure ? failure->userMessage() : QString();
}

bool SessionDetailModel::hasReportData() const
{
    if (!reportData_)
        reportData_ = computeReportData();
    return *reportData_;
}

bool SessionDetailModel::computeReportData() const
{
    const auto s = session();
    if (!s)
        return false;
    const auto snapshot = deps_.sessions->analysisSnapshot(s->sessionId);
    if (!snapshot)
        return false;
    if (!snapshot->appUsage.isEmpty())
        return true;
    return !deps_.sessions->makeTimelineEntries(snapshot->frameAnalyses, snapshot->tasks, s).isEmpty();
}

ReportLayout SessionDetailModel::layout() const
{
    const auto s = session();
    if (!s)
        return {};
    const AnalysisManager& engine = *deps_.analysis;
    ReportStatusInputs in;
    in.hasAnalysis = s->hasAnalysis;
    in.isAnalyzing = engine.isAnalyzing();
    in.analyzingThis = engine.analyzingSessionId() == s->sessionId;
    in.batchRunning = engine.reanalyzingProgress().has_value();
    in.hasReportData = hasReportData();
    return reportLayout(in);
}

QString SessionDetailModel::analysisStatusText() const
{
    // The analysis writes its progress lines in Chinese (they are compared and logged as such).
    static const QStringList composed{QStringLiteral("%@帧，跳过 VLM"), QStringLiteral("相似帧（%@s），复用分析"),
                                      QStringLiteral("并发分析 %lld 帧 (%lld-%lld/%lld)...")};
    return L10n::fromComposed(deps_.analysis->analysisStatusText(), composed);
}

double SessionDetailModel::analysisProgress() const
{
    return deps_.analysis->analysisProgress();
}

int SessionDetailModel::analysisFrameIndex() const
{
    return deps_.analysis->analysisFrameIndex();
}

int SessionDetailModel::analysisTotalFrames() const
{
    return deps_.analysis->analysisTotalFrames();
}

QString SessionDetailModel::estimateText() const
{
    const AnalysisManager& engine = *deps_.analysis;
    return estimatedTimeRemaining(engine.analysisStartTime(), engine.analysisFrameIndex(),
                                  engine.analysisTotalFrames(), deps_.clock->now())
        .value_or(QString());
}

void SessionDetailModel::switchTab(int tabIndex)
{
    if (tabIndex < 0 || tabIndex > int(NavigationRouter::DetailTab::playback))
        return;
    deps_.router->switchDetailTab(NavigationRouter::DetailTab(tabIndex));
}

void SessionDetailModel::onTabChanged()
{
    if (deps_.router->selectedDetailTab() != NavigationRouter::DetailTab::playback)
        deps_.analysis->resetStreamingState();
    followTab();
    emit changed();
}

void SessionDetailModel::openFolder()
{
    setFolderNotice(QString(), false);
    if (const auto s = session())
        startDetached(showFolder(*s), QStringLiteral("SessionDetail"));
}

QCoro::Task<void> SessionDetailModel::showFolder(RecordingSession session)
{
    const QPointer<SessionDetailModel> self(this);
    // Named: g++ 12 mishandles temporaries inside a co_await.
    auto opening = deps_.sessions->openSessionInFinder(session);
    const bool opened = co_await std::move(opening);
    if (!self)
        co_return;
    // A desktop without a file manager says so here, as the history page does.
    setFolderNotice(recordingFolderNotice(session, opened), !opened, session.sessionId);
}

void SessionDetailModel::dismissFolderNotice()
{
    setFolderNotice(QString(), false);
}

void SessionDetailModel::setFolderNotice(const QString& text, bool isError, const QString& sessionId)
{
    folderNoticeSessionId_ = sessionId;
    if (folderNotice_ == text && folderNoticeIsError_ == isError)
        return;
    folderNotice_ = text;
    folderNoticeIsError_ = isError;
    emit folderNoticeChanged();
}

void SessionDetailModel::copyDiagnostics()
{
    const auto& failure = deps_.analysis->analysisFailure();
    if (failure && deps_.copyText)
        deps_.copyText(failure->detail());
}

void SessionDetailModel::dismissFailure()
{
    deps_.analysis->dismissAnalysisFailure();
}

void SessionDetailModel::analyze()
{
    if (const auto s = session())
        startDetached(deps_.analysis->runAnalysis(*s, true), QStringLiteral("SessionDetail"));
}

} // namespace vesk
