#pragma once

#include "core/agentdb/agent_conversation_store.h"
#include "core/base/clock.h"
#include "core/conversation/conversation_model_message.h"
#include "core/conversation/conversation_model_reply.h"
#include "core/conversation/turn_budget_state.h"
#include "core/engine/background_memory_review.h"
#include "core/engine/conversation_history_window.h"
#include "core/engine/conversation_memory.h"
#include "core/engine/conversation_session_store.h"
#include "core/engine/conversation_skills.h"
#include "core/engine/conversation_task_board.h"
#include "core/engine/conversation_turn_queue.h"
#include "core/engine/execution_result_events.h"
#include "core/engine/live_turn_progress.h"
#include "core/engine/operation_journal.h"
#include "core/oplog/operation_undo_service.h"
#include "core/tools/conversation_tool_descriptor.h"
#include "core/tools/operation_receipt.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vesk {

class APIKeyResolver;
struct ConversationModelProviders;
class AgentDatabase;
class ConversationAgentTurns;
class ConversationSummaries;
class ConversationToolHost;
class HistorySearchIndex;
class MemoryStore;
class OperationLog;
class OperationReceiptStore;
class RelationshipMemoryStore;
class TaskMergeLedger;
class TurnCheckpointStore;
class TurnTraceStore;

// The single observable object behind the chat, as a face over its collaborators: the session
// list and messages (ConversationSessionStore), the task board, the turn queue and live progress,
// the agent path, summaries and compaction, the journal, memory, skills, background review and
// run results. It opens the stores of the agent database (kept in memory for the run when the
// database cannot be opened), makes and wires the collaborators, gathers each save's snapshot and
// sends every queued turn to the agent path or to the local path the chat actions install.
//
// Main thread only. Every change of persisted state ends with one save() that writes only the
// changed rows; a failed save is logged and caught up by the next one.
class ConversationEngine final : public QObject, private ConversationSnapshotSource, private ConversationSessionEvents {
    Q_OBJECT
public:
    // The plain model call of the local path, rolling summaries and compaction.
    using ReplyProvider = std::function<QCoro::Task<QString>(QList<ConversationModelMessage>)>;
    // The model call with tools of agent turns; honours its stop token; callable from any thread.
    using StructuredReplyProvider = std::function<QCoro::Task<ConversationModelReply>(
        QList<ConversationModelMessage>, QList<ConversationToolDescriptor>, std::stop_token)>;

    // What a queued turn hands to the path that answers it.
    struct TurnRequest {
        QUuid sessionID;
        QString userText;
        std::optional<QString> quotedSnippet;
        std::optional<QUuid> quotedMessageID;
        qint64 turnIndex = 0;
        std::stop_token stop;
    };
    // The local reply path (the task actions build it); until it is set, a turn that cannot take
    // the agent path ends without a reply.
    using LocalTurnPath = std::function<QCoro::Task<void>(ConversationEngine&, TurnRequest)>;
    // Confirms the review an agent turn prepared when the user's own words instructed the
    // dispatch; true when something was handed over. Until it is set, the review waits for the card.
    using InstructedDispatchHook = std::function<QCoro::Task<bool>(QUuid sessionID, QString userText, QString ledgerTail)>;

    static constexpr int recentTurnWindow = ConversationHistoryWindow::recentTurnWindow;

    // Wraps the chain of an agent turn in a layer of tools (the relationship tools, the skill
    // patch tool); absent: no such layer.
    using HostLayer = std::function<std::shared_ptr<ConversationToolHost>(std::shared_ptr<ConversationToolHost> base)>;

    // Opens `databaseURL` with every migration; when it cannot be opened, logs one line and keeps
    // the conversations in memory for this run. Imports the legacy file once, then loads.
    ConversationEngine(const QString& databaseURL, std::optional<QString> legacyJSONURL, Clock& clock = systemClock(),
                       QObject* parent = nullptr);
    // "agent.sqlite" and "conversations.json" in the folder.
    static std::unique_ptr<ConversationEngine> fromDataDirectory(const QString& dataDirectory, Clock& clock = systemClock());
    // The database beside `storeURL` with its last extension replaced by "agent.sqlite"; the legacy
    // file is `storeURL` itself.
    static std::unique_ptr<ConversationEngine> fromStoreURL(const QString& storeURL, Clock& clock = systemClock());
    // The application's engine: the data folder's files, the built-in skills installed into its
    // "skills" folder as the skill library, and, when a key resolver is given, the model providers.
    static std::unique_ptr<ConversationEngine> forApplication(const QString& dataDirectory, QPointer<APIKeyResolver> keys,
                                                              const QString& endpoint, Clock& clock = systemClock());
    // Installs the text provider (replies, summaries) and the structured one (agent turns,
    // background reviews) and turns the agent path on.
    void attachModelProviders(const ConversationModelProviders& providers);
    ~ConversationEngine() override;

