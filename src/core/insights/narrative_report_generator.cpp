#include "core/insights/narrative_report_generator.h"

#include "core/config/l10n.h"

#include "core/config/vesk_date_formatters.h"
#include "core/insights/c_number_format.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

namespace vesk {

namespace {

const std::array<const char*, 8> appColorPalette{"#818cf8", "#38bdf8", "#fbbf24", "#34d399",
                                                 "#f472b6", "#fb923c", "#a78bfa", "#2dd4bf"};

// Entries of the usage map by frame count, highest first; equal counts keep the map's (name) order.
QList<std::pair<QString, qint64>> byCount(const QMap<QString, qint64>& appUsage)
{
    QList<std::pair<QString, qint64>> entries;
    for (auto it = appUsage.cbegin(); it != appUsage.cend(); ++it)
        entries.append({it.key(), it.value()});
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return entries;
}

QString formatted(const QDateTime& time, const QString& pattern, const QTimeZone& zone,
                  const std::optional<QLocale>& locale = {})
{
    return VeskDateFormatters::string(time, pattern, locale, zone);
}

qint64 truncated(double value)
{
    return qint64(std::trunc(value));
}

} // namespace

ReportContext ReportContext::current(const QDateTime& now)
{
    ReportContext context;
    context.now = now;
    context.timeZone = QTimeZone::systemTimeZone();
    context.palette = VeskTheme::palette();
    return context;
}

QString NarrativeReportGenerator::ColorMap::colorOf(const QString& appName) const
{
    for (const auto& [name, color] : entries) {
        if (name == appName)
            return color;
    }
    return fallbackColor;
}

QString NarrativeReportGenerator::categoryLabel(WorkCategory category)
{
    switch (category) {
    case WorkCategory::deepWork:
        return L10n::string(QStringLiteral("深度工作"));
    case WorkCategory::communication:
        return L10n::string(QStringLiteral("即时通讯"));
    case WorkCategory::information:
        return L10n::string(QStringLiteral("信息处理"));
    case WorkCategory::organization:
        return L10n::string(QStringLiteral("组织管理"));
    case WorkCategory::other:
        return L10n::string(QStringLiteral("其他"));
    }
    return L10n::string(QStringLiteral("其他"));
}

QString NarrativeReportGenerator::categoryColor(WorkCategory category)
{
    switch (category) {
    case WorkCategory::deepWork:
        return QStringLiteral("#818cf8");
    case WorkCategory::communication:
        return QStringLiteral("#38bdf8");
    case WorkCategory::information:
        return QStringLiteral("#a78bfa");
    case WorkCategory::organization:
        return QStringLiteral("#34d399");
    case WorkCategory::other:
        return QStringLiteral("#707087");
    }
    return fallbackColor;
}

QString NarrativeReportGenerator::categoryCSSClass(WorkCategory category)
{
    switch (category) {
    case WorkCategory::deepWork:
        return QStringLiteral("task-type-dev");
    case WorkCategory::communication:
        return QStringLiteral("task-type-comm");
    case WorkCategory::information:
        return QStringLiteral("task-type-info");
    case WorkCategory::organization:
        return QStringLiteral("task-type-org");
    case WorkCategory::other:
        return QStringLiteral("task-type-other");
    }
    return QStringLiteral("task-type-other");
}

NarrativeReportGenerator::ColorMap NarrativeReportGenerator::buildAppColorMap(const QMap<QString, qint64>& appUsage)
{
    ColorMap map;
    const auto entries = byCount(appUsage);
    for (qsizetype i = 0; i < entries.size(); ++i)
        map.entries.append({entries[i].first, QString::fromLatin1(appColorPalette[size_t(i) % appColorPalette.size()])});
    return map;
}

QList<NarrativeReportGenerator::AppDist> NarrativeReportGenerator::computeAppDistribution(
    const QMap<QString, qint64>& appUsage, const ColorMap& colorMap)
{
    qint64 total = 0;
    for (qint64 count : appUsage)
        total += count;
    total = std::max<qint64>(total, 1);
    QList<AppDist> result;
    for (const auto& [name, count] : byCount(appUsage))
        result.append({name, double(count) / double(total) * 100, colorMap.colorOf(name)});
    return result;
}

QList<NarrativeReportGenerator::TimelineSeg> NarrativeReportGenerator::computeTimelineSegments(
    const QList<FrameAnalysis>& frames, double totalSeconds, const ColorMap& colorMap, double captureInterval)
{
    QList<TimelineSeg> segments;
    if (frames.size() < 2)
        return segments;
    qsizetype runStart = 0;
    for (qsizetype i = 1; i <= frames.size(); ++i) {
        if (i < frames.size() && frames[i].appName == frames[runStart].appName)
            continue;
        const QString& app = frames[runStart].appName;
        const qint64 seconds = truncated(double(i - runStart) * captureInterval);
        const double width = totalSeconds > 0 ? double(seconds) / totalSeconds * 100 : 0.0;
        segments.append({app, width, seconds, colorMap.colorOf(app)});
        runStart = i;
    }
    return segments;
}

QList<NarrativeReportGenerator::TaskType> NarrativeReportGenerator::computeTaskTypes(const QList<FrameAnalysis>& frames,
                                                                                     double captureInterval)
{
    struct Count {
        WorkCategory category;
        qint64 frames = 0;
        QList<std::pair<QString, qint64>> apps; // first-met order
    };
    QList<Count> counts;
    for (WorkCategory category : allWorkCategories)
        counts.append({category, 0, {}});
    for (const FrameAnalysis& frame : frames) {
        Count& count = counts[qsizetype(WorkCategoryClassifier::classify(frame.appName))];
        ++count.frames;
        auto app = std::find_if(count.apps.begin(), count.apps.end(),
                                [&](const auto& entry) { return entry.first == frame.appName; });
        if (app == count.apps.end())
            count.apps.append({frame.appName, 1});
        else
            ++app->second;
    }
    const double total = double(std::max<qsizetype>(frames.size(), 1));
    std::stable_sort(counts.begin(), counts.end(), [](const Count& a, const Count& b) { return a.frames > b.frames; });
    QList<TaskType> types;
    for (const Count& count : counts) {
        if (count.frames == 0)
            continue;
        QString primary;
        qint64 most = 0;
        for (const auto& [app, n] : count.apps) {
            if (n > most) {
                most = n;
                primary = app;
            }
        }
        types.append({count.category, categoryLabel(count.category), double(count.frames) / total * 100,
                      formatDuration(truncated(double(count.frames) * captureInterval)), primary,
                      categoryColor(count.category), categoryCSSClass(count.category)});
    }
    return types;
}

QList<NarrativeReportGenerator::Episode> NarrativeReportGenerator::computeTaskEpisodes(const QList<FrameAnalysis>& frames,
                                                                                       double captureInterval)
{
    QList<Episode> episodes;
    if (frames.isEmpty())
        return episodes;
    qsizetype runStart = 0;
    WorkCategory runCategory = WorkCategoryClassifier::classify(frames.first().appName);
    for (qsizetype i = 1; i <= frames.size(); ++i) {
        const WorkCategory category =
            i < frames.size() ? WorkCategoryClassifier::classify(frames[i].appName) : runCategory;
        if (i < frames.size() && category == runCategory)
            continue;
        const qint64 seconds = truncated(double(i - runStart) * captureInterval);
        episodes.append({episodes.size() + 1, runCategory, categoryLabel(runCategory), frames[i - 1].appName, seconds,
                         formatMinSec(seconds), categoryColor(runCategory)});
        runStart = i;
        runCategory = category;
    }
    return episodes;
}

QList<NarrativeReportGenerator::SwitchEvt> NarrativeReportGenerator::computeSwitchEvents(
    const QList<FrameAnalysis>& frames, const ColorMap& colorMap, int limit, double captureInterval,
    const QTimeZone& timeZone)
{
    QList<SwitchEvt> events;
    if (frames.size() < 2)
        return events;
    qsizetype lastSwitch = 0;
    for (qsizetype i = 1; i < frames.size(); ++i) {
        if (events.size() >= limit)
            break;
        if (frames[i].appName == frames[i - 1].appName)
            continue;
        // The stay counts the frames spent in the previous application at the recording's own
        // interval, not at a fixed two seconds, so it matches the time the user saw.
        events.append({formatted(frames[i].timestamp, QStringLiteral("HH:mm:ss"), timeZone), frames[i - 1].appName,
                       frames[i].appName, truncated(double(i - lastSwitch) * captureInterval),
                       colorMap.colorOf(frames[i].appName)});
        lastSwitch = i;
    }
    return events;
}

std::pair<int, qint64> NarrativeReportGenerator::computePeakHour(const QList<FrameAnalysis>& frames,
                                                                 const QTimeZone& timeZone)
{
    if (frames.isEmpty())
        return {0, 0};
    std::array<qint64, 24> perHour{};
    for (const FrameAnalysis& frame : frames)
        ++perHour[size_t(frame.timestamp.toTimeZone(timeZone).time().hour())];
    // Hours from 0 upwards: the earliest of equally busy hours wins.
    int peak = 0;
    for (int hour = 1; hour < 24; ++hour) {
        if (perHour[size_t(hour)] > perHour[size_t(peak)])
            peak = hour;
    }
    return {peak, truncated(double(perHour[size_t(peak)]) / double(std::max<qsizetype>(frames.size(), 1)) * 100)};
}

std::pair<QString, QString> NarrativeReportGenerator::weekDateLine(const QList<FrameAnalysis>& frames,
                                                                   const QTimeZone& timeZone)
{
    if (frames.isEmpty())
        return {L10n::string(QStringLiteral("本周")), L10n::string(QStringLiteral("汇总"))};
    const QDateTime first = frames.first().timestamp;
    const QDateTime last = frames.last().timestamp;
    const QString firstText = formatted(first, QStringLiteral("yyyy.MM.dd"), timeZone);
    if (first.toTimeZone(timeZone).date() == last.toTimeZone(timeZone).date())
        return {firstText, L10n::string(QStringLiteral("本周"))};
    return {firstText + QStringLiteral(" \u2013 ") + formatted(last, QStringLiteral("MM.dd"), timeZone),
            L10n::string(QStringLiteral("本周"))};
}

QString NarrativeReportGenerator::formatDuration(qint64 seconds)
{
    const qint64 m = seconds / 60;
    const qint64 s = seconds % 60;
    if (m == 0)
        return L10n::format(QStringLiteral("%@ 秒"), QString::number(s));
    return L10n::format(QStringLiteral("%@ 分 %@ 秒"), QString::number(m),
                        s != 0 ? cformat::zeroPadded(s, 2) : QStringLiteral("0"));
}

QString NarrativeReportGenerator::formatMinSec(qint64 seconds)
{
    if (seconds > 59)
        return QString::number(seconds / 60) + QLatin1Char(':') + cformat::zeroPadded(seconds % 60, 2);
    return QString::number(seconds) + QLatin1Char('s');
}

QString NarrativeReportGenerator::cssClassName(const QString& appName)
{
    QString replaced = appName;
    replaced.replace(QLatin1Char(' '), QLatin1Char('-'));
    replaced.replace(QLatin1Char('.'), QLatin1Char('-'));
    replaced = replaced.toLower();
    QString token;
    for (char32_t scalar : replaced.toUcs4()) {
        const bool keep = (scalar >= U'0' && scalar <= U'9') || (scalar >= U'a' && scalar <= U'z') ||
                          (scalar >= U'A' && scalar <= U'Z') || scalar == U'-';
        if (keep)
            token += QChar(char16_t(scalar));
        else
            token += QString::number(quint32(scalar), 16).rightJustified(2, QLatin1Char('0'));
    }
    return token.left(32);
}

QString NarrativeReportGenerator::escapeHTML(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    escaped.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    escaped.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return escaped;
}

NarrativeReportGenerator::Figures NarrativeReportGenerator::computeFigures(
    const QList<RecordingSession>& sessions, const SessionAnalysis& analysis, const WorkMetrics& metrics,
    double captureInterval, bool exportMode, bool isWeek, const ReportContext& context)
{
    const QList<FrameAnalysis>& frames = analysis.frameAnalyses;
    const QTimeZone& zone = context.timeZone;
    const QDateTime firstTime = frames.isEmpty() ? context.now : frames.first().timestamp;
    const QDateTime lastTime = frames.isEmpty() ? context.now : frames.last().timestamp;

    Figures f;
    f.exportMode = exportMode;
    f.colorMap = buildAppColorMap(analysis.appUsage);
    // The weekday is written in the running language.
    const QLocale locale(P(QStringLiteral("zh_CN"), QStringLiteral("en_US")));
    f.dateStr = formatted(firstTime, QStringLiteral("yyyy.MM.dd"), zone, locale);
    f.weekday = formatted(firstTime, QStringLiteral("EEEE"), zone, locale);
    if (isWeek)
        std::tie(f.dateStr, f.weekday) = weekDateLine(frames, zone);
    f.heroTitle = isWeek ? L10n::string(QStringLiteral("你的一周<br>被见证了"))
                         : L10n::string(QStringLiteral("你的一天<br>被见证了"));
    f.sessionCount = sessions.size();
    f.totalMinFormatted = formatDuration(truncated(metrics.totalDurationSeconds));
    if (isWeek) {
        f.scopeLead = L10n::format(QStringLiteral("在这一周 <strong>%@</strong> 的记录里（共 %@ 段录制），"),
                                   f.totalMinFormatted, f.sessionCount);
        f.longestFocusLead = L10n::string(QStringLiteral("这一周你最长的一次不间断专注，"));
        f.noDeepWorkLead = L10n::string(QStringLiteral("这一周"));
    } else {
        f.scopeLead = L10n::format(QStringLiteral("在这段 <strong>%@</strong> 的录制中，"), f.totalMinFormatted);
        f.longestFocusLead = L10n::string(QStringLiteral("今天你最长的一次不间断专注，"));
        f.noDeepWorkLead = L10n::string(QStringLiteral("今天"));
    }
    f.switchCount = metrics.contextSwitchCount;
    f.avgInterval = f.switchCount >= 1 ? truncated(metrics.totalDurationSeconds / double(f.switchCount)) : 0;
    f.segments = computeTimelineSegments(frames, metrics.totalDurationSeconds, f.colorMap, captureInterval);
    f.appDist = computeAppDistribution(analysis.appUsage, f.colorMap);
    f.taskTypes = computeTaskTypes(frames, captureInterval);
    f.episodes = computeTaskEpisodes(frames, captureInterval);
    for (qsizetype i = 1; i < f.episodes.size(); ++i) {
        if (f.episodes[i].durationSeconds > f.episodes[f.longestEpisodeIdx].durationSeconds)
            f.longestEpisodeIdx = i;
    }
    f.switchEvents = computeSwitchEvents(frames, f.colorMap, 6, captureInterval, zone);
    f.remainingSwitches = std::max<qint64>(f.switchCount - f.switchEvents.size(), 0);
    f.longestFocusSec = truncated(metrics.longestFocusSpanSeconds);
    f.longestFocusStr = formatMinSec(f.longestFocusSec);
    f.deepWorkMin = truncated(metrics.totalDurationSeconds * metrics.deepWorkRatio / 60);
    std::tie(f.peakHour, f.peakPct) = computePeakHour(frames, zone);
    f.focusScore = metrics.focusScore;
    f.uniqueApps = analysis.appUsage.size();
    f.totalTasks = analysis.tasks.size();
    f.startStr = formatted(firstTime, QStringLiteral("HH:mm"), zone);
    f.endStr = formatted(lastTime, QStringLiteral("HH:mm"), zone);
    return f;
}

QString NarrativeReportGenerator::generate(const QList<RecordingSession>& sessions, const SessionAnalysis& analysis,
                                           const WorkMetrics& metrics, double captureInterval, bool exportMode,
                                           bool isWeek, const ReportContext& context)
{
    return buildHTML(computeFigures(sessions, analysis, metrics, captureInterval, exportMode, isWeek, context),
                     context.palette);
}

} // namespace vesk
