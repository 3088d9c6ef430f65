#include "core/agentdb/execution_event_ledger.h"

#include "core/base/log.h"

namespace vesk {

ExecutionEventLedger::ExecutionEventLedger(std::shared_ptr<AgentDatabase> database)
    : database_(std::move(database))
{
}

bool ExecutionEventLedger::claim(const QString& runID, ExecutionResultState state, const std::optional<QUuid>& sessionID,
                                 const QDateTime& at)
{
    std::lock_guard lock(mutex_);
    const QString key = runID + QChar(0x1F) + toRaw(state);
    if (seen_.contains(key))
        return false;
    if (!database_) {
        seen_.insert(key);
        return true;
    }
    try {
        const bool inserted = database_->transaction([&](AgentSQLSession& session) {
            session.execute(QStringLiteral("INSERT OR IGNORE INTO execution_result_events(run_id, state, session_id, outcome, handled_at)\n"
                                           "VALUES (?, ?, ?, 'claimed', ?)"),
                            {runID, toRaw(state), AgentSQLValue::uuid(sessionID), AgentSQLValue::date(at)});
            return session.changes() > 0;
        });
        seen_.insert(key);
        return inserted;
    } catch (const AgentDatabaseError& error) {
        // The event is handled rather than lost; it stays de-duplicated for this process.
        logLine(QStringLiteral("ExecutionEvents"), QStringLiteral("去重记录写入失败，本次运行内仍去重：") + error.description());
        seen_.insert(key);
        return true;
    }
}

void ExecutionEventLedger::setOutcome(const QString& outcome, const QString& runID, ExecutionResultState state)
{
    if (!database_)
        return;
    try {
        database_->transaction([&](AgentSQLSession& session) {
            session.execute(QStringLiteral("UPDATE execution_result_events SET outcome = ? WHERE run_id = ? AND state = ?"),
                            {outcome, runID, toRaw(state)});
        });
    } catch (const AgentDatabaseError&) {
        // Documented: the row keeps its earlier outcome; the outcome is a record, not a decision.
    }
}

QList<ExecutionEventEntry> ExecutionEventLedger::entries()
{
    if (!database_)
        return {};
    QList<AgentSQLRow> rows;
    try {
        rows = database_->read([](AgentSQLSession& session) {
            return session.query(QStringLiteral("SELECT * FROM execution_result_events ORDER BY handled_at, run_id"));
        });
    } catch (const AgentDatabaseError& error) {
        logLine(QStringLiteral("ExecutionEvents"), error.description());
        return {};
    }
    QList<ExecutionEventEntry> result;
    for (const AgentSQLRow& row : rows) {
        const auto runID = row.string(QStringLiteral("run_id"));
        const auto stateText = row.string(QStringLiteral("state"));
        const auto state = stateText ? executionResultStateFromRaw(*stateText) : std::nullopt;
        const auto outcome = row.string(QStringLiteral("outcome"));
        const auto handled = row.date(QStringLiteral("handled_at"));
        if (runID && state && outcome && handled)
            result.append(ExecutionEventEntry{*runID, *state, row.uuid(QStringLiteral("session_id")), *outcome, *handled});
    }
    return result;
}

std::optional<ExecutionEventEntry> ExecutionEventLedger::entry(const QString& runID, ExecutionResultState state)
{
    for (const ExecutionEventEntry& e : entries()) {
        if (e.runID == runID && e.state == state)
            return e;
    }
    return std::nullopt;
}

} // namespace vesk