    // --- stores and collaborators ------------------------------------------------------------
    std::shared_ptr<AgentDatabase> agentDatabase() const { return database_; }
    std::shared_ptr<HistorySearchIndex> historyIndex() const { return historyIndex_; }
    std::shared_ptr<MemoryStore> memoryStore() const { return memoryStore_; }
    std::shared_ptr<RelationshipMemoryStore> relationshipStore() const { return relationshipStore_; }
    std::shared_ptr<OperationLog> operationLog() const { return journal_->log(); }
    std::shared_ptr<TurnTraceStore> traceStore() const { return traceStore_; }
    std::shared_ptr<TurnCheckpointStore> checkpointStore() const { return checkpointStore_; }
    ConversationSessionStore& sessionStore() const { return *sessions_; }
    // The drafts, task panels, reviews, composer drafts and result sets.
    ConversationTaskBoard& taskBoard() const { return *board_; }
    ConversationTurnQueue& turnQueue() const { return *turnQueue_; }
    LiveTurnProgress& progress() const { return *progress_; }
    ConversationMemory& memory() const { return *memory_; }
    BackgroundMemoryReview& backgroundMemoryReview() const { return *memoryReview_; }
    ExecutionResultEvents& executionEvents() const { return *executionResults_; }
    OperationJournal& journal() const { return *journal_; }
    // The rolling summaries and compactions of the sessions (see ConversationSummaries).
    ConversationSummaries& summaries() const { return *summaries_; }
    // The agent path: its runners, turns, settling, traces, checkpoints and resume.
    ConversationAgentTurns& agentTurns() const { return *agentTurns_; }

    std::shared_ptr<ConversationToolHost> toolHost() const { return toolHost_; }
    void setToolHost(std::shared_ptr<ConversationToolHost> host) { toolHost_ = std::move(host); }
    bool agentRunnerEnabled() const { return agentRunnerEnabled_; }
    void setAgentRunnerEnabled(bool enabled) { agentRunnerEnabled_ = enabled; }
    const TurnBudgetPolicy& turnBudget() const { return turnBudget_; }
    void setTurnBudget(const TurnBudgetPolicy& budget) { turnBudget_ = budget; }
    const ReplyProvider& replyProvider() const { return replyProvider_; }
    void setReplyProvider(ReplyProvider provider) { replyProvider_ = std::move(provider); }
    const StructuredReplyProvider& structuredReplyProvider() const { return structuredReplyProvider_; }
    void setStructuredReplyProvider(StructuredReplyProvider provider) { structuredReplyProvider_ = std::move(provider); }
    const ReplyProvider& summaryProvider() const { return summaryProvider_; }
    void setSummaryProvider(ReplyProvider provider) { summaryProvider_ = std::move(provider); }
    ConversationSkills& skills() const { return *skills_; }
    std::shared_ptr<OperationReceiptStore> receiptStore() const { return receiptStore_; }
    void setReceiptStore(std::shared_ptr<OperationReceiptStore> store) { receiptStore_ = std::move(store); }
    // Records receipts in the receipt store (nothing without one); a failed write shows as
    // storageFailure() until a later write of the receipts succeeds.
    void recordReceipts(const QList<OperationReceipt>& receipts);
    QDateTime now() const { return nowProvider_(); }
    void setNowProvider(std::function<QDateTime()> provider) { nowProvider_ = std::move(provider); }
    // The process-wide ledger unless replaced; never empty.
    std::shared_ptr<TaskMergeLedger> mergeLedger() const { return mergeLedger_; }
    void setMergeLedger(std::shared_ptr<TaskMergeLedger> ledger) { mergeLedger_ = std::move(ledger); }
    void setLocalTurnPath(LocalTurnPath path) { localTurnPath_ = std::move(path); }
    const InstructedDispatchHook& instructedDispatchHook() const { return instructedDispatchHook_; }
    void setInstructedDispatchHook(InstructedDispatchHook hook) { instructedDispatchHook_ = std::move(hook); }
    Clock& clock() const { return clock_; }

