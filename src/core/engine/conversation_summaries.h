#pragma once

#include "core/agentdb/conversation_compaction.h"
#include "core/conversation/conversation_session_summary.h"
#include "core/engine/conversation_engine.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class AgentCompactionStore;
class AgentPromptBuilder;
class ConversationSessionStore;
class ConversationToolHost;
class ConversationTurnQueue;

// What a session's model prompt keeps of its older turns: the rolling summary of the turns that
// left the recent window (sessions without the agent path), and the compaction that folds an agent
// session's oldest history into one summary before a turn whose prompt would not fit.
//
// Main thread only. Refers to the conversations and the turn queue, which must outlive it; owns the
// compaction store (absent without a database: compactions live for this run). The summaries are
// saved with the conversations (the engine's snapshot reads them); a failed model call changes
// nothing, and a failed compaction waits a few turns before it is tried again.
class ConversationSummaries final : public QObject {
    Q_OBJECT
public:
    // The plain model call that writes the summaries.
    using Provider = std::function<QCoro::Task<QString>(QList<ConversationModelMessage>)>;
    // `provider` is read at every decision (none: no summaries, no compaction); `agentPathOn` says
    // whether the chat runs agent turns, which need no rolling summary.
    ConversationSummaries(ConversationSessionStore& sessions, ConversationTurnQueue& queue,
                          std::unique_ptr<AgentCompactionStore> store, std::function<Provider()> provider,
                          std::function<bool()> agentPathOn, std::function<QDateTime()> now, QObject* parent = nullptr);
    ~ConversationSummaries() override;

    const QHash<QUuid, SessionSummaryState>& summaries() const { return summaries_; }
    const QHash<QUuid, ConversationCompactionRecord>& compactions() const { return compactions_; }
    std::optional<ConversationCompactionRecord> compactionRecord(const QUuid& sessionID) const;

    // The stored summaries, and the latest compaction of each session in `known`; emits nothing.
    void adopt(QHash<QUuid, SessionSummaryState> summaries, const QSet<QUuid>& known);
    // Drops everything of a deleted session.
    void forgetSession(const QUuid& sessionID);

    // Updates the session's rolling summary after its turn, behind the checks scheduled before.
    void scheduleSummaryCheck(const QUuid& sessionID);
    QCoro::Task<void> updateSummaryIfDue(QUuid sessionID);
    // Folds the oldest history of the session into a compaction when the turn's prompt would not
    // fit; `prompt` builds the turn's fixed part and history as the turn will.
    QCoro::Task<void> compactHistoryIfNeeded(QUuid sessionID, qint64 turn, ConversationEngine::TurnRequest request, WorkContextSnapshot snapshot,
                                             QList<WorkItemReference> selected, std::shared_ptr<ConversationToolHost> host,
                                             AgentPromptBuilder& prompt);

signals:
    void summariesChanged();
    void compactionsChanged();

private:
    ConversationSessionStore& sessions_;
    ConversationTurnQueue& queue_;
    std::unique_ptr<AgentCompactionStore> store_;
    std::function<Provider()> provider_;
    std::function<bool()> agentPathOn_;
    std::function<QDateTime()> now_;
    QHash<QUuid, SessionSummaryState> summaries_;
    QHash<QUuid, ConversationCompactionRecord> compactions_;
    QHash<QUuid, qint64> compactionRetryAfterTurn_;
};

} // namespace vesk
