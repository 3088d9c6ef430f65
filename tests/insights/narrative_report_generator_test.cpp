#include "core/config/vesk_language.h"
#include "core/insights/insight_engine.h"
#include "core/insights/narrative_report_generator.h"
#include "insights/insights_fixtures.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using G = NarrativeReportGenerator;
using test::at;
using test::frame;
using test::framesOf;
using test::kZone;

const QDateTime kReportNow = at(2025, 3, 14, 20, 0);

ReportContext context()
{
    ReportContext c;
    c.now = kReportNow;
    c.timeZone = kZone;
    c.palette = VeskPalette::lightClassic();
    return c;
}

QStringList appsOf(const QList<G::TimelineSeg>& segments)
{
    QStringList apps;
    for (const auto& s : segments)
        apps.append(s.appName + QLatin1Char(':') + QString::number(s.durationSec));
    return apps;
}

TEST(NarrativeReportDataTest, DurationFormatsAndTokens)
{
    const std::pair<qint64, const char*> durations[] = {
        {45, "45 秒"}, {59, "59 秒"}, {60, "1 分 0 秒"}, {720, "12 分 0 秒"}, {725, "12 分 05 秒"}, {0, "0 秒"}};
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(G::formatDuration(seconds), QString::fromUtf8(text)) << seconds;
    const std::pair<qint64, const char*> minSec[] = {{1500, "25:00"}, {187, "3:07"}, {45, "45s"}, {60, "1:00"}, {59, "59s"}};
    for (const auto& [seconds, text] : minSec)
        EXPECT_EQ(G::formatMinSec(seconds), QString::fromUtf8(text)) << seconds;

    const std::pair<const char*, const char*> tokens[] = {
        {"Google Chrome", "google-chrome"},
        {"Google.Chrome", "google-chrome"},
        {"微信", "5fae4fe1"},
        {"my_app", "my5fapp"},
        {"Visual Studio Code Insiders Edition", "visual-studio-code-insiders-edit"},
        {"A&B", "a26b"},
    };
    for (const auto& [name, token] : tokens)
        EXPECT_EQ(G::cssClassName(QString::fromUtf8(name)), QString::fromUtf8(token)) << name;

    EXPECT_EQ(G::escapeHTML(QStringLiteral("a&b <c> \"d\" 'e'")), QStringLiteral("a&amp;b &lt;c&gt; &quot;d&quot; 'e'"));
}

TEST(NarrativeReportDataTest, SegmentsSwitchesAndEpisodes)
{
    const QList<FrameAnalysis> frames = framesOf({"A", "A", "B", "B", "B", "A"}, at(2025, 3, 14, 9, 0), 3);
    const G::ColorMap colors = G::buildAppColorMap({{"A", 3}, {"B", 3}});
    EXPECT_EQ(appsOf(G::computeTimelineSegments(frames, 30, colors, 3)), (QStringList{"A:6", "B:9", "A:3"}));
    EXPECT_DOUBLE_EQ(G::computeTimelineSegments(frames, 30, colors, 3)[1].widthPct, 30);
    EXPECT_EQ(G::computeTimelineSegments(frames, 0, colors, 3)[1].widthPct, 0);

    // Stays are counted at the recording's interval (3 s here), not at a fixed 2 s.
    const QList<G::SwitchEvt> events = G::computeSwitchEvents(frames, colors, 6, 3, kZone);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].stayDuration, 6);
    EXPECT_EQ(events[1].stayDuration, 9);
    EXPECT_EQ(events[0].time, QStringLiteral("09:00:06"));
    EXPECT_EQ(events[1].fromApp, QStringLiteral("B"));
    EXPECT_EQ(events[1].color, colors.colorOf(QStringLiteral("A")));

    const QList<FrameAnalysis> one = framesOf({"Xcode"}, at(2025, 3, 14, 9, 0));
    EXPECT_TRUE(G::computeTimelineSegments(one, 2, colors, 2).isEmpty());
    EXPECT_TRUE(G::computeSwitchEvents(one, colors, 6, 2, kZone).isEmpty());
    EXPECT_EQ(G::computeTaskEpisodes(one, 2).size(), 1);

    // Two deep-work applications in a row are one episode named after the category.
    const QList<G::Episode> episodes =
        G::computeTaskEpisodes(framesOf({"Xcode", "Cursor", "Slack", "Safari", "Safari"}, at(2025, 3, 14, 9, 0)), 5);
    ASSERT_EQ(episodes.size(), 3);
    EXPECT_EQ(episodes[0].meta, QStringLiteral("Cursor"));
    EXPECT_EQ(episodes[0].name, QStringLiteral("深度工作"));
    EXPECT_EQ(episodes[0].durationFormatted, QStringLiteral("10s"));
    EXPECT_EQ(episodes[2].index, 3);
    EXPECT_EQ(episodes[2].color, QStringLiteral("#a78bfa"));
}

