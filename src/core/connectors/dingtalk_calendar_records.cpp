#include "core/connectors/dingtalk_calendar_records.h"

#include "core/base/json.h"
#include "core/base/json_reader.h"
#include "core/base/json_strict.h"
#include "core/base/log.h"
#include "core/config/date_formatter.h"
#include "core/config/vesk_date_formatters.h"
#include "core/timeline/calendar_sync_policy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>

namespace vesk {

namespace {

const QString kCalendarTag = QStringLiteral("DingTalkCalendarMCPClient");

namespace strict = json::strict;

void putIfPresent(QJsonObject& object, const char* key, const std::optional<bool>& value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

} // namespace

// --- Event time ---

std::optional<QDateTime> DingTalkEventTime::resolvedDate() const
{
    if (dateTime) {
        // Many servers write fractions of a second, a valid date-time as well: the plan keeps
        // calendar times to the second.
        std::optional<QDateTime> read = VeskDateFormatters::isoDate(*dateTime, ISO8601Options{ISO8601Options::internetDateTime});
        if (!read)
            read = VeskDateFormatters::isoDate(*dateTime,
                                               ISO8601Options{ISO8601Options::internetDateTimeWithFractionalSeconds});
        if (read)
            read = read->addMSecs(-read->time().msec());
        return read;
    }
    if (!date)
        return std::nullopt;
    QTimeZone zone = timeZone ? QTimeZone(timeZone->toUtf8()) : QTimeZone();
    if (!zone.isValid())
        zone = QTimeZone::systemTimeZone();
    return VeskDateFormatters::date(*date, QStringLiteral("yyyy-MM-dd"), QLocale::c(), zone,
                                    QCalendar(QCalendar::System::Gregorian));
}

DingTalkEventTime DingTalkEventTime::fromJson(const QJsonObject& object)
{
    return {strict::optionalString(object, "dateTime"), strict::optionalString(object, "date"),
            strict::optionalString(object, "timeZone")};
}

QJsonObject DingTalkEventTime::toJson() const
{
    QJsonObject object;
    strict::insertIfPresent(object, "dateTime", dateTime);
    strict::insertIfPresent(object, "date", date);
    strict::insertIfPresent(object, "timeZone", timeZone);
    return object;
}

// --- Event ---

bool DingTalkCalendarEvent::isCancelled() const
{
    return status && status->toLower() == QLatin1String("cancelled");
}

std::optional<TimelineItem> DingTalkCalendarEvent::toTimelineItem(int defaultDurationMinutes, const QDateTime& now) const
{
    if (isCancelled() || !start)
        return std::nullopt;
    const std::optional<QDateTime> startDate = start->resolvedDate();
    if (!startDate)
        return std::nullopt;
    const std::optional<QDateTime> endDate = end ? end->resolvedDate() : std::nullopt;
    const int minutes = CalendarSyncPolicy::durationMinutes(*startDate, endDate, isAllDay.value_or(false),
                                                            defaultDurationMinutes);
    if (endDate && *endDate <= *startDate)
        logLine(kCalendarTag, QStringLiteral("invalid interval, using fallback: ") + id);
    else if (!endDate)
        logLine(kCalendarTag, QStringLiteral("missing end, using fallback: ") + id);

    QStringList lines;
    const QString place = location.value_or(QString()).trimmed();
    if (!place.isEmpty())
        lines.append(QStringLiteral("📍 ") + place);
    const QString note = description.value_or(QString()).trimmed();
    if (!note.isEmpty())
        lines.append(note);

    TimelineItem item;
    item.id = QStringLiteral("dingtalk-") + id;
    item.title = summary.value_or(QStringLiteral("日程"));
    if (!lines.isEmpty())
        item.detail = lines.join(QLatin1Char('\n'));
    item.scheduledDate = *startDate;
    item.estimatedMinutes = minutes;
    item.category = TimelineCategory::routine;
    item.status = TimelineItemStatus::planned;
    item.source = TimelineItemSource::calendar;
    item.createdAt = now;
    item.timeIsUserSpecified = true;
    return item;
}

DingTalkCalendarEvent DingTalkCalendarEvent::fromJson(const QJsonObject& object)
{
    DingTalkCalendarEvent event;
    event.id = strict::requiredString(object, "id");
    event.summary = strict::optionalString(object, "summary");
    event.description = strict::optionalString(object, "description");
    event.location = strict::optionalString(object, "location");
    event.isAllDay = strict::optionalBool(object, "isAllDay");
    event.status = strict::optionalString(object, "status");
    if (const auto value = strict::optionalObject(object, "start"))
        event.start = DingTalkEventTime::fromJson(*value);
    if (const auto value = strict::optionalObject(object, "end"))
        event.end = DingTalkEventTime::fromJson(*value);
    if (const auto value = strict::optionalObject(object, "organizer"))
        event.organizer = DingTalkOrganizer{strict::optionalString(*value, "displayName"),
                                            strict::optionalBool(*value, "isSelf")};
    if (const auto value = strict::optionalArray(object, "attendees")) {
        event.attendees = strict::listOf<DingTalkAttendee>(*value, [](const QJsonValue& element) {
            const QJsonObject attendee = strict::asObject(element, "attendees");
            return DingTalkAttendee{strict::optionalString(attendee, "displayName"),
                                    strict::optionalString(attendee, "responseStatus"),
                                    strict::optionalBool(attendee, "isSelf")};
        });
    }
    return event;
}

QJsonObject DingTalkCalendarEvent::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}};
    strict::insertIfPresent(object, "summary", summary);
    strict::insertIfPresent(object, "description", description);
    strict::insertIfPresent(object, "location", location);
    putIfPresent(object, "isAllDay", isAllDay);
    strict::insertIfPresent(object, "status", status);
    if (start)
        object.insert(QStringLiteral("start"), start->toJson());
    if (end)
        object.insert(QStringLiteral("end"), end->toJson());
    if (organizer) {
        QJsonObject value;
        strict::insertIfPresent(value, "displayName", organizer->displayName);
        putIfPresent(value, "isSelf", organizer->isSelf);
        object.insert(QStringLiteral("organizer"), value);
    }
    if (attendees) {
        object.insert(QStringLiteral("attendees"), strict::arrayOf(*attendees, [](const DingTalkAttendee& attendee) {
            QJsonObject value;
            strict::insertIfPresent(value, "displayName", attendee.displayName);
            strict::insertIfPresent(value, "responseStatus", attendee.responseStatus);
            putIfPresent(value, "isSelf", attendee.isSelf);
            return QJsonValue(value);
        }));
    }
    return object;
}

