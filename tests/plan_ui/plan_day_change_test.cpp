// The plan screen while Vesk runs past midnight, on the application's own day change and the
// manual clock: everything that names today (the header, the tasks tab, the calendar's banner, the
// counts of today) moves to the new day; a day the user picked stays picked.

#include "core/base/day_change_notifier.h"
#include "core/config/l10n.h"
#include "plan_ui/plan_ui_fixture.h"
#include "ui/plan/calendar_pane_model.h"
#include "ui/plan/day_list_model.h"

#include <QSignalSpy>

namespace vesk {
namespace {

using namespace std::chrono_literals;

class PlanDayChangeTest : public test::PlanUiFixture {
protected:
    void SetUp() override
    {
        PlanUiFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Tuesday 23:57:30: one item left today, two tomorrow morning and afternoon, one on Thursday.
        clock.setNow(at(0, 23, 57).addSecs(30));
        place(item(QStringLiteral("tonight"), at(0, 21)));
        place(item(QStringLiteral("morning"), at(1, 9)));
        place(item(QStringLiteral("afternoon"), at(1, 14)));
        place(item(QStringLiteral("thursday"), at(2, 11)));
        dayChange = &state->dayChange();
        makeModel();
    }

    DayListModel& list() { return *model->dayList(); }
    CalendarPaneModel& calendar() { return *model->calendar(); }
    // The day's rows, then the rows after it, by id.
    QStringList shownRows()
    {
        QStringList ids;
        for (int index = 0; index < list().dayRowCount() + list().weekAheadRowCount(); ++index)
            ids.append(list().rowAt(index).value(QStringLiteral("id")).toString());
        return ids;
    }
    // Moves the clock to Wednesday 00:00:30, waking what waits on it.
    void passMidnight()
    {
        clock.advance(3min);
        QCoreApplication::processEvents();
    }
};

TEST_F(PlanDayChangeTest, TodayMovesToTheNewDayOnEveryPartOfTheScreen)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    ASSERT_EQ(list().title(), QStringLiteral("Today's Tasks"));
    ASSERT_EQ(shownRows(), (QStringList{QStringLiteral("tonight"), QStringLiteral("morning"), QStringLiteral("afternoon"), QStringLiteral("thursday")}));
    const QString yesterdayHeader = model->dateString();
    QSignalSpy header(model.get(), &PlanHomeModel::headerChanged);

    passMidnight();
    EXPECT_GE(header.count(), 1) << "the header was not told of the new day";
    EXPECT_NE(model->dateString(), yesterdayHeader);
    EXPECT_EQ(list().title(), QStringLiteral("Today's Tasks"));
    EXPECT_EQ(list().countText(), QStringLiteral("2 items"));
    EXPECT_EQ(shownRows(), (QStringList{QStringLiteral("morning"), QStringLiteral("afternoon"), QStringLiteral("thursday")}))
        << "the new day's items fell between today and the days after it";
    EXPECT_EQ(model->todayCount(), 2);
    EXPECT_EQ(model->todayTasksBadge(), 2);
    EXPECT_TRUE(calendar().bannerText().startsWith(calendar().todayLabel())) << calendar().bannerText().toStdString();

    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    EXPECT_EQ(list().title(), QStringLiteral("今日任务"));
    EXPECT_EQ(calendar().bannerText(), QStringLiteral("今天已排 30 分钟（2 项，含日历会议）"));
}

TEST_F(PlanDayChangeTest, APickedDayStaysPickedAcrossMidnight)
{
    model->setAnchorDate(at(2, 8));
    ASSERT_EQ(list().title(), QStringLiteral("3月12日 星期四 任务"));

    passMidnight();
    EXPECT_EQ(list().title(), QStringLiteral("3月12日 星期四 任务"));
    EXPECT_EQ(list().countText(), QStringLiteral("1 项"));
    EXPECT_EQ(model->todayCount(), 2) << "today's count stayed on the day before";
}

} // namespace
} // namespace vesk
