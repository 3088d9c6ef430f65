#pragma once

#include "core/conversation/conversation_turn_event.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// The live progress of each session's turns as the chat shows it: how many turns are queued or
// running, the running turn's progress and steps (and whether they are unfolded), the steps of a
// finished turn waiting for its reply and, once the reply is posted, kept under that message.
// A stop request makes the session look idle at once, before its turn has wound down.
//
// Main thread only. Owns its maps; nothing of it is stored. Every map has its own change signal;
// writing an equal value emits nothing.
class LiveTurnProgress final : public QObject {
    Q_OBJECT
public:
    explicit LiveTurnProgress(QObject* parent = nullptr);

    const QHash<QUuid, int>& inFlightBySession() const { return inFlightBySession_; }
    const QHash<QUuid, ConversationTurnProgress>& turnProgressBySession() const { return turnProgressBySession_; }
    const QHash<QUuid, QList<TurnActivityStep>>& turnStepsBySession() const { return turnStepsBySession_; }
    const QHash<QUuid, QString>& activeTurnIDBySession() const { return activeTurnIDBySession_; }
    const QHash<QUuid, bool>& turnStepsExpandedBySession() const { return turnStepsExpandedBySession_; }
    const QHash<QUuid, QList<TurnActivityStep>>& completedTurnStepsByMessageID() const { return completedTurnStepsByMessageID_; }
    const QSet<QUuid>& expandedCompletedTurnMessageIDs() const { return expandedCompletedTurnMessageIDs_; }
    const QHash<QUuid, QList<TurnActivityStep>>& pendingCompletedTurnStepsBySession() const
    {
        return pendingCompletedTurnStepsBySession_;
    }
    const QSet<QUuid>& optimisticIdleSessions() const { return optimisticIdleSessions_; }

    bool isResponding(const QUuid& sessionID) const;
    int inFlightCount(const QUuid& sessionID) const;
    bool hasNothingInFlight() const { return inFlightBySession_.isEmpty(); }
    std::optional<ConversationTurnProgress> turnProgress(const QUuid& sessionID) const;
    // The running turn's steps; a responding session without any shows the thinking step.
    QList<TurnActivityStep> turnSteps(const QUuid& sessionID) const;
    bool isTurnStepsExpanded(const QUuid& sessionID) const;
    void setTurnStepsExpanded(bool expanded, const QUuid& sessionID);
    QList<TurnActivityStep> completedTurnSteps(const QUuid& messageID) const;
    bool isCompletedTurnStepsExpanded(const QUuid& messageID) const;
    void setCompletedTurnStepsExpanded(bool expanded, const QUuid& messageID);
    void toggleCompletedTurnStepsExpanded(const QUuid& messageID);

    // A turn was queued for the session.
    void turnQueued(const QUuid& sessionID);
    // The session's queued turn begins to run.
    void turnStarted(const QUuid& sessionID);
    // One of the session's turns is over, bookkeeping included.
    void turnFinished(const QUuid& sessionID);
    // The user asked the session's turn to stop.
    void stopRequested(const QUuid& sessionID);
    void noteTurnEvent(const ConversationTurnEvent& event);
    // The session's reply was posted: the finished turn's steps move under it.
    void replyPosted(const QUuid& messageID, const QUuid& sessionID);
    // The messages are gone.
    void forgetMessages(const QList<QUuid>& messageIDs);

signals:
    void inFlightBySessionChanged();
    void turnProgressBySessionChanged();
    void turnStepsBySessionChanged();
    void activeTurnIDBySessionChanged();
    void turnStepsExpandedBySessionChanged();
    void completedTurnStepsByMessageIDChanged();
    void expandedCompletedTurnMessageIDsChanged();
    void pendingCompletedTurnStepsBySessionChanged();
    void optimisticIdleSessionsChanged();

private:
    template <class Map, class Key>
    void removeKey(Map& map, const Key& key, void (LiveTurnProgress::*signal)())
    {
        if (map.remove(key) > 0)
            (this->*signal)();
    }
    void clearInFlightTurnState(const QUuid& sessionID);

    QHash<QUuid, int> inFlightBySession_;
    QHash<QUuid, ConversationTurnProgress> turnProgressBySession_;
    QHash<QUuid, QList<TurnActivityStep>> turnStepsBySession_;
    QHash<QUuid, QString> activeTurnIDBySession_;
    QHash<QUuid, bool> turnStepsExpandedBySession_;
    QHash<QUuid, QList<TurnActivityStep>> completedTurnStepsByMessageID_;
    QSet<QUuid> expandedCompletedTurnMessageIDs_;
    QHash<QUuid, QList<TurnActivityStep>> pendingCompletedTurnStepsBySession_;
    QSet<QUuid> optimisticIdleSessions_;
};

} // namespace vesk
