#include "ui/plan/sub_step_execution_model.h"

#include "core/base/background.h"
#include "core/automation/agent_loop_action_text.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "ui/plan/plan_item_editor_model.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>

#include <algorithm>
#include <mutex>

namespace vesk {

namespace {

const QString executionLogTag = QStringLiteral("SubStepExecution");

QString statusRaw(ExecutionStepStatus status)
{
    switch (status) {
    case ExecutionStepStatus::pending: return QStringLiteral("pending");
    case ExecutionStepStatus::running: return QStringLiteral("running");
    case ExecutionStepStatus::success: return QStringLiteral("success");
    case ExecutionStepStatus::failed: return QStringLiteral("failed");
    }
    return {};
}

ExecutionStep newStep(const QString& description, ExecutionStepStatus status, const std::optional<QString>& detail)
{
    return ExecutionStep{newUUIDString().toUpper(), description, status, detail, QDateTime::currentDateTimeUtc()};
}

// The run's own collector: the executor reports into it from its worker thread; the view sees
// its rows once the operation has returned.
struct StepBuffer {
    std::mutex mutex;
    QList<ExecutionStep> items;

    void report(const QString& title, std::optional<bool> outcome, const std::optional<QString>& detail)
    {
        const std::lock_guard lock(mutex);
        if (!outcome) {
            items.append(newStep(title, ExecutionStepStatus::running, std::nullopt));
            return;
        }
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            if (it->description == title) {
                it->status = *outcome ? ExecutionStepStatus::success : ExecutionStepStatus::failed;
                it->detail = detail;
                return;
            }
        }
    }
};

} // namespace

SubStepExecutionModel::SubStepExecutionModel(Dependencies dependencies, PlanItemEditorModel* editor, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
    , editor_(editor)
{
}

QString SubStepExecutionModel::actionPreviewText(const QMap<QString, QString>& params)
{
    if (params.isEmpty())
        return P(QStringLiteral("无参数"), QStringLiteral("No parameters"));
    QList<std::pair<QString, QString>> pairs;
    for (auto it = params.begin(); it != params.end(); ++it)
        pairs.append({it.key().normalized(QString::NormalizationForm_C), it.value()});
    // Code point order (UTF-16 order differs above the surrogates).
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        const QList<uint> left = a.first.toUcs4();
        const QList<uint> right = b.first.toUcs4();
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
    });
    QStringList lines;
    for (const auto& [key, value] : pairs)
        lines.append(key + QStringLiteral(": ") + value);
    return lines.join(QLatin1Char('\n'));
}

QVariantList SubStepExecutionModel::confirmPieces() const
{
    return selectedAction_ ? confirmation(*selectedAction_).pieceRows() : QVariantList();
}

QString SubStepExecutionModel::confirmNotice(const QStringList& outOfSight, bool parametersOutOfSight) const
{
    if (!selectedAction_)
        return {};
    const QStringList shortened = confirmation(*selectedAction_).shortenedMarks();
    QStringList marks;
    for (const QString& mark : outOfSight) {
        if (!shortened.contains(mark) && !marks.contains(mark))
            marks.append(mark);
    }
    QStringList said{AgentLoopActionText::shortenedNotice(shortened, false), AgentLoopActionText::outOfSightNotice(marks, false)};
    if (parametersOutOfSight)
        said.append(L10n::string(QStringLiteral("参数在框里没有显示完，滚动可以看到其余部分")));
    said.removeAll(QString());
    return said.join(QLatin1Char('\n'));
}

AgentLoopQuestion SubStepExecutionModel::confirmation(const ActionSpec& action)
{
    // Said as the automation loop says it, so one action reads the same wherever it is asked.
    AgentLoopQuestion what;
    switch (action.type) {
    case ActionSpec::ActionType::openApp:
        // The operation opens the file when one is named, whatever link is given beside it.
        what = action.params.value(QStringLiteral("filePath")).trimmed().isEmpty()
                   ? AgentLoopActionText::confirmation(AgentLoopAction{AgentLoopActionKind::openApp, action.params, {}})
                   : AgentLoopActionText::openFileConfirmation(action.params);
        break;
    case ActionSpec::ActionType::openURL:
        what = AgentLoopActionText::confirmation(AgentLoopAction{AgentLoopActionKind::openURL, action.params, {}});
        break;
    case ActionSpec::ActionType::sendMessage:
        what = AgentLoopActionText::confirmation(AgentLoopAction{AgentLoopActionKind::sendMessage, action.params, {}});
        break;
    case ActionSpec::ActionType::dispatchToAgent:
        what = AgentLoopActionText::dispatchConfirmation(action.params);
        break;
    }
    return what;
}

void SubStepExecutionModel::setShowLog(bool value)
{
    if (showLog_ == value)
        return;
    showLog_ = value;
    emit stateChanged();
}

QVariantList SubStepExecutionModel::stepRows() const
{
    QVariantList rows;
    for (const ExecutionStep& step : steps_)
        rows.append(QVariantMap{{QStringLiteral("id"), step.id},
                                {QStringLiteral("description"), L10n::string(step.description)},
                                {QStringLiteral("status"), statusRaw(step.status)},
                                {QStringLiteral("detail"), step.detail.value_or(QString())}});
    return rows;
}

