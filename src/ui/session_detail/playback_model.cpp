#include "ui/session_detail/playback_model.h"

#include "core/analysis/analysis_context_window.h"
#include "core/base/log.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/sessions/session_store.h"
#include "ui/session_detail/report_sections.h"

#include <QFileInfo>

#include <algorithm>

namespace vesk {

PlaybackModel::PlaybackModel(SessionStore& sessions, QObject* parent)
    : QAbstractListModel(parent)
    , sessions_(sessions)
{
    connect(&sessions_, &SessionStore::selectedSessionIdChanged, this, [this] {
        setFullscreenOpen(false);
        fullscreenIndex_ = -1;
        emit fullscreenChanged();
        setSelectedIndex(-1);
        reload();
    });
    connect(&sessions_, &SessionStore::currentFrameAnalysesChanged, this, [this] {
        if (!paths_.isEmpty())
            emit dataChanged(index(0), index(int(paths_.size()) - 1), {appNameRole});
        emit analysisChanged();
    });
    connect(&sessions_, &SessionStore::currentFeedbackChanged, this, &PlaybackModel::verdictChanged);
    reload();
}

void PlaybackModel::reload()
{
    const auto session = sessions_.selectedSession();
    beginResetModel();
    paths_ = session ? SessionStore::loadScreenshotPaths(*session) : QStringList();
    endResetModel();
    emit listChanged();
    if (!session)
        return;
    if (selected_ < 0 && !paths_.isEmpty())
        setSelectedIndex(0);
    logLine(QStringLiteral("Playback"),
            QStringLiteral("加载截图 %1 张, 默认选中: %2").arg(paths_.size()).arg(selected_));
}

int PlaybackModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(paths_.size());
}

QVariant PlaybackModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= paths_.size())
        return {};
    const QString& path = paths_.at(index.row());
    switch (role) {
    case pathRole:
        return path;
    case numberRole:
        return index.row() + 1;
    case fileNameRole:
        return QFileInfo(path).fileName();
    case appNameRole:
        for (const FrameAnalysis& frame : sessions_.currentFrameAnalyses()) {
            if (frame.frameIndex == index.row())
                return frame.appName;
        }
        return QString();
    }
    return {};
}

QHash<int, QByteArray> PlaybackModel::roleNames() const
{
    return {{pathRole, "path"}, {numberRole, "number"}, {appNameRole, "appName"}, {fileNameRole, "fileName"}};
}

void PlaybackModel::setSelectedIndex(int index)
{
    if (index < -1)
        index = -1;
    if (index == selected_)
        return;
    selected_ = index;
    feedbackError_.clear();
    emit selectionChanged();
    emit verdictChanged();
    emit analysisChanged();
}

QString PlaybackModel::selectedPath() const
{
    return selected_ >= 0 && selected_ < paths_.size() ? paths_.at(selected_) : QString();
}

void PlaybackModel::setFullscreenOpen(bool open)
{
    if (open == fullscreenOpen_)
        return;
    fullscreenOpen_ = open;
    emit fullscreenOpenChanged();
}

QString PlaybackModel::selectedVerdict() const
{
    if (selected_ < 0)
        return {};
    const auto verdict = sessions_.feedback(selected_);
    if (!verdict)
        return {};
    return verdict->isCorrect ? QStringLiteral("correct") : QStringLiteral("wrong");
}

QString PlaybackModel::selectedVerdictIssues() const
{
    if (selected_ < 0)
        return {};
    const auto verdict = sessions_.feedback(selected_);
    return verdict && !verdict->isCorrect ? ReportSections::issueLabels(verdict->issues) : QString();
}

namespace {

bool notBlank(const QString& text)
{
    return !text.trimmed().isEmpty();
}

QString ringColor(qint64 confidence)
{
    if (confidence >= 80)
        return QStringLiteral("success");
    if (confidence >= 60)
        return QStringLiteral("warning");
    return QStringLiteral("danger");
}

} // namespace

