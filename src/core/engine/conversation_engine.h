#pragma once

#include "core/agentdb/agent_conversation_store.h"
#include "core/agentdb/conversation_compaction.h"
#include "core/base/clock.h"
#include "core/conversation/composer_attachment_draft.h"
#include "core/conversation/conversation_draft_task.h"
#include "core/conversation/conversation_model_message.h"
#include "core/conversation/conversation_model_reply.h"
#include "core/conversation/conversation_panel_state.h"
#include "core/conversation/conversation_session.h"
#include "core/conversation/conversation_session_summary.h"
#include "core/conversation/conversation_turn_event.h"
#include "core/conversation/turn_budget_state.h"
#include "core/conversation/turn_trace_record.h"
#include "core/conversation/conversation_turn_checkpoint.h"
#include "core/engine/conversation_turn_queue.h"
#include "core/engine/turn_latch.h"
#include "core/engine/live_turn_progress.h"
#include "core/engine/background_memory_review.h"
#include "core/engine/conversation_history_window.h"
#include "core/engine/conversation_memory.h"
#include "core/engine/conversation_session_access.h"
#include "core/engine/conversation_session_store.h"
#include "core/engine/conversation_skills.h"
#include "core/engine/conversation_task_board.h"
#include "core/engine/execution_result_events.h"
#include "core/engine/memory_settings.h"
#include "core/engine/operation_journal.h"
#include "core/engine/skill_rollback_outcome.h"
#include "core/execution/agent_tool_registry.h"
#include "core/planning/task_query_service.h"
#include "core/tools/conversation_create_instance.h"
#include "core/tools/conversation_edit_request.h"
#include "core/tools/operation_receipt.h"
#include "core/execution/agent_execution_run.h"
#include "core/memory/memory_entry.h"
#include "core/memory/memory_review_cadence.h"
#include "core/memory/memory_review_material.h"
#include "core/oplog/operation_record.h"
#include "core/tools/execution_result_records.h"
#include "core/oplog/operation_undo_service.h"
#include "core/tools/conversation_query_tasks_result_data.h"
#include "core/tools/conversation_tool_call.h"
#include "core/tools/conversation_tool_result.h"
#include "core/planning/work_context_snapshot.h"
#include "core/skills/skill_library.h"
#include "core/skills/skill_version_service.h"
#include "core/skills/slash_skill_command.h"
#include "core/tools/conversation_result_set_record.h"
#include "core/tools/conversation_dispatch_status.h"
#include "core/tools/conversation_edit_request.h"
#include "core/tools/conversation_edit_result.h"
#include "core/tools/conversation_tool_descriptor.h"
#include "core/tools/work_context_item.h"
#include "core/tools/work_item_reference.h"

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
struct ConversationTurnHooks;
class AgentCompactionStore;
class AgentDatabase;
class ConversationAgentRunner;
class ConversationToolHost;
class ExecutionEventLedger;
class HistorySearchIndex;
class MemoryStore;
class OperationLog;
class OperationReceiptStore;
class RelationshipMemoryStore;
class TaskMergeLedger;
class TurnCheckpointStore;
class TurnTraceStore;
namespace ConversationIntentResolver {
struct Resolution;
}

// The single observable object behind the chat: every conversation session with its drafts,
// panels, summaries, result sets and compactions, the live progress and per-session queue of
// turns, and the stores of the agent database the chat needs (kept in memory for the run when the
// database cannot be opened). The session list, the messages and their saving are its
// ConversationSessionStore's, which reads the drafts, panels, summaries and result sets from the
// engine for each save.
//
// Main thread only. Every observed field has its own change signal: assigning an equal value
// emits nothing; in-place changes, and every write of the panels and composer drafts, emit. Every
// change of persisted state ends with one save() that writes only the changed rows; a failed save
// is logged and caught up by the next one.
//
// The drafts, task panels, reviews, composer drafts and result sets are its ConversationTaskBoard's.
// The local reply path's members are declared here and defined in src/core/chat_actions, which
// sits above this area.
class ConversationEngine final : public QObject, private ConversationSnapshotSource, private ConversationSessionEvents {
    Q_OBJECT
    // Views that show undo state or memory edits reload when it rises.
    Q_PROPERTY(int operationRevision READ operationRevision NOTIFY operationRevisionChanged)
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

