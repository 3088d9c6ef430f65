#include "core/insights/narrative_report_scope.h"
#include "core/config/vesk_language.h"
#include "insights/insights_fixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using S = NarrativeReportScope;
using test::at;
using test::framesOf;
using test::session;

// Friday 14 March 2025, 18:00, in a zone eight hours ahead, weeks starting on Monday.
ReportCalendar calendar(Qt::DayOfWeek firstDay = Qt::Monday, const QDateTime& now = at(2025, 3, 14, 18, 0))
{
    ReportCalendar c;
    c.now = now;
    c.timeZone = test::kZone;
    c.firstDayOfWeek = firstDay;
    c.locale = QLocale(QLocale::Chinese, QLocale::China);
    return c;
}

QStringList idsOf(const std::optional<QList<RecordingSession>>& sessions)
{
    QStringList ids;
    for (const RecordingSession& s : sessions.value_or(QList<RecordingSession>()))
        ids.append(s.sessionId);
    return ids;
}

TEST(NarrativeReportScopeTest, TodayFallsBackToTheMostRecentAnalysedDay)
{
    // Newest first, as the session index lists them.
    const QList<RecordingSession> sessions{
        session("today-1", at(2025, 3, 14, 15, 0), at(2025, 3, 14, 16, 0), false),
        session("yday-2", at(2025, 3, 13, 16, 0), at(2025, 3, 13, 17, 0), false),
        session("yday-1", at(2025, 3, 13, 9, 0), at(2025, 3, 13, 10, 0)),
        session("older", at(2025, 3, 10, 9, 0), at(2025, 3, 10, 10, 0)),
    };
    EXPECT_EQ(idsOf(S::resolveReportSessions(ReportTimeRange::today, sessions, {}, calendar())),
              (QStringList{"yday-2", "yday-1"}));

    QList<RecordingSession> withToday = sessions;
    withToday.prepend(session("today-2", at(2025, 3, 14, 17, 0), at(2025, 3, 14, 17, 30)));
    EXPECT_EQ(idsOf(S::resolveReportSessions(ReportTimeRange::today, withToday, {}, calendar())),
              (QStringList{"today-2", "today-1"}));
    EXPECT_FALSE(S::resolveReportSessions(ReportTimeRange::today, sessions.mid(0, 2), {}, calendar()));
    EXPECT_FALSE(S::pickAnalyzed({}));
}

TEST(NarrativeReportScopeTest, WeekFollowsTheFirstWeekdayAndNeverFallsBack)
{
    const QList<RecordingSession> sessions{
        session("next-monday", at(2025, 3, 17, 0, 0), at(2025, 3, 17, 1, 0)),
        session("monday", at(2025, 3, 10, 0, 0), at(2025, 3, 10, 1, 0)),
        session("sunday", at(2025, 3, 9, 12, 0), at(2025, 3, 9, 13, 0)),
    };
    // The first instant of the next week still counts in.
    EXPECT_EQ(idsOf(S::resolveReportSessions(ReportTimeRange::week, sessions, {}, calendar())),
              (QStringList{"next-monday", "monday"}));
    EXPECT_EQ(idsOf(S::resolveReportSessions(ReportTimeRange::week, sessions, {}, calendar(Qt::Sunday))),
              (QStringList{"monday", "sunday"}));
    EXPECT_FALSE(S::resolveReportSessions(ReportTimeRange::week, sessions.mid(2), {}, calendar()));
}

TEST(NarrativeReportScopeTest, SessionRangeIsTheSelectedAnalysedSession)
{
    const RecordingSession picked = session("s", at(2025, 3, 1, 9, 0), at(2025, 3, 1, 10, 0));
    EXPECT_EQ(idsOf(S::resolveReportSessions(ReportTimeRange::session, {}, picked, calendar())), QStringList{"s"});
    RecordingSession unanalysed = picked;
    unanalysed.hasAnalysis = false;
    EXPECT_FALSE(S::resolveReportSessions(ReportTimeRange::session, {}, unanalysed, calendar()));
    EXPECT_FALSE(S::resolveReportSessions(ReportTimeRange::session, {picked}, std::nullopt, calendar()));
}

