#include "ui/plan/execution_timing.h"

#include "core/config/l10n.h"

#include <algorithm>

namespace vesk::ExecutionTiming {

QString durationText(qint64 minutes)
{
    if (minutes < 1)
        return P(QStringLiteral("0 分钟"), QStringLiteral("0 min"));
    if (minutes < 60)
        return P(QStringLiteral("%1 分钟"), QStringLiteral("%1 min")).arg(minutes);
    if (minutes % 60 == 0)
        return P(QStringLiteral("%1 小时"), QStringLiteral("%1 h")).arg(minutes / 60);
    return P(QStringLiteral("%1 小时 %2 分"), QStringLiteral("%1 h %2 min")).arg(minutes / 60).arg(minutes % 60);
}

std::optional<Summary> summary(AgentExecutionStatus status, const QList<AgentExecutionEvent>& events,
                               const QDateTime& createdAt, std::optional<int> shownMinutes)
{
    if (!isTerminal(status))
        return std::nullopt;
    const auto last = std::find_if(events.rbegin(), events.rend(), [](const AgentExecutionEvent& e) { return isTerminal(e.status); });
    if (last == events.rend())
        return std::nullopt;
    // Whole minutes, truncated toward zero: an end before the start gives none.
    const qint64 actual = createdAt.secsTo(last->at) / 60;
    if (actual < 1 || actual > 720)
        return std::nullopt;
    const QString statusName = displayName(status);
    if (!shownMinutes || *shownMinutes < 1)
        return Summary{P(QStringLiteral("实际耗时 %1（从派发到「%2」）"), QStringLiteral("Took %1 (from dispatch to “%2”)"))
                           .arg(durationText(actual), statusName),
                       std::nullopt};
    const qint64 estimate = *shownMinutes;
    if (estimate >= actual)
        return Summary{P(QStringLiteral("实际耗时 %1 · 预计节省 %2（估算）"), QStringLiteral("Took %1 · about %2 saved (estimate)"))
                           .arg(durationText(actual), durationText(estimate - actual)),
                       P(QStringLiteral("＝预计 %1 − 实际 %2 分钟；「预计」是任务上记的耗时——你在详情里改过的按你改的，没改过的是类别默认值，都不是测量值"),
                         QStringLiteral("= estimated %1 − actual %2 min; the estimate is the duration on the task: yours where "
                                        "you changed it in the details, the category's default otherwise, never a measurement"))
                           .arg(estimate)
                           .arg(actual)};
    return Summary{P(QStringLiteral("实际耗时 %1，比预计多 %2"), QStringLiteral("Took %1, %2 longer than estimated"))
                       .arg(durationText(actual), durationText(actual - estimate)),
                   P(QStringLiteral("＝从派发到「%1」的墙钟时间；预计 %2 分钟是任务上记的耗时"),
                     QStringLiteral("= wall-clock time from dispatch to “%1”; the estimated %2 min is the duration on the task"))
                       .arg(statusName)
                       .arg(estimate)};
}

std::optional<Summary> summary(const AgentExecutionRun& run, const TimelineItem& item)
{
    return summary(run.status(), run.events(), run.createdAt(), item.shownMinutes());
}

} // namespace vesk::ExecutionTiming