    static constexpr int recentTurnWindow = ConversationHistoryWindow::recentTurnWindow;

    // Wraps the chain of an agent turn in a layer of tools (the relationship tools, the skill
    // patch tool); absent: no such layer.
    using HostLayer = std::function<std::shared_ptr<ConversationToolHost>(std::shared_ptr<ConversationToolHost> base)>;
    // The relationship tools' layer of a background review, with the review's forced memory source.
    using RelationshipReviewLayer = BackgroundMemoryReview::RelationshipLayer;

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

    // --- observed state ----------------------------------------------------------------------
    const QList<ConversationSession>& sessions() const { return sessions_->sessions(); }
    std::optional<QUuid> activeSessionID() const { return sessions_->activeSessionID(); }
    void setActiveSessionID(std::optional<QUuid> id) { sessions_->setActiveSessionID(id); }
    const QHash<QUuid, SessionSummaryState>& summaries() const { return summaries_; }
    const QHash<QUuid, ConversationCompactionRecord>& compactions() const { return compactions_; }
    int operationRevision() const { return journal_->revision(); }
    const QHash<QUuid, int>& inFlightBySession() const { return progress_->inFlightBySession(); }
    const QHash<QUuid, ConversationTurnProgress>& turnProgressBySession() const { return progress_->turnProgressBySession(); }
    const QHash<QUuid, QList<TurnActivityStep>>& turnStepsBySession() const { return progress_->turnStepsBySession(); }
    const QHash<QUuid, QString>& activeTurnIDBySession() const { return progress_->activeTurnIDBySession(); }
    const QHash<QUuid, bool>& turnStepsExpandedBySession() const { return progress_->turnStepsExpandedBySession(); }
    const QHash<QUuid, QList<TurnActivityStep>>& completedTurnStepsByMessageID() const { return progress_->completedTurnStepsByMessageID(); }
    const QSet<QUuid>& expandedCompletedTurnMessageIDs() const { return progress_->expandedCompletedTurnMessageIDs(); }
    const QHash<QUuid, QList<TurnActivityStep>>& pendingCompletedTurnStepsBySession() const { return progress_->pendingCompletedTurnStepsBySession(); }
    const QSet<QUuid>& optimisticIdleSessions() const { return progress_->optimisticIdleSessions(); }

    // --- stores and collaborators ------------------------------------------------------------
    std::shared_ptr<AgentDatabase> agentDatabase() const { return database_; }
    std::shared_ptr<HistorySearchIndex> historyIndex() const { return historyIndex_; }
    std::shared_ptr<MemoryStore> memoryStore() const { return memoryStore_; }
    std::shared_ptr<RelationshipMemoryStore> relationshipStore() const { return relationshipStore_; }
    std::shared_ptr<OperationLog> operationLog() const { return journal_->log(); }
    std::shared_ptr<TurnTraceStore> traceStore() const { return traceStore_; }
    std::shared_ptr<TurnCheckpointStore> checkpointStore() const { return checkpointStore_; }
    ExecutionEventLedger& executionEvents() const { return executionResults_->ledger(); }
    OperationUndoRegistry& undoHandlers() const { return journal_->handlers(); }
    OperationJournal& journal() const { return *journal_; }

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
    const std::optional<SkillLibrary>& skillLibrary() const { return skills_->library(); }
    void setSkillLibrary(std::optional<SkillLibrary> library) { skills_->setLibrary(std::move(library)); }
    std::optional<SkillVersionService> skillVersionService() const { return skills_->versionService(); }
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
    // Confirms the review an agent turn prepared when the user's own words instructed the dispatch
    // (the task actions set it); true when something was handed over. Absent: the review waits.
    using InstructedDispatch = std::function<QCoro::Task<bool>(QUuid sessionID, QString userText, QString ledgerTail)>;
    void setInstructedDispatch(InstructedDispatch hook) { instructedDispatch_ = std::move(hook); }
    // The relationship tools' layer of every agent turn (inside the engine-scoped host).
    void setRelationshipToolLayer(HostLayer layer) { relationshipToolLayer_ = std::move(layer); }
    // The skill patch layer, outermost, over the skill read layer when the folder holds skills.
    void setSkillPatchLayer(HostLayer layer) { skills_->setPatchLayer(std::move(layer)); }
    // The relationship tools' layer of background reviews; absent: reviews offer memory only.
    void setRelationshipReviewLayer(RelationshipReviewLayer layer) { memoryReview_->setRelationshipLayer(std::move(layer)); }
    const std::optional<SkillCatalog>& skillCatalog() const { return skills_->catalog(); }
    Clock& clock() const { return clock_; }