    // --- persistence -------------------------------------------------------------------------
    // See ConversationSessionStore::save(); false on failure (also without a database).
    bool save() { return sessions_->save(); }
    // Why the chat's changes are not being kept: the database could not be opened (all of this
    // run's conversations live in memory only), the last save failed, or the last write of the
    // operation receipts failed. Nothing while all is stored.
    std::optional<QString> storageFailure() const;
    // The legacy "conversations.json" document, or nothing when it does not decode.
    static std::optional<AgentConversationSnapshot> decodeLegacy(const QByteArray& bytes);

    // --- undo from the chat: the operations of one reply, or one record ------------------------
    QList<OperationUndoOutcome> undoOperations(const QUuid& messageID, const QUuid& sessionID);
    OperationUndoOutcome undoOperation(const QUuid& recordID, const QUuid& sessionID, OperationSource source);

signals:
    void storageFailureChanged();

private:
    void openStores(const QString& databaseURL);
    void registerBuiltInUndoHandlers();
    void load(const std::optional<QString>& legacyJSONURL);
    void migrateLegacyJSON(const QString& url);
    // ConversationSnapshotSource and ConversationSessionEvents.
    void fillSnapshot(AgentConversationSnapshot& snapshot) const override;
    void sessionCreated(const QUuid& sessionID) override;
    void sessionStarted(const QUuid& sessionID) override;
    void sessionDeleting(const QUuid& sessionID) override { dropTailState(sessionID); }
    void sessionDeleted(const ConversationSession& removed) override;
    void userMessageAppended(const QUuid& sessionID, qint64 turn, const QString& text, const std::optional<QString>& quotedSnippet,
                             const std::optional<QUuid>& quotedMessageID) override;
    void messageAppended(const ConversationMessage& message, const QUuid& sessionID) override;
    std::optional<qint64> runningTurn(const QUuid& sessionID) const override;

    void noteChanged(const QUuid& sessionID) { sessions_->noteChanged(sessionID); }
    void dropTailState(const QUuid& sessionID);
    void appendMessage(ConversationMessage message, const QUuid& sessionID) { sessions_->appendMessage(std::move(message), sessionID); }

    bool agentPathAvailable() const { return agentRunnerEnabled_ && structuredReplyProvider_ && toolHost_; }

    void respond(const QUuid& sessionID, qint64 turn, const QString& userText,
                 const std::optional<QString>& quotedSnippet, const std::optional<QUuid>& quotedMessageID);
    QCoro::Task<void> runTurn(TurnRequest request);

    Clock& clock_;
    std::function<QDateTime()> nowProvider_;
    std::shared_ptr<TaskMergeLedger> mergeLedger_;

    std::shared_ptr<ConversationToolHost> toolHost_;
    bool agentRunnerEnabled_ = false;
    TurnBudgetPolicy turnBudget_;
    ReplyProvider replyProvider_;
    StructuredReplyProvider structuredReplyProvider_;
    ReplyProvider summaryProvider_;
    LocalTurnPath localTurnPath_;
    InstructedDispatchHook instructedDispatchHook_;
    std::shared_ptr<OperationReceiptStore> receiptStore_;
    std::optional<QString> receiptFailure_;

    std::shared_ptr<AgentDatabase> database_;
    std::unique_ptr<ConversationSessionStore> sessions_;
    std::unique_ptr<ConversationTaskBoard> board_;
    std::shared_ptr<HistorySearchIndex> historyIndex_;
    std::shared_ptr<TurnTraceStore> traceStore_;
    std::shared_ptr<TurnCheckpointStore> checkpointStore_;
    std::shared_ptr<MemoryStore> memoryStore_;
    std::unique_ptr<OperationJournal> journal_;
    std::unique_ptr<BackgroundMemoryReview> memoryReview_;
    std::unique_ptr<ExecutionResultEvents> executionResults_;
    std::unique_ptr<ConversationMemory> memory_;
    std::unique_ptr<ConversationSkills> skills_;
    std::unique_ptr<ConversationSummaries> summaries_;
    std::unique_ptr<ConversationAgentTurns> agentTurns_;
    std::unique_ptr<LiveTurnProgress> progress_ = std::make_unique<LiveTurnProgress>();
    std::shared_ptr<RelationshipMemoryStore> relationshipStore_;

    // Last, so that it goes first: a turn resumed while the rest of the engine is taken down
    // finds its queue gone and stops.
    std::unique_ptr<ConversationTurnQueue> turnQueue_ = std::make_unique<ConversationTurnQueue>();
};

} // namespace vesk