TEST(NarrativeReportDataTest, ColoursDistributionAndTaskTypes)
{
    QMap<QString, qint64> usage;
    for (int i = 0; i < 10; ++i)
        usage.insert(QStringLiteral("App%1").arg(i), 100 - i);
    const G::ColorMap colors = G::buildAppColorMap(usage);
    EXPECT_EQ(colors.colorOf(QStringLiteral("App0")), QStringLiteral("#818cf8"));
    EXPECT_EQ(colors.colorOf(QStringLiteral("App8")), QStringLiteral("#818cf8"));
    EXPECT_EQ(colors.colorOf(QStringLiteral("App9")), QStringLiteral("#38bdf8"));
    EXPECT_EQ(colors.colorOf(QStringLiteral("absent")), QStringLiteral("#71717a"));
    const QList<G::AppDist> dist = G::computeAppDistribution(usage, colors);
    ASSERT_EQ(dist.size(), 10);
    EXPECT_EQ(dist[9].name, QStringLiteral("App9"));
    EXPECT_DOUBLE_EQ(dist[0].percentage, 100.0 / 955 * 100);
    EXPECT_TRUE(G::computeAppDistribution({}, {}).isEmpty());

    const QList<G::TaskType> types =
        G::computeTaskTypes(framesOf({"Slack", "Xcode", "WeChat", "WeChat", "Zoom", "Safari"}, at(2025, 3, 14, 9, 0)), 2);
    ASSERT_EQ(types.size(), 3);
    EXPECT_EQ(types[0].name, QStringLiteral("即时通讯"));
    EXPECT_EQ(types[0].primaryApp, QStringLiteral("WeChat"));
    EXPECT_EQ(types[0].durationFormatted, QStringLiteral("8 秒"));
    EXPECT_DOUBLE_EQ(types[0].percentage, 4.0 / 6 * 100);
    EXPECT_EQ(types[0].cssClass, QStringLiteral("task-type-comm"));
    EXPECT_EQ(types[1].category, WorkCategory::deepWork);
}

TEST(NarrativeReportDataTest, DateLinesAndPeakHour)
{
    const QList<FrameAnalysis> oneDay = framesOf({"A", "B"}, at(2025, 3, 10, 23, 0), 60);
    EXPECT_EQ(G::weekDateLine(oneDay, kZone), std::make_pair(QStringLiteral("2025.03.10"), QStringLiteral("本周")));
    QList<FrameAnalysis> days = oneDay;
    days.append(frame({"C", at(2025, 3, 13, 8, 0)}));
    EXPECT_EQ(G::weekDateLine(days, kZone).first, QStringLiteral("2025.03.10 \u2013 03.13"));
    EXPECT_EQ(G::weekDateLine({}, kZone), std::make_pair(QStringLiteral("本周"), QStringLiteral("汇总")));

    EXPECT_EQ(G::computePeakHour(days, kZone), std::make_pair(23, qint64(66)));
    EXPECT_EQ(G::computePeakHour({}, kZone), std::make_pair(0, qint64(0)));
}

SessionAnalysis analysisWithSwitches(int switches)
{
    QStringList apps;
    for (int i = 0; i <= switches; ++i)
        apps.append(i % 2 ? QStringLiteral("Slack") : QStringLiteral("Xcode"));
    return test::analysisOf("s", framesOf(apps, at(2025, 3, 14, 9, 0)), {{"Xcode", 4}, {"Slack", 4}});
}

