#pragma once

#include "core/agentdb/agent_conversation_store.h"
#include "core/conversation/conversation_session.h"
#include "core/engine/conversation_session_access.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// The session-list operations the sidebar and the chat view call.
class ConversationStoring {
public:
    virtual ~ConversationStoring() = default;
    virtual const QList<ConversationSession>& sessions() const = 0;
    virtual QList<ConversationSession> orderedSessions() const = 0;
    virtual QList<ConversationSession> archivedSessions() const = 0;
    virtual std::optional<QUuid> activeSessionID() const = 0;
    // A plain assignment: it neither clears the unread mark nor saves (unlike select()).
    virtual void setActiveSessionID(std::optional<QUuid> id) = 0;
    virtual ConversationSession startNewSession(const QString& prompt) = 0;
    virtual void select(const QUuid& sessionID) = 0;
    virtual bool renameSession(const QUuid& sessionID, const QString& title) = 0;
    virtual void setSessionPinned(const QUuid& sessionID, bool pinned) = 0;
    virtual void markSessionUnread(const QUuid& sessionID) = 0;
    virtual void archiveSession(const QUuid& sessionID) = 0;
    virtual void unarchiveSession(const QUuid& sessionID) = 0;
    virtual void deleteSession(const QUuid& sessionID) = 0;
    virtual void append(const QString& userText, const QUuid& sessionID, std::optional<QUuid> quoting = std::nullopt,
                        std::optional<QList<ConversationAttachment>> attachments = std::nullopt) = 0;
};

// The parts of the stored conversation state that others own: drafts, panels, summaries and result
// sets. save() asks for them on every save; the engine is the one conformer.
class ConversationSnapshotSource {
public:
    virtual ~ConversationSnapshotSource() = default;
    // Fills everything of `snapshot` but its sessions and active session (cheap: implicitly shared
    // copies).
    virtual void fillSnapshot(AgentConversationSnapshot& snapshot) const = 0;
};

// What the rest of the chat does when the session list changes; the engine is the one conformer.
class ConversationSessionEvents {
public:
    virtual ~ConversationSessionEvents() = default;
    // A session was made and is active; it is saved right after (its empty panel goes with it).
    virtual void sessionCreated(const QUuid& sessionID) = 0;
    // The new session was saved, before its first message is appended.
    virtual void sessionStarted(const QUuid& sessionID) = 0;
    // A deletion was asked for, also of an unknown session: its waiting turns and staged files go.
    virtual void sessionDeleting(const QUuid& sessionID) = 0;
    // The session left the list: everything else kept for it goes. Saved right after.
    virtual void sessionDeleted(const ConversationSession& removed) = 0;
    // The user's message was appended and saved at `turn`: the turn gets answered.
    virtual void userMessageAppended(const QUuid& sessionID, qint64 turn, const QString& text,
                                     const std::optional<QString>& quotedSnippet, const std::optional<QUuid>& quotedMessageID) = 0;
    // Any message was appended and saved.
    virtual void messageAppended(const ConversationMessage& message, const QUuid& sessionID) = 0;
    // The turn the session is answering right now, if any.
    virtual std::optional<qint64> runningTurn(const QUuid& sessionID) const = 0;
};

// Every conversation session with its messages, the active session, and their saving to the agent
// database (none: kept in memory for the run). A session's messages are read from the database the
// first time anything asks for that session; until then it holds an empty list.
//
// Every change ends with one save(): a snapshot of the sessions and of the snapshot source's parts,
// of which the store writes only the conversations named by noteChanged() since the last save that
// succeeded. A failed save is logged and shown (storageFailure(), unsavedMessageIDs()); the next
// one that succeeds catches up and clears both.
//
// Main thread only. Emits sessionsChanged for every change of the list or of a session in it,
// activeSessionIDChanged when the active session changes to a different one.
class ConversationSessionStore final : public QObject, public ConversationStoring, public ConversationSessionAccess {
    Q_OBJECT
public:
    // `store` is null when the database could not be opened; `openFailure` then says why.
    ConversationSessionStore(std::unique_ptr<AgentConversationStore> store, std::optional<QString> openFailure,
                             const ConversationSnapshotSource& source, ConversationSessionEvents& events,
                             std::function<QDateTime()> now, QObject* parent = nullptr);
    ~ConversationSessionStore() override;

    AgentConversationStore* conversationStore() const { return store_.get(); }
    // Takes the loaded sessions (their messages not read yet when `messagesInStore`) and the active
    // one; `changed` names conversations whose stored rows are behind (a panel made up on load).
    void adopt(QList<ConversationSession> sessions, std::optional<QUuid> activeSessionID, bool messagesInStore,
               const QSet<QUuid>& changed);
    void setReadFailure(std::optional<QString> failure);

