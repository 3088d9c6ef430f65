#include "ui/session_detail/report_status.h"

#include "core/config/l10n.h"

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
            return L10n::format(QStringLiteral("%lld分钟"), minutes);
        return L10n::format(QStringLiteral("%lld分%lld秒"), minutes, seconds);
    }
    if (r >= 3600)
        return L10n::format(QStringLiteral("%lld小时%lld分"), qint64(r / 3600), qint64((r / 60) % 60));
    return L10n::format(QStringLiteral("%lld秒"), r);
}

} // namespace vesk
