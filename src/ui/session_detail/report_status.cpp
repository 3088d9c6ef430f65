#include "ui/session_detail/report_status.h"

#include <cmath>

namespace vesk {

ReportLayout reportLayout(const ReportStatusInputs& in)
{
    ReportLayout layout;
    layout.reanalyzeShown = in.hasAnalysis;
    layout.reanalyzeEnabled = in.hasAnalysis && !in.isAnalyzing && !in.batchRunning;
    layout.progressCard = in.isAnalyzing && in.analyzingThis;
    layout.analyzePrompt = !layout.progressCard && !in.hasAnalysis && !in.isAnalyzing;
    layout.sections = in.hasReportData;
    layout.emptyState = !in.hasReportData && in.hasAnalysis && !in.isAnalyzing;
    return layout;
}

std::optional<QString> estimatedTimeRemaining(const std::optional<QDateTime>& start, int framesDone,
                                              int totalFrames, const QDateTime& now)
{
    if (!start || framesDone < 1 || framesDone >= totalFrames)
        return std::nullopt;
    const double elapsed = double(start->msecsTo(now)) / 1000.0;
    const double remaining = elapsed / framesDone * (totalFrames - framesDone);
    // A clock set back gives a negative elapsed time; nothing sensible to say then.
    if (!std::isfinite(remaining) || remaining < 0 || remaining > 1e12)
        return std::nullopt;
    const qint64 r = qint64(remaining);
    if (r > 59 && r < 3600) {
        const qint64 minutes = r / 60;
        const qint64 seconds = r % 60;
        if (seconds == 0)
            return QString::number(minutes) + QStringLiteral("分钟");
        return QString::number(minutes) + QStringLiteral("分") + QString::number(seconds) + QStringLiteral("秒");
    }
    if (r >= 3600)
        return QString::number(r / 3600) + QStringLiteral("小时") + QString::number((r / 60) % 60) + QStringLiteral("分");
    return QString::number(r) + QStringLiteral("秒");
}

} // namespace vesk
