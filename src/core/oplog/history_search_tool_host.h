#pragma once

#include "core/agentdb/execution_result_event_text.h"
#include "core/oplog/history_search_index.h"
#include "core/toolhost/conversation_tool_host.h"

#include <QTimeZone>

#include <memory>
#include <optional>

namespace vesk {

// Offers the chat model "search_history" over the history index and passes every other call and
// question to the host it wraps. Built for one agent turn; main thread. A search that returns
// screen-recognition hits marks the turn's taint, so later memory writes of the turn know that
// screen text entered it.
class HistorySearchToolHost : public ConversationToolHost {
public:
    HistorySearchToolHost(std::shared_ptr<ConversationToolHost> base, std::shared_ptr<HistorySearchIndex> index,
                          QUuid sessionID, std::optional<qint64> currentTurn,
                          std::shared_ptr<UntrustedContentTaint> taint);

    // The wrapped list, with this tool appended unless a tool of its name is listed already.
    QList<ConversationToolDescriptor> listTools() override;
    ConversationToolExecution execute(const ConversationToolCall& call) override;
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return base_->workContextSnapshot(); }
    QList<AgentTarget> installedAgentTargets() override { return base_->installedAgentTargets(); }
    QList<AgentExecutionRun> executionRuns() override { return base_->executionRuns(); }
    QString contextBrief(const QUuid& sessionID) override { return base_->contextBrief(sessionID); }

    // The result data the model reads: query, mode, count, hasMore, hits and a note.
    static ConversationJSON payload(const QString& query, const HistorySearchIndex::Result& result,
                                    const QTimeZone& timeZone);
    // "yyyy-MM-dd HH:mm 周X" in the zone.
    static QString formatTime(const QDateTime& date, const QTimeZone& timeZone);

private:
    ConversationToolResult search(const ConversationToolCall& call);

    std::shared_ptr<ConversationToolHost> base_;
    std::shared_ptr<HistorySearchIndex> index_;
    QUuid sessionID_;
    std::optional<qint64> currentTurn_;
    std::shared_ptr<UntrustedContentTaint> taint_;
};

} // namespace vesk