TEST(NarrativeReportScopeTest, AnalysesMergeInTimeOrder)
{
    test::FakeAnalysisReader reader;
    SessionAnalysis a = test::analysisOf("a", framesOf({"Xcode", "Slack"}, at(2025, 3, 14, 9, 0)), {{"Xcode", 10}},
                                         {test::task("一")});
    SessionAnalysis b = test::analysisOf("b", framesOf({"Mail", "Figma"}, at(2025, 3, 14, 8, 59, 58)),
                                         {{"Xcode", 5}, {"Mail", 1}}, {test::task("二")});
    b.frameAnalyses[1].frameIndex = 0; // indexes repeat across sessions and are kept
    a.analyzedAt = at(2025, 3, 14, 12, 0);
    b.analyzedAt = at(2025, 3, 14, 11, 0);
    reader.put(a);
    reader.put(b);
    const QList<RecordingSession> sessions{session("a", at(2025, 3, 14, 9, 0), {}), session("b", at(2025, 3, 14, 8, 0), {}),
                                           session("gone", at(2025, 3, 14, 7, 0), {}),
                                           session("raw", at(2025, 3, 14, 6, 0), {}, false)};
    const auto merged = S::loadAggregatedAnalysis(ReportTimeRange::week, sessions, reader);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->sessionId, QStringLiteral("merged-本周"));
    QStringList apps;
    for (const FrameAnalysis& f : merged->frameAnalyses)
        apps.append(f.appName);
    // At 09:00:00 a's Xcode and b's Figma meet: the first session's frame stays first.
    EXPECT_EQ(apps, (QStringList{"Mail", "Xcode", "Figma", "Slack"}));
    EXPECT_EQ(merged->appUsage, (QMap<QString, qint64>{{"Xcode", 15}, {"Mail", 1}}));
    EXPECT_EQ(merged->tasks.size(), 2);
    EXPECT_EQ(merged->analyzedAt, at(2025, 3, 14, 12, 0));
    EXPECT_EQ(merged->totalFrames, 4);
    EXPECT_FALSE(merged->pendingActions || merged->storylines || merged->sessionNarrative);
    EXPECT_EQ(reader.reads, 3); // the unanalysed session is not read

    EXPECT_FALSE(S::loadAggregatedAnalysis(ReportTimeRange::today, sessions.mid(2), reader));
}

TEST(NarrativeReportScopeTest, AccuracyKeysAndSubtitles)
{
    const RecordingSession picked = session("2025-03-01_09-00-00", at(2025, 3, 1, 9, 5), {});
    EXPECT_EQ(S::accuracyScopeKey(ReportTimeRange::today, {}, calendar()), QStringLiteral("today.2025-03-14"));
    EXPECT_EQ(S::accuracyScopeKey(ReportTimeRange::week, {}, calendar()), QStringLiteral("week.2025-11"));
    EXPECT_EQ(S::accuracyScopeKey(ReportTimeRange::session, picked, calendar()),
              QStringLiteral("session.2025-03-01_09-00-00"));
    // 1 January 2027 is a Friday: with Monday weeks it belongs to the last week of 2026.
    EXPECT_EQ(S::accuracyScopeKey(ReportTimeRange::week, {}, calendar(Qt::Monday, at(2027, 1, 1, 12, 0))),
              QStringLiteral("week.2026-53"));
    EXPECT_EQ(S::accuracyScopeKey(ReportTimeRange::week, {}, calendar(Qt::Sunday, at(2027, 1, 1, 12, 0))),
              QStringLiteral("week.2027-1"));
    EXPECT_EQ(S::accuracyScopeKey(ReportTimeRange::week, {}, calendar(Qt::Sunday, at(2024, 12, 29, 12, 0))),
              QStringLiteral("week.2025-1"));

    EXPECT_EQ(S::rangeSubtitle(ReportTimeRange::today, {}, calendar()), QStringLiteral("2025年3月14日"));
    EXPECT_EQ(S::rangeSubtitle(ReportTimeRange::week, {}, calendar()), QStringLiteral("本周汇总 3/10–3/16"));
    EXPECT_EQ(S::rangeSubtitle(ReportTimeRange::week, {}, calendar(Qt::Sunday)), QStringLiteral("本周汇总 3/9–3/15"));
    EXPECT_EQ(S::rangeSubtitle(ReportTimeRange::session, picked, calendar()), QStringLiteral("03/01 09:05"));
    EXPECT_EQ(S::rangeSubtitle(ReportTimeRange::session, {}, calendar()), QStringLiteral("选择一段录制"));
    // The date follows the running language, not the device's locale.
    ReportCalendar american = calendar();
    american.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(S::rangeSubtitle(ReportTimeRange::today, {}, american), QStringLiteral("2025年3月14日"));
    VeskLanguage::setCurrent(VeskLanguage::en);
    EXPECT_EQ(S::rangeSubtitle(ReportTimeRange::today, {}, calendar()), QStringLiteral("Mar 14, 2025"));
    VeskLanguage::setCurrent(VeskLanguage::zhHans);

    for (ReportTimeRange range : allReportTimeRanges)
        EXPECT_EQ(reportTimeRangeFromRaw(toRaw(range)), range);
}

TEST(ReportAccuracyAnswersTest, AnswersLiveInTheGivenPreferences)
{
    Preferences settingsSuite;
    ReportAccuracyAnswers answers(settingsSuite);
    EXPECT_FALSE(answers.load(QStringLiteral("today.2025-03-14")));
    answers.save(QStringLiteral("today.2025-03-14"), false);
    EXPECT_EQ(answers.load(QStringLiteral("today.2025-03-14")), false);
    EXPECT_EQ(settingsSuite.boolValue(QStringLiteral("vesk.report.accuracy.today.2025-03-14")), false);
    answers.clear(QStringLiteral("today.2025-03-14"));
    EXPECT_FALSE(settingsSuite.contains(QStringLiteral("vesk.report.accuracy.today.2025-03-14")));
}

} // namespace
} // namespace vesk