QVariantMap PlaybackModel::selectedAnalysis() const
{
    if (selected_ < 0)
        return {};
    const QList<FrameAnalysis>& frames = sessions_.currentFrameAnalyses();
    const auto frame = std::find_if(frames.begin(), frames.end(),
                                    [&](const FrameAnalysis& f) { return f.frameIndex == selected_; });
    if (frame == frames.end())
        return {};
    const VLMAnalysis& a = frame->analysis;
    const QString topic = a.topic.value_or(QString());
    QVariantMap map{
        {QStringLiteral("taskName"), a.taskName},
        {QStringLiteral("topic"), topic == QStringLiteral("无") ? QString() : L10n::string(topic)},
        {QStringLiteral("isTaskSwitch"), a.isTaskSwitch.value_or(false)},
        {QStringLiteral("confidence"), a.confidence},
        {QStringLiteral("confidenceColor"), ringColor(a.confidence)},
        {QStringLiteral("currentStep"), a.currentStep},
        {QStringLiteral("contacts"), a.contacts ? a.contacts->join(P(QStringLiteral("、"), QStringLiteral(", "))) : QString()},
        {QStringLiteral("predictedNextStep"), a.predictedNextStep},
        // The reasonings Vesk writes itself when it reads a frame without the model are kept in Chinese
        // in the record (the analysis format), and shown in the running language.
        {QStringLiteral("reasoning"),
         L10n::fromComposed(a.reasoning, {QStringLiteral("Pre-VLM 场景标签：%@ → %@（%@）"), QStringLiteral("%@（应用兜底）")})},
        // The context card: where the frame was taken and how busy the user was.
        {QStringLiteral("appName"), frame->appName},
        {QStringLiteral("windowTitle"), frame->windowTitle.isEmpty() ? QStringLiteral("-") : frame->windowTitle},
        {QStringLiteral("eventsText"), L10n::format(QStringLiteral("%lld 事件"), qlonglong(frame->inputEventCount))},
        {QStringLiteral("timeText"),
         L10n::format(QStringLiteral("时间: %@"),
                      VeskDateFormatters::string(frame->timestamp.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss")))},
    };
    const auto& insight = a.agentInsight;
    const bool l3 = insight && (notBlank(insight->goal) || notBlank(insight->intent) ||
                                notBlank(insight->confidenceReason) || !insight->evidenceRefs.isEmpty() ||
                                !insight->contextLinks.isEmpty());
    map.insert(QStringLiteral("l3Shown"), l3);
    if (l3) {
        // What the analysis wrote itself reads in the running language, also from older recordings.
        const auto shown = [](const QStringList& texts) {
            QStringList out;
            for (const QString& text : texts)
                out.append(AnalysisContextWindow::shownText(text));
            return out;
        };
        map.insert(QStringLiteral("goal"), notBlank(insight->goal) ? AnalysisContextWindow::shownText(insight->goal) : QString());
        map.insert(QStringLiteral("intent"), notBlank(insight->intent) ? insight->intent : QString());
        map.insert(QStringLiteral("confidenceReason"),
                   notBlank(insight->confidenceReason) ? AnalysisContextWindow::shownText(insight->confidenceReason) : QString());
        map.insert(QStringLiteral("evidence"), shown(insight->evidenceRefs.mid(0, 4)));
        map.insert(QStringLiteral("links"), shown(insight->contextLinks.mid(0, 4)));
    }
    return map;
}

QString PlaybackModel::fullscreenPath() const
{
    return fullscreenIndex_ >= 0 && fullscreenIndex_ < paths_.size() ? paths_.at(fullscreenIndex_) : QString();
}

void PlaybackModel::openFullscreen()
{
    fullscreenIndex_ = selected_ >= 0 ? selected_ : 0;
    fullscreenFit_ = true;
    emit fullscreenChanged();
    setFullscreenOpen(true);
}

void PlaybackModel::closeFullscreen()
{
    setFullscreenOpen(false);
}

void PlaybackModel::navigateFullscreen(int step)
{
    if (fullscreenIndex_ < 0)
        return;
    const int target = fullscreenIndex_ + step;
    if (target < 0 || target >= paths_.size())
        return;
    fullscreenIndex_ = target;
    emit fullscreenChanged();
    setSelectedIndex(target);
}

void PlaybackModel::toggleFullscreenFit()
{
    fullscreenFit_ = !fullscreenFit_;
    emit fullscreenChanged();
}

bool PlaybackModel::handleFullscreenKey(int key, int modifiers)
{
    const bool shift = (modifiers & Qt::ShiftModifier) != 0;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        navigateFullscreen(-1);
        return true;
    case Qt::Key_Down:
    case Qt::Key_Right:
        navigateFullscreen(1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        navigateFullscreen(shift ? -1 : 1);
        return true;
    case Qt::Key_Space:
        toggleFullscreenFit();
        return true;
    case Qt::Key_Escape:
        closeFullscreen();
        return true;
    default:
        return false;
    }
}

void PlaybackModel::step(int step)
{
    if (selected_ < 0)
        return;
    const int target = selected_ + step;
    if (target < 0 || target >= paths_.size())
        return;
    setSelectedIndex(target);
}

bool PlaybackModel::markCorrect()
{
    if (selected_ < 0)
        return false;
    const bool stored = sessions_.submitFeedback(selected_, true, {}, std::nullopt);
    const QString error = stored ? QString() : L10n::string(QStringLiteral("反馈未能保存，请重试。"));
    if (error != feedbackError_) {
        feedbackError_ = error;
        emit verdictChanged();
    }
    return stored;
}

void PlaybackModel::markCorrectAndAdvance()
{
    if (markCorrect())
        step(1);
}

bool PlaybackModel::handleKey(int key, int modifiers)
{
    const bool shift = (modifiers & Qt::ShiftModifier) != 0;
    const bool others = (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
    if (others || (shift && key != Qt::Key_Return && key != Qt::Key_Enter))
        return false;
    int move = 0;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        move = -1;
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        move = 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        move = shift ? -1 : 1;
        break;
    case Qt::Key_Y:
    case Qt::Key_N:
        break;
    default:
        return false;
    }
    if (fullscreenOpen_)
        return true;
    if (move != 0)
        step(move);
    else if (key == Qt::Key_Y)
        markCorrectAndAdvance();
    else if (selected_ >= 0)
        emit feedbackRequested(selected_);
    return true;
}

} // namespace vesk
