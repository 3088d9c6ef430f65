#pragma once

#include "core/execution/agent_execution_run.h"
#include "core/execution/agent_execution_status.h"
#include "core/tools/operation_receipt.h"  // AgentDispatchStage
#include "ui/history/shown_run.h"
#include "ui/kit/keyed_row_list.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

class AgentExecutionStore;
class ExecutionControlCenter;

// The live view of one handed-off run: the overview card with its stage bar, pause and stop, the
// planned steps, the event log newest first, the closing notice once the run has ended and the
// rollback advice of a stopped run. It holds no run data: every property reads the store and the
// control centre afresh, and `changed` follows both. Main thread; both must outlive it.
class ExecutionInProgressModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The execution history creates the live run view")
    Q_PROPERTY(QString runId READ runId NOTIFY changed)
    // False when the store has no run with the id: the view shows its empty state.
    Q_PROPERTY(bool found READ found NOTIFY changed)
    // headline, tool, icon, stateTitle, color (a palette role), live, paused, stage (0 to 4) and
    // cancellationNotice (empty when the tool stops on request or the run has ended).
    Q_PROPERTY(QVariantMap overview READ overview NOTIFY changed)
    Q_PROPERTY(QStringList steps READ steps NOTIFY changed)
    // Newest first, one row per event: time, status, bracket (empty without both stage and code),
    // note. A streamed line adds its row; the rows before it stay as they were drawn.
    Q_PROPERTY(vesk::KeyedRowList* eventList READ eventList CONSTANT)
    Q_PROPERTY(bool showLog READ showLog NOTIFY changed)
    // For an ended run: icon, color, title; empty while the run is live.
    Q_PROPERTY(QVariantMap terminalNotice READ terminalNotice NOTIFY changed)
    // Whether the notice offers the way to the result: only where someone takes the run there.
    Q_PROPERTY(bool canShowResult READ canShowResult CONSTANT)
    // id, title, detail per suggestion the control centre holds for the run.
    Q_PROPERTY(QVariantList rollback READ rollback NOTIFY changed)

public:
    // Index of a status on the five-stage bar (prepare, open, delivered, running, done). An
    // unconfirmed result stays on "running": nothing says the tool finished.
    static int stageIndex(AgentExecutionStatus status);
    // The palette role of a status: accent while live, success, warning or danger once ended.
    static QString statusColor(AgentExecutionStatus status);
    // "[定位输入框 · permissionDenied]"; empty unless the event has both a stage and a code.
    static QString bracketText(const std::optional<AgentDispatchStage>& stage, const std::optional<QString>& code);

    // `showResult` hands the ended run to whoever shows its result; it may be empty.
    ExecutionInProgressModel(AgentExecutionStore& store, ExecutionControlCenter& control,
                             std::function<void(const AgentExecutionRun&)> showResult, QObject* parent = nullptr);

    const QString& runId() const { return runId_; }
    // Another run to show: the log opens again, as in a view built afresh.
    void setRunId(const QString& id);

    bool found() const;
    QVariantMap overview() const;
    QStringList steps() const;
    QVariantList events() const;
    KeyedRowList* eventList() { return &eventList_; }
    bool showLog() const { return showLog_; }
    QVariantMap terminalNotice() const;
    bool canShowResult() const { return bool(showResult_); }
    QVariantList rollback() const;

    // Pauses a running run, resumes a paused one; a stopping run stays stopping.
    Q_INVOKABLE void togglePause();
    // Stops the run without asking; the view does not wait for it.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void toggleLog();
    Q_INVOKABLE void showResult();

signals:
    void changed();

private:
    std::optional<AgentExecutionRun> run() const;
    void refreshEvents();

    AgentExecutionStore& store_;
    ExecutionControlCenter& control_;
    std::function<void(const AgentExecutionRun&)> showResult_;
    QString runId_;
    ShownRun drawnRun_;
    bool showLog_ = true;
    KeyedRowList eventList_;
};

// The rollback advice of a run as the views list it: id, title, detail.
QVariantList rollbackRows(const ExecutionControlCenter& control, const QString& runID);

} // namespace vesk
