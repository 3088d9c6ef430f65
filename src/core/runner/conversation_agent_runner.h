#pragma once

#include "core/agentdb/turn_checkpoint_store.h"
#include "core/base/clock.h"
#include "core/conversation/agent_stop_reason.h"
#include "core/conversation/conversation_model_message.h"
#include "core/conversation/conversation_model_reply.h"
#include "core/conversation/conversation_query_requirement.h"
#include "core/conversation/conversation_turn_checkpoint.h"
#include "core/conversation/conversation_turn_event.h"
#include "core/conversation/turn_budget_state.h"
#include "core/conversation/turn_run_state.h"
#include "core/conversation/turn_trace_record.h"
#include "core/planning/work_context_snapshot.h"
#include "core/tools/conversation_json.h"
#include "core/tools/conversation_tool_call.h"
#include "core/tools/conversation_tool_descriptor.h"
#include "core/tools/conversation_tool_result.h"
#include "core/tools/work_context_item.h"
#include "core/tools/work_item_reference.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

namespace vesk {

class ConversationToolHost;

// The model request of one round: messages and offered tools in, the decoded reply out. Honours
// its stop token (CancellationError); any other failure is an exception whose text the turn shows.
using ConversationStructuredProvider = std::function<QCoro::Task<ConversationModelReply>(
    QList<ConversationModelMessage>, QList<ConversationToolDescriptor>, std::stop_token)>;

// The callbacks through which a running turn reaches the application. Main thread; the runner
// awaits each.
struct ConversationLoopBoundary {
    std::function<QList<ConversationToolDescriptor>()> listTools;
    // The host's result; CancellationError once the token stops (the host call itself may go on).
    std::function<QCoro::Task<ConversationToolResult>(ConversationToolCall, std::stop_token)> execute;
    std::function<std::optional<WorkContextSnapshot>()> snapshot;
    std::function<void(const ConversationToolCall&, const ConversationToolResult&)> onToolResult;
    std::function<void(const ConversationTurnEvent&)> onEvent;
    std::function<bool()> isCancelled;
    std::function<QDateTime()> now;
    // Waits the given seconds; CancellationError when the token stops first.
    std::function<QCoro::Task<void>(double, std::stop_token)> pollSleep;
};

// What the caller of a turn wants to hear, and where the turn reads the task facts. Every member
// may be empty: no notification, never cancelled, the host chain's own snapshot.
struct ConversationTurnHooks {
    std::function<void(const ConversationToolCall&, const ConversationToolResult&)> onToolResult;
    std::function<void(const ConversationTurnEvent&)> onEvent;
    std::function<bool()> isCancelled;
    // The task facts, asked at set-up (when none was observed) and after every write; empty: the
    // host chain's `workContextSnapshot()`.
    std::function<std::optional<WorkContextSnapshot>()> snapshot;
};

// Runs the agent turns of one conversation session: model rounds, the tool calls of each round
// through the session's host chain, the stops with their replies, and the unfinished turn kept as
// a checkpoint (in memory and, when set, in the agent database). A turn never fails: every failure
// is a stop reason with a reply that says what was done.
//
// Main thread only; its coroutines run there and suspend at every model request, host call and
// poll sleep, so registrations may come in between. The caller runs at most one turn per session
// at a time. Waiting for the model and the hosts watches `isCancelled` every 20 ms on the clock.
class ConversationAgentRunner {
public:
    struct Config {
        TurnBudgetPolicy budget;
        qint64 maxMessages = 32;
        qint64 maxTextBytes = 60000;
        bool operator==(const Config&) const = default;
    };

    struct RunResult {
        ConversationAgentStopReason stopReason = ConversationAgentStopReason::completed;
        qint64 stepsCount = 0;
        QString finalReply;
        QList<OperationReceipt> receipts;
        qint64 toolCallsCount = 0;
        std::optional<QString> stopExplanation;
        qint64 writesCount = 0;
        QStringList executedToolNames;
        std::optional<QString> operationSummary;
        qint64 attemptedWriteCalls = 0;
        QList<QueryEvidence> evidence;
        qint64 hostExecutionsCount = 0;
        std::optional<TurnTraceRecord> trace;
        bool operator==(const RunResult&) const = default;
    };

    struct IdempotentEntry {
        QString name;
        QString digest;
        ConversationToolResult result;
    };

    struct StoredCheckpoint {
        ConversationTurnCheckpoint info;
        TurnRunState state;
    };

    // The call to execute, or the failed result that refuses it.
    using Resolution = std::variant<ConversationToolCall, ConversationToolResult>;

    explicit ConversationAgentRunner(Config config, Clock& clock = systemClock());
    ConversationAgentRunner(const ConversationAgentRunner&) = delete;
    ConversationAgentRunner& operator=(const ConversationAgentRunner&) = delete;
    ~ConversationAgentRunner();

    const Config& config() const { return config_; }
    void setConfig(const Config& config) { config_ = config; }
    std::shared_ptr<TurnCheckpointStore> checkpointStore() const { return checkpointStore_; }
    void setNowProvider(std::function<QDateTime()> provider) { nowProvider_ = std::move(provider); }
    void setPollSleep(std::function<QCoro::Task<void>(double, std::stop_token)> sleep) { pollSleep_ = std::move(sleep); }
    void setCheckpointStore(std::shared_ptr<TurnCheckpointStore> store) { checkpointStore_ = std::move(store); }
    // Replaces the caps only; the context limits stay.
    void setBudget(const TurnBudgetPolicy& budget) { config_.budget = budget; }

