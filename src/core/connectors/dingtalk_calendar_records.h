#pragma once

#include "core/timeline/timeline_item.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

// The records of the DingTalk calendar server's "list_calendar_events" reply. Keys are the field
// names exactly; unknown keys are ignored; an optional field is absent when missing or null; a
// missing required field or any value of the wrong JSON type makes the whole reply unreadable
// (DecodeError naming the key).

// One bound of an event.
struct DingTalkEventTime {
    std::optional<QString> dateTime; // internet date-time with zone, no fractional seconds
    std::optional<QString> date;     // "yyyy-MM-dd", for all-day bounds
    std::optional<QString> timeZone; // IANA identifier in which `date` is read

    // `dateTime` when present (an unreadable one gives nothing: `date` is then not consulted);
    // otherwise the start of `date` in `timeZone`, or in the system's zone when that names no
    // known zone.
    std::optional<QDateTime> resolvedDate() const;

    static DingTalkEventTime fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

struct DingTalkOrganizer {
    std::optional<QString> displayName;
    std::optional<bool> isSelf;
};

struct DingTalkAttendee {
    std::optional<QString> displayName;
    std::optional<QString> responseStatus;
    std::optional<bool> isSelf;
};

struct DingTalkCalendarEvent {
    QString id;
    std::optional<QString> summary;
    std::optional<QString> description;
    std::optional<QString> location;
    std::optional<bool> isAllDay;
    std::optional<QString> status;
    std::optional<DingTalkEventTime> start;
    std::optional<DingTalkEventTime> end;
    std::optional<DingTalkOrganizer> organizer;
    std::optional<QList<DingTalkAttendee>> attendees;

    // "cancelled" in any letter case.
    bool isCancelled() const;
    // The plan item "dingtalk-<id>" (calendar source, routine, planned, time fixed by the user), or
    // nothing for a cancelled event or one without a readable start. An end missing, unreadable or
    // not after the start gives the fallback duration and one log line. `now` is its creation time.
    std::optional<TimelineItem> toTimelineItem(int defaultDurationMinutes, const QDateTime& now) const;

    static DingTalkCalendarEvent fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

} // namespace vesk

// Every member of an event can move as its bytes: a sync's list of thousands of events then grows
// without moving each event at each growth.
Q_DECLARE_TYPEINFO(vesk::DingTalkCalendarEvent, Q_RELOCATABLE_TYPE);

namespace vesk {

// One page of the reply (its "result").
struct DingTalkListEventsResult {
    QList<DingTalkCalendarEvent> events;
    std::optional<QString> nextCursor;
    std::optional<bool> hasMore;

    // Reads the reply document {"result": {...}}. Throws DecodeError on anything else.
    static DingTalkListEventsResult decodeResponse(const QByteArray& json);
};

// What one fetch returns: the events of every page read, in order, nothing removed.
struct DingTalkCalendarFetchResult {
    QList<DingTalkCalendarEvent> events;
    // False when the last page announced more pages that were not fetched.
    bool isComplete = true;

    // The plan items of the events that are not cancelled (each cancelled one logged),
    // in order, with a default duration of 30 minutes. An event without a readable start is left
    // out with a log line of its id.
    QList<TimelineItem> activeTimelineItems(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // The plan item ids ("dingtalk-<id>") of the events not cancelled that activeTimelineItems()
    // left out for their start: the calendar still has them, so their local copies must stay.
    QSet<QString> unreadableItemIDs() const;
};

} // namespace vesk
