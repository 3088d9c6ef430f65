#pragma once

#include "core/agentdb/agent_database.h"
#include "core/conversation/turn_trace_record.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace vesk {

// The audit traces of agent turns, the newest 200 per session. The model-output text is kept in
// a column of its own beside the JSON body. Appends report database failures; reads never fail
// and skip damaged rows. Any thread.
class TurnTraceStore {
public:
    static constexpr int maxTracesPerSession = 200;

    explicit TurnTraceStore(std::shared_ptr<AgentDatabase> database);

    // Inserts (a trace of the same turn is replaced and becomes the newest) and prunes the session
    // to its newest 200, in one transaction.
    void append(const TurnTraceRecord& record);
    std::optional<TurnTraceRecord> record(const QString& turnID);
    // Oldest first.
    QList<TurnTraceRecord> records(const QUuid& sessionID);

private:
    QList<TurnTraceRecord> load(const QString& sql, const QList<AgentSQLValue>& values);

    std::shared_ptr<AgentDatabase> database_;
};

} // namespace vesk
