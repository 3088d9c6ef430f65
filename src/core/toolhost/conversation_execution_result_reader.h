#pragma once

#include "core/execution/agent_execution_run.h"
#include "core/tools/conversation_task_tool_arguments.h"
#include "core/tools/conversation_tool_result.h"
#include "core/tools/execution_result_records.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// The structured state of a run status: a partial completion is unknown, not completed.
ExecutionResultState executionResultState(AgentExecutionStatus status);

// Answers read_execution_result from the stored runs: which runs a request names, each read into
// an item, and one item result for every run read and for everything asked for and not found.
// Reads only what it is given; pure, any thread (the default primary-id lookup takes the merge
// ledger's lock).
namespace ConversationExecutionResultReader {

inline constexpr qsizetype finalResponseLimit = 2000; // user-perceived characters kept of a reply
inline constexpr qsizetype resultBlockOriginalLineLimit = 14;
inline constexpr qsizetype resultBlockOriginalCharacterLimit = 1200;
inline constexpr qsizetype defaultRecentCount = 3; // runs read when the request names none
inline constexpr qsizetype listLimit = 20;          // entries kept of each reported list
QString unavailablePhrase();                          // "暂时无法得知结果"

// A task identifier to its title; nothing when the caller does not know it.
using TitleLookup = std::function<std::optional<QString>(const QString& taskID)>;
// A task identifier to the one that survived merges.
using PrimaryIDLookup = std::function<QString(const QString& taskID)>;

// The reading of one run; `titleOf` is called once.
ConversationExecutionResultItem item(const AgentExecutionRun& run, const TitleLookup& titleOf);
// The tool's result: runs newest first (the greater id first on equal times), filtered by agent
// (trimmed, case-insensitive display name), run ids before references, the three newest when
// nothing is named. Without `primaryID`, the process-wide merge ledger resolves identifiers.
ConversationToolResult read(const QString& callID, const QList<AgentExecutionRun>& runs,
                            const ConversationReadExecutionResultRequest& request, const TitleLookup& titleOf,
                            const PrimaryIDLookup& primaryID = {});

} // namespace ConversationExecutionResultReader

} // namespace vesk