    std::optional<ConversationCompactionRecord> compactionRecord(const QUuid& sessionID) const;

    // --- persistence -------------------------------------------------------------------------
    // See ConversationSessionStore::save(); false on failure (also without a database).
    bool save() { return sessions_->save(); }
    // Why the chat's changes are not being kept: the database could not be opened (all of this
    // run's conversations live in memory only), the last save failed, or the last write of the
    // operation receipts failed. Nothing while all is stored.
    std::optional<QString> storageFailure() const;
    // The messages shown in the chat that the last failed save could not store ("not saved").
    const QSet<QUuid>& unsavedMessageIDs() const { return sessions_->unsavedMessageIDs(); }
    // The legacy "conversations.json" document, or nothing when it does not decode.
    static std::optional<AgentConversationSnapshot> decodeLegacy(const QByteArray& bytes);

    // --- session list and messages (see ConversationSessionStore) -----------------------------
    ConversationSessionStore& sessionStore() const { return *sessions_; }
    // The drafts, task panels, reviews, composer drafts and result sets (see ConversationTaskBoard).
    ConversationTaskBoard& taskBoard() const { return *board_; }
    std::optional<ConversationSession> activeSession() const { return sessions_->activeSession(); }
    QList<ConversationSession> orderedSessions() const { return sessions_->orderedSessions(); }
    QList<ConversationSession> archivedSessions() const { return sessions_->archivedSessions(); }
    void select(const QUuid& sessionID) { sessions_->select(sessionID); }
    void clearActive() { sessions_->clearActive(); }
    void markSessionUnread(const QUuid& sessionID) { sessions_->markSessionUnread(sessionID); }
    void archiveSession(const QUuid& sessionID) { sessions_->archiveSession(sessionID); }
    void unarchiveSession(const QUuid& sessionID) { sessions_->unarchiveSession(sessionID); }
    bool renameSession(const QUuid& sessionID, const QString& title) { return sessions_->renameSession(sessionID, title); }
    void setSessionPinned(const QUuid& sessionID, bool pinned) { sessions_->setSessionPinned(sessionID, pinned); }
    bool toggleSessionPinned(const QUuid& sessionID) { return sessions_->toggleSessionPinned(sessionID); }
    void deleteSession(const QUuid& sessionID) { sessions_->deleteSession(sessionID); }

    void append(const QString& userText, const QUuid& sessionID, std::optional<QUuid> quoting = std::nullopt,
                std::optional<QList<ConversationAttachment>> attachments = std::nullopt)
    {
        sessions_->append(userText, sessionID, quoting, std::move(attachments));
    }
    ConversationSession startNewSession(const QString& prompt) { return sessions_->startNewSession(prompt); }
    // A receipt about an external run names the run (`runID`), so the chat ties it to that run.
    void noteReceipt(const QString& text, const QUuid& sessionID, std::optional<ConversationMessage::Origin> origin = std::nullopt,
                     std::optional<QString> runID = std::nullopt)
    {
        sessions_->noteReceipt(text, sessionID, origin, std::move(runID));
    }
    std::optional<ConversationSession> session(const QUuid& sessionID) const { return sessions_->session(sessionID); }
    static QString deriveTitle(const QString& text, int limit) { return ConversationSessionStore::deriveTitle(text, limit); }
    static QString snippet(const QString& text, int limit) { return ConversationSessionStore::snippet(text, limit); }

