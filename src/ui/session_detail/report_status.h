#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// What decides the report tab's frame: the recording, the engine and the store's data.
struct ReportStatusInputs {
    bool hasAnalysis = false;      // the recording is flagged analysed
    bool isAnalyzing = false;      // the engine runs any analysis
    bool analyzingThis = false;    // ... and it is this recording's
    bool batchRunning = false;     // a batch analysis of several recordings runs
    bool hasReportData = false;
};

// Which parts of the report tab show.
struct ReportLayout {
    bool reanalyzeShown = false;
    bool reanalyzeEnabled = false;
    bool progressCard = false;
    bool analyzePrompt = false;
    bool sections = false;     // the report's sections and the export bar
    bool emptyState = false;

    bool operator==(const ReportLayout&) const = default;
};

ReportLayout reportLayout(const ReportStatusInputs& in);

// The remaining time of a running analysis ("45秒", "3分10秒", "3分钟", "1小时2分"); none without a
// start, before the first frame and once every frame is done.
std::optional<QString> estimatedTimeRemaining(const std::optional<QDateTime>& start, int framesDone,
                                              int totalFrames, const QDateTime& now);

} // namespace vesk
