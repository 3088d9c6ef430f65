#include "ui/history/execution_in_progress_model.h"

#include "core/base/background.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/dispatch/execution_control_center.h"
#include "core/execution/agent_execution_run_state.h"
#include "core/execution/agent_execution_store.h"
#include "core/execution/agent_tool_registry.h"
#include "ui/history/verification_card_text.h"

namespace vesk {

namespace {

using LiveStatus = AgentExecutionStatus;

const QString kLiveRunLogTag = QStringLiteral("ExecutionInProgress");

} // namespace

QVariantList rollbackRows(const ExecutionControlCenter& control, const QString& runID)
{
    QVariantList rows;
    for (const RollbackSuggestion& suggestion : control.rollbackSuggestions().value(runID))
        rows.append(QVariantMap{{QStringLiteral("id"), suggestion.id.toString(QUuid::WithoutBraces)},
                                {QStringLiteral("title"), suggestion.title},
                                {QStringLiteral("detail"), suggestion.detail}});
    return rows;
}

int ExecutionInProgressModel::stageIndex(AgentExecutionStatus status)
{
    switch (status) {
    case LiveStatus::preparing:
    case LiveStatus::awaitingConfirmation: return 0;
    case LiveStatus::openingTool:
    case LiveStatus::locatingSession: return 1;
    case LiveStatus::delivered: return 2;
    case LiveStatus::running:
    case LiveStatus::awaitingUser:
    case LiveStatus::resultUnknown: return 3;
    case LiveStatus::completed:
    case LiveStatus::partiallyCompleted:
    case LiveStatus::failed:
    case LiveStatus::cancelled:
    case LiveStatus::verified: return 4;
    }
    return 0;
}

QString ExecutionInProgressModel::statusColor(AgentExecutionStatus status)
{
    switch (status) {
    case LiveStatus::completed:
    case LiveStatus::verified: return QStringLiteral("success");
    case LiveStatus::partiallyCompleted:
    case LiveStatus::cancelled:
    case LiveStatus::resultUnknown: return QStringLiteral("warning");
    case LiveStatus::failed: return QStringLiteral("danger");
    default: return QStringLiteral("accent");
    }
}

QString ExecutionInProgressModel::bracketText(const std::optional<AgentDispatchStage>& stage,
                                              const std::optional<QString>& code)
{
    if (!stage || !code)
        return {};
    return L10n::format(QStringLiteral("[%@ · %@]"), L10n::string(displayName(*stage)), *code);
}

ExecutionInProgressModel::ExecutionInProgressModel(AgentExecutionStore& store, ExecutionControlCenter& control,
                                                   std::function<void(const AgentExecutionRun&)> showResult,
                                                   QObject* parent)
    : QObject(parent), store_(store), control_(control), showResult_(std::move(showResult))
{
    // Only a change of the run shown redraws the view: another run streaming its lines does not.
    connect(&store_, &AgentExecutionStore::runsChanged, this, [this] {
        if (drawnRun_.changedTo(run()))
            emit changed();
    });
    connect(&control_, &ExecutionControlCenter::changed, this, &ExecutionInProgressModel::changed);
    connect(this, &ExecutionInProgressModel::changed, this, &ExecutionInProgressModel::refreshEvents);
}

void ExecutionInProgressModel::refreshEvents()
{
    // Keyed by place from the oldest, so a new event is one row more at the top.
    const QVariantList rows = events();
    QStringList keys;
    keys.reserve(rows.size());
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        keys.append(QString::number(i));
    eventList_.setRows(keys, rows);
}

void ExecutionInProgressModel::setRunId(const QString& id)
{
    if (id == runId_)
        return;
    runId_ = id;
    drawnRun_.show(run());
    showLog_ = true;
    emit changed();
}

std::optional<AgentExecutionRun> ExecutionInProgressModel::run() const
{
    if (runId_.isEmpty())
        return std::nullopt;
    return store_.run(runId_);
}

bool ExecutionInProgressModel::found() const
{
    return run().has_value();
}

QVariantMap ExecutionInProgressModel::overview() const
{
    const std::optional<AgentExecutionRun> current = run();
    if (!current)
        return {};
    const AgentExecutionRunState state = AgentExecutionRunState::of(*current);
    const AgentExecutionStatus status = state.status;
    const AgentToolDescriptor& tool = descriptor(current->target());
    const bool live = !state.settled;
    const auto control = control_.controls().constFind(current->id());
    const bool paused = control != control_.controls().cend() && *control == ExecutionControlCenter::RunControl::paused;
    // Only a tool that stops on request ends the work inside it; for the others the user must. A
    // hand-off still waiting for the user's yes has nothing running anywhere.
    const bool sent = status != LiveStatus::preparing && status != LiveStatus::awaitingConfirmation;
    const QString cancellationNotice
        = live && sent && tool.capabilities.cancellation != AgentCapabilityLevel::supported
              ? L10n::format(QStringLiteral("暂停 / 停止只作用于 Vesk 侧的跟踪；%@ 里已在跑的执行需你在该工具内中止。"),
                             tool.displayName)
              : QString();
    return {
        {QStringLiteral("headline"), VerificationCardText::verification(*current).headline},
        {QStringLiteral("tool"), tool.displayName},
        {QStringLiteral("icon"), systemImage(state.displayState)},
        {QStringLiteral("stateTitle"), L10n::string(title(state.displayState))},
        {QStringLiteral("color"), statusColor(status)},
        {QStringLiteral("live"), live},
        {QStringLiteral("paused"), paused},
        {QStringLiteral("stage"), stageIndex(status)},
        {QStringLiteral("cancellationNotice"), cancellationNotice},
    };
}

QStringList ExecutionInProgressModel::steps() const
{
    const std::optional<AgentExecutionRun> current = run();
    return current ? VerificationCardText::verification(*current).steps : QStringList();
}

QVariantList ExecutionInProgressModel::events() const
{
    const std::optional<AgentExecutionRun> current = run();
    if (!current)
        return {};
    QVariantList rows;
    const QList<AgentExecutionEvent>& events = current->events();
    // A clipboard hand-off's steps read as what they were: opened, then waiting for the paste.
    const QStringList labels = AgentExecutionRunState::eventLabels(*current);
    for (qsizetype i = events.size() - 1; i >= 0; --i) {
        const AgentExecutionEvent& event = events.at(i);
        rows.append(QVariantMap{
            {QStringLiteral("time"), VeskDateFormatters::string(event.at, QStringLiteral("HH:mm:ss"))},
            {QStringLiteral("status"), L10n::string(labels.at(i))},
            {QStringLiteral("bracket"), bracketText(event.stage, event.code)},
            // Vesk's own notes are kept in Chinese; what a tool streamed is shown as it came.
            {QStringLiteral("note"), DeliveryReason::shown(event.note.value_or(QString()))},
        });
    }
    return rows;
}

QVariantMap ExecutionInProgressModel::terminalNotice() const
{
    const std::optional<AgentExecutionRun> current = run();
    if (!current || !isTerminal(current->status()))
        return {};
    const auto notice = [](const char* icon, const char* color, const char* title) {
        return QVariantMap{{QStringLiteral("icon"), QString::fromUtf8(icon)},
                           {QStringLiteral("color"), QString::fromUtf8(color)},
                           {QStringLiteral("title"), L10n::string(QString::fromUtf8(title))}};
    };
    switch (current->status()) {
    case LiveStatus::completed:
    case LiveStatus::verified: return notice("checkmark.circle.fill", "success", "执行已结束");
    case LiveStatus::failed: return notice("exclamationmark.triangle.fill", "danger", "执行已结束");
    case LiveStatus::cancelled:
        // Nothing was done, so nothing is kept.
        if (AgentExecutionRunState::of(*current).withdrawn)
            return notice("xmark.circle.fill", "warning", "已取消");
        return notice("xmark.circle.fill", "warning", "已停止，已完成部分保留");
    default: return notice("questionmark.circle.fill", "warning", "执行已结束");
    }
}

QVariantList ExecutionInProgressModel::rollback() const
{
    return found() ? rollbackRows(control_, runId_) : QVariantList();
}

void ExecutionInProgressModel::togglePause()
{
    const std::optional<AgentExecutionRun> current = run();
    if (!current)
        return;
    const auto control = control_.controls().constFind(current->id());
    if (control != control_.controls().cend() && *control == ExecutionControlCenter::RunControl::paused)
        control_.resume(current->id());
    else
        control_.pause(current->id());
}

void ExecutionInProgressModel::stop()
{
    const std::optional<AgentExecutionRun> current = run();
    if (!current)
        return;
    startDetached(control_.stop(*current), kLiveRunLogTag);
}

void ExecutionInProgressModel::toggleLog()
{
    showLog_ = !showLog_;
    emit changed();
}

void ExecutionInProgressModel::showResult()
{
    const std::optional<AgentExecutionRun> current = run();
    if (current && showResult_)
        showResult_(*current);
}

} // namespace vesk