// --- Page ---

namespace {

namespace reader = jsonreader;
namespace od = simdjson::ondemand;
using reader::take;
using reader::Type;

using reader::forEachMember;

// An optional member read into its place: null reads as absent, any other type than the key's
// fails the page. Each member's type is looked at once.
void readText(od::value& value, const char* key, std::optional<QString>& into)
{
    const Type type = reader::typeOf(value);
    if (type == Type::null) {
        into.reset();
        return;
    }
    if (type != Type::string)
        reader::wrongType(key);
    into.emplace(reader::decodedText(take(value.get_string())));
}

// The same for a text that recurs across a page's events (a status, a name, a place).
void readText(od::value& value, const char* key, reader::TextPool& pool, std::optional<QString>& into)
{
    const Type type = reader::typeOf(value);
    if (type == Type::null) {
        into.reset();
        return;
    }
    if (type != Type::string)
        reader::wrongType(key);
    into.emplace(pool.text(take(value.get_string())));
}

void readBoolean(od::value& value, const char* key, std::optional<bool>& into)
{
    const Type type = reader::typeOf(value);
    if (type == Type::null) {
        into.reset();
        return;
    }
    if (type != Type::boolean)
        reader::wrongType(key);
    into = take(value.get_bool());
}

// An object member into its place: null reads as absent.
template <class T, class Read>
void readObjectMember(od::value& value, const char* key, std::optional<T>& into, Read read)
{
    const Type type = reader::typeOf(value);
    if (type == Type::null) {
        into.reset();
        return;
    }
    if (type != Type::object)
        reader::wrongType(key);
    od::object object = take(value.get_object());
    read(object, into.emplace());
}

void readEventTime(od::object& object, reader::TextPool& pool, DingTalkEventTime& time)
{
    forEachMember(object, [&](std::string_view name, od::value& member) {
        if (reader::isKey(name, "dateTime"))
            readText(member, "dateTime", time.dateTime);
        else if (reader::isKey(name, "date"))
            readText(member, "date", time.date);
        else if (reader::isKey(name, "timeZone"))
            readText(member, "timeZone", pool, time.timeZone);
    });
}

// Into an event made in its page's list, so that no event is moved there. The keys are told
// apart by their length first (most differ in it), then by their bytes.
void readEvent(od::object& object, reader::TextPool& pool, DingTalkCalendarEvent& event)
{
    bool id = false;
    const auto readTime = [&](od::object& time, DingTalkEventTime& into) { readEventTime(time, pool, into); };
    forEachMember(object, [&](std::string_view name, od::value& value) {
        switch (name.size()) {
        case 2:
            if (reader::isKey(name, "id")) {
                // Required: null fails the event, as a missing key does.
                std::optional<QString> read;
                readText(value, "id", read);
                id = read.has_value();
                if (read)
                    event.id = std::move(*read);
            }
            break;
        case 3:
            if (reader::isKey(name, "end"))
                readObjectMember(value, "end", event.end, readTime);
            break;
        case 5:
            if (reader::isKey(name, "start"))
                readObjectMember(value, "start", event.start, readTime);
            break;
        case 6:
            if (reader::isKey(name, "status"))
                readText(value, "status", pool, event.status);
            break;
        case 7:
            if (reader::isKey(name, "summary"))
                readText(value, "summary", event.summary);
            break;
        case 8:
            if (reader::isKey(name, "location"))
                readText(value, "location", pool, event.location);
            else if (reader::isKey(name, "isAllDay"))
                readBoolean(value, "isAllDay", event.isAllDay);
            break;
        case 9:
            if (reader::isKey(name, "organizer")) {
                readObjectMember(value, "organizer", event.organizer, [&](od::object& organizer, DingTalkOrganizer& into) {
                    forEachMember(organizer, [&](std::string_view key, od::value& member) {
                        if (reader::isKey(key, "displayName"))
                            readText(member, "displayName", pool, into.displayName);
                        else if (reader::isKey(key, "isSelf"))
                            readBoolean(member, "isSelf", into.isSelf);
                    });
                });
            } else if (reader::isKey(name, "attendees")) {
                event.attendees.reset();
                if (reader::isNull(value))
                    break;
                QList<DingTalkAttendee>& attendees = event.attendees.emplace();
                reader::forEachObject(value, "attendees", [&](od::object& element) {
                    DingTalkAttendee& attendee = attendees.emplaceBack();
                    forEachMember(element, [&](std::string_view key, od::value& member) {
                        if (reader::isKey(key, "displayName"))
                            readText(member, "displayName", pool, attendee.displayName);
                        else if (reader::isKey(key, "responseStatus"))
                            readText(member, "responseStatus", pool, attendee.responseStatus);
                        else if (reader::isKey(key, "isSelf"))
                            readBoolean(member, "isSelf", attendee.isSelf);
                    });
                });
            }
            break;
        case 11:
            if (reader::isKey(name, "description"))
                readText(value, "description", pool, event.description);
            break;
        default:
            break;
        }
    });
    if (!id)
        reader::missing("id");
}

} // namespace

