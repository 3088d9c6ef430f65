#pragma once

#include "core/execution/agent_execution_run.h"
#include "ui/history/shown_run.h"
#include "core/execution/agent_execution_status.h"
#include "core/execution/agent_tool_registry.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace vesk {

class AgentDiscoveryNotifier;
class AgentExecutionStore;
class ExecutionControlCenter;

// The result view of one ended run: its status header, the receipt, why it failed or is
// incomplete with an inline retry, the 30-second undo window after a finished dispatch, the
// rollback advice and the closing actions (undo, manual takeover, completed). It holds no run
// data; its own state is the three flags of the view (retrying, taken over, raw text open), which
// start afresh for every run shown. Main thread; the store and the control centre must outlive it.
class ExecutionResultModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The execution history creates the result view")
    Q_PROPERTY(QString runId READ runId NOTIFY changed)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    // icon, color (a palette role), status, headline, tool, updated.
    Q_PROPERTY(QVariantMap header READ header NOTIFY changed)
    // hasList, summary, deliverable, tests (empty: no row), raw (empty: no expander), or without a
    // list: line and muted.
    Q_PROPERTY(QVariantMap receipt READ receipt NOTIFY changed)
    Q_PROPERTY(bool rawExpanded READ rawExpanded NOTIFY changed)
    // text (as shown) and incomplete per reason; empty: no failure card.
    Q_PROPERTY(QVariantList reasons READ reasons NOTIFY changed)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
    Q_PROPERTY(bool retryEnabled READ retryEnabled NOTIFY changed)
    Q_PROPERTY(bool retrying READ retrying NOTIFY changed)
    // state "undone" or "countdown" (with text), else empty.
    Q_PROPERTY(QVariantMap undoSection READ undoSection NOTIFY changed)
    Q_PROPERTY(QVariantList rollback READ rollback NOTIFY changed)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
    Q_PROPERTY(bool takeoverDone READ takeoverDone NOTIFY changed)
    // The completion button: absent once the run counts as completed, and for a withdrawn run.
    Q_PROPERTY(bool showComplete READ showComplete NOTIFY changed)
    // Cancelled before anything was sent: the view says so and offers no closing action.
    Q_PROPERTY(bool withdrawn READ withdrawn NOTIFY changed)

public:
    static constexpr int undoWindowSeconds = 30;

    struct Actions {
        std::function<QDateTime()> now;
        // Whether the run's tool is installed here; a retry cannot start otherwise.
        std::function<bool(AgentTarget)> isInstalled;
        // Announces that the installed tools changed, so the retry button follows a tool removed
        // or installed while the run is shown. May be null; it must outlive the model.
        AgentDiscoveryNotifier* installations = nullptr;
        // The user marked the run completed here.
        std::function<void(const QString& runID)> onDone;
        // An inline retry created this run.
        std::function<void(const QString& runID)> onOpenRun;
        // The user undoes the run or takes it over here, which moves it to another tab: the list
        // keeps it shown while the store changes (onMoving) and then follows it to its new tab
        // (onMoved), so its notice stays in view.
        std::function<void(const QString& runID)> onMoving;
        std::function<void(const QString& runID)> onMoved;
        // Something the user asked for did not happen; the text says what.
        std::function<void(const QString& problem)> report;
    };

    // The reasons a run failed or is incomplete, as stored (distinct, first place kept): the
    // stuck delivery step with its code, the tool's error and open items, else a fallback line for
    // a failed or unconfirmed run.
    static QStringList failureReasons(const AgentExecutionRun& run);
    // The palette colour a display state is drawn in, by name: "accent", "warning", "danger",
    // "success" (the run list and the result header agree).
    static QString stateColor(AgentExecutionDisplayState state);

    ExecutionResultModel(AgentExecutionStore& store, ExecutionControlCenter& control, Actions actions,
                         QObject* parent = nullptr);

    const QString& runId() const { return runId_; }
    // Another run to show: the flags start afresh and, on screen, its undo window opens.
    void setRunId(const QString& id);
    // The view came on screen (as a view built afresh) or left it.
    void setShown(bool shown);
    bool shown() const { return shown_; }
    // The countdown redraws once a second while the window is open and the view shown.
    bool countdownTicking() const { return ticker_.isActive(); }

    bool found() const;
    QVariantMap header() const;
    QVariantMap receipt() const;
    bool rawExpanded() const { return rawExpanded_; }
    QVariantList reasons() const;
    bool canRetry() const;
    bool retryEnabled() const;
    bool retrying() const { return retrying_; }
    QVariantMap undoSection() const;
    QVariantList rollback() const;
    bool canUndo() const;
    bool takeoverDone() const { return takeoverDone_; }
    bool showComplete() const;
    bool withdrawn() const;

    Q_INVOKABLE void toggleRaw();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void undo();
    Q_INVOKABLE void takeOver();
    Q_INVOKABLE void complete();

signals:
    void changed();

private:
    std::optional<AgentExecutionRun> run() const;
    QDateTime now() const;
    void openUndoWindowIfNeeded();
    void updateTicker();
    QCoro::Task<void> retryRun(AgentExecutionRun run);

    AgentExecutionStore& store_;
    ExecutionControlCenter& control_;
    Actions actions_;
    QString runId_;
    ShownRun drawnRun_;
    bool shown_ = false;
    bool retrying_ = false;
    bool takeoverDone_ = false;
    bool rawExpanded_ = false;
    QTimer ticker_;
};

} // namespace vesk
