#include "ui/plan/agent_execution_panel_model.h"

#include "core/automation/agent_loop_action_text.h"
#include "core/automation/agent_loop_manager.h"
#include "core/base/waker.h"
#include "core/config/l10n.h"
#include "core/dispatch/execution_control_center.h"

#include <QCoroSignal>

#include <algorithm>

namespace vesk {

AgentExecutionPanelModel::AgentExecutionPanelModel(AgentLoopManager& loop, ExecutionControlCenter* controls, QObject* parent)
    : QObject(parent)
    , loop_(loop)
    , controls_(controls)
{
    for (auto signal : {&AgentLoopManager::isRunningChanged, &AgentLoopManager::isPausedChanged,
                        &AgentLoopManager::currentGoalChanged, &AgentLoopManager::currentStepChanged,
                        &AgentLoopManager::maxStepsChanged, &AgentLoopManager::stopReasonChanged,
                        &AgentLoopManager::statusMessageChanged, &AgentLoopManager::stepRecordsChanged,
                        &AgentLoopManager::currentPlanChanged})
        connect(&loop_, signal, this, &AgentExecutionPanelModel::changed);
    if (controls_)
        connect(controls_, &ExecutionControlCenter::changed, this, &AgentExecutionPanelModel::changed);
    if (AgentLoopRunLog* log = loop_.runLog())
        connect(log, &AgentLoopRunLog::changed, this, &AgentExecutionPanelModel::changed);
    // A run that ends while it asks gets its answer: no.
    connect(&loop_, &AgentLoopManager::isRunningChanged, this, [this] {
        if (!loop_.isRunning())
            answerConfirmation(false);
    });
}

// One question to the user: its text, the answer once given, and what wakes the loop that waits.
struct AgentExecutionPanelModel::Question {
    QString sentence;
    QVariantList pieces;
    QString note;
    QString shortened;
    QStringList shortenedMarks;
    bool noteShortened = false;
    std::optional<bool> answer;
    Waker waker;
};

AgentExecutionPanelModel::~AgentExecutionPanelModel()
{
    if (const std::shared_ptr<Question> asked = std::exchange(question_, nullptr)) {
        asked->answer = false;
        asked->waker.wake();
    }
}

QString AgentExecutionPanelModel::confirmationText() const
{
    return question_ ? question_->sentence : QString();
}

QVariantList AgentExecutionPanelModel::confirmationPieces() const
{
    return question_ ? question_->pieces : QVariantList();
}

QString AgentExecutionPanelModel::confirmationNote() const
{
    return question_ ? question_->note : QString();
}

QString AgentExecutionPanelModel::confirmationShortened() const
{
    return question_ ? question_->shortened : QString();
}

QString AgentExecutionPanelModel::confirmationNotice(const QStringList& outOfSight, bool noteOutOfSight) const
{
    if (!question_)
        return {};
    QStringList marks;
    for (const QString& mark : outOfSight) {
        if (!question_->shortenedMarks.contains(mark) && !marks.contains(mark))
            marks.append(mark);
    }
    QStringList said{question_->shortened,
                     AgentLoopActionText::outOfSightNotice(marks, noteOutOfSight && !question_->noteShortened)};
    said.removeAll(QString());
    return said.join(QLatin1Char('\n'));
}

QCoro::Task<bool> AgentExecutionPanelModel::askConfirmation(AgentLoopAction action, AgentLoopQuestion question)
{
    // An earlier question still open is answered no: only one is shown.
    answerConfirmation(false);
    auto asked = std::make_shared<Question>();
    // Said in words: the question (what, where, on which control), then whole each text from
    // outside it is about, then the model's note on the step; never the action's raw parameters.
    // The question's sentence is ours alone: a window's title or a note the model wrote after
    // reading the screen is drawn apart from it, so none can pass as the question the user answers.
    asked->sentence = question.sentence();
    asked->pieces = question.pieceRows();
    asked->note = AgentLoopActionText::modelNote(action.description);
    asked->shortenedMarks = question.shortenedMarks();
    asked->noteShortened = AgentLoopActionText::modelNoteShortened(action.description);
    asked->shortened = AgentLoopActionText::shortenedNotice(asked->shortenedMarks, asked->noteShortened);
    question_ = asked;
    emit changed();
    const QPointer<AgentExecutionPanelModel> self(this);
    if (!asked->answer) {
        auto answered = qCoro(&asked->waker, &Waker::woken);
        co_await std::move(answered);
    }
    if (self && self->question_ == asked) {
        self->question_.reset();
        emit self->changed();
    }
    co_return asked->answer.value_or(false);
}

void AgentExecutionPanelModel::answerConfirmation(bool allowed)
{
    const std::shared_ptr<Question> asked = std::exchange(question_, nullptr);
    if (!asked)
        return;
    asked->answer = allowed;
    emit changed();
    asked->waker.wake();
}

double AgentExecutionPanelModel::progressFraction(qint64 currentStep, qint64 maxSteps)
{
    if (maxSteps < 1)
        return 0.0;
    return std::clamp(double(currentStep) / double(maxSteps), 0.0, 1.0);
}

bool AgentExecutionPanelModel::isVisible() const
{
    return loop_.isRunning() || loop_.isPaused() || (loop_.stopReason() && executingItemId_) || !startError_.isEmpty();
}

bool AgentExecutionPanelModel::isRunning() const { return loop_.isRunning(); }

QString AgentExecutionPanelModel::title() const
{
    // Paused by the user the run still goes: "继续" on its first button says it is held.
    if (loop_.isRunning())
        return L10n::string(QStringLiteral("正在执行"));
    // A refused start is the newest thing the card shows, whatever the run before it did.
    if (!startError_.isEmpty())
        return L10n::string(QStringLiteral("没能开始执行"));
    if (loop_.stopReason())
        return L10n::format(QStringLiteral("自动执行 · %@"), endingText(*loop_.stopReason()));
    return L10n::string(QStringLiteral("正在执行"));
}

QString AgentExecutionPanelModel::tone() const
{
    if (loop_.isRunning() || !loop_.stopReason())
        return QStringLiteral("accent");
    switch (*loop_.stopReason()) {
    case AgentLoopStopReason::completed: return QStringLiteral("success");
    case AgentLoopStopReason::lowConfidencePaused: return QStringLiteral("warning");
    default: return QStringLiteral("danger");
    }
}

QString AgentExecutionPanelModel::icon() const
{
    if (loop_.isRunning())
        return {};
    if (!loop_.stopReason())
        return QStringLiteral("arrow.triangle.2.circlepath");
    switch (*loop_.stopReason()) {
    case AgentLoopStopReason::completed: return QStringLiteral("checkmark.circle.fill");
    case AgentLoopStopReason::lowConfidencePaused: return QStringLiteral("pause.circle.fill");
    default: return QStringLiteral("xmark.circle.fill");
    }
}

QString AgentExecutionPanelModel::stepCounter() const
{
    return QString::number(loop_.currentStep()) + QLatin1Char('/') + QString::number(loop_.maxSteps());
}

QString AgentExecutionPanelModel::goal() const { return loop_.currentGoalText(); }

// The step's state as a symbol of the kit: the loop's own markers are emoji, which the desktop's
// fonts may not have (they showed as empty boxes).
namespace {
QString stepSymbol(PlanStepStatus status)
{
    switch (status) {
    case PlanStepStatus::pending: return QStringLiteral("circle");
    case PlanStepStatus::inProgress: return QStringLiteral("arrow.right.circle");
    case PlanStepStatus::completed: return QStringLiteral("checkmark.circle.fill");
    case PlanStepStatus::failed: return QStringLiteral("xmark.circle.fill");
    case PlanStepStatus::skipped: return QStringLiteral("arrow.turn.down.right");
    }
    return QStringLiteral("circle");
}
} // namespace

QVariantList AgentExecutionPanelModel::planRows() const
{
    QVariantList rows;
    if (!loop_.currentPlan())
        return rows;
    for (const PlanStep& step : loop_.currentPlan()->steps)
        rows.append(QVariantMap{{QStringLiteral("id"), step.id},
                                {QStringLiteral("symbol"), stepSymbol(step.status)},
                                {QStringLiteral("status"), toRaw(step.status)},
                                {QStringLiteral("description"), step.description},
                                {QStringLiteral("isCurrent"), step.status == PlanStepStatus::inProgress}});
    return rows;
}

// The loop writes its progress and closing lines in Chinese; the fixed ones read in the window's
// language (a line with an executor's or model's words in it stays as written).
QString AgentExecutionPanelModel::statusMessage() const { return L10n::string(loop_.statusMessageText()); }

QVariantList AgentExecutionPanelModel::recentSteps() const
{
    QVariantList rows;
    const QList<AgentLoopStepRecord>& records = loop_.stepRecords();
    for (qsizetype i = std::max<qsizetype>(0, records.size() - 3); i < records.size(); ++i) {
        const AgentLoopStepRecord& record = records[i];
        rows.append(QVariantMap{{QStringLiteral("id"), record.id},
                                {QStringLiteral("success"), record.execution.success},
                                {QStringLiteral("label"), QString::number(record.stepIndex) + QStringLiteral(". ")
                                                              + AgentLoopActionText::stepName(record.decision.action.kind)},
                                {QStringLiteral("message"), record.execution.message.section(QLatin1Char('\n'), 0, 0)}});
    }
    return rows;
}

double AgentExecutionPanelModel::progress() const { return progressFraction(loop_.currentStep(), loop_.maxSteps()); }

bool AgentExecutionPanelModel::isPausedHere() const
{
    return controls_
           && controls_->controls().value(AgentLoopManager::runControlKey, ExecutionControlCenter::RunControl::running)
                  == ExecutionControlCenter::RunControl::paused;
}

QString AgentExecutionPanelModel::pauseTitle() const
{
    return isPausedHere() ? L10n::string(QStringLiteral("继续")) : L10n::string(QStringLiteral("暂停"));
}

bool AgentExecutionPanelModel::canClose() const
{
    return !loop_.isRunning() && (loop_.stopReason() || loop_.isPaused() || !startError_.isEmpty());
}

QString AgentExecutionPanelModel::outcomeHint() const
{
    if (loop_.isRunning() || !loop_.stopReason())
        return {};
    switch (*loop_.stopReason()) {
    case AgentLoopStopReason::completed:
    case AgentLoopStopReason::userCancelled:
        return {};
    case AgentLoopStopReason::lowConfidencePaused:
        return L10n::string(QStringLiteral("模型对下一步没有把握，已暂停。看一下屏幕当前的状态，手动完成这一步或补充任务说明后重新执行；点“关闭”结束这次执行。"));
    case AgentLoopStopReason::captureFailed:
        return L10n::string(QStringLiteral("拿不到屏幕截图：到设置里检查屏幕录制权限后重新执行。"));
    case AgentLoopStopReason::stoppedByModel:
        return L10n::string(QStringLiteral("模型判断这一步做不下去，停止了执行：看一下屏幕当前的状态，手动完成剩下的步骤或调整任务后重新执行。"));
    case AgentLoopStopReason::decisionFailed:
        return L10n::string(QStringLiteral("模型没有给出可用的下一步：检查模型设置和网络后重新执行。"));
    default:
        return L10n::string(QStringLiteral("执行在上面最后一步停下了：看一下它的原因，手动完成这一步或调整任务后重新执行。"));
    }
}

QString AgentExecutionPanelModel::endingText(AgentLoopStopReason reason)
{
    switch (reason) {
    case AgentLoopStopReason::completed: return L10n::string(QStringLiteral("已完成"));
    case AgentLoopStopReason::lowConfidencePaused: return L10n::string(QStringLiteral("没有把握，已暂停"));
    case AgentLoopStopReason::executionFailed: return L10n::string(QStringLiteral("执行失败"));
    case AgentLoopStopReason::verificationFailed: return L10n::string(QStringLiteral("验证未通过"));
    case AgentLoopStopReason::userCancelled: return L10n::string(QStringLiteral("已停止"));
    case AgentLoopStopReason::maxStepsReached: return L10n::string(QStringLiteral("达到步数上限"));
    case AgentLoopStopReason::captureFailed: return L10n::string(QStringLiteral("截图失败"));
    case AgentLoopStopReason::decisionFailed: return L10n::string(QStringLiteral("模型没有给出下一步"));
    case AgentLoopStopReason::stoppedByModel: return L10n::string(QStringLiteral("模型停止了执行"));
    case AgentLoopStopReason::consecutiveFailuresExceeded: return L10n::string(QStringLiteral("连续失败，已停止"));
    }
    return {};
}

QVariantMap AgentExecutionPanelModel::lastRun(const QString& itemId) const
{
    AgentLoopRunLog* log = loop_.runLog();
    const std::optional<AgentLoopRunEntry> entry = log ? log->latest(itemId) : std::nullopt;
    // The run going now is shown by the card itself.
    if (!entry || (loop_.isRunning() && executingItemId_ == itemId))
        return {};
    const AgentLoopRunSummary& summary = entry->summary;
    QVariantList steps;
    for (const AgentLoopStepRecord& record : summary.steps)
        steps.append(QVariantMap{{QStringLiteral("label"), QString::number(record.stepIndex) + QStringLiteral(". ")
                                                              + AgentLoopActionText::stepName(record.decision.action.kind)},
                                 {QStringLiteral("success"), record.execution.success},
                                 {QStringLiteral("message"), record.execution.message.section(QLatin1Char('\n'), 0, 0)}});
    const QString tone = summary.stopReason == AgentLoopStopReason::completed ? QStringLiteral("success")
                         : summary.stopReason == AgentLoopStopReason::lowConfidencePaused
                                 || summary.stopReason == AgentLoopStopReason::userCancelled
                             ? QStringLiteral("warning")
                             : QStringLiteral("danger");
    return {{QStringLiteral("title"), L10n::format(QStringLiteral("自动执行 · %@ · %lld 步"), endingText(summary.stopReason),
                                                   qlonglong(summary.steps.size()))},
            {QStringLiteral("time"), entry->endedAt.toLocalTime().toString(QStringLiteral("M/d HH:mm"))},
            {QStringLiteral("message"), L10n::string(summary.message)},
            {QStringLiteral("tone"), tone},
            {QStringLiteral("steps"), steps}};
}

void AgentExecutionPanelModel::runItem(const QString& itemId, const QString& goal)
{
    runItem(itemId, goal, {});
}

void AgentExecutionPanelModel::runItem(const QString& itemId, const QString& goal, const QStringList& plan)
{
    if (loop_.isRunning())
        return;
    executingItemId_ = itemId;
    startError_.clear();
    loop_.startFor(itemId, goal, plan);
    // A refused start leaves only its reason in the status line: keep it on the card.
    if (!loop_.isRunning())
        startError_ = loop_.statusMessageText();
    emit changed();
}

void AgentExecutionPanelModel::togglePause()
{
    if (!controls_ || !loop_.isRunning())
        return;
    if (isPausedHere())
        controls_->resume(AgentLoopManager::runControlKey);
    else
        controls_->pause(AgentLoopManager::runControlKey);
}

void AgentExecutionPanelModel::stop()
{
    // The stop is asked for before an open question is answered no, so the run ends as stopped
    // by the user rather than as a step the user refused.
    if (loop_.isRunning())
        loop_.stop();
    answerConfirmation(false);
}

void AgentExecutionPanelModel::close()
{
    if (loop_.isRunning())
        return;
    executingItemId_.reset();
    startError_.clear();
    // A paused run would keep its card up with nothing left to press: closing ends it.
    if (loop_.isPaused())
        loop_.stop();
    emit changed();
}

void AgentExecutionPanelModel::forgetItem()
{
    if (!executingItemId_)
        return;
    executingItemId_.reset();
    emit changed();
}

} // namespace vesk
