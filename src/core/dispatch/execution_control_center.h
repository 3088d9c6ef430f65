#pragma once

#include "core/dispatch/agent_dispatcher.h"
#include "core/execution/agent_execution_run.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace vesk {

class AgentExecutionStore;
class Clock;

// A manual step the application suggests after a stop or an undo but cannot take itself.
struct RollbackSuggestion {
    QUuid id;
    QString title;
    QString detail;
    bool operator==(const RollbackSuggestion&) const = default;
};

// What the user decided about handed-over runs: pause and stop flags for the views, the undo
// window of a finished dispatch, inline retries and the rollback steps to suggest. One instance for
// the application; nothing of it is stored, so everything is gone at quit. Main thread only.
class ExecutionControlCenter final : public QObject {
    Q_OBJECT
public:
    enum class RunControl { running, paused, stopping };

    // The hand-off seams (the agent dispatcher's operations in the application). Each must outlive
    // the operations started with it.
    struct Dependencies {
        AgentExecutionStore* store = nullptr;
        Clock* clock = nullptr;
        std::function<bool(AgentTarget)> isInstalled;
        std::function<QCoro::Task<void>(QString prompt, AgentTarget target)> openDeepLink;
        std::function<QCoro::Task<void>(QString prompt, AgentTarget target)> openWithClipboard;
        std::function<QCoro::Task<void>(QString prompt, QString sessionID, AgentTarget target)> appendToSession;
        std::function<QCoro::Task<void>(QString sessionID, AgentTarget target)> interruptSession;
        // Starts following the run in its tool's store, without an attempt limit; nobody waits.
        std::function<void(const QString& runID)> startMonitor;
    };

    explicit ExecutionControlCenter(Dependencies dependencies, QObject* parent = nullptr);

    const QMap<QString, RunControl>& controls() const { return controls_; }
    const QMap<QString, QList<RollbackSuggestion>>& rollbackSuggestions() const { return rollbackSuggestions_; }
    const QMap<QString, QDateTime>& undoDeadlines() const { return undoDeadlines_; }
    const QMap<QString, QDateTime>& undoneRuns() const { return undoneRuns_; }
    const QMap<QString, QString>& retrySuccessors() const { return retrySuccessors_; }

    // Flags for the views; neither changes the run or its monitor. A stopping run stays stopping.
    void pause(const QString& runID);
    void resume(const QString& runID);
    // Marks the run stopping, interrupts a CodePilot session it has, cancels a run not yet settled
    // and stores the rollback suggestions. `run` is the caller's copy.
    QCoro::Task<void> stop(AgentExecutionRun run);

    // Opens the run's undo window once; a second call keeps the first deadline.
    void openUndoWindow(const QString& runID, int seconds);
    // Whole seconds left (rounded up), never negative; 0 without a window.
    int undoRemainingSeconds(const QString& runID, const QDateTime& now) const;
    bool canUndo(const QString& runID, const QDateTime& now) const;
    // Within the window: hands the run to the user (a manualTakeover review) and stores the
    // suggestions. The tool and the monitor are left alone.
    void undo(const AgentExecutionRun& run, const QDateTime& now);

    // A failed, cancelled or unconfirmed run of an installed tool sent again as a new run (the old
    // run untouched). The new run's prompt carries its own receipt marker, so its monitor finds
    // the new attempt and never the first one's session and result. The new run's id, also when
    // the re-send failed (the run then ends failed with the reason); nothing when not eligible.
    QCoro::Task<std::optional<QString>> retry(AgentExecutionRun run);

    // The steps to suggest for the store's run with that id (else `fallback`): changed files,
    // outward-visible content of a high-risk package, and what was kept.
    static QList<RollbackSuggestion> makeRollbackSuggestions(const QString& runID, const AgentExecutionStore& store,
                                                             const AgentExecutionRun& fallback);
    // The package of a retry: the first run's package naming `newRunID` in its run id and in the
    // prompt's receipt marker line. A package without a marker keeps its prompt.
    static AgentExecutionPackage retryPackage(const AgentExecutionPackage& package, const QString& newRunID);

signals:
    void changed();

private:
    void setControl(const QString& runID, RunControl control);
    void storeSuggestions(const AgentExecutionRun& run);
    void tryTransition(const QString& runID, AgentExecutionStatus to, AgentExecutionEvidenceSource source,
                       const QString& note, std::optional<AgentDispatchStage> stage = std::nullopt,
                       std::optional<QString> code = std::nullopt);

    Dependencies deps_;
    QMap<QString, RunControl> controls_;
    QMap<QString, QList<RollbackSuggestion>> rollbackSuggestions_;
    QMap<QString, QDateTime> undoDeadlines_;
    QMap<QString, QDateTime> undoneRuns_;
    QMap<QString, QString> retrySuccessors_;
};

} // namespace vesk
