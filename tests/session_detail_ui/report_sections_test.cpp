#include "ui/session_detail/report_sections.h"

#include "core/segmentation/app_colors.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk {
namespace {

using namespace ReportSections;

PendingAction suggestion(const QString& id, ActionStatus status = ActionStatus::pending)
{
    PendingAction action;
    action.id = id;
    action.title = QStringLiteral("建议 ") + id;
    action.status = status;
    return action;
}

QList<PendingAction> suggestions(int count)
{
    QList<PendingAction> list;
    for (int i = 1; i <= count; ++i)
        list.append(suggestion(QStringLiteral("s%1").arg(i)));
    return list;
}

TaskGroupRecord group(const QString& id, const QStringList& members)
{
    return TaskGroupRecord(id, QStringLiteral("组 ") + id, members, TaskGroupRecord::Source::model, {}, {});
}

// Each line as "[group]" for a header and the suggestion id for a row.
QStringList describe(const QList<SuggestionLine>& lines)
{
    QStringList out;
    for (const SuggestionLine& line : lines)
        out.append(line.isGroupHeader ? QStringLiteral("[%1]").arg(line.group.id) : line.action.id);
    return out;
}

TEST(ReportSectionsTest, VisibleListAndGroupsFollowTheListOrder)
{
    const QList<PendingAction> eight = suggestions(8);
    EXPECT_EQ(visibleSuggestions(suggestions(5), false).size(), 5);
    EXPECT_EQ(visibleSuggestions(suggestions(6), false).size(), 5);
    EXPECT_EQ(visibleSuggestions(suggestions(6), true).size(), 6);

    // Members at 2, 4 and 7: the header before 2, row 7 cut off until the list is expanded.
    const QList<TaskGroupRecord> groups{group(QStringLiteral("g"), {QStringLiteral("s2"), QStringLiteral("s4"), QStringLiteral("s7"), QStringLiteral("elsewhere")})};
    EXPECT_EQ(describe(suggestionLines(visibleSuggestions(eight, false), groups, {})),
              (QStringList{"s1", "[g]", "s2", "s3", "s4", "s5"}));
    EXPECT_EQ(describe(suggestionLines(eight, groups, {})),
              (QStringList{"s1", "[g]", "s2", "s3", "s4", "s5", "s6", "s7", "s8"}));
    // Collapsed: every visible member hidden, non-adjacent ones too; the header stays.
    const auto collapsed = suggestionLines(eight, groups, {QStringLiteral("g")});
    EXPECT_EQ(describe(collapsed), (QStringList{"s1", "[g]", "s3", "s5", "s6", "s8"}));
    EXPECT_TRUE(collapsed.at(1).collapsed);
    EXPECT_EQ(collapsed.at(1).groupMemberCount, 4) << "the header counts every member id of the group";

    // Members at 5 and 6: no header until expanded.
    const QList<TaskGroupRecord> tail{group(QStringLiteral("t"), {QStringLiteral("s5"), QStringLiteral("s6")})};
    EXPECT_EQ(describe(suggestionLines(visibleSuggestions(eight, false), tail, {})),
              (QStringList{"s1", "s2", "s3", "s4", "s5"}));
    EXPECT_EQ(describe(suggestionLines(visibleSuggestions(eight, true), tail, {})).mid(4, 3),
              (QStringList{"[t]", "s5", "s6"}));

    // A suggestion listed by two groups belongs to the older one.
    const QList<TaskGroupRecord> two{group(QStringLiteral("old"), {QStringLiteral("s1"), QStringLiteral("s3")}),
                                     group(QStringLiteral("new"), {QStringLiteral("s1"), QStringLiteral("s2")})};
    EXPECT_EQ(describe(suggestionLines(suggestions(3), two, {})), (QStringList{"[old]", "s1", "s2", "s3"}));
}

TEST(ReportSectionsTest, AdoptionRequestMapsKindAndPriority)
{
    const std::pair<ActionType, TimelineCategory> categories[] = {
        {ActionType::communication, TimelineCategory::communication}, {ActionType::documentation, TimelineCategory::review},
        {ActionType::action, TimelineCategory::deepWork},             {ActionType::attention, TimelineCategory::routine},
        {ActionType::meeting, TimelineCategory::communication}};
    for (const auto& [type, category] : categories)
        EXPECT_EQ(categoryFor(type), category) << toRaw(type).toStdString();
    const std::pair<qint64, std::optional<TaskPriority>> priorities[] = {
        {0, std::nullopt}, {1, TaskPriority::high}, {2, TaskPriority::medium}, {3, TaskPriority::low},
        {4, std::nullopt}, {-1, std::nullopt}};
    for (const auto& [raw, priority] : priorities)
        EXPECT_EQ(priorityFor(raw), priority) << raw;

    PendingAction action = suggestion(QStringLiteral("a"));
    action.confidence = 0.7;
    action.sourceTaskName = QStringLiteral("写周报");
    const QDateTime now(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC);
    const auto input = adoptionRequest(action, now);
    EXPECT_EQ(input.id, action.id);
    EXPECT_EQ(input.targetDate, now);
    EXPECT_EQ(input.suggestionConfidence, 0.7);
    EXPECT_EQ(input.sourceTaskName, action.sourceTaskName);
    EXPECT_FALSE(input.explicitNewInstance);
    EXPECT_FALSE(input.acceptanceCriteria);
}

TEST(ReportSectionsTest, ConfidenceTruncatesAndTiersOnTheRawValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> texts[] = {
        {0.999, "99%"}, {1.0, "100%"}, {0.005, "0%"}, {0.857, "85%"}, {nan, "—"}, {inf, "—"}, {1e300, "—"}};
    for (const auto& [fraction, text] : texts)
        EXPECT_EQ(confidenceText(fraction), QString::fromUtf8(text)) << fraction;
    const std::pair<double, ConfidenceTier> tiers[] = {{0.85, ConfidenceTier::high},   {0.8499, ConfidenceTier::medium},
                                                       {0.6, ConfidenceTier::medium},  {0.5999, ConfidenceTier::low},
                                                       {nan, ConfidenceTier::low}};
    for (const auto& [fraction, tier] : tiers)
        EXPECT_EQ(confidenceTier(fraction), tier) << fraction;

    const std::pair<double, const char*> segments[] = {
        {80, "置信度 80%"}, {79.99, "置信度 79%"}, {59.9, "置信度 59%"}, {100, "置信度 100%"}, {nan, "置信度 —"}};
    for (const auto& [percentage, text] : segments)
        EXPECT_EQ(segmentConfidenceText(percentage), QString::fromUtf8(text)) << percentage;
    EXPECT_EQ(segmentConfidenceTier(80), ConfidenceTier::high);
    EXPECT_EQ(segmentConfidenceTier(79.99), ConfidenceTier::medium);
    EXPECT_EQ(segmentConfidenceTier(60), ConfidenceTier::medium);
    EXPECT_EQ(segmentConfidenceTier(59.9), ConfidenceTier::low);
}

TEST(ReportSectionsTest, DistributionFoldsTheRestIntoOther)
{
    AppColors colors;
    QMap<QString, qint64> counts{{"A", 50}, {"B", 20}, {"C", 10}, {"D", 8}, {"E", 5}, {"F", 4}, {"G", 2}, {"H", 1}};
    const auto items = appUsage(counts, colors);
    ASSERT_EQ(items.size(), 8);
    EXPECT_EQ(items.first().appName, QStringLiteral("A"));
    EXPECT_EQ(items.first().color, AppColors::palette().at(0)) << "colours go out in share order";
    const auto slices = chartSlices(items);
    ASSERT_EQ(slices.size(), 7);
    EXPECT_TRUE(slices.last().isOther);
    EXPECT_EQ(slices.last().appName, QStringLiteral("其他"));
    EXPECT_EQ(slices.last().frameCount, 3);
    EXPECT_EQ(percentText(slices.last().percentage), QStringLiteral("3%"));

    // Seven and more with nothing in the rest: no "其他" row; the count of applications stays.
    QMap<QString, qint64> zeros{{"A", 5}, {"B", 4}, {"C", 3}, {"D", 2}, {"E", 1}, {"F", 1}, {"G", 0}, {"H", 0}, {"I", 0}, {"J", 0}};
    const auto zeroItems = appUsage(zeros, colors);
    EXPECT_EQ(zeroItems.size(), 10);
    EXPECT_EQ(chartSlices(zeroItems).size(), 6);
    EXPECT_EQ(chartSlices(appUsage({{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}, {"E", 1}, {"F", 1}}, colors)).size(), 6);
    // No frames at all: every share 0.
    EXPECT_EQ(appUsage({{"A", 0}}, colors).first().percentage, 0);

    const std::pair<double, const char*> percents[] = {{0.4, "0%"}, {99.6, "100%"}, {12.5, "12%"}, {13.5, "14%"}, {100, "100%"}};
    for (const auto& [value, text] : percents)
        EXPECT_EQ(percentText(value), QString::fromUtf8(text)) << value;
    EXPECT_EQ(summaryText(QStringLiteral("25 分钟"), 40, 3, 10),
              QStringLiteral("本次录制 25 分钟，捕获 40 帧，识别 3 个任务，涉及 10 个应用。"));
}

TEST(ReportSectionsTest, TheThreeDurationFormsStayApart)
{
    const std::pair<double, const char*> timeline[] = {
        {0, "0s"}, {59.99, "59s"}, {60, "1m 0s"}, {61, "1m 1s"}, {185, "3m 5s"}, {7200, "120m 0s"}, {-3, "-3s"}};
    for (const auto& [seconds, text] : timeline)
        EXPECT_EQ(timelineDuration(seconds), QString::fromUtf8(text)) << seconds;
    const std::pair<double, const char*> tasks[] = {{0.9, "0s"},    {59.99, "59s"},  {60, "1m"},       {3599, "59m"},
                                                    {3600, "1h 0m"}, {3725, "1h 2m"}, {90000, "25h 0m"}};
    for (const auto& [seconds, text] : tasks)
        EXPECT_EQ(taskDuration(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(ReportSectionsTest, TimelineSortsStably)
{
    const QDateTime nine(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC);
    TimelineEntry first{QStringLiteral("1"), {}, QStringLiteral("first"), 0, 1, nine, nine, {}};
    TimelineEntry second{QStringLiteral("2"), {}, QStringLiteral("second"), 2, 3, nine, nine, {}};
    TimelineEntry earlier{QStringLiteral("3"), {}, QStringLiteral("earlier"), 4, 5, nine.addSecs(-60), nine, {}};
    const auto sorted = sortedTimeline({first, second, earlier});
    EXPECT_EQ(sorted.at(0).taskName, QStringLiteral("earlier"));
    EXPECT_EQ(sorted.at(1).taskName, QStringLiteral("first"));
    EXPECT_EQ(sorted.at(2).taskName, QStringLiteral("second"));
}

FrameAnalysis insightFrame(const QString& goal, const QStringList& links = {}, const QString& reason = {})
{
    FrameAnalysis frame;
    AgentInsight insight;
    insight.goal = goal;
    insight.contextLinks = links;
    insight.confidenceReason = reason;
    frame.analysis.agentInsight = insight;
    return frame;
}

TEST(ReportSectionsTest, L3SamplesTrimSkipAndStopAtTheirLimits)
{
    FrameAnalysis topLevelOnly;
    topLevelOnly.agentInsight = AgentInsight{QStringLiteral("顶层目标"), {}, {}, QStringLiteral("顶层"), {}, {}, {}};
    const QList<FrameAnalysis> frames{
        topLevelOnly,
        insightFrame(QStringLiteral("A"), {QStringLiteral("x"), QStringLiteral("y")}, QStringLiteral("  \n")),
        insightFrame(QStringLiteral(" A"), {QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("w"), QStringLiteral("v")},
                     QStringLiteral("  依据充分 \n")),
        insightFrame(QString()),
        insightFrame(QStringLiteral("a")),
        insightFrame(QStringLiteral("B")),
        insightFrame(QStringLiteral("C")),
    };
    const L3Samples samples = l3Samples(frames);
    EXPECT_EQ(samples.goals, (QStringList{"A", "a", "B"})) << "case differs: both kept; the walk stops at three";
    EXPECT_EQ(samples.links, (QStringList{"x", "y", "z", "w"}));
    EXPECT_TRUE(samples.evidence.isEmpty());
    EXPECT_EQ(samples.confidenceReason, QStringLiteral("依据充分"));
    EXPECT_TRUE(l3Samples({topLevelOnly}).isEmpty()) << "only the insight inside the vision analysis counts";
}

TEST(ReportSectionsTest, StorylineMembersAndClockRange)
{
    TaskSegment t1, t2, t3;
    t1.taskId = QStringLiteral("t1");
    t2.taskId = QStringLiteral("t2");
    t3.taskId = QStringLiteral("t3");
    Storyline line;
    line.taskIds = {QStringLiteral("t2"), QStringLiteral("t1"), QStringLiteral("t9"), QStringLiteral("t2")};
    const auto members = memberTasks(line, {t1, t2, t3});
    ASSERT_EQ(members.size(), 2);
    EXPECT_EQ(members.at(0).taskId, QStringLiteral("t1"));
    EXPECT_EQ(members.at(1).taskId, QStringLiteral("t2"));

    EXPECT_FALSE(clockRange(line));
    const QTimeZone local = QTimeZone::systemTimeZone();
    line.startTime = QDateTime(QDate(2026, 3, 10), QTime(23, 50), local);
    line.endTime = QDateTime(QDate(2026, 3, 11), QTime(0, 10), local);
    EXPECT_EQ(clockRange(line), QStringLiteral("23:50 - 00:10"));
}

} // namespace
} // namespace vesk
