#pragma once

#include "core/agentdb/execution_result_event_text.h"
#include "core/conversation/turn_receipt_collector.h"
#include "core/memory/memory_store.h"
#include "core/toolhost/conversation_tool_host.h"

#include <QSet>
#include <QString>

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
// refuses further writes without touching the store; once the turn has read screen content, every
// write is forced to the screen source.
class MemoryToolHost : public ConversationToolHost {
public:
    static constexpr int maxFailuresPerTurn = 3;

    MemoryToolHost(std::shared_ptr<ConversationToolHost> base, std::shared_ptr<MemoryStore> store,
                   QSet<MemorySource> allowedSources, std::shared_ptr<UntrustedContentTaint> taint,
                   std::optional<QString> userMessage);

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
    int failures_ = 0;
};

} // namespace vesk