    // --- turns and live progress -------------------------------------------------------------
    void cancelAgentTurn(const QUuid& sessionID);
    // The latch of the session's last queued turn (awaiting it waits for every turn queued so far).
    std::shared_ptr<TurnLatch> turnTail(const QUuid& sessionID) const { return turnQueue_->tail(sessionID); }
    ConversationTurnQueue& turnQueue() const { return *turnQueue_; }
    // Live progress (see LiveTurnProgress).
    LiveTurnProgress& progress() const { return *progress_; }
    bool isResponding(const QUuid& sessionID) const { return progress_->isResponding(sessionID); }
    int inFlightCount(const QUuid& sessionID) const { return progress_->inFlightCount(sessionID); }
    std::optional<ConversationTurnProgress> turnProgress(const QUuid& sessionID) const { return progress_->turnProgress(sessionID); }
    QList<TurnActivityStep> turnSteps(const QUuid& sessionID) const { return progress_->turnSteps(sessionID); }
    bool isTurnStepsExpanded(const QUuid& sessionID) const { return progress_->isTurnStepsExpanded(sessionID); }
    void setTurnStepsExpanded(bool expanded, const QUuid& sessionID) { progress_->setTurnStepsExpanded(expanded, sessionID); }
    QList<TurnActivityStep> completedTurnSteps(const QUuid& messageID) const { return progress_->completedTurnSteps(messageID); }
    bool isCompletedTurnStepsExpanded(const QUuid& messageID) const { return progress_->isCompletedTurnStepsExpanded(messageID); }
    void setCompletedTurnStepsExpanded(bool expanded, const QUuid& messageID)
    {
        progress_->setCompletedTurnStepsExpanded(expanded, messageID);
    }
    void toggleCompletedTurnStepsExpanded(const QUuid& messageID) { progress_->toggleCompletedTurnStepsExpanded(messageID); }
    bool hasNothingInFlight() const { return progress_->hasNothingInFlight(); }
    void noteTurnEvent(const ConversationTurnEvent& event) { progress_->noteTurnEvent(event); }

    // --- agent turns: settling, traces, checkpoints --------------------------------------------
    void settleAgentToolResult(const ConversationToolCall& call, const ConversationToolResult& result, const QUuid& sessionID);
    void recordResultSet(const ConversationQueryTasksResultData& data, const QUuid& sessionID);
    void saveTrace(const TurnTraceRecord& trace);
    std::optional<TurnTraceRecord> turnTrace(const QString& turnID) const;
    QList<TurnTraceRecord> turnTraces(const QUuid& sessionID) const;
    QList<ConversationTurnCheckpoint> pendingTurnCheckpoints() const;
    std::optional<ConversationTurnCheckpoint> pendingTurnCheckpoint(const QUuid& sessionID) const;
    // Continues the session's unfinished turn outside its queue; a stop request ends it. True
    // when a resumed turn ran to an end.
    QCoro::Task<bool> resumeUnfinishedTurn(QUuid sessionID);
    int agentRunnerCount() const { return static_cast<int>(agentRunners_.size()); }
    static QString namingUsedSkills(const QString& reply, const QStringList& used)
    {
        return ConversationSkills::namingUsed(reply, used);
    }
    QList<SlashSuggestion> slashSuggestions(const QString& text) const { return skills_->slashSuggestions(text); }

    // --- memory: the chat's writes and the settings page (see ConversationMemory) ---------------
    ConversationMemory& memory() const { return *memory_; }
    std::optional<QString> freezeMemorySnapshot(const QUuid& sessionID) { return memory_->freezeSnapshot(sessionID); }
    std::optional<MemoryApplyResult> writeMemory(const MemoryBatch& batch, const QUuid& sessionID, OperationSource source,
                                                 const QSet<MemorySource>& allowedSources)
    {
        return memory_->write(batch, sessionID, source, allowedSources);
    }
    std::optional<MemorySettingsOverview> memorySettingsOverview() const { return memory_->overview(); }
    MemoryEditOutcome editMemory(const MemoryEdit& edit) { return memory_->edit(edit); }
    OperationUndoAvailability memoryEditUndoAvailability(const QUuid& operationID) const
    {
        return memory_->undoAvailability(operationID);
    }
    MemoryEditUndoOutcome undoMemoryEdit(const QUuid& operationID) { return memory_->undo(operationID); }

    SkillRollbackOutcome rollbackSkill(const QString& name, int version, const std::optional<QUuid>& sessionID)
    {
        return skills_->rollback(name, version, sessionID);
    }

