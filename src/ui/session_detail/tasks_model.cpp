#include "ui/session_detail/tasks_model.h"

#include "core/config/l10n.h"
#include "core/sessions/session_store.h"
#include "ui/session_detail/report_sections.h"

namespace vesk {

namespace {

QString segmentTierColor(ReportSections::ConfidenceTier tier)
{
    switch (tier) {
    case ReportSections::ConfidenceTier::high:
        return QStringLiteral("success");
    case ReportSections::ConfidenceTier::medium:
        return QStringLiteral("warning");
    case ReportSections::ConfidenceTier::low:
        break;
    }
    return QStringLiteral("danger");
}

QString frameSpan(const TaskSegment& task)
{
    return QString::number(task.startFrameIndex) + QLatin1Char('-') + QString::number(task.endFrameIndex);
}

} // namespace

TasksModel::TasksModel(SessionStore& sessions, QObject* parent)
    : QObject(parent)
    , sessions_(sessions)
{
    connect(&sessions_, &SessionStore::selectedSessionIdChanged, this, &TasksModel::scheduleRebuild);
    connect(&sessions_, &SessionStore::sessionsChanged, this, &TasksModel::scheduleRebuild);
    connect(&sessions_, &SessionStore::currentFeedbackChanged, this, &TasksModel::scheduleRebuild);
    connect(&sessions_, &SessionStore::analysisSnapshotChanged, this, [this](const QString& sessionId) {
        if (sessionId == sessions_.selectedSessionIdText())
            scheduleRebuild();
    });
    rebuild();
}

void TasksModel::scheduleRebuild()
{
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (rebuildPending_)
                rebuild();
        },
        Qt::QueuedConnection);
}

void TasksModel::rebuild()
{
    rebuildPending_ = false;
    const QVariantList oldStorylines = storylines_;
    const QVariantList oldTasks = tasks_;
    const auto session = sessions_.selectedSession();
    const auto snapshot = session ? sessions_.analysisSnapshot(session->sessionId) : std::nullopt;
    const QList<TaskSegment> segments = snapshot ? snapshot->tasks : QList<TaskSegment>();
    storylines_.clear();
    tasks_.clear();
    if (!segments.isEmpty()) {
        for (const Storyline& line : snapshot->storylines) {
            QVariantList members;
            for (const TaskSegment& task : ReportSections::memberTasks(line, segments))
                members.append(QVariantMap{{QStringLiteral("name"), task.taskName}, {QStringLiteral("frames"), frameSpan(task)}});
            storylines_.append(QVariantMap{
                {QStringLiteral("id"), line.id},
                {QStringLiteral("title"), line.title},
                {QStringLiteral("summary"), line.summary},
                {QStringLiteral("durationText"), line.totalSeconds && *line.totalSeconds > 0
                                                     ? ReportSections::taskDuration(*line.totalSeconds)
                                                     : QString()},
                {QStringLiteral("clockRange"), ReportSections::clockRange(line).value_or(QString())},
                {QStringLiteral("memberCount"), members.size()},
                {QStringLiteral("expanded"), expanded_.contains(line.id)},
                {QStringLiteral("members"), members}});
        }
        for (const TaskSegment& task : segments) {
            QVariantList steps;
            for (qsizetype i = 0; i < std::min<qsizetype>(task.steps.size(), 5); ++i)
                steps.append(QVariantMap{{QStringLiteral("number"), int(i + 1)},
                                         {QStringLiteral("description"), task.steps.at(i).description},
                                         {QStringLiteral("appName"), task.steps.at(i).appName}});
            const auto verdict = sessions_.feedback(task.startFrameIndex);
            tasks_.append(QVariantMap{
                {QStringLiteral("taskName"), task.taskName},
                {QStringLiteral("frame"), task.startFrameIndex},
                {QStringLiteral("frames"), frameSpan(task)},
                {QStringLiteral("stepCount"), task.steps.size()},
                {QStringLiteral("steps"), steps},
                {QStringLiteral("moreSteps"), std::max<qsizetype>(task.steps.size() - 5, 0)},
                {QStringLiteral("confidenceText"), ReportSections::segmentConfidenceText(task.confidence)},
                {QStringLiteral("confidenceColor"),
                 segmentTierColor(ReportSections::segmentConfidenceTier(task.confidence))},
                {QStringLiteral("verdict"), verdict ? (verdict->isCorrect ? QStringLiteral("correct") : QStringLiteral("wrong"))
                                                    : QString()}});
        }
    }
    if (storylines_ != oldStorylines || tasks_ != oldTasks)
        emit changed();
}

void TasksModel::toggleShowAll()
{
    showAll_ = !showAll_;
    emit changed();
}

void TasksModel::toggleStoryline(const QString& id)
{
    if (!expanded_.remove(id))
        expanded_.insert(id);
    rebuild();
}

bool TasksModel::confirm(qint64 frameIndex)
{
    const bool stored = sessions_.submitFeedback(frameIndex, true, {}, std::nullopt);
    const QString error = stored ? QString() : L10n::string(QStringLiteral("反馈未能保存，请重试。"));
    if (error != feedbackError_) {
        feedbackError_ = error;
        emit changed();
    }
    rebuild();
    return stored;
}

} // namespace vesk
