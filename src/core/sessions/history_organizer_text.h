#pragma once

#include "core/organizer/task_history_batch.h"
#include "core/organizer/task_history_organizer.h"

#include <QString>

namespace vesk {

// The history organizer's words as the task desk and the organizer sheet show them, in the
// running language. The organizer itself writes its reasons and summaries in Chinese (they are
// stored with its batches); these read them, and a report's counts, in the window's language. Any
// thread.
namespace HistoryOrganizerText {

// "扫描 3 · 合并 2 · 保留 1".
QString summaryLine(const TaskHistoryOrganizer::Report& report);
QString summaryLine(const TaskHistoryBatchReport& report);
// "扫描 5 · 合并 1", then the non-empty workstream counts ("任务组 n", "独立 n", "日程移除 n").
QString workstreamSummaryLine(const TaskHistoryOrganizer::Report& report);
// A reason the organizer wrote (a candidate's or workstream's, a held member's, a blocked plan's,
// a refused apply's or undo's), stored by this run or an earlier one.
QString reason(const QString& text);

} // namespace HistoryOrganizerText

} // namespace vesk