G::Figures figuresOf(const SessionAnalysis& analysis, double interval = 2, bool isWeek = false)
{
    const WorkMetrics metrics = InsightEngine::computeMetrics(analysis.frameAnalyses, {}, {}, interval);
    return G::computeFigures({}, analysis, metrics, interval, false, isWeek, context());
}

TEST(NarrativeReportDataTest, HeaderFigures)
{
    const G::Figures seven = figuresOf(analysisWithSwitches(7));
    EXPECT_EQ(seven.switchEvents.size(), 6);
    EXPECT_EQ(seven.switchCount, 7);
    EXPECT_EQ(seven.remainingSwitches, 1);
    EXPECT_EQ(seven.avgInterval, 16 / 7);
    EXPECT_EQ(seven.startStr, QStringLiteral("09:00"));
    EXPECT_EQ(seven.endStr, QStringLiteral("09:00"));
    EXPECT_EQ(seven.dateStr, QStringLiteral("2025.03.14"));
    EXPECT_EQ(seven.weekday, QStringLiteral("星期五"));
    EXPECT_EQ(seven.uniqueApps, 2);

    // No frames: the current time stands in, and every list is empty.
    const G::Figures empty = figuresOf(test::analysisOf("s", {}));
    EXPECT_EQ(empty.startStr, QStringLiteral("20:00"));
    EXPECT_EQ(empty.avgInterval, 0);
    EXPECT_TRUE(empty.segments.isEmpty() && empty.episodes.isEmpty() && empty.switchEvents.isEmpty());
    EXPECT_EQ(figuresOf(test::analysisOf("s", {}), 2, true).weekday, QStringLiteral("汇总"));

    // Equal longest episodes: the earlier one.
    const G::Figures ties = figuresOf(test::analysisOf("s", framesOf({"Xcode", "Slack", "Xcode"}, at(2025, 3, 14, 9, 0))));
    EXPECT_EQ(ties.longestEpisodeIdx, 0);
}

// --- The document ---

QString document(const G::Figures& figures)
{
    return G::buildHTML(figures, VeskPalette::lightClassic());
}

TEST(NarrativeReportDocumentTest, ExportOnlyAddsTheOverrideRules)
{
    G::Figures figures = figuresOf(analysisWithSwitches(3));
    const QString screen = document(figures);
    figures.exportMode = true;
    const QString exported = document(figures);
    const QString block = QStringLiteral(
        "section { min-height: auto !important; padding: 40px 24px !important; scroll-snap-align: none !important; }\n"
        "html { scroll-snap-type: none !important; }\n"
        ".hero { min-height: auto !important; padding: 60px 24px !important; }\n"
        ".scroll-hint { display: none !important; }\n"
        ".progress-bar { display: none !important; }\n"
        "body { overflow: visible !important; }\n</style>");
    ASSERT_TRUE(exported.contains(block));
    EXPECT_EQ(QString(exported).replace(block, QStringLiteral("</style>")), screen);
    EXPECT_TRUE(screen.startsWith(QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\">")));
    EXPECT_TRUE(screen.contains(QStringLiteral(":root {\n    --bg: #f7f5f2;")));
    EXPECT_EQ(screen.count(QStringLiteral(" id=\"")), 1);
    EXPECT_FALSE(screen.contains(QStringLiteral("<a ")) || screen.contains(QStringLiteral("src=")));
}

TEST(NarrativeReportDocumentTest, UserTextsAreEscapedEverywhere)
{
    const QString nasty = QStringLiteral("Tom's <b>\"A&B\"</b>");
    QList<FrameAnalysis> frames = framesOf({"Slack", "Xcode", "Xcode"}, at(2025, 3, 14, 9, 0));
    frames.prepend(frame({nasty, at(2025, 3, 14, 8, 59, 58)}));
    const G::Figures figures = figuresOf(test::analysisOf("s", frames, {{nasty, 9}, {"Slack", 1}, {"Xcode", 2}}));
    const QString html = document(figures);
    const QString escaped = QStringLiteral("Tom's &lt;b&gt;&quot;A&amp;B&quot;&lt;/b&gt;");
    EXPECT_FALSE(html.contains(nasty));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("title=\"") + escaped + QStringLiteral(" 2s\""))); // the tooltip
    EXPECT_TRUE(html.contains(QStringLiteral("<span class=\"app-bar-name\">") + escaped));
    EXPECT_TRUE(html.contains(QStringLiteral("</div> ") + escaped + QStringLiteral("</div>"))); // legend
    EXPECT_TRUE(html.contains(QStringLiteral("<span class=\"from\">") + escaped + QStringLiteral("</span>")));
    EXPECT_TRUE(html.contains(QStringLiteral("表面上看，你在 <strong>") + escaped));
    EXPECT_TRUE(html.contains(QStringLiteral("<span>") + escaped + QStringLiteral("</span>"))); // episode meta
}

