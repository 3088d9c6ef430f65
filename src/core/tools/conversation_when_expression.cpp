#include "core/tools/conversation_when_expression.h"

#include "core/base/json_strict.h"
#include "core/base/text_units.h"

#include <QStringList>

#include <limits>

namespace vesk {

using namespace json::strict;

QString ConversationWhenExpression::toRaw(Kind kind)
{
    switch (kind) {
    case Kind::relativeDay:
        return QStringLiteral("relative_day");
    case Kind::calendarDate:
        return QStringLiteral("calendar_date");
    case Kind::time:
        return QStringLiteral("time");
    }
    return {};
}

std::optional<ConversationWhenExpression::Kind> ConversationWhenExpression::kindFromRaw(const QString& raw)
{
    for (Kind kind : {Kind::relativeDay, Kind::calendarDate, Kind::time}) {
        if (toRaw(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QJsonObject ConversationWhenExpression::toJson() const
{
    QJsonObject object{{QStringLiteral("kind"), toRaw(kind)}, {QStringLiteral("value"), value}};
    insertIfPresent(object, "time", time);
    return object;
}

ConversationWhenExpression ConversationWhenExpression::fromJson(const QJsonObject& object)
{
    const std::optional<Kind> kind = kindFromRaw(requiredString(object, "kind"));
    if (!kind)
        throw DecodeError("unknown when kind");
    return {*kind, requiredString(object, "value"), optionalString(object, "time")};
}

QString ConversationWhenError::description() const
{
    switch (kind_) {
    case Case::unsupportedRelativeDay:
        return QStringLiteral("无法识别的相对日「") + text_ + QStringLiteral("」，合法取值：today、tomorrow、day_after_tomorrow");
    case Case::invalidCalendarDate:
        return QStringLiteral("不是合法的日历日期「") + text_ + QStringLiteral("」，需要 yyyy-MM-dd");
    case Case::invalidTime:
        return QStringLiteral("不是合法的时刻「") + text_ + QStringLiteral("」，需要 HH:mm");
    }
    return {};
}

namespace {

// A base-10 integer as the model may write it: an optional sign, then ASCII digits only (no
// spaces); nothing on overflow.
std::optional<qint64> whenInteger(const QString& text)
{
    qsizetype index = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        index = 1;
    }
    if (index == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; index < text.size(); ++index) {
        const char16_t c = text.at(index).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (value > (std::numeric_limits<qint64>::max() - (c - u'0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

QDateTime startOfDay(const QDate& day, const QTimeZone& timeZone)
{
    return day.startOfDay(timeZone).toUTC();
}

} // namespace

QDateTime ConversationWhenResolver::calendarDay(const QString& text, const QTimeZone& timeZone)
{
    const ConversationWhenError failure(ConversationWhenError::Case::invalidCalendarDate, text);
    const QStringList pieces = text::trimmed(text).split(QLatin1Char('-'), Qt::KeepEmptyParts);
    if (pieces.size() != 3 || pieces.at(0).size() != 4)
        throw failure;
    const std::optional<qint64> year = whenInteger(pieces.at(0));
    const std::optional<qint64> month = whenInteger(pieces.at(1));
    const std::optional<qint64> day = whenInteger(pieces.at(2));
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31)
        throw failure;
    // QDate refuses days that do not exist (30 February), where a lenient calendar would roll over.
    const QDate date{int(*year), int(*month), int(*day)};
    if (!date.isValid() || date.year() != *year || date.month() != *month || date.day() != *day)
        throw failure;
    const QDateTime start = startOfDay(date, timeZone);
    if (!start.isValid())
        throw failure;
    return start;
}

std::pair<int, int> ConversationWhenResolver::clockComponents(const QString& text)
{
    const ConversationWhenError failure(ConversationWhenError::Case::invalidTime, text);
    const QStringList pieces = text::trimmed(text).split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (pieces.size() != 2 || pieces.at(0).isEmpty() || pieces.at(1).isEmpty())
        throw failure;
    const std::optional<qint64> hour = whenInteger(pieces.at(0));
    const std::optional<qint64> minute = whenInteger(pieces.at(1));
    if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59)
        throw failure;
    return {int(*hour), int(*minute)};
}

std::optional<QDateTime> ConversationWhenResolver::timeOnDay(const QDate& day, int hour, int minute,
                                                             const QTimeZone& timeZone)
{
    // Qt places a wall time inside a gap by shifting it by the gap's length, and does not promise
    // which of two repeated times it picks, so the day's offsets are tried explicitly.
    const QTime wall(hour, minute);
    const QDateTime start = day.startOfDay(timeZone);
    const QDateTime end = day.addDays(1).startOfDay(timeZone);
    if (!start.isValid() || !end.isValid())
        return std::nullopt;
    QList<int> offsets{timeZone.offsetFromUtc(start)};
    const QTimeZone::OffsetDataList transitions =
        timeZone.hasTransitions() ? timeZone.transitions(start, end) : QTimeZone::OffsetDataList();
    for (const QTimeZone::OffsetData& transition : transitions)
        offsets.append(transition.offsetFromUtc);

    const QDateTime wallAsUtc(day, wall, Qt::UTC);
    std::optional<QDateTime> first;
    for (int offset : offsets) {
        const QDateTime candidate = wallAsUtc.addSecs(-offset);
        const QDateTime local = candidate.toTimeZone(timeZone);
        if (local.date() == day && local.time() == wall && candidate >= start && (!first || candidate < *first))
            first = candidate;
    }
    if (first)
        return first->toUTC();
    // Skipped: the moment the clock jumps past it.
    for (const QTimeZone::OffsetData& transition : transitions) {
        const QDateTime local = transition.atUtc.toTimeZone(timeZone);
        if (local.date() == day && local.time() > wall)
            return transition.atUtc.toUTC();
    }
    return std::nullopt;
}

ConversationResolvedWhen ConversationWhenResolver::resolve(const ConversationWhenExpression& expression,
                                                           const QDateTime& now, const QTimeZone& timeZone)
{
    const QDate today = now.toTimeZone(timeZone).date();
    ConversationResolvedWhen resolved;
    QDate day = today;
    std::optional<QString> timeText = expression.time;
    switch (expression.kind) {
    case ConversationWhenExpression::Kind::relativeDay: {
        const QString word = text::trimmed(expression.value).toLower();
        qint64 offset = -1;
        if (word == QLatin1String("today") || word == QStringLiteral("今天"))
            offset = 0;
        else if (word == QLatin1String("tomorrow") || word == QStringLiteral("明天"))
            offset = 1;
        else if (word == QLatin1String("day_after_tomorrow") || word == QStringLiteral("后天"))
            offset = 2;
        day = today.addDays(offset);
        if (offset < 0 || !day.isValid() || !startOfDay(day, timeZone).isValid())
            throw ConversationWhenError(ConversationWhenError::Case::unsupportedRelativeDay, expression.value);
        resolved.hasExplicitDate = true;
        break;
    }
    case ConversationWhenExpression::Kind::calendarDate:
        day = calendarDay(expression.value, timeZone).toTimeZone(timeZone).date();
        resolved.hasExplicitDate = true;
        break;
    case ConversationWhenExpression::Kind::time:
        timeText = expression.value;
        resolved.hasExplicitDate = false;
        break;
    }
    resolved.day = startOfDay(day, timeZone);
    if (timeText && !text::isBlank(*timeText)) {
        const auto [hour, minute] = clockComponents(*timeText);
        resolved.explicitTime = timeOnDay(day, hour, minute, timeZone);
        if (!resolved.explicitTime)
            throw ConversationWhenError(ConversationWhenError::Case::invalidTime, *timeText);
    }
    return resolved;
}

} // namespace vesk
