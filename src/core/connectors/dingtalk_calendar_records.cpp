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

// --- Texts ---

DingTalkEventTexts::Span DingTalkEventTexts::append(std::string_view text)
{
    const Span span{copiedFrom + quint32(bytes.size()), qint32(text.size())};
    bytes.append(text.data(), qsizetype(text.size()));
    return span;
}

std::optional<QString> DingTalkEventTexts::text(Span span) const
{
    if (span.size < 0)
        return std::nullopt;
    return jsonreader::decodedText(std::string_view(at(span), std::size_t(span.size)));
}

// --- Event ---

// Fills an event's places in its texts, whether read from a page or from a document object.
struct DingTalkEventReader {
    using Event = DingTalkCalendarEvent;
    using Field = Event::Field;

    static void setText(Event& event, Field field, const std::optional<QString>& text)
    {
        if (text)
            event.spans_[field] = event.texts_->append(text->toStdString());
        else
            event.spans_[field] = {};
    }
    static void setTime(Event& event, Field first, const std::optional<DingTalkEventTime>& time)
    {
        (first == Event::startDateTime ? event.hasStart_ : event.hasEnd_) = time.has_value();
        const DingTalkEventTime bound = time.value_or(DingTalkEventTime{});
        setText(event, first, bound.dateTime);
        setText(event, Field(first + 1), bound.date);
        setText(event, Field(first + 2), bound.timeZone);
    }
};

std::optional<DingTalkEventTime> DingTalkCalendarEvent::time(bool present, Field first) const
{
    if (!present)
        return std::nullopt;
    return DingTalkEventTime{text(first), text(Field(first + 1)), text(Field(first + 2))};
}

QString DingTalkCalendarEvent::id() const
{
    return text(idField).value_or(QString());
}

std::optional<QString> DingTalkCalendarEvent::summary() const
{
    return text(summaryField);
}

std::optional<QString> DingTalkCalendarEvent::description() const
{
    return text(descriptionField);
}

std::optional<QString> DingTalkCalendarEvent::location() const
{
    return text(locationField);
}

std::optional<QString> DingTalkCalendarEvent::status() const
{
    return text(statusField);
}

std::optional<DingTalkEventTime> DingTalkCalendarEvent::start() const
{
    return time(hasStart_, startDateTime);
}

std::optional<DingTalkEventTime> DingTalkCalendarEvent::end() const
{
    return time(hasEnd_, endDateTime);
}

std::optional<DingTalkOrganizer> DingTalkCalendarEvent::organizer() const
{
    if (!hasOrganizer_)
        return std::nullopt;
    return DingTalkOrganizer{text(organizerName), organizerIsSelf_};
}

std::optional<QList<DingTalkAttendee>> DingTalkCalendarEvent::attendees() const
{
    if (attendeeCount_ < 0)
        return std::nullopt;
    QList<DingTalkAttendee> list;
    list.reserve(attendeeCount_);
    for (qint32 i = 0; i < attendeeCount_; ++i) {
        const DingTalkEventTexts::Attendee& attendee = texts_->attendees[qsizetype(firstAttendee_) + i];
        list.append({texts_->text(attendee.displayName), texts_->text(attendee.responseStatus), attendee.isSelf});
    }
    return list;
}

bool DingTalkCalendarEvent::isCancelled() const
{
    // Compared where the text lies, without making it a text: a sync asks this of every event. No
    // letter outside ASCII lower-cases to one of these, so only nine ASCII bytes can match.
    if (!texts_ || spans_[statusField].size != 9)
        return false;
    const char* at = texts_->at(spans_[statusField]);
    return QLatin1String(at, 9).compare(QLatin1String("cancelled"), Qt::CaseInsensitive) == 0;
}