DingTalkListEventsResult DingTalkListEventsResult::decodeResponse(const QByteArray& json)
{
    // One pass over the reply's bytes, each event decoded as it is reached: a sync reads dozens
    // of pages of a hundred events. The parser keeps its buffers from one page to the next.
    thread_local od::parser parser;
    return reader::readObject(parser, json, [](od::object& document) {
        std::optional<DingTalkListEventsResult> result;
        forEachMember(document, [&](std::string_view name, od::value& value) {
            if (name != "result")
                return;
            result.reset();
            if (reader::isNull(value))
                return;
            od::object page = reader::objectOf(value, "result");
            DingTalkListEventsResult read;
            reader::TextPool pool;
            bool events = false;
            forEachMember(page, [&](std::string_view key, od::value& member) {
                if (reader::isKey(key, "events")) {
                    events = !reader::isNull(member);
                    read.events.clear();
                    if (events)
                        reader::forEachObject(member, "events",
                                              [&](od::object& event) { readEvent(event, pool, read.events.emplaceBack()); });
                } else if (reader::isKey(key, "nextCursor")) {
                    readText(member, "nextCursor", read.nextCursor);
                } else if (reader::isKey(key, "hasMore")) {
                    readBoolean(member, "hasMore", read.hasMore);
                }
            });
            if (!events)
                reader::missing("events");
            result = std::move(read);
        });
        if (!result)
            reader::missing("result");
        return std::move(*result);
    });
}

QList<TimelineItem> DingTalkCalendarFetchResult::activeTimelineItems(const QDateTime& now) const
{
    QList<TimelineItem> items;
    for (const DingTalkCalendarEvent& event : events) {
        if (event.isCancelled()) {
            logLine(kCalendarTag, QStringLiteral("skip cancelled event: ") + event.id + QLatin1Char(' ')
                                      + event.summary.value_or(QStringLiteral("日程")));
            continue;
        }
        if (auto item = event.toTimelineItem(30, now))
            items.append(std::move(*item));
        else
            logLine(kCalendarTag, QStringLiteral("skip event without a readable start: ") + event.id);
    }
    return items;
}

QSet<QString> DingTalkCalendarFetchResult::unreadableItemIDs() const
{
    QSet<QString> ids;
    for (const DingTalkCalendarEvent& event : events) {
        if (!event.isCancelled() && !(event.start && event.start->resolvedDate()))
            ids.insert(QStringLiteral("dingtalk-") + event.id);
    }
    return ids;
}

} // namespace vesk
