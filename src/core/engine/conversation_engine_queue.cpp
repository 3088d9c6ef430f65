#include "core/engine/conversation_engine.h"

#include "core/engine/conversation_agent_turns.h"
#include "core/engine/conversation_summaries.h"

#include <QPointer>

namespace vesk {

void ConversationEngine::respond(const QUuid& sessionID, qint64 turn, const QString& userText,
                                 const std::optional<QString>& quotedSnippet, const std::optional<QUuid>& quotedMessageID)
{
    progress_->turnQueued(sessionID);
    // The queue belongs to the engine: while it calls these steps, the engine is there.
    QPointer<ConversationEngine> weak(this);
    ConversationTurnQueue::Turn steps{
        [weak, sessionID] { weak->progress_->turnStarted(sessionID); },
        [weak, sessionID, turn, userText, quotedSnippet, quotedMessageID](std::stop_token stop) -> QCoro::Task<void> {
            return weak->runTurn(TurnRequest{sessionID, userText, quotedSnippet, quotedMessageID, turn, std::move(stop)});
        },
        [weak, sessionID, turn] {
            weak->progress_->turnFinished(sessionID);
            weak->summaries_->scheduleSummaryCheck(sessionID);
            weak->memoryReview_->turnFinished(sessionID, turn);
        },
    };
    turnQueue_->enqueue(sessionID, turn, std::move(steps));
}

QCoro::Task<void> ConversationEngine::runTurn(TurnRequest request)
{
    QPointer<ConversationEngine> weak(this);
    const QUuid sessionID = request.sessionID;
    if (std::shared_ptr<TurnLatch> dispatch = turnQueue_->dispatchTail(sessionID)) {
        QCoro::Task<void> waiting = awaitLatch(std::move(dispatch));
        co_await std::move(waiting);
        if (!weak)
            co_return;
    }
    if (const std::optional<QString> refusal = skills_->invokeFromText(request.userText, sessionID)) {
        sessions_->noteReceipt(*refusal, sessionID);
        co_return;
    }
    if (agentPathAvailable()) {
        QCoro::Task<void> agent = agentTurns_->runAgentTurn(request, toolHost_, structuredReplyProvider_);
        co_await std::move(agent);
    } else if (localTurnPath_) {
        // A copy in this frame: the path's captures must outlive an engine released meanwhile.
        LocalTurnPath path = localTurnPath_;
        QCoro::Task<void> local = path(*this, request);
        co_await std::move(local);
    }
    if (weak)
        skills_->endTurn(sessionID);
}

} // namespace vesk
