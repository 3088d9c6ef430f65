#pragma once

#include "core/capture/recording_session.h"
#include "core/segmentation/frame_analysis.h"
#include "core/segmentation/session_analysis.h"
#include "core/theme/vesk_palette.h"
#include "core/vision/work_category_classifier.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QTimeZone>

#include <utility>

namespace vesk {

// The facts of the device that a report depends on besides its data: the time that stands in for
// frame times when there are none, the time zone of every clock and date text, and the palette
// whose CSS custom properties the document declares.
struct ReportContext {
    QDateTime now;
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    VeskPalette palette = VeskPalette::lightClassic();

    // The current time and the process's current theme palette.
    static ReportContext current(const QDateTime& now);
};

// Turns one aggregated analysis of a day, a week or one recording into the narrative report: a
// self-contained HTML document in fixed Simplified Chinese with no links, no external resources
// and no messages to the application. No model call and no state; main thread.
class NarrativeReportGenerator {
public:
    NarrativeReportGenerator() = delete;

    struct TimelineSeg {
        QString appName;
        double widthPct = 0;   // share of the total duration, percent
        qint64 durationSec = 0;
        QString color;
        bool operator==(const TimelineSeg&) const = default;
    };
    struct AppDist {
        QString name;
        double percentage = 0; // share of frames, percent
        QString color;
        bool operator==(const AppDist&) const = default;
    };
    struct SwitchEvt {
        QString time;          // "HH:mm:ss"
        QString fromApp;
        QString toApp;
        qint64 stayDuration = 0; // seconds in fromApp before the switch
        QString color;           // of toApp
        bool operator==(const SwitchEvt&) const = default;
    };
    struct TaskType {
        WorkCategory category = WorkCategory::other;
        QString name;
        double percentage = 0;
        QString durationFormatted;
        QString primaryApp;
        QString color;
        QString cssClass;
        bool operator==(const TaskType&) const = default;
    };
    struct Episode {
        qint64 index = 0;      // 1-based
        WorkCategory category = WorkCategory::other;
        QString name;
        QString meta;          // application of the run's last frame
        qint64 durationSeconds = 0;
        QString durationFormatted;
        QString color;
        bool operator==(const Episode&) const = default;
    };
    // Application name to colour, in the order the colours were handed out (most frames first).
    struct ColorMap {
        QList<std::pair<QString, QString>> entries;
        QString colorOf(const QString& appName) const; // "#71717a" when the application has none
    };

    // Everything the document shows, computed before any HTML is written.
    struct Figures {
        bool exportMode = false;
        QString dateStr;
        QString weekday;
        qint64 sessionCount = 0;
        QString totalMinFormatted;
        qint64 switchCount = 0;
        qint64 avgInterval = 0;
        QString startStr;
        QString endStr;
        QList<TimelineSeg> segments;
        QList<AppDist> appDist;
        QList<TaskType> taskTypes;
        QList<Episode> episodes;
        qsizetype longestEpisodeIdx = 0;
        QList<SwitchEvt> switchEvents;
        qint64 remainingSwitches = 0;
        QString longestFocusStr;
        qint64 longestFocusSec = 0;
        qint64 deepWorkMin = 0;
        int peakHour = 0;
        qint64 peakPct = 0;
        qint64 focusScore = 0;
        qint64 uniqueApps = 0;
        qint64 totalTasks = 0;
        ColorMap colorMap;
        QString heroTitle;       // carries tags; inserted as it is
        QString scopeLead;       // carries tags; inserted as it is
        QString longestFocusLead;
        QString noDeepWorkLead;
    };

    static inline const QString fallbackColor = QStringLiteral("#71717a");

    // The complete document. `sessions` only counts; `analysis` is already merged over the range,
    // its frames in capture order; `metrics` come from InsightEngine::computeMetrics with the same
    // `captureInterval`, the seconds one frame stands for. `exportMode` adds the style rules that
    // flatten the page into one tall image; `isWeek` selects the week wording and date line.
    // Never fails: no data still gives a full document.
    static QString generate(const QList<RecordingSession>& sessions, const SessionAnalysis& analysis,
                            const WorkMetrics& metrics, double captureInterval, bool exportMode, bool isWeek,
                            const ReportContext& context);

    // The steps of generate, exposed for their tests.
    static Figures computeFigures(const QList<RecordingSession>& sessions, const SessionAnalysis& analysis,
                                  const WorkMetrics& metrics, double captureInterval, bool exportMode, bool isWeek,
                                  const ReportContext& context);
    static QString buildHTML(const Figures& figures, const VeskPalette& palette);

    static ColorMap buildAppColorMap(const QMap<QString, qint64>& appUsage);
    static QList<TimelineSeg> computeTimelineSegments(const QList<FrameAnalysis>& frames, double totalSeconds,
                                                      const ColorMap& colorMap, double captureInterval);
    static QList<AppDist> computeAppDistribution(const QMap<QString, qint64>& appUsage, const ColorMap& colorMap);
    static QList<TaskType> computeTaskTypes(const QList<FrameAnalysis>& frames, double captureInterval);
    static QList<Episode> computeTaskEpisodes(const QList<FrameAnalysis>& frames, double captureInterval);
    // The first `limit` application switches. A stay lasts one capture interval per frame.
    static QList<SwitchEvt> computeSwitchEvents(const QList<FrameAnalysis>& frames, const ColorMap& colorMap,
                                                int limit, double captureInterval, const QTimeZone& timeZone);
    // (hour, percent of frames)
    static std::pair<int, qint64> computePeakHour(const QList<FrameAnalysis>& frames, const QTimeZone& timeZone);
    // (dateStr, weekday) of a week report.
    static std::pair<QString, QString> weekDateLine(const QList<FrameAnalysis>& frames, const QTimeZone& timeZone);

    // "45 秒", "12 分 05 秒", "12 分 0 秒"
    static QString formatDuration(qint64 seconds);
    // "25:00", "3:07", "45s"
    static QString formatMinSec(qint64 seconds);

    // The application's class token: spaces and full stops become hyphens, lower case, every
    // scalar other than an ASCII letter, digit or hyphen becomes its hex value, cut to 32.
    static QString cssClassName(const QString& appName);
    // & < > and the double quote; the apostrophe stays.
    static QString escapeHTML(const QString& text);

    static QString categoryLabel(WorkCategory category);
    static QString categoryColor(WorkCategory category);
    static QString categoryCSSClass(WorkCategory category);
};

} // namespace vesk
