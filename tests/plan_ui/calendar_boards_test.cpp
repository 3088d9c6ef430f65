// The calendar pane's boards over the real plan store: the day board's summary, sections and
// cards, the week board's columns and geometry, the month board's cells, and what picking a day
// or an item does.

#include "plan_ui/plan_ui_fixture.h"
#include "support/quick_items.h"

#include <QSignalSpy>

#include <memory>
#include <tuple>

namespace vesk {
namespace {

class CalendarBoardsTest : public test::PlanUiFixture {
protected:
    CalendarPaneModel& pane() { return *model->calendar(); }
    TimelineItem planned(const QString& id, const QDateTime& when, int minutes,
                         TimelineItemStatus status = TimelineItemStatus::planned)
    {
        TimelineItem planned = item(id, when, status);
        planned.estimatedMinutes = minutes;
        return planned;
    }
    void clearPlan()
    {
        for (const QString& id : timeline().allItemIDs())
            timeline().removeStoredItem(id);
    }
    static QStringList field(const QVariantList& list, const char* key)
    {
        QStringList values;
        for (const QVariant& entry : list)
            values.append(entry.toMap().value(QString::fromLatin1(key)).toString());
        return values;
    }
};

TEST_F(CalendarBoardsTest, CompactMinutes)
{
    const std::pair<int, const char*> cases[] = {{0, "0 分"},       {45, "45 分"},       {59, "59 分"},
                                                 {60, "1 小时"},    {80, "1.3 小时"},    {90, "1.5 小时"},
                                                 {119, "2.0 小时"}, {120, "2 小时"},     {600, "10 小时"}};
    for (const auto& [minutes, text] : cases)
        EXPECT_EQ(CalendarPaneModel::compactMinutesText(minutes), QString::fromUtf8(text)) << minutes;
    VeskLanguage::setCurrent(VeskLanguage::en);
    EXPECT_EQ(CalendarPaneModel::compactMinutesText(45), QStringLiteral("45 min"));
    EXPECT_EQ(CalendarPaneModel::compactMinutesText(90), QStringLiteral("1.5 h"));
}

TEST_F(CalendarBoardsTest, DayBoardSectionsByHourAndCards)
{
    pane().setMode(QStringLiteral("day"));
    EXPECT_TRUE(pane().dayRows().isEmpty());
    EXPECT_TRUE(pane().dayBoard().value(QStringLiteral("isEmpty")).toBool());
    EXPECT_FALSE(pane().dayBoard().value(QStringLiteral("hasLoad")).toBool());

    // Placed out of order: the sections keep the day's order (by start) and hours decide.
    place(planned(QStringLiteral("eve"), at(0, 18, 0), 30));
    place(planned(QStringLiteral("late-morning"), at(0, 11, 59), 30));
    place(planned(QStringLiteral("noon"), at(0, 12, 0), 30));
    place(planned(QStringLiteral("before-six"), at(0, 17, 59), 30));
    TimelineItem event = item(QStringLiteral("event"), at(0, 0, 0), TimelineItemStatus::planned,
                              TimelineItemSource::calendar);
    event.detail = QStringLiteral("  ");
    event.deliverable = QStringLiteral(" 会议纪要 ");
    place(event);
    const QVariantList rows = pane().dayRows();
    EXPECT_EQ(field(rows, "id"), QStringList({"morning", "event", "late-morning", "afternoon", "noon", "before-six",
                                              "evening", "eve"}));
    EXPECT_EQ(field(rows, "countText"),
              QStringList({"2 项 · 30 分", "", "", "2 项 · 1 小时", "", "", "1 项 · 30 分", ""}));
    const QVariantMap eventCard = pane().dayRow(1);
    EXPECT_TRUE(eventCard.value(QStringLiteral("isCalendar")).toBool());
    EXPECT_EQ(eventCard.value(QStringLiteral("minutesText")).toString(), QString()) << "no duration, only its start";
    EXPECT_EQ(eventCard.value(QStringLiteral("secondary")).toString(), QStringLiteral("预计产出：会议纪要"));

    // A detail hides the expected output.
    event.detail = QStringLiteral("讨论排期");
    place(event);
    EXPECT_EQ(pane().dayRow(1).value(QStringLiteral("secondary")).toString(), QStringLiteral("讨论排期"));
}

TEST_F(CalendarBoardsTest, DayBoardSummaryAtTheWorkingDay)
{
    pane().setMode(QStringLiteral("day"));
    struct Case {
        QList<int> minutes;
        double fraction;
        bool overloaded;
        const char* label;
        const char* estimate;
    };
    const Case cases[] = {
        {{240}, 0.5, false, "当日排期负载", "预计共 4 小时"},
        {{480}, 1.0, false, "当日排期负载", "预计共 8 小时"},
        {{481}, 1.0, true, "超出 8h 假设工时", "预计共 8.0 小时"},
        {{480, 480}, 1.0, true, "超出 8h 假设工时", "预计共 16 小时"},
    };
    for (const Case& c : cases) {
        clearPlan();
        for (int n = 0; n < c.minutes.size(); ++n)
            place(planned(QStringLiteral("i%1").arg(n), at(0, 8 + n), c.minutes[n]));
        const QVariantMap summary = pane().dayBoard();
        EXPECT_DOUBLE_EQ(summary.value(QStringLiteral("loadFraction")).toDouble(), c.fraction);
        EXPECT_EQ(summary.value(QStringLiteral("overloaded")).toBool(), c.overloaded);
        EXPECT_EQ(summary.value(QStringLiteral("loadLabel")).toString(), QString::fromUtf8(c.label));
        EXPECT_EQ(summary.value(QStringLiteral("estimateText")).toString(), QString::fromUtf8(c.estimate));
    }
    EXPECT_EQ(pane().dayBoard().value(QStringLiteral("titleText")).toString(), QStringLiteral("3月10日 · 星期二"));
    EXPECT_TRUE(pane().dayBoard().value(QStringLiteral("isToday")).toBool());

    // Done counts; the toggle turns a deferred item done, then planned.
    clearPlan();
    place(planned(QStringLiteral("d"), at(0, 9), 30, TimelineItemStatus::deferred));
    EXPECT_EQ(pane().dayBoard().value(QStringLiteral("doneText")).toString(), QStringLiteral("已完成 0/1"));
    QSignalSpy changed(&pane(), &CalendarPaneModel::changed);
    pane().toggleDone(QStringLiteral("d"));
    EXPECT_GE(changed.size(), 1);
    EXPECT_EQ(pane().dayBoard().value(QStringLiteral("doneText")).toString(), QStringLiteral("已完成 1/1"));
    EXPECT_TRUE(pane().dayBoard().value(QStringLiteral("allDone")).toBool());
    pane().toggleDone(QStringLiteral("d"));
    EXPECT_EQ(timeline().storedItem(QStringLiteral("d"))->status, TimelineItemStatus::planned);

    // Both add buttons open the add-task sheet and leave the anchor alone.
    const QDateTime anchor = model->anchorDate();
    pane().addTask();
    EXPECT_TRUE(model->dayList()->showAddTaskSheet());
    EXPECT_EQ(model->anchorDate(), anchor);
}

TEST_F(CalendarBoardsTest, WeekColumnsKeepTheLoadUnclamped)
{
    // Monday 9 to Sunday 15 March; today is Tuesday.
    place(planned(QStringLiteral("full"), at(-1, 9), 480));
    place(planned(QStringLiteral("over"), at(0, 9), 481));
    TimelineItem event = item(QStringLiteral("event"), at(1, 10), TimelineItemStatus::done, TimelineItemSource::calendar);
    place(event);
    place(planned(QStringLiteral("double"), at(2, 9), 960));
    const QList<WeekBoardColumn> columns = pane().weekBoardColumns();
    ASSERT_EQ(columns.size(), 7);
    EXPECT_EQ(columns[0].date, QDate(2026, 3, 9));
    EXPECT_EQ(columns[0].id, QDate(2026, 3, 9).startOfDay(zone));
    EXPECT_DOUBLE_EQ(columns[0].loadFraction, 1.0);
    EXPECT_FALSE(columns[0].isOverloaded);
    EXPECT_EQ(columns[0].loadText, QStringLiteral("8 小时"));
    EXPECT_TRUE(columns[1].isToday);
    EXPECT_TRUE(columns[1].isSelected);
    EXPECT_GT(columns[1].loadFraction, 1.0);
    EXPECT_TRUE(columns[1].isOverloaded);
    ASSERT_EQ(columns[2].entries.size(), 1);
    EXPECT_EQ(columns[2].entries[0], (WeekBoardEntry{QStringLiteral("event"), QStringLiteral("event"),
                                                     QStringLiteral("10:00"), std::nullopt, true, true,
                                                     QStringLiteral("#4fc2b5")}));
    EXPECT_FALSE(columns[2].loadText);
    EXPECT_DOUBLE_EQ(columns[3].loadFraction, 2.0);
    EXPECT_TRUE(columns[6].entries.isEmpty());
    EXPECT_FALSE(columns[6].loadText);
    EXPECT_DOUBLE_EQ(columns[6].loadFraction, 0.0);
    EXPECT_EQ(pane().weekColumns().size(), 7);
    EXPECT_TRUE(pane().monthRows().isEmpty()) << "only the shown board is built";
    EXPECT_TRUE(pane().dayRows().isEmpty());
}

// The week board opens on today's column when today is in the week shown, else on the chosen day's.
TEST_F(CalendarBoardsTest, TheWeekBoardStartsOnToday)
{
    EXPECT_DOUBLE_EQ(pane().weekStartOffset(435), 148); // Tuesday
    clock.advance(std::chrono::hours(24 * 5));           // Sunday 15 March
    pane().goToday();
    EXPECT_DOUBLE_EQ(pane().weekStartOffset(435), 1036 - 435);
    pane().pickDay(QStringLiteral("2026-03-18"));       // the next week's Wednesday
    EXPECT_DOUBLE_EQ(pane().weekStartOffset(435), 2 * 148);
    EXPECT_DOUBLE_EQ(pane().weekStartOffset(1200), 0);
}

TEST_F(CalendarBoardsTest, PicksMoveTheAnchorAndKeepTheMode)
{
    // An event from 22:00 to 01:00 shows on Tuesday and Wednesday.
    TimelineItem event = item(QStringLiteral("night"), at(0, 22), TimelineItemStatus::planned,
                              TimelineItemSource::calendar);
    event.estimatedMinutes = 180;
    place(event);
    const QList<WeekBoardColumn> columns = pane().weekBoardColumns();
    EXPECT_EQ(columns[1].entries.size(), 1);
    EXPECT_EQ(columns[2].entries.size(), 1);

    pane().openWeekEntry(QStringLiteral("night"));
    ASSERT_TRUE(model->editor()->isOpen());
    EXPECT_EQ(model->editor()->item()->scheduledDate, at(0, 22));
    model->editor()->cancel();
    pane().openWeekEntry(QStringLiteral("gone"));
    EXPECT_FALSE(model->editor()->isOpen()) << "an id no longer in the week opens nothing";

    pane().pickDay(QStringLiteral("2026-03-12"));
    EXPECT_EQ(model->anchorDate().toTimeZone(zone).date(), QDate(2026, 3, 12));
    EXPECT_EQ(pane().mode(), QStringLiteral("week"));
    EXPECT_TRUE(pane().weekBoardColumns()[3].isSelected);

    pane().setMode(QStringLiteral("month"));
    pane().pickDay(QStringLiteral("2026-04-02"));
    EXPECT_EQ(pane().mode(), QStringLiteral("month"));
    EXPECT_EQ(pane().title(), QStringLiteral("2026年4月"));

    // The day board opens its own items only.
    pane().setMode(QStringLiteral("day"));
    pane().pickDay(QStringLiteral("2026-03-10"));
    pane().openDayItem(QStringLiteral("night"));
    EXPECT_TRUE(model->editor()->isOpen());
}

TEST_F(CalendarBoardsTest, MonthCellsShowThreeChipsAndTheRest)
{
    pane().setMode(QStringLiteral("month"));
    for (int n = 0; n < 5; ++n)
        place(planned(QStringLiteral("five-%1").arg(n), at(0, 8 + n), 30));
    for (int n = 0; n < 3; ++n)
        place(planned(QStringLiteral("three-%1").arg(n), at(1, 8 + n), 30));
    // March 2026 starts on a Sunday: six rows from 23 February.
    const QVariantList rows = pane().monthRows();
    ASSERT_EQ(rows.size(), 6);
    const QVariantMap first = rows[0].toList()[0].toMap();
    EXPECT_EQ(first.value(QStringLiteral("date")).toString(), QStringLiteral("2026-02-23"));
    EXPECT_FALSE(first.value(QStringLiteral("isCurrentMonth")).toBool());
    const QVariantMap tuesday = rows[2].toList()[1].toMap();
    EXPECT_EQ(tuesday.value(QStringLiteral("date")).toString(), QStringLiteral("2026-03-10"));
    EXPECT_TRUE(tuesday.value(QStringLiteral("isToday")).toBool());
    EXPECT_TRUE(tuesday.value(QStringLiteral("isSelected")).toBool());
    EXPECT_EQ(field(tuesday.value(QStringLiteral("chips")).toList(), "id"),
              QStringList({"five-0", "five-1", "five-2"}));
    EXPECT_EQ(tuesday.value(QStringLiteral("moreText")).toString(), QStringLiteral("+2"));
    const QVariantMap wednesday = rows[2].toList()[2].toMap();
    EXPECT_EQ(wednesday.value(QStringLiteral("chips")).toList().size(), 3);
    EXPECT_EQ(wednesday.value(QStringLiteral("moreText")).toString(), QString());

    // April 2026 starts on a Wednesday: five rows.
    pane().shift(1);
    EXPECT_EQ(pane().monthRows().size(), 5);
}

TEST_F(CalendarBoardsTest, WeekBoardGeometry)
{
    struct Case {
        double offered;
        double column;
        bool scrolls;
    };
    const Case cases[] = {
        {1200, 1200.0 / 7, false}, {900, 148, true}, {1035.6, 148, false}, {1035, 148, true}, {1036, 148, false},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(WeekBoardLayout::columnWidth(c.offered), c.column) << c.offered;
        EXPECT_EQ(WeekBoardLayout::scrolls(c.offered), c.scrolls) << c.offered;
    }
    // A board that scrolls starts with the shown column at its left edge, as far as it reaches.
    const std::tuple<int, double, double> starts[] = {{0, 435, 0}, {1, 435, 148}, {6, 435, 1036 - 435}, {6, 1200, 0}};
    for (const auto& [shown, offered, offset] : starts)
        EXPECT_DOUBLE_EQ(WeekBoardLayout::offsetShowing(shown, offered), offset) << shown << " in " << offered;
    const std::pair<double, double> fills[] = {{0, 0}, {0.001, 3}, {0.5, 75}, {1.7, 150}};
    for (const auto& [fraction, width] : fills)
        EXPECT_DOUBLE_EQ(WeekBoardLayout::loadFillWidth(fraction, 150), width) << fraction;
}


// The week row places its time column and title by hand; a row layout of the same parts (the
// column 38 wide at most down to its widest text, the marker and a title that fills) is the
// reference, over fitting, wrapping and fractional widths.
TEST(WeekRowPlacement, MatchesARowLayoutOfTheSameParts)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Layouts
        RowLayout {
            property alias timeText: time.implicitWidth
            property alias title: title.implicitWidth
            property alias column: column
            property alias part: part
            spacing: 8
            ColumnLayout {
                id: column
                Layout.preferredWidth: 38
                Item { id: time; Layout.alignment: Qt.AlignRight; implicitHeight: 10 }
            }
            RowLayout {
                id: part
                Layout.fillWidth: true
                spacing: 5
                Item { implicitWidth: 7; implicitHeight: 7 }
                Item { id: title; Layout.fillWidth: true; implicitHeight: 10 }
            }
        })",
                      QUrl());
    std::unique_ptr<QQuickItem> layout(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(layout) << component.errorString().toStdString();
    QQuickWindow window;
    layout->setParentItem(window.contentItem());
    window.resize(400, 100);
    window.show();
    for (const double available : {130.0, 130.57, 153.43, 154.86, 210.0}) {
        for (const double time : {0.0, 29.4, 33.0, 41.6}) {
            for (const double title : {0.0, 20.0, 74.2, 96.0, 110.5, 500.0}) {
                layout->setWidth(available);
                layout->setProperty("timeText", time);
                layout->setProperty("title", title);
                test::settle(window);
                const auto* column = layout->property("column").value<QQuickItem*>();
                const auto* part = layout->property("part").value<QQuickItem*>();
                SCOPED_TRACE(testing::Message() << available << " wide, time " << time << ", title " << title);
                const double width = WeekBoardLayout::timeColumnWidth(available, time, title);
                EXPECT_DOUBLE_EQ(width, column->width());
                EXPECT_DOUBLE_EQ(width + WeekBoardLayout::timeGap, part->x());
                EXPECT_DOUBLE_EQ(WeekBoardLayout::titleWidth(available, width), part->width() - WeekBoardLayout::markerPart);
            }
        }
    }
}

} // namespace
} // namespace vesk
