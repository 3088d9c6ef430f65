#pragma once

#include "core/conversation/conversation_session.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// What the engine's collaborators read of the conversations and write into them: whether a
// session exists, its messages and turn, and a receipt posted in it. The engine is the one
// conformer; a collaborator's own test gives a small stand-in. Main thread only.
class ConversationSessionAccess {
public:
    virtual ~ConversationSessionAccess() = default;
    virtual bool hasSession(const QUuid& sessionID) const = 0;
    // The session with its messages (read from the database the first time); none when unknown.
    virtual std::optional<ConversationSession> session(const QUuid& sessionID) const = 0;
    virtual std::optional<QUuid> activeSessionID() const = 0;
    // The active session, else the most recently updated one; none without sessions.
    virtual std::optional<QUuid> activeOrLatestSessionID() const = 0;
    // The session's turn in progress, else its last user turn.
    virtual std::optional<qint64> currentTurn(const QUuid& sessionID) const = 0;
    // Posts `text` as the engine's own note in the session and saves; a receipt about an external
    // run names the run.
    virtual void noteReceipt(const QString& text, const QUuid& sessionID,
                             std::optional<ConversationMessage::Origin> origin = std::nullopt,
                             std::optional<QString> runID = std::nullopt) = 0;
    virtual QDateTime now() const = 0;
};

} // namespace vesk
