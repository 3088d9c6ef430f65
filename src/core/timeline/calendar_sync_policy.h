#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <utility>

namespace vesk {

// A calendar-sourced plan item as the sync rules compare it.
struct CalendarSyncRecord {
    QString id;
    QDateTime scheduledDate;
    bool operator==(const CalendarSyncRecord&) const = default;
};

// The rules of the external calendar: which local events a sync of a window makes stale, how long
// an event lasts, and which part of it falls into the visible hours of a day. Pure; any thread.
class CalendarSyncPolicy {
public:
    CalendarSyncPolicy() = delete;

    // A half-open range [first, second).
    using Window = std::pair<QDateTime, QDateTime>;

    // After a complete fetch: the ids of local records starting inside the window that the remote
    // list no longer holds. After a partial fetch nothing is stale.
    static QSet<QString> idsToRemove(const QList<CalendarSyncRecord>& local, const QList<CalendarSyncRecord>& remote,
                                     const Window& window, bool isComplete);
    // Whole minutes from start to a later end (at least 1); without such an end 1440 for an
    // all-day event, else the default (at least 1).
    static int durationMinutes(const QDateTime& start, const std::optional<QDateTime>& end, bool isAllDay,
                               int defaultDurationMinutes);
    // The part of the event (30 minutes without a duration) inside the day's visible hours
    // [day start + startHour, day start + endHour) of `on`'s day in `timeZone`; nothing when it
    // only touches the range or lies outside it.
    static std::optional<Window> visibleInterval(const QDateTime& start, const std::optional<int>& durationMinutes,
                                                 const QDateTime& on, int visibleStartHour, int visibleEndHour,
                                                 const QTimeZone& timeZone);
};

} // namespace vesk
