// The calendar pane's header over the real plan store: the range title by mode, the moves of the
// anchor, the month grid, the statistics of the visible range and the anchor day's load banner.

#include "core/config/vesk_language.h"
#include "plan_ui/plan_ui_fixture.h"

namespace vesk {
namespace {

class CalendarPaneModelTest : public test::PlanUiFixture {
protected:
    CalendarPaneModel& pane() { return *model->calendar(); }
    QStringList statTitles()
    {
        QStringList titles;
        for (const QVariant& pill : pane().stats())
            titles.append(pill.toMap().value(QStringLiteral("title")).toString());
        return titles;
    }
    TimelineItem planned(const QString& id, const QDateTime& when, int minutes,
                         TimelineItemStatus status = TimelineItemStatus::planned)
    {
        TimelineItem planned = item(id, when, status);
        planned.estimatedMinutes = minutes;
        return planned;
    }
};

TEST_F(CalendarPaneModelTest, TitleAndStepsFollowTheMode)
{
    // Tuesday 10 March 2026.
    EXPECT_EQ(pane().mode(), QStringLiteral("week"));
    EXPECT_EQ(pane().title(), QStringLiteral("2026年3月9日 - 3月15日"));
    pane().shift(1);
    EXPECT_EQ(pane().title(), QStringLiteral("2026年3月16日 - 3月22日"));
    EXPECT_EQ(pane().mode(), QStringLiteral("week"));
    pane().setMode(QStringLiteral("day"));
    pane().shift(-1);
    EXPECT_EQ(pane().title(), QStringLiteral("2026年3月16日 星期一"));
    VeskLanguage::setCurrent(VeskLanguage::en);
    EXPECT_EQ(pane().title(), QStringLiteral("Monday, Mar 16, 2026")) << "the day's title stayed Chinese";
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    pane().setMode(QStringLiteral("Week"));
    EXPECT_EQ(pane().mode(), QStringLiteral("day")) << "a raw value in another case is no mode";
    pane().setMode(QStringLiteral("month"));
    EXPECT_EQ(pane().title(), QStringLiteral("2026年3月"));
    pane().goToday();
    EXPECT_EQ(pane().mode(), QStringLiteral("month"));
    EXPECT_EQ(model->anchorDate(), clock.now());

    // Month steps clamp to the end of a shorter month; a week across the new year shows its first year.
    model->setAnchorDate(QDateTime(QDate(2026, 1, 31), QTime(9, 0), zone));
    pane().shift(1);
    EXPECT_EQ(model->anchorDate().date(), QDate(2026, 2, 28));
    pane().setMode(QStringLiteral("week"));
    model->setAnchorDate(QDateTime(QDate(2026, 12, 31), QTime(9, 0), zone));
    EXPECT_EQ(pane().title(), QStringLiteral("2026年12月28日 - 1月3日"));
}

TEST_F(CalendarPaneModelTest, MonthGridHasFiveOrSixWholeWeeks)
{
    struct Case {
        QDate month;
        int rows;
        QDate first;
        QDate last;
    };
    const Case cases[] = {
        {QDate(2021, 2, 10), 5, QDate(2021, 2, 1), QDate(2021, 3, 7)},    // 28 days from a Monday
        {QDate(2026, 8, 1), 6, QDate(2026, 7, 27), QDate(2026, 9, 6)},    // 31 days from a Saturday
        {QDate(2026, 11, 30), 6, QDate(2026, 10, 26), QDate(2026, 12, 6)}, // 30 days from a Sunday
        {QDate(2026, 3, 10), 6, QDate(2026, 2, 23), QDate(2026, 4, 5)},
        {QDate(2026, 4, 10), 5, QDate(2026, 3, 30), QDate(2026, 5, 3)},
    };
    for (const Case& c : cases) {
        const QList<QList<QDate>> grid = CalendarPaneModel::monthGrid(c.month);
        ASSERT_EQ(grid.size(), c.rows) << c.month.toString().toStdString();
        EXPECT_EQ(grid.constFirst().constFirst(), c.first);
        EXPECT_EQ(grid.constLast().constLast(), c.last);
        for (const QList<QDate>& row : grid) {
            ASSERT_EQ(row.size(), 7);
            EXPECT_EQ(row.constFirst().dayOfWeek(), 1);
            EXPECT_EQ(row.constFirst().daysTo(row.constLast()), 6);
        }
    }
}

TEST_F(CalendarPaneModelTest, StatisticsCountTheWholeVisibleRange)
{
    EXPECT_EQ(statTitles(), QStringList({"共 0 项"}));
    place(planned(QStringLiteral("a"), at(0, 9), 600));
    place(planned(QStringLiteral("b"), at(1, 9), 30, TimelineItemStatus::done));
    TimelineItem event = item(QStringLiteral("event"), at(0, 15), TimelineItemStatus::planned,
                              TimelineItemSource::calendar);
    place(event);
    EXPECT_EQ(statTitles(), QStringList({"共 3 项", "完成 1", "630 分钟"}));
    pane().setMode(QStringLiteral("day"));
    EXPECT_EQ(statTitles(), QStringList({"共 2 项", "600 分钟"}));
    // The month grid's first row reaches back into February; a day kept in the archive counts.
    pane().setMode(QStringLiteral("month"));
    place(planned(QStringLiteral("feb"), QDateTime(QDate(2026, 2, 24), QTime(9, 0), zone), 15),
          TaskHistoryRecord::Location::archive);
    EXPECT_EQ(statTitles(), QStringList({"共 4 项", "完成 1", "645 分钟"}));
}

TEST_F(CalendarPaneModelTest, LoadBannerOfTheAnchorDay)
{
    struct Case {
        QList<int> minutes;
        const char* text;
        bool overloaded;
    };
    const Case cases[] = {
        {{}, "", false},
        {{45, 60, 30}, "今天已排 2 小时 15 分（3 项，含日历会议）", false},
        {{480}, "今天已排 8 小时（1 项，含日历会议）", false},
        {{481}, "今天已排 8 小时 1 分（1 项，含日历会议）· 超出假设工时 1 分钟，考虑挪走或拆小", true},
        {{300, 300}, "今天已排 10 小时（2 项，含日历会议）· 超出假设工时 2 小时，考虑挪走或拆小", true},
    };
    for (const Case& c : cases) {
        for (const QString& id : timeline().allItemIDs())
            timeline().removeStoredItem(id);
        for (int n = 0; n < c.minutes.size(); ++n)
            place(planned(QStringLiteral("i%1").arg(n), at(0, 9 + n), c.minutes[n]));
        EXPECT_EQ(pane().bannerText(), QString::fromUtf8(c.text));
        EXPECT_EQ(pane().bannerOverloaded(), c.overloaded);
    }
    // A calendar event without a duration plans nothing: no banner.
    for (const QString& id : timeline().allItemIDs())
        timeline().removeStoredItem(id);
    place(item(QStringLiteral("event"), at(0, 9), TimelineItemStatus::planned, TimelineItemSource::calendar));
    EXPECT_EQ(pane().bannerText(), QString());
    model->setAnchorDate(at(1, 9));
    place(planned(QStringLiteral("t"), at(1, 9), 45));
    EXPECT_EQ(pane().bannerText(), QStringLiteral("3月11日已排 45 分钟（1 项，含日历会议）"));
}

} // namespace
} // namespace vesk
