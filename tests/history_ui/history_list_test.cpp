#include "core/config/vesk_language.h"
#include "ui/history/history_periods.h"

#include <QHash>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace HistoryList;

QDateTime at(int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute, second));  // local time
}

RecordingSession recording(const QString& id, const QDateTime& start, std::optional<QDateTime> end,
                           bool analysed = false, qint64 frames = 10)
{
    RecordingSession session;
    session.sessionId = id;
    session.startTime = start;
    session.endTime = end;
    session.hasAnalysis = analysed;
    session.frameCount = frames;
    return session;
}

TaskSegment task(const QString& name, int steps, const QString& description = {})
{
    TaskSegment segment;
    segment.taskName = name;
    segment.description = description;
    for (int i = 0; i < steps; ++i)
        segment.steps.append(TaskStep{i, QStringLiteral("step"), i, QStringLiteral("App"), QStringLiteral("edit")});
    return segment;
}

struct Snapshots {
    QHash<QString, SessionAnalysisSnapshot> byId;
    SessionSummary last;
    SnapshotLookup lookup()
    {
        return [this](const QString& id) -> const SessionSummary* {
            if (!byId.contains(id))
                return nullptr;
            last = SessionSummary::from(byId.value(id));
            return &last;
        };
    }
};

QStringList ids(const QList<RecordingSession>& sessions)
{
    QStringList out;
    for (const RecordingSession& s : sessions)
        out.append(s.sessionId);
    return out;
}

// Wednesday 11 March 2026, noon.
const QDateTime kNow = at(3, 11, 12, 0);

