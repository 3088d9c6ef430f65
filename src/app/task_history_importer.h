#pragma once

#include "core/capture/recording_session.h"
#include "core/episodes/agent_tool_memory.h"
#include "core/episodes/task_episode_loop.h"
#include "core/execution/agent_execution_run.h"
#include "core/segmentation/pending_action.h"

#include <QList>
#include <QString>

#include <atomic>
#include <optional>

namespace vesk {

// Turns what the application already holds about past tasks into task memory: the suggestions of
// the analysed recordings with the user's decisions and frame feedback, the plan items of the
// timeline and its archive, the runs of outside agent tools and the lessons learned from them. Runs
// at every start; the task memory merges a fact it already has into the same episode, so repeats
// change nothing, and with a coverage record (TaskHistoryCoverage) what the last import covered is
// not handed to the memory again, nor are files unchanged since read again. It reads a recording's
// summary rather than its whole analysis, and writes the summaries it had to make from analyses.
namespace TaskHistoryImporter {

// The facts in this order: per analysed session its suggestions (each followed by its feedback
// record when the session has readable feedback), the plan items (calendar items left out, the
// archive copy of an item winning over its timeline copy), the runs, the lessons. Files that cannot
// be read or decoded contribute nothing. Any thread: it reads files only.
QList<HistoricalTaskRecord> records(const QString& dataDirectory, const QList<RecordingSession>& sessions,
                                    const QList<AgentExecutionRun>& runs, const QList<AgentToolMemory>& memories);

// Hands records() to the task memory in slices as they are read, holding one slice at a time, and
// logs "[TaskMemory] history import: new=N updated=N skipped=N unchanged=N" (unchanged: units
// passed over as the coverage had them). A set `stop` ends the import between two slices (the
// application quits); what was imported stays. Never fails.
//
// With a `coverageFolder` (the task memory's folder) the record of what the last import covered
// is read there first: a unit (a recording's facts, a plan item, a run, a lesson) whose facts are
// those it noted is not handed to the memory, and a recording whose files, or a plan whose two
// files, are as it noted are not read. Once the import ended, or stopped, the record is replaced
// with what the memory now holds; a unit whose facts could not all be saved is left out of it, so
// the next import tries it again.
TaskHistoryImportReport importExisting(TaskEpisodeLoop& memory, const QString& dataDirectory,
                                       const QList<RecordingSession>& sessions, const QList<AgentExecutionRun>& runs,
                                       const QList<AgentToolMemory>& memories,
                                       const std::atomic_bool* stop = nullptr, const QString& coverageFolder = {});

// The episode category of a suggestion's kind: "communication" (also a meeting), "review" (a
// document) or "routine".
QString episodeCategory(ActionType type);

// The episode outcome of a run: the review's when reviewed, else its status's (none while open).
std::optional<TaskEpisodeOutcome> executionOutcome(const AgentExecutionRun& run);

// The line right after the first line that is exactly "# 任务", trimmed; `fallback` when there is
// no such line or the line after it is blank.
QString title(const QString& prompt, const QString& fallback);

} // namespace TaskHistoryImporter

} // namespace vesk
