#pragma once

#include "core/timeline/timeline_item.h"
#include "ui/plan/week_board.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesk {

class Clock;
class DateFormatter;
class PlanHomeModel;
class TimelineStore;

// The calendar pane: the header (the visible range's title and statistics, the anchor day's load
// banner, the moves of the anchor: "今天", one step back or on, the mode) and the board of the
// mode (day, week or month) with its actions. The anchor and the mode are the plan screen's; this
// reads the plan through its items(on:) and builds only the board the mode shows. Main thread; the
// plan screen's model, the store and the clock must outlive it.
class CalendarPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The plan screen creates its calendar pane")
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // Each {title, icon}.
    Q_PROPERTY(QVariantList stats READ stats NOTIFY changed)
    // Empty when the anchor day has no planned minutes.
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
    Q_PROPERTY(bool bannerOverloaded READ bannerOverloaded NOTIFY changed)
    // The day board's summary card: {dayNumber, titleText, isToday, countText, doneText, allDone,
    // estimateText, hasLoad, loadLabel, loadValue, loadFraction (0 to 1), overloaded, isEmpty};
    // empty outside day mode.
    Q_PROPERTY(QVariantMap dayBoard READ dayBoard NOTIFY changed)
    // The day board's period sections, flattened: {kind: "section", id, title, hint, icon,
    // countText} followed by one {kind: "card", id} per item; dayRow() gives a card in full
    // (id, time, minutesText, title, isDone, isCalendar, color, secondary, secondaryIsDeliverable,
    // subtaskText, categoryLabel, toggleHelp) when the list makes it.
    Q_PROPERTY(QVariantList dayRows READ dayRows NOTIFY changed)
    // The week board's seven columns, Monday first: {key, date (ISO), weekday, dayNumber, isToday,
    // isSelected, entryCount, countText, loadText, loadFraction, isOverloaded, help}; empty outside
    // week mode. Their rows come one by one from weekEntry(), as they scroll into view.
    Q_PROPERTY(QVariantList weekColumns READ weekColumns NOTIFY changed)
    // The month board's rows, each a list of seven cells {date (ISO), dayNumber, isToday,
    // isSelected, isCurrentMonth, chips [{id, title, isDone, color}], moreText}; empty outside
    // month mode.
    Q_PROPERTY(QVariantList monthRows READ monthRows NOTIFY changed)
    Q_PROPERTY(QStringList monthWeekdays READ monthWeekdays CONSTANT)

