#pragma once

#include "core/execution/agent_execution_run.h"
#include "core/timeline/timeline_item.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// How long a handed-over task took from its dispatch to its settled state, against the estimate
// the plan carries: the saving or the excess, with a line that says how it was computed. The
// texts are Chinese in both languages, as the plan's other duration texts.
namespace ExecutionTiming {

struct Summary {
    QString text;
    std::optional<QString> formula;
    bool operator==(const Summary&) const = default;
};

// "45 分钟", "2 小时", "1 小时 30 分"; "0 分钟" below one.
QString durationText(qint64 minutes);

// Nothing while the run is not settled, when it took under a minute or over twelve hours, or
// when its end lies before its start.
std::optional<Summary> summary(AgentExecutionStatus status, const QList<AgentExecutionEvent>& events,
                               const QDateTime& createdAt, std::optional<int> shownMinutes);
std::optional<Summary> summary(const AgentExecutionRun& run, const TimelineItem& item);

} // namespace ExecutionTiming

} // namespace vesk
