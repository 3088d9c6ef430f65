#pragma once

#include "core/automation/action_executor.h"
#include "core/automation/action_verifier.h"
#include "core/automation/agent_loop_action_text.h"
#include "core/config/api_failure.h"
#include "core/config/api_key_mode.h"
#include "core/timeline/timeline_item.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vesk {

class PlanItemEditorModel;

// Runs the action a sub-step carries, from the plan item editor. Actions come from the model's
// decomposition, so nothing runs before the user has seen every parameter in the confirmation
// "确认执行" and pressed "执行". The run's steps show in the editor's log; a sent message is checked
// against a fresh screenshot by the vision model, through the model transport with the user's key
// and its mode. A successful open or a verified message marks the sub-step done in the editor
// (saved with it). One run at a time. Main thread; the editor must outlive it.
class SubStepExecutionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The plan screen creates the sub-step execution")
    Q_PROPERTY(bool showConfirm READ showConfirm NOTIFY stateChanged)
    // What will be done, in our words alone: each text from the action's parameters in it stands
    // as a mark (①, ②, ...), the piece shown apart in confirmPieces ({mark, text} each).
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY stateChanged)
    Q_PROPERTY(QVariantList confirmPieces READ confirmPieces NOTIFY stateChanged)
    // Every parameter of the action (actionPreviewText), shown apart under the question.
    Q_PROPERTY(QString confirmParameters READ confirmParameters NOTIFY stateChanged)
    Q_PROPERTY(bool isExecuting READ isExecuting NOTIFY stateChanged)
    Q_PROPERTY(QString executingSubTaskId READ executingSubTaskId NOTIFY stateChanged)
    Q_PROPERTY(bool showLog READ showLog WRITE setShowLog NOTIFY stateChanged)
    // Each {id, description, status ("running", "success", "failed"), detail}.
    Q_PROPERTY(QVariantList steps READ stepRows NOTIFY stepsChanged)

public:
    struct Dependencies {
        // Built fresh for each run; runs its blocking operations on its bridge's pool.
        std::function<std::shared_ptr<ActionExecutor>()> makeExecutor;
        std::function<std::variant<ResolvedAPIKey, APIFailure>()> resolveKey;
        // The check of a sent message: type raw value, parameters, key (or the gateway marker).
        std::function<QCoro::Task<ActionVerifier::VerifyResult>(QString, QMap<QString, QString>, QString)> verify;
    };

    SubStepExecutionModel(Dependencies dependencies, PlanItemEditorModel* editor, QObject* parent = nullptr);

    // Every parameter, sorted by key, one "key: value" a line; "无参数" without any.
    static QString actionPreviewText(const QMap<QString, QString>& params);
    // The confirmation's question: what will be done, in words and in the running language (the
    // automation loop's wording).
    static AgentLoopQuestion confirmation(const ActionSpec& action);

    bool showConfirm() const { return showConfirm_ && selectedAction_.has_value(); }
    QString confirmMessage() const { return selectedAction_ ? confirmation(*selectedAction_).sentence() : QString(); }
    QVariantList confirmPieces() const;
    QString confirmParameters() const { return selectedAction_ ? actionPreviewText(selectedAction_->params) : QString(); }
    // What the confirmation says beside its buttons: the pieces cut to their beginning, then those
    // whose end the view's box of texts leaves out of sight until scrolled, which only the view can
    // measure: the pieces by their marks (`outOfSight`) and the parameters under them
    // (`parametersOutOfSight`); a piece already named as cut is not named again. Empty while it
    // asks nothing or says nothing.
    Q_INVOKABLE QString confirmNotice(const QStringList& outOfSight, bool parametersOutOfSight) const;
    bool isExecuting() const { return isExecuting_; }
    QString executingSubTaskId() const { return executingSubTaskId_.value_or(QString()); }
    bool showLog() const { return showLog_; }
    void setShowLog(bool value);
    const QList<ExecutionStep>& steps() const { return steps_; }
    QVariantList stepRows() const;

    // The sub-step's run control: asks for the confirmation of its action.
    Q_INVOKABLE void requestRun(const QString& subTaskId);
    // "取消": closes the confirmation; nothing runs.
    Q_INVOKABLE void cancelConfirm();
    // "执行": runs the presented action.
    Q_INVOKABLE void confirmRun();
    // Awaitable form of "执行" for the run's own sequence.
    QCoro::Task<void> performExecution(ActionSpec action);

signals:
    void stateChanged();
    void stepsChanged();
    void finished();

private:
    void append(const QString& description, ExecutionStepStatus status, const std::optional<QString>& detail);
    void endLast(const QString& description, ExecutionStepStatus status, const std::optional<QString>& detail);

    Dependencies deps_;
    QPointer<PlanItemEditorModel> editor_;
    bool showConfirm_ = false;
    std::optional<QString> executingSubTaskId_;
    std::optional<ActionSpec> selectedAction_;
    QList<ExecutionStep> steps_;
    bool showLog_ = false;
    bool isExecuting_ = false;
};

} // namespace vesk