std::optional<TimelineItem> DingTalkCalendarEvent::toTimelineItem(int defaultDurationMinutes, const QDateTime& now) const
{
    if (isCancelled() || !hasStart_)
        return std::nullopt;
    const std::optional<QDateTime> startDate = start()->resolvedDate();
    if (!startDate)
        return std::nullopt;
    const std::optional<QDateTime> endDate = hasEnd_ ? end()->resolvedDate() : std::nullopt;
    const int minutes = CalendarSyncPolicy::durationMinutes(*startDate, endDate, isAllDay_.value_or(false),
                                                            defaultDurationMinutes);
    const QString eventID = id();
    if (endDate && *endDate <= *startDate)
        logLine(kCalendarTag, QStringLiteral("invalid interval, using fallback: ") + eventID);
    else if (!endDate)
        logLine(kCalendarTag, QStringLiteral("missing end, using fallback: ") + eventID);

    QStringList lines;
    const QString place = location().value_or(QString()).trimmed();
    if (!place.isEmpty())
        lines.append(QStringLiteral("📍 ") + place);
    const QString note = description().value_or(QString()).trimmed();
    if (!note.isEmpty())
        lines.append(note);

    TimelineItem item;
    item.id = QStringLiteral("dingtalk-") + eventID;
    item.title = summary().value_or(QStringLiteral("日程"));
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
    using Reader = DingTalkEventReader;
    DingTalkCalendarEvent event;
    event.texts_ = new DingTalkEventTexts;
    Reader::setText(event, idField, strict::requiredString(object, "id"));
    Reader::setText(event, summaryField, strict::optionalString(object, "summary"));
    Reader::setText(event, descriptionField, strict::optionalString(object, "description"));
    Reader::setText(event, locationField, strict::optionalString(object, "location"));
    event.isAllDay_ = strict::optionalBool(object, "isAllDay");
    Reader::setText(event, statusField, strict::optionalString(object, "status"));
    const auto time = [&](const char* key) -> std::optional<DingTalkEventTime> {
        if (const auto value = strict::optionalObject(object, key))
            return DingTalkEventTime::fromJson(*value);
        return std::nullopt;
    };
    Reader::setTime(event, startDateTime, time("start"));
    Reader::setTime(event, endDateTime, time("end"));
    if (const auto value = strict::optionalObject(object, "organizer")) {
        event.hasOrganizer_ = true;
        Reader::setText(event, organizerName, strict::optionalString(*value, "displayName"));
        event.organizerIsSelf_ = strict::optionalBool(*value, "isSelf");
    }
    if (const auto value = strict::optionalArray(object, "attendees")) {
        const auto attendees = strict::listOf<DingTalkAttendee>(*value, [](const QJsonValue& element) {
            const QJsonObject attendee = strict::asObject(element, "attendees");
            return DingTalkAttendee{strict::optionalString(attendee, "displayName"),
                                    strict::optionalString(attendee, "responseStatus"),
                                    strict::optionalBool(attendee, "isSelf")};
        });
        DingTalkEventTexts& texts = *event.texts_;
        event.firstAttendee_ = quint32(texts.attendees.size());
        event.attendeeCount_ = qint32(attendees.size());
        const auto span = [&](const std::optional<QString>& text) {
            return text ? texts.append(text->toStdString()) : DingTalkEventTexts::Span{};
        };
        for (const DingTalkAttendee& attendee : attendees)
            texts.attendees.append({span(attendee.displayName), span(attendee.responseStatus), attendee.isSelf});
    }
    return event;
}

