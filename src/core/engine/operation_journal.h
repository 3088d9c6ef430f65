#pragma once

#include "core/oplog/operation_record.h"
#include "core/oplog/operation_undo_service.h"
#include "core/tools/conversation_tool_call.h"
#include "core/tools/conversation_tool_result.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class OperationLog;

// The undo state of one assistant message's journalled operations.
struct MessageUndoState {
    enum class Case { undoable, conflict, undone };
    Case value = Case::undoable;
    int count = 0;  // undoable
    QString reason; // conflict
    bool operator==(const MessageUndoState&) const = default;
};

// The chat's journal of undoable operations: records what tools and edits changed in the operation
// log, keeps per session the records its next reply links to, tells whether a reply's operations
// can still be undone, and undoes them through the undo handlers. It posts nothing in a
// conversation: the caller says what an undo did.
//
// Main thread only. Shares the log (absent without a database: nothing is journalled, nothing can
// be undone) and the handler registry; owns the pending links and the revision. A log that throws
// loses only the journal entry (the change itself stands) and is never passed on, except to the
// undo tool, which reports it as its failure.
class OperationJournal final : public QObject {
    Q_OBJECT
public:
    // The session's turn in progress, else its last user turn; none for an unknown session.
    using CurrentTurn = std::function<std::optional<qint64>(const QUuid& sessionID)>;

    OperationJournal(std::shared_ptr<OperationLog> log, std::shared_ptr<OperationUndoRegistry> handlers,
                     std::function<QDateTime()> now, CurrentTurn currentTurn, QObject* parent = nullptr);

    std::shared_ptr<OperationLog> log() const { return log_; }
    OperationUndoRegistry& handlers() const { return *handlers_; }
    // Rises with every journalled change, link and undo; views showing undo state reload on it.
    int revision() const { return revision_; }
    void raiseRevision();

    // Records the batch and names its records for the session's next reply; empty when nothing was
    // journalled.
    QList<OperationRecord> recordBatch(const OperationBatch& batch);
    std::optional<OperationRecord> record(const OperationEffect& effect, const QUuid& sessionID, OperationSource source,
                                          const QString& batchID);
    // The effects of a write tool's successful items, as one batch of the call.
    void recordToolCall(const ConversationToolCall& call, const ConversationToolResult& result);
    // A user's own edit outside any turn (the settings pages), in a batch of its own; linked to the
    // session's next reply only when `linksToNextReply`.
    std::optional<QUuid> recordUserEdit(const OperationEffect& effect, const QUuid& sessionID, bool linksToNextReply);
    // Ties the operations recorded since the session's previous reply to `messageID`.
    void linkPending(const QUuid& messageID, const QUuid& sessionID);
    void forgetSession(const QUuid& sessionID) { pendingLinks_.remove(sessionID); }

    // Runs `body` with the session's pending links set aside, so that a message it appends links
    // only what it recorded; the links it leaves pending join the ones set aside.
    template <class Body>
    auto withIsolatedLinks(const QUuid& sessionID, Body&& body) -> decltype(body())
    {
        struct Restore {
            OperationJournal* journal;
            QUuid sessionID;
            QList<QUuid> kept;
            ~Restore()
            {
                QList<QUuid> links = kept + journal->pendingLinks_.take(sessionID);
                if (!links.isEmpty())
                    journal->pendingLinks_.insert(sessionID, links);
            }
        } restore{this, sessionID, pendingLinks_.take(sessionID)};
        return body();
    }

    OperationUndoService undoService() const;
    // The undo state of one reply's operations; nothing when it offers no undo.
    std::optional<MessageUndoState> undoState(const QUuid& messageID) const;
    // The records of the message that are neither undos nor undone yet; none when the log cannot
    // be read.
    std::optional<QList<OperationRecord>> openRecords(const QUuid& messageID) const;
    std::optional<OperationRecord> find(const QUuid& recordID) const;
    // Undoes each record in order in the session's current turn; raises the revision.
    QList<OperationUndoOutcome> undo(const QList<OperationRecord>& records, const QUuid& sessionID, OperationSource source,
                                     const QString& batchID);
    // The "undo_operation" tool: the named record of the call's session, else its latest open batch.
    ConversationToolResult undoFromTool(const ConversationToolCall& call);
    static ConversationToolResult undoResult(const QString& callID, const QList<OperationUndoOutcome>& outcomes);

signals:
    void revisionChanged();

private:
    QString batchID(const ConversationToolCall& call) const;

    std::shared_ptr<OperationLog> log_;
    std::shared_ptr<OperationUndoRegistry> handlers_;
    std::function<QDateTime()> now_;
    CurrentTurn currentTurn_;
    QHash<QUuid, QList<QUuid>> pendingLinks_;
    int revision_ = 0;
};

} // namespace vesk