    // --- background memory review --------------------------------------------------------------
    // The structured model call of background reviews; none: no reviews.
    void setMemoryReviewProvider(MemoryReviewState::Provider provider) { memoryReview_->setProvider(std::move(provider)); }
    // The user's "memoryReviewEnabled" preference, read at every decision (missing means on).
    void setMemoryReviewEnabled(std::function<bool()> enabled) { memoryReview_->setEnabled(std::move(enabled)); }
    const MemoryReviewState& memoryReview() const { return memoryReview_->state(); }
    BackgroundMemoryReview& backgroundMemoryReview() const { return *memoryReview_; }
    // A finalised recording's recognition, reviewed once per key in the target session.
    void reviewRecognizedSession(const QString& sessionKey, const QList<HistoryRecognitionDocument>& documents)
    {
        memoryReview_->reviewRecognizedSession(sessionKey, documents);
    }
    // The active session, else the most recently updated one; none without sessions.
    std::optional<QUuid> memoryReviewTargetSession() const { return activeOrLatestSessionID(); }
    std::optional<QUuid> activeOrLatestSessionID() const { return sessions_->activeOrLatestSessionID(); }
    bool hasSession(const QUuid& sessionID) const { return sessions_->hasSession(sessionID); }
    // Completes once every review scheduled so far has run.
    QCoro::Task<void> memoryReviewsSettled() { return memoryReview_->settled(); }

    // --- external runs -------------------------------------------------------------------------
    // Reports a run's new result state once in the session that started it, completing the task
    // when the run completed. Every status change the run store writes comes here.
    ExecutionResultEventOutcome handleExecutionResult(const AgentExecutionRun& run, AgentExecutionEvidenceSource source)
    {
        return executionResults_->handle(run, source);
    }
    AutomaticCompletionOutcome completeTaskAutomatically(const QString& taskID, const QUuid& sessionID,
                                                         const std::optional<QString>& receiptText,
                                                         const std::function<QString(const QString&)>& receiptForTitle,
                                                         std::optional<ConversationMessage::Origin> receiptOrigin,
                                                         std::optional<QString> receiptRunID = std::nullopt)
    {
        return executionResults_->completeTask(taskID, sessionID, receiptText, receiptForTitle, receiptOrigin, std::move(receiptRunID));
    }

    // --- journal -------------------------------------------------------------------------------
    QList<OperationRecord> recordOperationBatch(const OperationBatch& batch);
    void recordOperations(const ConversationToolCall& call, const ConversationToolResult& result);
    std::optional<qint64> currentTurn(const QUuid& sessionID) const { return sessions_->currentTurn(sessionID); }
    std::optional<OperationRecord> recordOperation(const OperationEffect& effect, const QUuid& sessionID, OperationSource source,
                                                   const QString& batchID);
    // The undo state of one reply's operations; nothing when it offers no undo.
    std::optional<MessageUndoState> undoState(const QUuid& messageID) const;
    QList<OperationUndoOutcome> undoOperations(const QUuid& messageID, const QUuid& sessionID);
    OperationUndoOutcome undoOperation(const QUuid& recordID, const QUuid& sessionID, OperationSource source);
    // The "undo_operation" tool of the engine-scoped host.
    ConversationToolResult undoFromTool(const ConversationToolCall& call);
    // Runs `body` with the session's pending links set aside, so that a message it appends links
    // only what it recorded; the links it leaves pending join the ones set aside.
    template <class Body>
    auto withIsolatedOperationLinks(const QUuid& sessionID, Body&& body) -> decltype(body())
    {
        return journal_->withIsolatedLinks(sessionID, std::forward<Body>(body));
    }

    // --- task actions (defined in src/core/chat_actions) ---------------------------------------
    // Moves the session to the front of `sessions`; first or absent: nothing.
    void reorder(const QUuid& sessionID) { sessions_->moveToFront(sessionID); }
    // History windows (see ConversationHistoryWindow).
    static QList<ConversationMessage> recentWindow(const QList<ConversationMessage>& messages, qint64 currentTurn)
    {
        return ConversationHistoryWindow::recentWindow(messages, currentTurn);
    }
    static std::optional<ConversationModelMessage> quotedSnippetMessage(const std::optional<QString>& snippet)
    {
        return ConversationHistoryWindow::quotedSnippetMessage(snippet);
    }
    static QString refList(const QList<WorkItemReference>& refs, const WorkContextSnapshot& snapshot, int limit)
    {
        return ConversationHistoryWindow::refList(refs, snapshot, limit);
    }
    static std::optional<QString> historyAnnotation(const ConversationMessage& message, const WorkContextSnapshot& snapshot)
    {
        return ConversationHistoryWindow::historyAnnotation(message, snapshot);
    }
    static ConversationModelMessage historyModelMessage(const ConversationMessage& message, const WorkContextSnapshot& snapshot)
    {
        return ConversationHistoryWindow::historyModelMessage(message, snapshot);
    }