QJsonObject DingTalkCalendarEvent::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id()}};
    strict::insertIfPresent(object, "summary", summary());
    strict::insertIfPresent(object, "description", description());
    strict::insertIfPresent(object, "location", location());
    putIfPresent(object, "isAllDay", isAllDay_);
    strict::insertIfPresent(object, "status", status());
    if (hasStart_)
        object.insert(QStringLiteral("start"), start()->toJson());
    if (hasEnd_)
        object.insert(QStringLiteral("end"), end()->toJson());
    if (const auto value = organizer()) {
        QJsonObject json;
        strict::insertIfPresent(json, "displayName", value->displayName);
        putIfPresent(json, "isSelf", value->isSelf);
        object.insert(QStringLiteral("organizer"), json);
    }
    if (const auto list = attendees()) {
        object.insert(QStringLiteral("attendees"), strict::arrayOf(*list, [](const DingTalkAttendee& attendee) {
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

// The texts of a page as it is read. A text that lies in the reply's own bytes is kept where it
// lies, and the page's texts then keep the reply: a page's texts are a third of it, but copied one
// by one they cost as much as the rest of the decode. The others (unescaped, or read from a copy of
// the reply the reader made) are copied one after another into a buffer of their own.
class PageTexts {
public:
    using Span = DingTalkEventTexts::Span;

    PageTexts(DingTalkEventTexts& texts, const QByteArray& reply)
        : texts_(texts), reply_(reply), begin_(reply.constData()), copiedFrom_(quint32(reply.size()))
    {
    }

    Span append(std::string_view text)
    {
        // Made as long as the reply at once (the copied texts are seldom longer; all of them are
        // copied when the reader read a copy of the reply), and fitted once the page is read.
        if (bytes_.capacity() == 0)
            bytes_.reserve(qsizetype(copiedFrom_));
        const Span span{copiedFrom_ + quint32(bytes_.size()), qint32(text.size())};
        bytes_.append(text.data(), qsizetype(text.size()));
        return span;
    }
    // A text that lies in the document being read: kept where it lies when that is the reply.
    Span appendFromDocument(std::string_view text)
    {
        const auto offset = reinterpret_cast<std::uintptr_t>(text.data()) - reinterpret_cast<std::uintptr_t>(begin_);
        if (offset >= copiedFrom_)
            return append(text);
        inReply_ = true;
        return Span{quint32(offset), qint32(text.size())};
    }
    QList<DingTalkEventTexts::Attendee>& attendees() { return texts_.attendees; }
    void finish()
    {
        if (inReply_)
            texts_.reply = reply_;
        texts_.copiedFrom = copiedFrom_;
        bytes_.squeeze();
        texts_.bytes = std::move(bytes_);
    }

private:
    DingTalkEventTexts& texts_;
    const QByteArray& reply_;
    const char* begin_;
    quint32 copiedFrom_;
    QByteArray bytes_;
    bool inReply_ = false;
};

// An optional text into its place in the page's texts: null reads as absent, any other type than
// a string fails the page.
void readText(od::value& value, const char* key, PageTexts& texts, DingTalkEventTexts::Span& into)
{
    const Type type = reader::typeOf(value);
    if (type == Type::null) {
        into = {};
        return;
    }
    if (type != Type::string)
        reader::wrongType(key);
    // A text without escapes is its bytes in the reply (valid UTF-8 without control characters,
    // as the reader's first pass checked), taken from there instead of unescaped first. Its token
    // ends at its closing quote and any spaces after it.
    const std::string_view token = value.raw_json_token();
    std::size_t end = token.size();
    while (token[end - 1] != '"')
        --end;
    const std::string_view inside = token.substr(1, end - 2);
    if (std::memchr(inside.data(), '\\', inside.size()) == nullptr) {
        take(value.get_raw_json_string());
        into = texts.appendFromDocument(inside);
    } else {
        into = texts.append(take(value.get_string()));
    }
}

} // namespace

// Reads a page's members into the events' places; the texts stay in the reply or go to the page's
// buffer (valid UTF-8 either way: the reader repaired bad bytes before), decoded when asked for.
struct DingTalkPageReader {
    using Event = DingTalkCalendarEvent;
    using Span = DingTalkEventTexts::Span;

    static void readTime(od::value& value, const char* key, PageTexts& texts, bool& present, Span* spans)
    {
        const Type type = reader::typeOf(value);
        if (type == Type::null) {
            present = false;
            spans[0] = spans[1] = spans[2] = {};
            return;
        }
        if (type != Type::object)
            reader::wrongType(key);
        od::object object = take(value.get_object());
        present = true;
        spans[0] = spans[1] = spans[2] = {};
        forEachMember(object, [&](std::string_view name, od::value& member) {
            if (reader::isKey(name, "dateTime"))
                readText(member, "dateTime", texts, spans[0]);
            else if (reader::isKey(name, "date"))
                readText(member, "date", texts, spans[1]);
            else if (reader::isKey(name, "timeZone"))
                readText(member, "timeZone", texts, spans[2]);
        });
    }

    static void readOrganizer(od::value& value, PageTexts& texts, Event& event)
    {
        const Type type = reader::typeOf(value);
        event.hasOrganizer_ = false;
        event.spans_[Event::organizerName] = {};
        event.organizerIsSelf_.reset();
        if (type == Type::null)
            return;
        if (type != Type::object)
            reader::wrongType("organizer");
        od::object object = take(value.get_object());
        event.hasOrganizer_ = true;
        forEachMember(object, [&](std::string_view key, od::value& member) {
            if (reader::isKey(key, "displayName"))
                readText(member, "displayName", texts, event.spans_[Event::organizerName]);
            else if (reader::isKey(key, "isSelf"))
                readBoolean(member, "isSelf", event.organizerIsSelf_);
        });
    }

    static void readAttendees(od::value& value, PageTexts& texts, Event& event)
    {
        event.attendeeCount_ = -1;
        if (reader::isNull(value))
            return;
        event.firstAttendee_ = quint32(texts.attendees().size());
        event.attendeeCount_ = 0;
        reader::forEachObject(value, "attendees", [&](od::object& element) {
            DingTalkEventTexts::Attendee& attendee = texts.attendees().emplaceBack();
            ++event.attendeeCount_;
            forEachMember(element, [&](std::string_view key, od::value& member) {
                if (reader::isKey(key, "displayName"))
                    readText(member, "displayName", texts, attendee.displayName);
                else if (reader::isKey(key, "responseStatus"))
                    readText(member, "responseStatus", texts, attendee.responseStatus);
                else if (reader::isKey(key, "isSelf"))
                    readBoolean(member, "isSelf", attendee.isSelf);
            });
        });
    }

    // The keys are told apart by their length first (most differ in it), then by their bytes.
    static void readEvent(od::object& object, DingTalkEventTexts* shared, PageTexts& texts, Event& event)
    {
        event.texts_ = shared;
        Span* spans = event.spans_;
        bool id = false;
        forEachMember(object, [&](std::string_view name, od::value& value) {
            switch (name.size()) {
            case 2:
                if (reader::isKey(name, "id")) {
                    // Required: null fails the event, as a missing key does.
                    readText(value, "id", texts, spans[Event::idField]);
                    id = spans[Event::idField].size >= 0;
                }
                break;
            case 3:
                if (reader::isKey(name, "end"))
                    readTime(value, "end", texts, event.hasEnd_, spans + Event::endDateTime);
                break;
            case 5:
                if (reader::isKey(name, "start"))
                    readTime(value, "start", texts, event.hasStart_, spans + Event::startDateTime);
                break;
            case 6:
                if (reader::isKey(name, "status"))
                    readText(value, "status", texts, spans[Event::statusField]);
                break;
            case 7:
                if (reader::isKey(name, "summary"))
                    readText(value, "summary", texts, spans[Event::summaryField]);
                break;
            case 8:
                if (reader::isKey(name, "location"))
                    readText(value, "location", texts, spans[Event::locationField]);
                else if (reader::isKey(name, "isAllDay"))
                    readBoolean(value, "isAllDay", event.isAllDay_);
                break;
            case 9:
                if (reader::isKey(name, "organizer"))
                    readOrganizer(value, texts, event);
                else if (reader::isKey(name, "attendees"))
                    readAttendees(value, texts, event);
                break;
            case 11:
                if (reader::isKey(name, "description"))
                    readText(value, "description", texts, spans[Event::descriptionField]);
                break;
            default:
                break;
            }
        });
        if (!id)
            reader::missing("id");
    }
};

DingTalkListEventsResult DingTalkListEventsResult::decodeResponse(const QByteArray& json)
{
    // One pass over the reply's bytes, each event decoded as it is reached: a sync reads dozens
    // of pages of a hundred events. The parser keeps its buffers from one page to the next.
    thread_local od::parser parser;
    return reader::readObject(parser, json, [&json](od::object& document) {
        std::optional<DingTalkListEventsResult> result;
        forEachMember(document, [&](std::string_view name, od::value& value) {
            if (name != "result")
                return;
            result.reset();
            if (reader::isNull(value))
                return;
            od::object page = reader::objectOf(value, "result");
            DingTalkListEventsResult read;
            // Every event of the page holds its texts.
            QExplicitlySharedDataPointer<DingTalkEventTexts> shared(new DingTalkEventTexts);
            PageTexts texts(*shared, json);
            bool events = false;
            forEachMember(page, [&](std::string_view key, od::value& member) {
                if (reader::isKey(key, "events")) {
                    events = !reader::isNull(member);
                    read.events.clear();
                    if (events)
                        reader::forEachObject(member, "events", [&](od::object& object) {
                            // Filled on the stack, then moved into the list whole: writing each
                            // place into the list's memory as it was read cost more.
                            DingTalkCalendarEvent event;
                            DingTalkPageReader::readEvent(object, shared.data(), texts, event);
                            read.events.append(std::move(event));
                        });
                } else if (reader::isKey(key, "nextCursor")) {
                    readText(member, "nextCursor", read.nextCursor);
                } else if (reader::isKey(key, "hasMore")) {
                    readBoolean(member, "hasMore", read.hasMore);
                }
            });
            if (!events)
                reader::missing("events");
            texts.finish();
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
            logLine(kCalendarTag, QStringLiteral("skip cancelled event: ") + event.id() + QLatin1Char(' ')
                                      + event.summary().value_or(QStringLiteral("日程")));
            continue;
        }
        if (auto item = event.toTimelineItem(30, now))
            items.append(std::move(*item));
        else
            logLine(kCalendarTag, QStringLiteral("skip event without a readable start: ") + event.id());
    }
    return items;
}

QSet<QString> DingTalkCalendarFetchResult::unreadableItemIDs() const
{
    QSet<QString> ids;
    for (const DingTalkCalendarEvent& event : events) {
        if (event.isCancelled())
            continue;
        const std::optional<DingTalkEventTime> start = event.start();
        if (!(start && start->resolvedDate()))
            ids.insert(QStringLiteral("dingtalk-") + event.id());
    }
    return ids;
}

} // namespace vesk