TEST(HistoryListTest, RangeFiltersUseRollingWeekAndMonthAndTheCalendarDay)
{
    const QList<RecordingSession> sessions{
        recording(QStringLiteral("week-out"), kNow.addSecs(-(7 * 86400 + 60)), std::nullopt),
        recording(QStringLiteral("week-in"), kNow.addSecs(-(6 * 86400 + 23 * 3600)), std::nullopt),  // last calendar week
        recording(QStringLiteral("yesterday-late"), at(3, 10, 23, 59), at(3, 11, 0, 20)),
        recording(QStringLiteral("today"), at(3, 11, 8, 0), at(3, 11, 9, 0)),
        recording(QStringLiteral("month-in"), at(2, 11, 12, 0), std::nullopt),
        recording(QStringLiteral("month-out"), at(2, 11, 11, 59), std::nullopt),
    };
    const struct {
        RangeFilter range;
        QStringList kept;
    } cases[] = {
        {RangeFilter::today, {QStringLiteral("today")}},
        {RangeFilter::week, {QStringLiteral("week-in"), QStringLiteral("yesterday-late"), QStringLiteral("today")}},
        {RangeFilter::month,
         {QStringLiteral("week-out"), QStringLiteral("week-in"), QStringLiteral("yesterday-late"), QStringLiteral("today"),
          QStringLiteral("month-in")}},
        {RangeFilter::all,
         {QStringLiteral("week-out"), QStringLiteral("week-in"), QStringLiteral("yesterday-late"), QStringLiteral("today"),
          QStringLiteral("month-in"), QStringLiteral("month-out")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(filterSessions(sessions, StatusFilter::all, c.range, {}, kNow, {})), c.kept) << toRaw(c.range).toStdString();
}

TEST(HistoryListTest, StatusFilterFollowsTheAnalysedFlagOnly)
{
    const QList<RecordingSession> sessions{recording(QStringLiteral("a"), kNow, std::nullopt, true),
                                           recording(QStringLiteral("p"), kNow, std::nullopt, false)};
    EXPECT_EQ(ids(filterSessions(sessions, StatusFilter::analyzed, RangeFilter::all, {}, kNow, {})), QStringList{"a"});
    EXPECT_EQ(ids(filterSessions(sessions, StatusFilter::pending, RangeFilter::all, {}, kNow, {})), QStringList{"p"});
    EXPECT_EQ(filterSessions(sessions, StatusFilter::all, RangeFilter::all, {}, kNow, {}).size(), 2);
}

TEST(HistoryListTest, SearchIsOneTrimmedCaseInsensitiveNeedleOverNamedFieldsAndStartTimes)
{
    Snapshots snapshots;
    SessionAnalysisSnapshot analysed;
    analysed.coreGoal = QStringLiteral("Ship the quarterly report");
    analysed.narrative = QStringLiteral("Spent the morning in spreadsheets");
    analysed.tasks = {task(QStringLiteral("review pull requests"), 2, QStringLiteral("budget meeting notes"))};
    snapshots.byId.insert(QStringLiteral("a"), analysed);
    const QList<RecordingSession> sessions{
        recording(QStringLiteral("a"), at(3, 7, 9, 30), std::nullopt, true),
        recording(QStringLiteral("b"), at(3, 9, 14, 5), std::nullopt),  // no analysis
    };
    const struct {
        const char* needle;
        QStringList kept;
    } cases[] = {
        {" \t\n ", {"a", "b"}},            // blanks filter nothing
        {"  REVIEW PULL ", {"a"}},          // capitals against small letters, trimmed
        {"QUARTERLY", {"a"}},               // core goal
        {"spreadsheets", {"a"}},            // narrative
        {"budget", {}},                     // task descriptions are not searched
        {"review requests", {}},            // one needle, not words
        {"03/07", {"a"}},                   // zero-padded date
        {"3/7", {}},
        {"14:05", {"b"}},                   // time of a recording without analysis
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(filterSessions(sessions, StatusFilter::all, RangeFilter::all, QString::fromUtf8(c.needle), kNow,
                                     snapshots.lookup())),
                  c.kept)
            << c.needle;
}

TEST(HistoryListTest, PeriodsJoinSameDayRecordingsWithinTheGap)
{
    const struct {
        const char* name;
        QList<RecordingSession> sessions;
        QList<QStringList> periods;  // newest first, each earliest first
    } cases[] = {
        {"gap of exactly 900 s joins",
         {recording("1", at(3, 9, 9, 0), at(3, 9, 10, 0)), recording("2", at(3, 9, 10, 15), at(3, 9, 10, 30))},
         {{"1", "2"}}},
        {"gap of 901 s splits",
         {recording("1", at(3, 9, 9, 0), at(3, 9, 10, 0)), recording("2", at(3, 9, 10, 15, 1), at(3, 9, 10, 30))},
         {{"2"}, {"1"}}},
        {"negative gap splits",
         {recording("1", at(3, 9, 9, 0), at(3, 9, 10, 0)), recording("2", at(3, 9, 9, 50), at(3, 9, 10, 30))},
         {{"2"}, {"1"}}},
        {"no end time ends at the start",
         {recording("1", at(3, 9, 9, 0), std::nullopt), recording("2", at(3, 9, 9, 10), at(3, 9, 9, 20))},
         {{"1", "2"}}},
        {"midnight splits",
         {recording("1", at(3, 9, 23, 55), at(3, 10, 0, 2)), recording("2", at(3, 10, 0, 5), at(3, 10, 0, 30))},
         {{"2"}, {"1"}}},
        {"equal starts keep store order, input unsorted",
         {recording("late", at(3, 9, 11, 0), at(3, 9, 11, 5)), recording("b", at(3, 9, 9, 0), std::nullopt),
          recording("a", at(3, 9, 9, 0), at(3, 9, 9, 2))},
         {{"late"}, {"b", "a"}}},
    };
    for (const auto& c : cases) {
        QList<QStringList> got;
        for (const WorkPeriod& period : workPeriods(c.sessions)) {
            got.append(ids(period.sessions));
            EXPECT_EQ(period.id, period.sessions.first().sessionId) << c.name;
            EXPECT_EQ(period.start, period.sessions.first().startTime) << c.name;
        }
        EXPECT_EQ(got, c.periods) << c.name;
    }
    const QList<WorkPeriod> open = workPeriods({recording("x", at(3, 9, 9, 0), std::nullopt)});
    EXPECT_EQ(open.first().end, open.first().start);
}

TEST(HistoryListTest, DayGroupsNewestFirstWithTitlesInTheRunningLanguage)
{
    const QList<WorkPeriod> periods = workPeriods({
        recording("1", at(3, 9, 9, 0), at(3, 9, 9, 30)),
        recording("2", at(3, 9, 14, 0), at(3, 9, 14, 30)),
        recording("3", at(3, 10, 9, 0), at(3, 10, 9, 30)),
    });
    const auto groups = groupedPeriods(periods);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].first, QStringLiteral("2026年3月10日 星期二"));
    EXPECT_EQ(groups[1].second.size(), 2);
    EXPECT_EQ(groups[1].second[0].id, QStringLiteral("2"));

    const VeskLanguage before = VeskLanguage::current();
    VeskLanguage::setCurrent(VeskLanguage(VeskLanguage::en));
    EXPECT_EQ(groupTitle(at(3, 10, 9, 0)), QStringLiteral("Tuesday, Mar 10, 2026"));
    EXPECT_EQ(rangeDayText(QDate(2024, 2, 29)), QStringLiteral("Feb 29"));
    VeskLanguage::setCurrent(before);
}