TEST(NarrativeReportDocumentTest, CutsBandsAndVerdicts)
{
    QMap<QString, qint64> seven;
    for (int i = 0; i < 7; ++i)
        seven.insert(QStringLiteral("App%1").arg(i), 10 - i);
    G::Figures f = figuresOf(test::analysisOf("s", framesOf({"App0", "App1"}, at(2025, 3, 14, 9, 0)), seven));
    QString html = document(f);
    EXPECT_EQ(html.count(QStringLiteral("class=\"legend-item\"")), 5);
    EXPECT_EQ(html.count(QStringLiteral("class=\"app-bar-item\"")), 6);
    EXPECT_EQ(html.count(QStringLiteral(".legend-dot.app")), 7);

    const std::tuple<qint64, const char*, const char*> scores[] = {
        {49, "var(--accent-danger)", "及格"}, {50, "var(--accent-teal)", "良好"}, {85, "var(--accent-teal)", "卓越"}};
    for (const auto& [score, color, band] : scores) {
        f.focusScore = score;
        html = document(f);
        EXPECT_TRUE(html.contains(QStringLiteral("style=\"color: %1;\">%2</div><div class=\"stat-label\">专注力评分 · %3")
                                      .arg(QString::fromUtf8(color))
                                      .arg(score)
                                      .arg(QString::fromUtf8(band))))
            << score;
    }

    const std::tuple<qint64, const char*, const char*> pomodoros[] = {
        {749, "49%", "这不是自律的问题。这是<em>工作环境的问题</em>。"}, {750, "50%", "继续保持这个节奏。"},
        {3000, "200%", "继续保持这个节奏。"}};
    for (const auto& [seconds, percent, verdict] : pomodoros) {
        f.longestFocusSec = seconds;
        EXPECT_TRUE(document(f).contains(QStringLiteral("你完成了一个番茄钟的 <strong>%1</strong>。%2")
                                             .arg(QString::fromUtf8(percent), QString::fromUtf8(verdict))))
            << seconds;
    }

    f.peakHour = 23;
    EXPECT_TRUE(document(f).contains(QStringLiteral("23:00–00:00</h2>")));

    const std::pair<qint64, const char*> rates[] = {{16, "，你的前台应用就变了一次。"}, {15, "，你就切换一次应用。"},
                                                    {6, "，你就切换一次应用。"}, {5, "切换频率尚可"}};
    for (const auto& [count, fragment] : rates) {
        f.switchCount = count;
        EXPECT_TRUE(document(f).contains(QString::fromUtf8(fragment))) << count;
    }

    f.episodes.clear();
    html = document(f);
    EXPECT_TRUE(html.contains(QStringLiteral("0 个任务片段，")));
    EXPECT_TRUE(html.contains(QStringLiteral(">~0s</div>")));
    EXPECT_FALSE(html.contains(QStringLiteral(" — 最长专注")));
}

TEST(NarrativeReportDocumentTest, LongestEpisodeIsHighlightedOnlyWithinTheFirstTwelve)
{
    QStringList apps;
    for (int i = 0; i < 12; ++i)
        apps.append(i % 2 ? QStringLiteral("Slack") : QStringLiteral("Xcode"));
    apps += QStringList{QStringLiteral("Xcode"), QStringLiteral("Xcode")}; // the thirteenth episode is the longest
    G::Figures f = figuresOf(test::analysisOf("s", framesOf(apps, at(2025, 3, 14, 9, 0))));
    ASSERT_EQ(f.episodes.size(), 13);
    ASSERT_EQ(f.longestEpisodeIdx, 12);
    QString html = document(f);
    EXPECT_EQ(html.count(QStringLiteral("class=\"task-episode-row\"")), 12);
    EXPECT_FALSE(html.contains(QStringLiteral(" — 最长专注")));
    f.longestEpisodeIdx = 1;
    html = document(f);
    EXPECT_TRUE(html.contains(QStringLiteral("<div class=\"task-episode-name\" style=\"color:#38bdf8;\">即时通讯 — 最长专注</div>")));
    EXPECT_EQ(html.count(QStringLiteral("rgba(129,140,248,0.04)")), 1);
}