void SubStepExecutionModel::requestRun(const QString& subTaskId)
{
    if (isExecuting_ || !editor_)
        return;
    const QList<SubTask>& subtasks = editor_->subtasks();
    const auto it = std::find_if(subtasks.begin(), subtasks.end(), [&](const SubTask& s) { return s.id == subTaskId; });
    if (it == subtasks.end() || !it->action)
        return;
    executingSubTaskId_ = subTaskId;
    selectedAction_ = it->action;
    showConfirm_ = true;
    emit stateChanged();
}

void SubStepExecutionModel::cancelConfirm()
{
    if (!showConfirm_)
        return;
    showConfirm_ = false;
    emit stateChanged();
}

void SubStepExecutionModel::confirmRun()
{
    if (!showConfirm_ || !selectedAction_)
        return;
    showConfirm_ = false;
    emit stateChanged();
    startDetached(performExecution(*selectedAction_), executionLogTag);
}

void SubStepExecutionModel::append(const QString& description, ExecutionStepStatus status, const std::optional<QString>& detail)
{
    steps_.append(newStep(description, status, detail));
    emit stepsChanged();
}

void SubStepExecutionModel::endLast(const QString& description, ExecutionStepStatus status, const std::optional<QString>& detail)
{
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
        if (it->description == description) {
            it->status = status;
            it->detail = detail;
            emit stepsChanged();
            return;
        }
    }
}

QCoro::Task<void> SubStepExecutionModel::performExecution(ActionSpec action)
{
    if (!executingSubTaskId_ || isExecuting_)
        co_return;
    const QPointer<SubStepExecutionModel> self(this);
    const QString subTaskId = *executingSubTaskId_;
    isExecuting_ = true;
    steps_.clear();
    showLog_ = true;
    emit stateChanged();
    emit stepsChanged();

    auto buffer = std::make_shared<StepBuffer>();
    const ActionExecutor::StepCallback onStep = [buffer](const QString& title, std::optional<bool> outcome,
                                                         const std::optional<QString>& detail) {
        buffer->report(title, outcome, detail);
    };
    const std::shared_ptr<ActionExecutor> executor = deps_.makeExecutor();
    const ActionExecutor::Params params = action.params;
    ActionResult result;
    if (action.type == ActionSpec::ActionType::dispatchToAgent) {
        auto dispatching = executor->executeDispatchToAgent(params, onStep);
        result = co_await std::move(dispatching);
    } else {
        // The operations block on the desktop (searches, pauses): they run on the bridge's pool.
        const ActionSpec::ActionType type = action.type;
        QFuture<ActionResult> executing = runInPool(executor->bridge().desktop().pool, [executor, type, params, onStep] {
            switch (type) {
            case ActionSpec::ActionType::openApp: return executor->executeOpenApp(params, onStep);
            case ActionSpec::ActionType::openURL: return executor->executeOpenURL(params, onStep);
            case ActionSpec::ActionType::sendMessage: return executor->executeSendMessage(params, onStep);
            case ActionSpec::ActionType::dispatchToAgent: break;
            }
            return ActionResult::failed(QStringLiteral("不支持的动作类型"));
        });
        result = co_await executing;
    }
    if (!self)
        co_return;
    {
        const std::lock_guard lock(buffer->mutex);
        steps_ = buffer->items;
    }
    emit stepsChanged();

    const auto markDone = [&] {
        if (editor_)
            editor_->markSubTaskDone(subTaskId);
    };
    if (!result.success) {
        append(QStringLiteral("执行失败"), ExecutionStepStatus::failed, result.message);
    } else if (action.type == ActionSpec::ActionType::openApp || action.type == ActionSpec::ActionType::openURL) {
        markDone();
        append(QStringLiteral("执行完成"), ExecutionStepStatus::success, result.message);
    } else if (action.type == ActionSpec::ActionType::dispatchToAgent) {
        append(QStringLiteral("已交给外部工具，等待执行"), ExecutionStepStatus::success, result.message);
    } else {
        const QString verifying = QStringLiteral("正在验证执行结果");
        append(verifying, ExecutionStepStatus::running, std::nullopt);
        const std::variant<ResolvedAPIKey, APIFailure> key = deps_.resolveKey();
        if (const auto* failure = std::get_if<APIFailure>(&key)) {
            endLast(verifying, ExecutionStepStatus::failed, failure->userMessage());
        } else {
            // The resolved key carries its road: the user's own key goes to the provider, the
            // gateway marker through the account's gateway; the transport decides, never this view.
            auto checking = deps_.verify(toRaw(ActionSpec::ActionType::sendMessage), params, std::get<ResolvedAPIKey>(key).key);
            const ActionVerifier::VerifyResult verdict = co_await std::move(checking);
            if (!self)
                co_return;
            endLast(verifying, verdict.success ? ExecutionStepStatus::success : ExecutionStepStatus::failed, verdict.message);
            if (verdict.success) {
                markDone();
                append(QStringLiteral("执行完成"), ExecutionStepStatus::success, result.message);
            }
        }
    }
    isExecuting_ = false;
    executingSubTaskId_.reset();
    selectedAction_.reset();
    emit stateChanged();
    emit finished();
}

} // namespace vesk