    // --- local reply path: rules, replies, completion questions (defined in src/core/chat_actions)
    // What the model proposes to do instead of only answering; never persisted.
    struct ProposedAction {
        QString type; // "schedule", "prepareDispatch", "select", "edit" or "createInstance"
        QList<WorkItemReference> refs; // empty for "createInstance"
        std::optional<QString> agentName; // as the model wrote it, unchecked
        QList<ConversationEditField> fields; // "edit" only
        std::optional<QString> createTitle; // "createInstance" only
        QString createDetail; // "createInstance" only
        bool operator==(const ProposedAction&) const = default;
    };
    // One answer of the local path: the model's, after the strict parser, or the engine's own.
    struct Reply {
        QString text;
        QList<ConversationDraftTask> drafts;
        std::optional<QList<WorkItemReference>> refs; // absent: no recommendation list at all
        std::optional<ProposedAction> action;
        bool operator==(const Reply&) const = default;
    };
    // The user's calendar for days and clock times read from chat text; the device's unless set.
    const QTimeZone& timeZone() const { return timeZone_; }
    void setTimeZone(QTimeZone zone) { timeZone_ = std::move(zone); }
    // hour:minute, second 0, on `day` in the calendar: a time a daylight-saving gap skips gives
    // the next time that exists, a time shown twice the first. Nothing for an invalid day or time.
    std::optional<QDateTime> timeOfDayOn(const QDate& day, int hour, int minute) const;
    // Whether the text asks if something is already done (完成了吗, 派发了吗, ...).
    static bool isCompletionQuestion(const QString& text);
    // One receipt as a completion answer line: a dispatch counts only with its run among `runs`.
    static QString completionReceiptLine(const OperationReceipt& receipt, const QList<AgentExecutionRun>& runs);
    // The answer to a completion question from the session's receipts and runs only (refreshing
    // the receipts from the runs first); nothing when the text is no such question. Posts nothing.
    std::optional<QString> answerCompletionQuestion(const QString& text, const QUuid& sessionID);
    // The chat's summary counts over the session's scoped snapshot (only its own drafts count).
    TaskQueryCounts queryCounts(const QUuid& sessionID) const;
    TaskQueryCounts queryCounts(const QUuid& sessionID, const WorkContextSnapshot& snapshot) const;
    // One work item as a fact line of the local reply prompt.
    static QString factLine(const WorkContextItem& item);
    // The panel items the user's words point at (titles, ordinals, a leading count, all, the
    // selection, the last handled); empty when nothing can be identified. Changes nothing.
    QList<WorkItemReference> resolveMention(const QString& text, const QUuid& sessionID, const WorkContextSnapshot& snapshot) const;

    // The strict reader of the model's local reply JSON: nothing when the answer must be thrown
    // away whole (a reference outside `allowed`, a leaked identifier, an action the user's words do
    // not ask for); a bad draft only drops itself. `now` and `timeZone` read the dates of an edit.
    // Uses no engine state; any thread.
    static std::optional<Reply> parse(const QString& modelText, const QSet<WorkItemReference>& allowed,
                                      const WorkContextSnapshot& snapshot, bool allowsDrafts,
                                      const QList<AgentTarget>& available, const QString& userText, const QDateTime& now,
                                      const QTimeZone& timeZone);
    // The engine's own reply when no model answer can be used.
    static Reply localReply(WorkContextQueryIntent intent, const WorkContextSnapshot& snapshot,
                            const std::optional<QString>& referentText);
    // The count sentence in front of a query answer.
    static QString queryHeader(WorkContextQueryIntent intent, const WorkContextSnapshot& snapshot);
    // The numbered lines of the items the snapshot holds ("暂无符合条件的任务。" without any).
    static QString taskList(const QList<WorkItemReference>& refs, const WorkContextSnapshot& snapshot);
    // "M月d日 HH:mm" in Chinese, in the device's time zone.
    static QString dateText(const QDateTime& date);
    // The user message telling the model what "what you just said" or an ordinal refers to.
    static ConversationModelMessage referentMessage(const ConversationIntentResolver::Resolution& resolution,
                                                    const WorkContextSnapshot& snapshot);
    // The local path's one plain model call: at most 30 facts, the engine's counts and lists for
    // queries, dates from the user's words for drafts. Never fails: without a provider, on a
    // failed call or an unusable answer it gives the local reply. Suspends once (the model call).
    QCoro::Task<Reply> generateReply(QList<ConversationMessage> history, QString userText,
                                     std::optional<QString> quotedSnippet, WorkContextQueryIntent intent,
                                     WorkContextSnapshot snapshot, QUuid sessionID,
                                     std::optional<ConversationIntentResolver::Resolution> referent);
    // Posts a reply without an action as the assistant's message (its refs as recommendations).
    void noteGeneratedReply(const Reply& reply, const QUuid& sessionID);
    // --- end of the local reply path block ---------------------------------------------------

