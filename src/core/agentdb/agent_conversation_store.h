#pragma once

#include "core/agentdb/agent_database.h"
#include "core/base/clock.h"
#include "core/conversation/conversation_draft_task.h"
#include "core/conversation/conversation_panel_state.h"
#include "core/conversation/conversation_session.h"
#include "core/conversation/conversation_session_summary.h"
#include "core/tools/conversation_result_set_record.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>

namespace vesk {

// The chat engine's whole conversation state as one value.
struct AgentConversationSnapshot {
    QList<ConversationSession> sessions; // archived ones included, in the engine's order
    QHash<QUuid, ConversationDraftTask> drafts;
    std::optional<QUuid> activeSessionID;
    QHash<QUuid, ConversationPanelState> panelStates;
    QHash<QUuid, SessionSummaryState> summaries;
    QHash<QUuid, QList<ConversationResultSetRecord>> resultSets;
};

// Keeps the conversation state in the agent database: sessions and messages, drafts, panels,
// summaries, result sets and the active session. load() reads it whole and tolerantly (a damaged
// row is left out, the others load), its messages in pages; loadSessions() reads all of it but the
// messages, which stay in the database until loadMessages() reads one session's; save() writes only
// what differs from the copy it last loaded or saved, in one transaction, and that copy changes
// only after the commit; importLegacy() moves a legacy snapshot in once per marker without
// overwriting anything stored.
//
// A session whose messages were not read yet is held with an empty list: a save that gives it
// messages writes them and deletes none (there is nothing of it to compare with).
//
// Rows that other rows reference (sessions, messages) are written with INSERT ... ON CONFLICT DO
// UPDATE, never INSERT OR REPLACE: with foreign keys on, a REPLACE deletes the row first and so
// cascades away its messages, summaries and operation log.
//
// Lock order: this store's lock, then the database's lock (inside the scope); nothing outside is
// called while either is held. Errors are thrown; the store logs nothing.
class AgentConversationStore {
public:
    explicit AgentConversationStore(std::shared_ptr<AgentDatabase> database, Clock& clock = systemClock());

    // The messages are read `pageRows` rows at a time, the database's lock let go between two
    // pages; the result is the same for any page size. AgentDatabaseError when a query fails; the
    // persisted copy then stays as it was.
    static constexpr qsizetype defaultMessagePageRows = 4096;
    AgentConversationSnapshot load(qsizetype pageRows = defaultMessagePageRows);
    // The snapshot with every session's message list empty; AgentDatabaseError as load().
    AgentConversationSnapshot loadSessions();
    // One session's messages, oldest first (a damaged row is left out). Afterwards a save compares
    // that session's messages with these. AgentDatabaseError when the query fails; nothing changes.
    QList<ConversationMessage> loadMessages(const QUuid& sessionID);
    // AgentDatabaseError; on any failure nothing is written and the persisted copy is unchanged.
    // Compares every session with the persisted copy.
    void save(const AgentConversationSnapshot& snapshot);
    // The same, comparing only the sessions named: every session whose row, messages, panel,
    // summary or result sets differ from what was last loaded or saved, and every one added or
    // removed since (drafts and the active session are compared whole, as above). Its cost follows
    // the sessions named, not the store's size. A list whose count does not add up with the names
    // is compared whole.
    void save(const AgentConversationSnapshot& snapshot, const QSet<QUuid>& changedSessions);
    // The identifiers of every message the database holds as far as this store knows (what it
    // loaded or saved since).
    QSet<QUuid> persistedMessageIDs();
    // True when this call imported; false when the marker was already stored (nothing written).
    bool importLegacy(const AgentConversationSnapshot& snapshot, const QString& marker);
    // Lower-case hexadecimal SHA-256 of the bytes: 64 characters.
    static QString fingerprint(const QByteArray& bytes);

private:
    struct PanelText {
        ConversationPanelState panel;
        QString text;
    };

    bool saveChanged(const AgentConversationSnapshot& snapshot, const QSet<QUuid>& changedSessions);
    void saveComparingAll(const AgentConversationSnapshot& snapshot);
#ifndef NDEBUG
    void assertUnchangedOutside(const AgentConversationSnapshot& snapshot, const QSet<QUuid>& changedSessions) const;
#endif
    // One session's rows that differ from `previous` (none: all of them). Summary and result sets
    // are compared when asked; the panel when `panelJSON` (the live panels' texts) is given.
    void writeSessionRows(AgentSQLSession& db, const AgentConversationSnapshot& snapshot, const ConversationSession& current,
                          const ConversationSession* previous, bool compareSummary, bool compareResultSets,
                          const QHash<QUuid, QString>* panelJSON);
    void writeDraftsAndActive(AgentSQLSession& db, const AgentConversationSnapshot& snapshot);
    static void upsert(const ConversationMessage& message, const QUuid& sessionID, bool orIgnore, AgentSQLSession& session);
    // Without messages when `messagePageRows` is 0.
    AgentConversationSnapshot loadSnapshot(qsizetype messagePageRows);
    // Every message by its conversation, in order, each list exactly sized.
    QHash<QUuid, QList<ConversationMessage>> readMessagePages(qsizetype pageRows);
    std::optional<QString> panelText(const QUuid& sessionID, const ConversationPanelState& panel);

    std::shared_ptr<AgentDatabase> database_;
    Clock& clock_;
    std::mutex mutex_;
    AgentConversationSnapshot persisted_;
    QHash<QUuid, QString> persistedPanelJSON_;
    std::optional<QUuid> persistedActive_;
    // The last text each session's panel encoded to: encoding is deterministic, so an unchanged
    // panel reuses its text instead of being encoded again on every save.
    QHash<QUuid, PanelText> panelTextCache_;
};

} // namespace vesk