TEST(HistoryListTest, HumanDuration)
{
    const struct {
        double seconds;
        const char* text;
        const char* english;
    } cases[] = {{0, "0 秒", "0 seconds"},
                 {1, "1 秒", "1 second"},
                 {59.9, "59 秒", "59 seconds"},
                 {60, "1 分钟", "1 min"},
                 {3599, "59 分钟", "59 min"},
                 {3600, "1 小时", "1 hour"},
                 {3659, "1 小时", "1 hour"},
                 {3660, "1 小时 1 分", "1 hour 1 min"},
                 {7325, "2 小时 2 分", "2 hours 2 min"},
                 {4500, "1 小时 15 分", "1 hour 15 min"},
                 {3600.0 * 1500, "1500 小时", "1500 hours"}};
    const VeskLanguage before = VeskLanguage::current();
    for (const auto& c : cases) {
        VeskLanguage::setCurrent(VeskLanguage(VeskLanguage::zhHans));
        EXPECT_EQ(humanDuration(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
        VeskLanguage::setCurrent(VeskLanguage(VeskLanguage::en));
        EXPECT_EQ(humanDuration(c.seconds), QString::fromUtf8(c.english)) << c.seconds;
    }
    VeskLanguage::setCurrent(before);
}

TEST(HistoryListTest, ThemesCountTrimmedNamesOfAnalysedPeriodsOverAllTheirRecordings)
{
    Snapshots snapshots;
    auto withTasks = [](QList<TaskSegment> tasks) {
        SessionAnalysisSnapshot s;
        s.tasks = std::move(tasks);
        return s;
    };
    // Period one: an analysed recording and a pending one whose snapshot still counts.
    snapshots.byId.insert("1", withTasks({task("  写周报草稿 ", 1), task("写周报草稿", 1), task("回邮件", 1)}));
    snapshots.byId.insert("2", withTasks({task("整理需求文档", 1), task("写周报草稿", 1), task("评审设计稿件", 1)}));
    // Period two has nothing analysed: its names do not count.
    snapshots.byId.insert("3", withTasks({task("评审设计稿件", 1), task("评审设计稿件", 1)}));
    const QList<WorkPeriod> periods = workPeriods({
        recording("1", at(3, 9, 9, 0), at(3, 9, 9, 30), true),
        recording("2", at(3, 9, 9, 35), at(3, 9, 10, 0), false),
        recording("3", at(3, 9, 15, 0), at(3, 9, 15, 30), false),
    });
    const QStringList themes = topThemes(periods, 3, snapshots.lookup());
    ASSERT_EQ(themes.size(), 3);
    EXPECT_EQ(themes[0], QStringLiteral("写周报草稿"));  // 3, trimmed; "回邮件" has 3 characters
    EXPECT_FALSE(themes.contains(QStringLiteral("回邮件")));
    EXPECT_EQ(topThemes(periods, 1, snapshots.lookup()), QStringList{QStringLiteral("写周报草稿")});
}

TEST(HistoryListTest, TopAppsSumUntrimmedNames)
{
    Snapshots snapshots;
    SessionAnalysisSnapshot a, b;
    a.appUsage = {{"Editor", 10}, {"", 99}, {" ", 12}};
    b.appUsage = {{"Editor", 5}, {"Browser", 11}};
    snapshots.byId.insert("1", a);
    snapshots.byId.insert("2", b);
    const QList<WorkPeriod> periods =
        workPeriods({recording("1", at(3, 9, 9, 0), at(3, 9, 9, 30)), recording("2", at(3, 9, 9, 31), at(3, 9, 9, 40))});
    EXPECT_EQ(topApps(periods.first(), 3, snapshots.lookup()),
              (QStringList{QStringLiteral("Editor"), QStringLiteral(" "), QStringLiteral("Browser")}));
}

TEST(HistoryListTest, PeriodTitleTakesTheGoalFirstAndTheRowSubtitleTheTaskFirst)
{
    Snapshots snapshots;
    SessionAnalysisSnapshot older, newer;
    older.coreGoal = QStringLiteral("  旧的目标 ");
    older.tasks = {task("旧任务", 1)};
    newer.coreGoal = QStringLiteral("   ");
    newer.tasks = {task("两步", 2), task(" 五步甲 ", 5), task("五步乙", 5)};
    snapshots.byId.insert("old", older);
    snapshots.byId.insert("new", newer);
    const RecordingSession oldRecording = recording("old", at(3, 9, 9, 0), at(3, 9, 9, 30), true);
    const RecordingSession newRecording = recording("new", at(3, 9, 9, 35), at(3, 9, 10, 0), true);
    const WorkPeriod period = workPeriods({oldRecording, newRecording}).first();
    EXPECT_EQ(periodTitle(period, snapshots.lookup()), QStringLiteral("五步甲"));
    EXPECT_EQ(sessionSubtitle(oldRecording, snapshots.lookup()), QStringLiteral("旧任务"));

    snapshots.byId["new"].tasks[1].taskName = QStringLiteral("  ");
    EXPECT_EQ(periodTitle(period, snapshots.lookup()), QStringLiteral("旧的目标"));  // next older recording
    EXPECT_EQ(sessionSubtitle(newRecording, snapshots.lookup()), QStringLiteral("无分析内容"));

    snapshots.byId.clear();
    EXPECT_EQ(periodTitle(period, snapshots.lookup()), QStringLiteral("未能提取工作主题"));
    const WorkPeriod pending = workPeriods({recording("p", at(3, 9, 9, 0), std::nullopt)}).first();
    EXPECT_EQ(periodTitle(pending, snapshots.lookup()), QStringLiteral("尚未分析的记录"));
    EXPECT_EQ(sessionSubtitle(pending.sessions.first(), snapshots.lookup()), QStringLiteral("待分析"));
    EXPECT_EQ(sessionSubtitle(oldRecording, snapshots.lookup()), QStringLiteral("无分析内容"));
}

TEST(HistoryListTest, DisplayedRangeShowsCalendarWeekAndMonth)
{
    const struct {
        RangeFilter range;
        QDate today;
        QDate first;
        QDate last;
    } cases[] = {
        {RangeFilter::week, QDate(2026, 3, 11), QDate(2026, 3, 9), QDate(2026, 3, 15)},   // Wednesday
        {RangeFilter::week, QDate(2026, 3, 15), QDate(2026, 3, 9), QDate(2026, 3, 15)},   // Sunday
        {RangeFilter::week, QDate(2026, 3, 9), QDate(2026, 3, 9), QDate(2026, 3, 15)},    // Monday
        {RangeFilter::month, QDate(2024, 2, 10), QDate(2024, 2, 1), QDate(2024, 2, 29)},  // leap year
        {RangeFilter::today, QDate(2026, 3, 11), QDate(2026, 3, 11), QDate(2026, 3, 11)},
        {RangeFilter::all, QDate(2026, 3, 11), QDate(2026, 3, 11), QDate(2026, 3, 11)},   // no recordings
    };
    for (const auto& c : cases) {
        const auto days = displayedRange(c.range, c.today, {});
        EXPECT_EQ(days.first, c.first) << toRaw(c.range).toStdString() << " " << c.today.toString().toStdString();
        EXPECT_EQ(days.second, c.last) << toRaw(c.range).toStdString();
    }
    const auto all = displayedRange(RangeFilter::all, QDate(2026, 3, 11),
                                    {recording("x", at(1, 2, 9, 0), std::nullopt), recording("y", at(3, 1, 9, 0), std::nullopt)});
    EXPECT_EQ(all.first, QDate(2026, 1, 2));
    EXPECT_EQ(rangeDayText(QDate(2026, 3, 4)), QStringLiteral("3月4日"));
}

} // namespace
} // namespace vesk