    // The turn of a session without the agent path; `taskActionsLocalPath` hands it to the queue.
    QCoro::Task<void> runLocalTurn(TurnRequest request);
    static LocalTurnPath taskActionsLocalPath();

signals:
    void sessionsChanged();
    void activeSessionIDChanged();
    void summariesChanged();
    void compactionsChanged();
    void operationRevisionChanged();
    void inFlightBySessionChanged();
    void turnProgressBySessionChanged();
    void turnStepsBySessionChanged();
    void activeTurnIDBySessionChanged();
    void turnStepsExpandedBySessionChanged();
    void completedTurnStepsByMessageIDChanged();
    void expandedCompletedTurnMessageIDsChanged();
    void pendingCompletedTurnStepsBySessionChanged();
    void optimisticIdleSessionsChanged();
    void storageFailureChanged();
    void unsavedMessageIDsChanged();

private:
    // Assigns and emits only when the value differs.
    template <class T>
    void assign(T& field, T value, void (ConversationEngine::*signal)())
    {
        if (field == value)
            return;
        field = std::move(value);
        (this->*signal)();
    }
    // Removes a key of an observed map, emitting only when it was there.
    template <class Map, class Key>
    void removeKey(Map& map, const Key& key, void (ConversationEngine::*signal)())
    {
        if (map.remove(key) > 0)
            (this->*signal)();
    }

    void openStores(const QString& databaseURL);
    // Forwards the live progress's signals as the engine's own while views still observe the engine.
    void wireProgress();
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
    // Also reads the session's messages from the database when they were not read yet.
    qsizetype indexOfSession(const QUuid& sessionID) const { return sessions_->indexOf(sessionID); }
    void dropTailState(const QUuid& sessionID);
    qint64 nextTurn(const QUuid& sessionID) const { return sessions_->nextTurn(sessionID); }
    void appendMessage(ConversationMessage message, const QUuid& sessionID) { sessions_->appendMessage(std::move(message), sessionID); }


    using SkillTurn = ConversationSkills::Turn;
    struct ToolChain {
        std::shared_ptr<ConversationToolHost> engineScoped;
        SkillTurn skills;
    };
    std::shared_ptr<ConversationAgentRunner> agentRunner(const QUuid& sessionID);
    ToolChain makeAgentToolChain(const QUuid& sessionID, const QString& userText, std::shared_ptr<ConversationToolHost> host,
                                 const WorkContextSnapshot& snapshot);
    // What an agent turn of the session reports back: each tool result recorded and settled, each
    // event noted; `isCancelled` says when the turn should stop.
    ConversationTurnHooks agentTurnHooks(const QUuid& sessionID, std::function<bool()> isCancelled);
    void registerAgentScope(const QUuid& sessionID, ConversationAgentRunner& runner);
    QCoro::Task<void> runAgentTurn(TurnRequest request, std::shared_ptr<ConversationToolHost> host,
                                   StructuredReplyProvider provider);
    // The reply of an agent turn or a resumed one, as the session stores it.
    ConversationMessage agentReply(const QString& text, const QUuid& sessionID, ConversationAgentStopReason stopReason,
                                   const QStringList& executedToolNames) const;