    void registerRecommendations(const QUuid& messageID, const QList<WorkItemReference>& refs, const QUuid& sessionID);
    // `refs` replace the set's references; `shown` join the references already shown, in first-shown
    // order without duplicates.
    void registerResultSet(const QString& id, const QList<WorkItemReference>& refs, const QUuid& sessionID,
                           const QList<WorkItemReference>& shown);
    void registerSelection(const QList<WorkItemReference>& refs, const QUuid& sessionID);

    // A new turn: drops the session's unfinished turn (memory and store) first.
    QCoro::Task<RunResult> runTurn(QString userText, QUuid sessionID, QString turnID,
                                   QList<ConversationModelMessage> initialMessages,
                                   std::optional<WorkContextSnapshot> observedSnapshot,
                                   std::shared_ptr<const ConversationQueryVerifying> queryVerification,
                                   ConversationToolHost& toolHost, ConversationStructuredProvider structuredProvider,
                                   ConversationTurnHooks hooks);
    // Continues the session's unfinished turn with a fresh tool quota; nothing without one.
    QCoro::Task<std::optional<RunResult>> resumeTurn(QUuid sessionID, std::optional<WorkContextSnapshot> observedSnapshot,
                                                     std::shared_ptr<const ConversationQueryVerifying> queryVerification,
                                                     ConversationToolHost& toolHost,
                                                     ConversationStructuredProvider structuredProvider,
                                                     ConversationTurnHooks hooks);
    std::optional<ConversationTurnCheckpoint> pendingCheckpoint(const QUuid& sessionID) const;
    void discardCheckpoint(const QUuid& sessionID);

    // The turn itself over a ready boundary (what runTurn and resumeTurn hand over to).
    QCoro::Task<RunResult> executeTurn(QString userText, QUuid sessionID, QString turnID,
                                       QList<ConversationModelMessage> initialMessages,
                                       std::optional<WorkContextSnapshot> observedSnapshot,
                                       std::shared_ptr<const ConversationQueryVerifying> queryVerification,
                                       std::optional<TurnRunState> resume, ConversationStructuredProvider structuredProvider,
                                       ConversationLoopBoundary boundary);
    ConversationLoopBoundary makeBoundary(ConversationToolHost& toolHost, ConversationTurnHooks hooks);

    // Strips the runner-filled keys and turns result sets, recommendations, the selection and
    // `when` into concrete arguments, or refuses with a correction for the model.
    Resolution resolveToolCall(const QString& callID, const QString& name, const ConversationJSON& arguments,
                               const QUuid& sessionID, const QHash<WorkItemReference, WorkContextItem>& baseline,
                               const QDateTime& frozenNow, const QTimeZone& scheduleTimeZone) const;

    // How long a wait for the model or a host goes before `isCancelled` is asked again.
    void setCancelWatchInterval(std::chrono::milliseconds interval) { cancelWatch_ = interval; }
    std::chrono::milliseconds cancelWatchInterval() const { return cancelWatch_; }
    Clock& clock() const { return clock_; }
    QDateTime now() const { return nowProvider_(); }

    // --- texts and pure helpers ------------------------------------------------------------------
    // The reply of a turn that stopped for the user's review, shown in the chat: in the running
    // language.
    static QString awaitingReviewReply();
    static QString wrapUpInstruction();
    static QString resumeInstruction();
    static QString noChangeFootnote();

    // The 21 tool names the runner knows, and the write and logged side-effect ones among them.
    static const QStringList& allKnownToolNames();
    static const QSet<QString>& writeTools();
    static const QSet<QString>& loggedSideEffectTools();

    // "ws_" and 32 hex digits of SHA-256 over turn, tool name and arguments digest.
    static QString writeStepID(const QString& turnID, const QString& name, const QString& digest);
    static bool asksWhetherChanged(const QString& text);
    // "本轮真实操作：..." with the failures' details; nothing when nothing counts.
    static std::optional<QString> operationSummary(const QList<ConversationToolItemResult>& items);
    static bool looksLikeTextToolCall(const QString& text, const QStringList& offered);
    // The empty text is an empty object; text that is not JSON gives nothing.
    static std::optional<ConversationJSON> parseArguments(const QString& text);
    static QString defaultCorrection(const QString& reason);
    static QString noWriteReply(const QString& modelReply, const std::optional<QString>& answer);
    static QString withAvailableTools(const std::optional<QString>& reason, const QStringList& available);
    // The expectations (title, detail and date) of the referenced items the turn read, as a JSON
    // list; references outside the baseline are left out.
    static ConversationJSON lifecycleExpectations(const std::optional<ConversationJSON>& refs,
                                                  const QHash<WorkItemReference, WorkContextItem>& baseline);
    static ConversationTurnCheckpoint checkpointInfo(const TurnRunState& state, ConversationAgentStopReason reason,
                                                     const std::optional<QString>& explanation,
                                                     const std::optional<QString>& readRevision, qint64 maxToolAttempts);

private:
    friend class ConversationAgentTurn;

    struct IdempotencyRecord {
        QString turnID;
        QMap<QString, IdempotentEntry> entries;
    };

    Config config_;
    Clock& clock_;
    std::function<QDateTime()> nowProvider_;
    std::function<QCoro::Task<void>(double, std::stop_token)> pollSleep_;
    QHash<QUuid, QMap<QString, QList<WorkItemReference>>> resultSets_;
    QHash<QUuid, QMap<QString, QList<WorkItemReference>>> shownRefs_;
    QHash<QUuid, QHash<QUuid, QList<WorkItemReference>>> messageRecommendations_;
    QHash<QUuid, QList<WorkItemReference>> selections_;
    QHash<QUuid, IdempotencyRecord> idempotentResults_;
    QHash<QUuid, StoredCheckpoint> checkpoints_;
    std::shared_ptr<TurnCheckpointStore> checkpointStore_;
    std::chrono::milliseconds cancelWatch_{20};
};

} // namespace vesk
