#pragma once

#include "core/agentdb/agent_database.h"
#include "core/tools/execution_result_records.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>

namespace vesk {

// One stored row of the ledger.
struct ExecutionEventEntry {
    QString runID;
    ExecutionResultState state = ExecutionResultState::unknown;
    std::optional<QUuid> sessionID;
    QString outcome;
    QDateTime handledAt;

    bool operator==(const ExecutionEventEntry&) const = default;
};

// Makes sure each result state of an external agent run becomes a chat event at most once, also
// across restarts: a claim inserts (run, state) and only the caller that inserted acts. Without a
// database, or when a write fails, the set of keys claimed in this process keeps the promise until
// the process ends. No operation fails towards its caller.
//
// Lock order: the ledger's lock, then the database's lock.
class ExecutionEventLedger {
public:
    explicit ExecutionEventLedger(std::shared_ptr<AgentDatabase> database);

    // True when the caller now owns the event and must act on it.
    bool claim(const QString& runID, ExecutionResultState state, const std::optional<QUuid>& sessionID, const QDateTime& at);
    // Records how the claimed event was handled ("auto_completed", "completion_failed",
    // "already_done", "notified"); failures are dropped.
    void setOutcome(const QString& outcome, const QString& runID, ExecutionResultState state);
    // Every stored row, by handling time then run id; rows that do not map are skipped.
    QList<ExecutionEventEntry> entries();
    std::optional<ExecutionEventEntry> entry(const QString& runID, ExecutionResultState state);

private:
    std::shared_ptr<AgentDatabase> database_;
    std::mutex mutex_;
    QSet<QString> seen_;
};

} // namespace vesk