    // Prompt assembly.
    QList<ConversationMessage> agentHistory(const QUuid& sessionID, qint64 currentTurn) const;
    QList<ConversationModelMessage> agentPromptPrefix(const QUuid& sessionID, const QString& userText,
                                                      const WorkContextSnapshot& snapshot, const std::optional<QUuid>& quotedMessageID,
                                                      const QList<WorkItemReference>& selected, ConversationToolHost& host,
                                                      bool includeSummary);
    QString agentSystemPrompt(const WorkContextSnapshot& snapshot, ConversationToolHost& host) const;
    QString scopeContext(const QUuid& sessionID, const WorkContextSnapshot& snapshot, const std::optional<QUuid>& quotedMessageID,
                         const QList<WorkItemReference>& selected, const QList<ConversationMessage>& messages) const;
    // The whole message list of one agent turn: prefix, history cut to fit, quoted snippet.
    QList<ConversationModelMessage> agentMessages(const TurnRequest& request, const WorkContextSnapshot& snapshot,
                                                  const QList<WorkItemReference>& selected, ConversationToolHost& host);
    std::optional<ConversationModelMessage> memorySnapshotMessage(const QUuid& sessionID);
    static QString memoryRulesBlock(ConversationToolHost& host);

    // Rolling summary (only sessions without the agent path) and history compaction.
    void scheduleSummaryCheck(const QUuid& sessionID);
    QCoro::Task<void> updateSummaryIfDue(QUuid sessionID);
    QCoro::Task<void> compactHistoryIfNeeded(QUuid sessionID, qint64 turn, TurnRequest request, WorkContextSnapshot snapshot,
                                             QList<WorkItemReference> selected, std::shared_ptr<ConversationToolHost> host);
    bool agentPathAvailable() const { return agentRunnerEnabled_ && structuredReplyProvider_ && toolHost_; }


    void respond(const QUuid& sessionID, qint64 turn, const QString& userText,
                 const std::optional<QString>& quotedSnippet, const std::optional<QUuid>& quotedMessageID);
    QCoro::Task<void> runTurn(TurnRequest request);

    Clock& clock_;
    std::function<QDateTime()> nowProvider_;
    std::shared_ptr<TaskMergeLedger> mergeLedger_;

    QHash<QUuid, SessionSummaryState> summaries_;
    QHash<QUuid, ConversationCompactionRecord> compactions_;



    std::shared_ptr<ConversationToolHost> toolHost_;
    bool agentRunnerEnabled_ = false;
    QHash<QUuid, std::shared_ptr<ConversationAgentRunner>> agentRunners_;
    TurnBudgetPolicy turnBudget_;
    ReplyProvider replyProvider_;
    StructuredReplyProvider structuredReplyProvider_;
    ReplyProvider summaryProvider_;
    LocalTurnPath localTurnPath_;
    InstructedDispatch instructedDispatch_;
    HostLayer relationshipToolLayer_;
    std::shared_ptr<OperationReceiptStore> receiptStore_;
    std::optional<QString> receiptFailure_;

    std::shared_ptr<AgentDatabase> database_;
    std::unique_ptr<ConversationSessionStore> sessions_;
    std::unique_ptr<ConversationTaskBoard> board_;
    std::shared_ptr<HistorySearchIndex> historyIndex_;
    std::unique_ptr<AgentCompactionStore> compactionStore_;
    std::shared_ptr<TurnTraceStore> traceStore_;
    std::shared_ptr<TurnCheckpointStore> checkpointStore_;
    std::shared_ptr<MemoryStore> memoryStore_;
    std::unique_ptr<OperationJournal> journal_;
    std::unique_ptr<BackgroundMemoryReview> memoryReview_;
    std::unique_ptr<ExecutionResultEvents> executionResults_;
    std::unique_ptr<ConversationMemory> memory_;
    std::unique_ptr<ConversationSkills> skills_;
    std::unique_ptr<LiveTurnProgress> progress_;
    std::shared_ptr<RelationshipMemoryStore> relationshipStore_;
    QList<TurnTraceRecord> memoryTraces_;
    QHash<QUuid, qint64> compactionRetryAfterTurn_;

    // Local reply path (src/core/chat_actions).
    QTimeZone timeZone_ = QTimeZone::systemTimeZone();
    // Last, so that it goes first: a turn resumed while the rest of the engine is taken down
    // finds its queue gone and stops.
    std::unique_ptr<ConversationTurnQueue> turnQueue_ = std::make_unique<ConversationTurnQueue>();
};

} // namespace vesk
