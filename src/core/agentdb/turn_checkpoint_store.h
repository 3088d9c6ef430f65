#pragma once

#include "core/agentdb/agent_database.h"
#include "core/base/clock.h"
#include "core/conversation/conversation_turn_checkpoint.h"
#include "core/conversation/turn_run_state.h"
#include "core/tools/conversation_tool_result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace vesk {

// The stored body of a checkpoint: the user-visible description and the runner's whole state.
struct TurnCheckpointRecord {
    ConversationTurnCheckpoint info;
    TurnRunState state;

    // {"info": ..., "state": ...}; both required.
    QJsonObject toJson() const;
    static TurnCheckpointRecord fromJson(const QJsonObject& object);
};

// What an unfinished agent turn needs to be resumed: at most one checkpoint per session, and the
// results of the write calls already performed, so that a resumed turn reuses a result instead of
// writing twice. Writes report database failures; reads never fail and skip damaged rows. Any
// thread; every call goes through the database's lock only.
class TurnCheckpointStore {
public:
    explicit TurnCheckpointStore(std::shared_ptr<AgentDatabase> database, Clock& clock = systemClock());

    // Keeps the session's latest checkpoint and drops the write steps of the session's other turns,
    // in one transaction. EncodeError before the database is touched; AgentDatabaseError.
    void save(const TurnCheckpointRecord& record, const QUuid& sessionID);
    std::optional<TurnCheckpointRecord> record(const QUuid& sessionID);
    // Newest save first.
    QList<ConversationTurnCheckpoint> pendingCheckpoints();
    // The checkpoint only; the session's write steps stay.
    void deleteCheckpoint(const QUuid& sessionID);
    // The checkpoint and every write step of the session.
    void clearSession(const QUuid& sessionID);

    // Recording a step id again replaces the earlier row. Fails on the foreign key when the session
    // is not stored.
    void recordWriteStep(const QString& stepID, const QUuid& sessionID, const QString& turnID, const QString& toolName,
                         const ConversationToolResult& result, const QDateTime& at);
    std::optional<ConversationToolResult> writeStep(const QString& stepID);
    QMap<QString, ConversationToolResult> writeSteps(const QString& turnID);

private:
    QList<TurnCheckpointRecord> load(const QString& sql, const QList<AgentSQLValue>& values);

    std::shared_ptr<AgentDatabase> database_;
    Clock& clock_;
};

} // namespace vesk
