#pragma once

#include "core/timeline/timeline_item.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vesk {

class Clock;
class PlanHomeModel;
class TimelineStore;

// The calendar pane's header: the visible range's title and statistics, the anchor day's load
// banner, and the moves of the anchor ("今天", one step back or on, the mode). The anchor and the
// mode are the plan screen's; this reads the plan through its items(on:). Main thread; the plan
// screen's model, the store and the clock must outlive it.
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

public:
    // The working day the plan is measured against, in minutes.
    static constexpr int workdayMinutes = 480;

    CalendarPaneModel(PlanHomeModel* home, TimelineStore* timeline, Clock* clock, QObject* parent = nullptr);

    QString mode() const;
    QString title() const;
    QVariantList stats() const;
    QString bannerText() const;
    bool bannerOverloaded() const;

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

signals:
    void changed();

private:
    QDate anchorDay() const;
    QDateTime at(const QDate& date) const;

    PlanHomeModel* home_;
    TimelineStore* timeline_;
    Clock* clock_;
};

} // namespace vesk
