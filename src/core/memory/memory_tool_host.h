#pragma once

#include "core/agentdb/execution_result_event_text.h"
#include "core/conversation/turn_receipt_collector.h"
#include "core/memory/memory_store.h"
#include "core/toolhost/conversation_tool_host.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>

namespace vesk {

// The item codes of memory results.
namespace ConversationMemoryCode {
inline const QString updated = QStringLiteral("memory_updated");
inline const QString unchanged = QStringLiteral("memory_unchanged");
inline const QString rejected = QStringLiteral("memory_rejected");
inline const QString blocked = QStringLiteral("memory_blocked");
} // namespace ConversationMemoryCode

// The receipt lines a turn's memory results leave: one collector with the memory wording.
struct ConversationMemoryReceiptCollector {
    TurnReceiptCollector inner{TurnReceiptConfig::memory()};

    void record(const ConversationToolResult& result) { inner.record(result); }
    bool isEmpty() const { return inner.isEmpty(); }
    bool hasUpdate() const { return inner.hasUpdate(); }
    QString render() const { return inner.render(); }
    bool operator==(const ConversationMemoryReceiptCollector&) const = default;
};

// Offers the chat model the "memory" tool over the store and passes every other call and question
// to the host it wraps. One per agent turn; main thread. After three refused writes in a turn it
// refuses further writes without touching the store.
//
// A turn whose context carries text from the screen or from outside (the taint: set by the engine
// for what the prompt holds, by the history search for recognition hits, and here for the tools
// that read tasks, suggestions and external results) may write only the user's own words: every
// added or replacing text, and every removal's match, must be a piece of what the user wrote in the
// conversation (ignoring case, width, spaces and punctuation), and is then written as said in the
// conversation. Anything else is refused with the advice to ask the user, whose own answer then
// carries the words. The model cannot mark a turn clean: the host decides.
class MemoryToolHost : public ConversationToolHost {
public:
    static constexpr int maxFailuresPerTurn = 3;

    // `earlierUserMessages`: what the user wrote before in the conversation; `userMessage` is this
    // turn's.
    MemoryToolHost(std::shared_ptr<ConversationToolHost> base, std::shared_ptr<MemoryStore> store,
                   QSet<MemorySource> allowedSources, std::shared_ptr<UntrustedContentTaint> taint,
                   std::optional<QString> userMessage, QStringList earlierUserMessages = {});

    // The refusal of a write from a turn that carries outside text.
    static QString outsideTextRefusal();
    // Whether `text` is, ignoring case, width, spaces and punctuation, a piece of one of the messages.
    static bool isUserWords(const QString& text, const QStringList& userMessages);

    // The wrapped list, with the memory tool appended unless a tool of its name is listed already.
    QList<ConversationToolDescriptor> listTools() override;
    ConversationToolExecution execute(const ConversationToolCall& call) override;
    QList<AgentTarget> installedAgentTargets() override { return base_->installedAgentTargets(); }
    QList<AgentExecutionRun> executionRuns() override { return base_->executionRuns(); }
    QString contextBrief(const QUuid& sessionID) override { return base_->contextBrief(sessionID); }
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return base_->workContextSnapshot(); }

    int failures() const { return failures_; }

    // The model's arguments as a batch (default source inferred), or the reason they cannot be one.
    static std::variant<MemoryBatch, MemoryRejection> parse(const ConversationJSON& arguments);
    // What the model reads back: the status, the blocks (in full where touched or refused), the
    // change lines, notices, the refusal and a note.
    static ConversationJSON payload(const MemoryApplyResult& result, const std::optional<MemoryRejection>& rejection);

private:
    ConversationToolResult write(const ConversationToolCall& call);
    ConversationToolResult refused(const ConversationToolCall& call, const MemoryRejection& rejection,
                                   const MemoryApplyResult& result);

    std::shared_ptr<ConversationToolHost> base_;
    std::shared_ptr<MemoryStore> store_;
    QSet<MemorySource> allowedSources_;
    std::shared_ptr<UntrustedContentTaint> taint_;
    std::optional<QString> userMessage_;
    QStringList userMessages_;  // this turn's and the earlier ones
    int failures_ = 0;
};

} // namespace vesk
