#pragma once

#include "core/execution/agent_tool_registry.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

class QThreadPool;

namespace vesk {

class AgentExecutionRun;
class AgentExecutionStore;
class Clock;

// Follows handed-over runs in their tools' own stores: reads the store with the reader of the
// tool's kind (on `pool`, from copies of the run), turns the snapshot into a plan and applies it to
// the run store on this object's thread, then waits the cadence's pause on `clock`. At most one
// loop watches a run. The launch pass reads the runs left open at the last quit, watches them again
// and refreshes the stored results of finished agents-database runs.
//
// Main thread only; nothing here throws. Monitors end when their run closes or goes away, when
// their attempts run out, or when this object is destroyed.
class AgentExecutionRecoveryCoordinator final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        AgentExecutionStore* store = nullptr;
        Clock* clock = nullptr;
        QThreadPool* pool = nullptr;
        // Where a tool keeps its store (AgentDiscoveryService::sessionDatabasePath).
        std::function<QString(AgentTarget)> databasePath;
        // Whether this application is the active one; true when unset.
        std::function<bool()> appIsActive;
    };

    explicit AgentExecutionRecoveryCoordinator(Dependencies dependencies, QObject* parent = nullptr);
    ~AgentExecutionRecoveryCoordinator() override;

    // Reads `delivered`, `running`, `awaitingUser` and `resultUnknown` runs one after the other and
    // starts a monitor for each that stays open, then refreshes finished agents-database results
    // (keeping each run's updatedAt).
    QCoro::Task<void> recoverUnfinishedRuns();
    // Polls the run until it closes or goes away (or `maxAttempts` reads are done, after which a run
    // still `running` becomes `resultUnknown`). A second start while a loop lives does nothing.
    QCoro::Task<void> monitorRun(QString runID, std::optional<int> maxAttempts = std::nullopt);
    // monitorRun without a limit as a task nobody waits for.
    void startMonitor(const QString& runID);
    // One read of an open run; starts no monitor.
    QCoro::Task<void> recover(QString runID);

    bool isMonitoring(const QString& runID) const { return activeMonitors_.contains(runID); }

private:
    QCoro::Task<void> recoverRun(AgentExecutionRun run);
    QCoro::Task<void> refreshAgentsDatabaseTerminalResults();
    bool isClosed(const QString& runID) const;

    Dependencies deps_;
    QSet<QString> activeMonitors_;
    std::stop_source stop_;
};

} // namespace vesk