// --- Golden documents: a day, a week and one recording, byte for byte ---

QString goldenPath(const QString& name)
{
    return QStringLiteral(VESK_TEST_DATA "/") + name;
}

void expectGolden(const QString& html, const QString& name)
{
    const QString path = goldenPath(name);
    if (qEnvironmentVariableIsSet("VESK_UPDATE_GOLDEN")) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(html.toUtf8());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray expected = file.readAll();
    const QByteArray actual = html.toUtf8();
    if (expected == actual)
        return;
    const QList<QByteArray> a = expected.split('\n');
    const QList<QByteArray> b = actual.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QByteArray left = i < a.size() ? a[i] : QByteArray("<end>");
        const QByteArray right = i < b.size() ? b[i] : QByteArray("<end>");
        if (left != right) {
            ADD_FAILURE() << name.toStdString() << " differs at line " << i + 1 << "\nexpected: " << left.toStdString()
                          << "\nactual:   " << right.toStdString();
            return;
        }
    }
}

// A working morning: code, chat, browsing, a note-taking app, a Chinese-named chat client and an
// application whose name needs escaping.
SessionAnalysis morning()
{
    const QDateTime t0 = at(2025, 3, 14, 9, 58);
    const QStringList apps{"Xcode",  "Xcode",  "Xcode", "Xcode",   "Xcode", "微信",   "微信",          "Xcode",
                           "Xcode",  "Safari", "Safari", "Notion", "Xcode", "Xcode",  "Slack",         "Xcode",
                           "Xcode",  "Xcode",  "Xcode", "Xcode",   "Xcode", "R&D \"Lab\" <beta>", "Xcode", "Google Chrome"};
    QList<FrameAnalysis> frames = framesOf(apps, t0, 30);
    QMap<QString, qint64> usage;
    for (const FrameAnalysis& f : frames)
        ++usage[f.appName];
    usage[QStringLiteral("Terminal")] = 1; // counted by the analysis, not seen among the frames
    return test::analysisOf(QStringLiteral("s1"), frames, usage,
                            {test::task("写发布说明"), test::task("代码评审"), test::task("回复产品")});
}

TEST(NarrativeReportGoldenTest, DayReport)
{
    const SessionAnalysis analysis = morning();
    const WorkMetrics metrics = InsightEngine::computeMetrics(analysis.frameAnalyses, {}, {}, 30);
    const QList<RecordingSession> sessions{test::session("s1", at(2025, 3, 14, 9, 58), at(2025, 3, 14, 10, 10)),
                                           test::session("s0", at(2025, 3, 14, 8, 0), at(2025, 3, 14, 8, 5), false)};
    expectGolden(G::generate(sessions, analysis, metrics, 30, false, false, context()),
                 QStringLiteral("report_day.html"));
}

TEST(NarrativeReportGoldenTest, WeekReportInExportMode)
{
    SessionAnalysis analysis = morning();
    const QList<FrameAnalysis> later = framesOf({"Slack", "Slack", "Figma", "Figma", "Figma"}, at(2025, 3, 12, 15, 0), 30);
    analysis.frameAnalyses = later + analysis.frameAnalyses;
    analysis.appUsage[QStringLiteral("Figma")] = 3;
    analysis.appUsage[QStringLiteral("Slack")] += 2;
    const WorkMetrics metrics = InsightEngine::computeMetrics(analysis.frameAnalyses, {}, {}, 30);
    const QList<RecordingSession> sessions{test::session("s1", at(2025, 3, 14, 9, 58), at(2025, 3, 14, 10, 10)),
                                           test::session("s2", at(2025, 3, 12, 15, 0), at(2025, 3, 12, 15, 3))};
    ReportContext dark = context();
    dark.palette = VeskPalette::darkLuxury();
    expectGolden(G::generate(sessions, analysis, metrics, 30, true, true, dark), QStringLiteral("report_week_export.html"));
}

