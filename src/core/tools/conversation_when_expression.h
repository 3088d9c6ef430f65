#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>

#include <exception>
#include <optional>
#include <utility>

namespace vesk {

// The `when` argument through which the model names a day, and optionally a clock time, instead of
// an absolute timestamp.
struct ConversationWhenExpression {
    enum class Kind { relativeDay, calendarDate, time };

    Kind kind = Kind::relativeDay;
    QString value; // the day word, the yyyy-MM-dd date, or the HH:mm time
    std::optional<QString> time = std::nullopt; // HH:mm on the named day; ignored for Kind::time

    static QString toRaw(Kind kind); // "relative_day", "calendar_date", "time"
    static std::optional<Kind> kindFromRaw(const QString& raw);

    bool operator==(const ConversationWhenExpression&) const = default;
    // "kind" and "value" required texts, "kind" one of the three; "time" optional (null is absent).
    QJsonObject toJson() const;
    static ConversationWhenExpression fromJson(const QJsonObject& object);
};

// A resolved `when`: instants in UTC.
struct ConversationResolvedWhen {
    QDateTime day; // the start of the resolved day in the calendar's time zone
    std::optional<QDateTime> explicitTime;
    bool hasExplicitDate = false; // false when only a clock time on today was given

    bool operator==(const ConversationResolvedWhen&) const = default;
};

// Why a `when` could not be resolved, with the raw text that failed (untrimmed). Its description
// is what the model is shown.
class ConversationWhenError : public std::exception {
public:
    enum class Case { unsupportedRelativeDay, invalidCalendarDate, invalidTime };

    ConversationWhenError(Case kind, QString text)
        : kind_(kind)
        , text_(std::move(text))
        , what_(description().toUtf8())
    {
    }

    Case kind() const { return kind_; }
    const QString& text() const { return text_; }
    QString description() const;
    const char* what() const noexcept override { return what_.constData(); }
    bool operator==(const ConversationWhenError& other) const { return kind_ == other.kind_ && text_ == other.text_; }

private:
    Case kind_;
    QString text_;
    QByteArray what_;
};

// Resolves `when` against the turn's frozen clock and the scheduling calendar (the Gregorian
// calendar in `timeZone`). Pure; any thread.
namespace ConversationWhenResolver {

// Throws ConversationWhenError.
ConversationResolvedWhen resolve(const ConversationWhenExpression& expression, const QDateTime& now,
                                 const QTimeZone& timeZone);
// The start of the day a yyyy-MM-dd text names (a four-character year, free digit counts for month
// and day); throws invalidCalendarDate for anything else, days that do not exist included.
QDateTime calendarDay(const QString& text, const QTimeZone& timeZone);
// (hour, minute) of an H:m text; throws invalidTime.
std::pair<int, int> clockComponents(const QString& text);
// The first instant on `day` (a date in `timeZone`) whose wall clock shows hour:minute; a time the
// day skips (a daylight-saving gap) gives the first existing time after it, a time shown twice its
// first occurrence. Nothing when the day has no such moment.
std::optional<QDateTime> timeOnDay(const QDate& day, int hour, int minute, const QTimeZone& timeZone);

} // namespace ConversationWhenResolver

} // namespace vesk