    // --- ConversationStoring ---------------------------------------------------------------------
    const QList<ConversationSession>& sessions() const override { return sessions_; }
    QList<ConversationSession> orderedSessions() const override;
    QList<ConversationSession> archivedSessions() const override;
    std::optional<QUuid> activeSessionID() const override { return activeSessionID_; }
    void setActiveSessionID(std::optional<QUuid> id) override;
    ConversationSession startNewSession(const QString& prompt) override;
    void select(const QUuid& sessionID) override;
    bool renameSession(const QUuid& sessionID, const QString& title) override;
    void setSessionPinned(const QUuid& sessionID, bool pinned) override;
    void markSessionUnread(const QUuid& sessionID) override;
    void archiveSession(const QUuid& sessionID) override;
    void unarchiveSession(const QUuid& sessionID) override;
    void deleteSession(const QUuid& sessionID) override;
    void append(const QString& userText, const QUuid& sessionID, std::optional<QUuid> quoting = std::nullopt,
                std::optional<QList<ConversationAttachment>> attachments = std::nullopt) override;

    // --- ConversationSessionAccess ---------------------------------------------------------------
    bool hasSession(const QUuid& sessionID) const override { return indexOf(sessionID) >= 0; }
    std::optional<ConversationSession> session(const QUuid& sessionID) const override;
    std::optional<QUuid> activeOrLatestSessionID() const override;
    std::optional<qint64> currentTurn(const QUuid& sessionID) const override;
    void noteReceipt(const QString& text, const QUuid& sessionID, std::optional<ConversationMessage::Origin> origin = std::nullopt,
                     std::optional<QString> runID = std::nullopt) override;
    QDateTime now() const override { return now_(); }

    // --- the engine's own steps -------------------------------------------------------------------
    std::optional<ConversationSession> activeSession() const;
    void clearActive();
    bool toggleSessionPinned(const QUuid& sessionID);
    // Appends to the session (a message without a turn takes the running one, else the last user
    // turn), moves it to the front and saves.
    void appendMessage(ConversationMessage message, const QUuid& sessionID);
    // Moves the session to the front of the list; first or absent: nothing.
    void moveToFront(const QUuid& sessionID);
    // The session's index (its messages read first when they were not); -1 when unknown.
    qsizetype indexOf(const QUuid& sessionID) const;
    // The session at `index` for an in-place change; the caller names it with noteChanged() and
    // emits through notifySessionsChanged(). Holds no reference across another lookup.
    ConversationSession& editAt(qsizetype index) { return sessions_[index]; }
    void notifySessionsChanged() { emit sessionsChanged(); }
    // The turn the session's next user message takes.
    qint64 nextTurn(const QUuid& sessionID) const;
    // Names a conversation whose row, messages, panel, summary or result sets a change touched, or
    // that it added or removed: save() compares only the conversations named since the last save
    // that succeeded (a failed save keeps them named).
    void noteChanged(const QUuid& sessionID) { changedSinceSave_.insert(sessionID); }

    // Writes the changed rows of the conversation snapshot; never throws. False on failure (also
    // without a database, when nothing can be kept).
    bool save();
    // The database could not be opened, the last save failed, or the last read failed; nothing
    // while all is stored.
    std::optional<QString> storageFailure() const;
    // The messages shown in the chat that the last failed save could not store ("not saved").
    const QSet<QUuid>& unsavedMessageIDs() const { return unsavedMessageIDs_; }

    // One line of the text, ends trimmed; cut to `limit` characters with an ellipsis.
    static QString deriveTitle(const QString& text, int limit);
    static QString snippet(const QString& text, int limit);

signals:
    void sessionsChanged();
    void activeSessionIDChanged();
    void storageFailureChanged();
    void unsavedMessageIDsChanged();

private:
    void readMessages(qsizetype index) const;
    void setFailure(std::optional<QString>& which, std::optional<QString> failure);

    std::unique_ptr<AgentConversationStore> store_;
    const ConversationSnapshotSource& source_;
    ConversationSessionEvents& events_;
    std::function<QDateTime()> now_;

    // Mutable because a session's messages are read from the database the first time anything asks
    // for that session (indexOf()), not all at start: the sessions named in messagesInStore_ still
    // hold an empty list.
    mutable QList<ConversationSession> sessions_;
    mutable QSet<QUuid> messagesInStore_;
    QSet<QUuid> changedSinceSave_;
    std::optional<QUuid> activeSessionID_;
    std::optional<QString> openFailure_;
    mutable std::optional<QString> readFailure_;
    std::optional<QString> saveFailure_;
    QSet<QUuid> unsavedMessageIDs_;
};

} // namespace vesk