TEST(NarrativeReportGoldenTest, SessionReportWithoutDeepWork)
{
    const SessionAnalysis analysis = test::analysisOf(
        QStringLiteral("s3"), framesOf({"Slack", "Slack", "Safari", "Slack"}, at(2025, 3, 13, 23, 59), 5),
        {{"Slack", 3}, {"Safari", 1}});
    const WorkMetrics metrics = InsightEngine::computeMetrics(analysis.frameAnalyses, {}, {}, 5);
    const QList<RecordingSession> sessions{test::session("s3", at(2025, 3, 13, 23, 59), at(2025, 3, 14, 0, 1))};
    expectGolden(G::generate(sessions, analysis, metrics, 5, false, false, context()),
                 QStringLiteral("report_session.html"));
}

// With English chosen the report is written in English: only what the user's own day brought
// (application and task names) may still be Chinese, and every placeholder is filled.
TEST(NarrativeReportGoldenTest, TheReportIsWrittenInEnglishWhileEnglishIsChosen)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    struct Restore {
        ~Restore() { VeskLanguage::setCurrent(VeskLanguage::zhHans); }
    } restore;

    const SessionAnalysis day = morning();
    const SessionAnalysis idle = test::analysisOf(
        QStringLiteral("s3"), framesOf({"Slack", "Slack", "Safari", "Slack"}, at(2025, 3, 13, 23, 59), 5),
        {{"Slack", 3}, {"Safari", 1}});
    const QList<RecordingSession> sessions{test::session("s1", at(2025, 3, 14, 9, 58), at(2025, 3, 14, 10, 10))};
    const QString reports[] = {
        G::generate(sessions, day, InsightEngine::computeMetrics(day.frameAnalyses, {}, {}, 30), 30, false, false,
                    context()),
        G::generate(sessions, day, InsightEngine::computeMetrics(day.frameAnalyses, {}, {}, 30), 30, true, true,
                    context()),
        G::generate(sessions, idle, InsightEngine::computeMetrics(idle.frameAnalyses, {}, {}, 5), 5, false, false,
                    context()),
    };
    const QRegularExpression chinese(QStringLiteral("[\\x{3000}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    for (QString html : reports) {
        EXPECT_TRUE(html.contains(QStringLiteral("<html lang=\"en\">")));
        EXPECT_FALSE(html.contains(QRegularExpression(QStringLiteral("%(\\d\\$)?@"))));
        for (const char* own : {"微信", "写发布说明", "代码评审", "回复产品"})
            html.remove(QString::fromUtf8(own));
        const QRegularExpressionMatch left = chinese.match(html);
        EXPECT_FALSE(left.hasMatch()) << html.mid(std::max<qsizetype>(0, left.capturedStart() - 80), 160).toStdString();
    }
    EXPECT_TRUE(reports[0].contains(QStringLiteral("Your day,<br>witnessed")));
    EXPECT_TRUE(reports[1].contains(QStringLiteral("Your week,<br>witnessed")));
    // One recording is one stretch, not "1 stretches".
    EXPECT_TRUE(reports[0].contains(QStringLiteral("Vesk recorded 1 stretch of your work.")));
    EXPECT_TRUE(reports[1].contains(QStringLiteral("(1 recording),")));
    // One switch between two applications, in one task episode each.
    const SessionAnalysis once = test::analysisOf(QStringLiteral("s4"), framesOf({"Slack", "Xcode"}, at(2025, 3, 14, 9, 0), 5),
                                                  {{"Slack", 1}, {"Xcode", 1}});
    const QString single =
        G::generate(sessions, once, InsightEngine::computeMetrics(once.frameAnalyses, {}, {}, 5), 5, false, false, context());
    for (const char* agreeing : {"<em>1 time</em>.", "You switched 1 time today.", "2 task episodes, "})
        EXPECT_TRUE(single.contains(QString::fromUtf8(agreeing))) << agreeing;
}

} // namespace
} // namespace vesk