public:
    // The working day the plan is measured against, in minutes.
    static constexpr int workdayMinutes = 480;

    CalendarPaneModel(PlanHomeModel* home, TimelineStore* timeline, Clock* clock, QObject* parent = nullptr);

    QString mode() const;
    QString title() const;
    QVariantList stats() const;
    QString bannerText() const;
    bool bannerOverloaded() const;
    QVariantMap dayBoard() const;
    QVariantList dayRows() const;
    QVariantList weekColumns() const;
    QVariantList monthRows() const;
    QStringList monthWeekdays() const;

    // One part of the day on the day board: items starting before 12:00, from 12:00 to 17:59, or
    // from 18:00 on.
    struct DayPeriodSection {
        QString id; // "morning", "afternoon", "evening"
        QList<TimelineItem> items;
    };
    // The non-empty parts of the day, morning first, each in the order of `items`.
    static QList<DayPeriodSection> dayPeriodSections(const QList<TimelineItem>& items, const QTimeZone& zone);
    // "45 分", "1 小时", "1.5 小时", "2.0 小时" (119 minutes).
    static QString compactMinutesText(int minutes);
    // The anchor week's columns, Monday first.
    QList<WeekBoardColumn> weekBoardColumns() const;

    // The seven dates of the Monday-first week holding `date`.
    static QList<QDate> weekDates(const QDate& date);
    // Five or six Monday-first weeks covering the month of `date`, padded with the neighbouring
    // months' real dates.
    static QList<QList<QDate>> monthGrid(const QDate& date);
    // The minutes an item plans for on the calendar (0 when it shows none).
    static int plannedMinutes(const TimelineItem& item);
    // "0 分钟", "45 分钟", "2 小时", "2 小时 15 分".
    static QString durationText(int minutes);
    // The dates the current mode shows, in order.
    QList<QDate> visibleDates() const;

    // "今天" and the mode picker's "日", "周", "月" in the running language.
    Q_INVOKABLE QString todayLabel() const;
    Q_INVOKABLE QString modeLabel(const QString& raw) const;

    Q_INVOKABLE void goToday();
    // Moves the anchor by `delta` days, weeks or months (the mode's unit), keeping the mode.
    Q_INVOKABLE void shift(int delta);
    Q_INVOKABLE void setMode(const QString& raw);

    // Board actions. A picked day (ISO date) becomes the anchor; the mode stays.
    Q_INVOKABLE void pickDay(const QString& isoDate);
    // Opens the editor on the anchor day's item with this id.
    Q_INVOKABLE void openDayItem(const QString& id);
    // Opens the editor on the week's item with this id, its earliest day's copy; an id no longer
    // in the week does nothing.
    Q_INVOKABLE void openWeekEntry(const QString& id);
    // Row `index` of week column `column`: {id, title, timeText, metaText, isDone, isFixed, tint,
    // help}; empty when there is none.
    Q_INVOKABLE QVariantMap weekEntry(int column, int index) const;
    Q_INVOKABLE QVariantMap dayRow(int index) const;
    Q_INVOKABLE void toggleDone(const QString& id);
    Q_INVOKABLE void addTask();
    // The week board's geometry for an offered width.
    Q_INVOKABLE double weekColumnWidth(double offered) const { return WeekBoardLayout::columnWidth(offered); }
    Q_INVOKABLE bool weekScrolls(double offered) const { return WeekBoardLayout::scrolls(offered); }
    // Where the week board starts in `offered` points: today's column in view when today is in
    // the week shown, else the chosen day's.
    Q_INVOKABLE double weekStartOffset(double offered) const;
    Q_INVOKABLE double loadFillWidth(double fraction, double width) const
    {
        return WeekBoardLayout::loadFillWidth(fraction, width);
    }
    // A week row's time column and title widths (see WeekBoardLayout).
    Q_INVOKABLE double weekTimeWidth(double available, double timeText, double title) const
    {
        return WeekBoardLayout::timeColumnWidth(available, timeText, title);
    }
    Q_INVOKABLE double weekTitleWidth(double available, double time) const
    {
        return WeekBoardLayout::titleWidth(available, time);
    }

signals:
    void changed();

private:
    // Every change goes through here: the gathered boards are dropped, then the views told.
    void refresh();
    QDate anchorDay() const;
    QDateTime at(const QDate& date) const;
    bool isToday(const QDate& date) const;
    // items(on:) of a day, read once per change for every day the mode shows.
    QList<TimelineItem> dayItems(const QDate& date) const;
    QVariantMap dayCard(const TimelineItem& item) const;
    WeekBoardEntry weekBoardEntry(const TimelineItem& item) const;
    // An item's "HH:mm" in the plan's time zone, through a formatter looked up once for each
    // locale and zone rather than once per row.
    QString itemTimeText(const QDateTime& date) const;
    void open(const TimelineItem& item);

    PlanHomeModel* home_;
    TimelineStore* timeline_;
    Clock* clock_;
    // The boards' lists, built once per change: the views read them again for every row.
    mutable std::optional<QHash<QDate, QList<TimelineItem>>> rangeItems_;
    mutable std::optional<QVariantList> dayRowsCache_;
    mutable std::optional<QVariantList> weekColumnsCache_;
    mutable std::optional<QVariantList> monthRowsCache_;
    mutable std::optional<QList<QDate>> weekDatesCache_;
    mutable const DateFormatter* itemTimeFormatter_ = nullptr;
    mutable QLocale itemTimeLocale_;
    mutable QTimeZone itemTimeZone_;
};

} // namespace vesk
