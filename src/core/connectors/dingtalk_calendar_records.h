#pragma once

#include "core/timeline/timeline_item.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QSharedData>
#include <QString>

#include <optional>
#include <string_view>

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

// The texts of the events read together (one page, or one event read alone), shared by those
// events: the reply they were read from, where their texts lie as it holds them, the UTF-8 bytes of
// the others one after another, and the attendees of every event in one list. A sync reads dozens
// of pages of a hundred events; an event then costs no allocation of its own, a text written
// without escapes is not copied, and a text becomes a QString only when it is asked for.
struct DingTalkEventTexts : QSharedData {
    // Where a text lies: in `reply` below `copiedFrom`, in `bytes` at `offset - copiedFrom` from
    // there; a negative size is a text that is absent.
    struct Span {
        quint32 offset = 0;
        qint32 size = -1;
    };
    struct Attendee {
        Span displayName;
        Span responseStatus;
        std::optional<bool> isSelf;
    };

    QByteArray reply;
    quint32 copiedFrom = 0;
    QByteArray bytes;
    QList<Attendee> attendees;

    Span append(std::string_view text);
    const char* at(Span span) const
    {
        return span.offset < copiedFrom ? reply.constData() + span.offset : bytes.constData() + (span.offset - copiedFrom);
    }
    std::optional<QString> text(Span span) const;
};

class DingTalkCalendarEvent {
public:
    QString id() const;
    std::optional<QString> summary() const;
    std::optional<QString> description() const;
    std::optional<QString> location() const;
    std::optional<bool> isAllDay() const { return isAllDay_; }
    std::optional<QString> status() const;
    std::optional<DingTalkEventTime> start() const;
    std::optional<DingTalkEventTime> end() const;
    std::optional<DingTalkOrganizer> organizer() const;
    std::optional<QList<DingTalkAttendee>> attendees() const;

    // "cancelled" in any letter case.
    bool isCancelled() const;
    // The plan item "dingtalk-<id>" (calendar source, routine, planned, time fixed by the user), or
    // nothing for a cancelled event or one without a readable start. An end missing, unreadable or
    // not after the start gives the fallback duration and one log line. `now` is its creation time.
    std::optional<TimelineItem> toTimelineItem(int defaultDurationMinutes, const QDateTime& now) const;

    static DingTalkCalendarEvent fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

private:
    // The readers of a document object and of a page.
    friend struct DingTalkEventReader;
    friend struct DingTalkPageReader;
    using Span = DingTalkEventTexts::Span;
    enum Field {
        idField,
        summaryField,
        descriptionField,
        locationField,
        statusField,
        startDateTime,
        startDate,
        startTimeZone,
        endDateTime,
        endDate,
        endTimeZone,
        organizerName,
        fieldCount
    };

    std::optional<QString> text(Field field) const
    {
        return texts_ ? texts_->text(spans_[field]) : std::nullopt;
    }
    std::optional<DingTalkEventTime> time(bool present, Field first) const;

    QExplicitlySharedDataPointer<DingTalkEventTexts> texts_;
    Span spans_[fieldCount];
    // The event's attendees in its texts' list; absent with a negative count.
    quint32 firstAttendee_ = 0;
    qint32 attendeeCount_ = -1;
    std::optional<bool> isAllDay_;
    std::optional<bool> organizerIsSelf_;
    bool hasStart_ = false;
    bool hasEnd_ = false;
    bool hasOrganizer_ = false;
};

} // namespace vesk

// An attendee is places and a flag; every member of an event can move as its bytes: a sync's list
// of thousands of events then grows without moving each event at each growth.
Q_DECLARE_TYPEINFO(vesk::DingTalkEventTexts::Attendee, Q_PRIMITIVE_TYPE);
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
