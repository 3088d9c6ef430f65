#include "core/inbox/schedule_text_hint.h"

#include <QRegularExpression>

#include <array>

namespace vesk {

namespace {

enum class Period { earlyMorning, morning, noon, afternoon, evening };

QRegularExpression pattern(const char* text)
{
    QRegularExpression expression(QString::fromUtf8(text), QRegularExpression::UseUnicodePropertiesOption);
    expression.optimize();
    return expression;
}

const QRegularExpression& monthDayPattern()
{
    static const QRegularExpression p = pattern(R"((?<month>[0-9]{1,2})\s*月\s*(?<day>[0-9]{1,2})\s*[日号]?)");
    return p;
}

const QRegularExpression& dayOfMonthPattern()
{
    static const QRegularExpression p = pattern(R"((?<day>[0-9]{1,2})\s*[日号])");
    return p;
}

// "上" counts only where it is not the second character of 早上, 晚上 or 马上 (早上周三 is "on
// Wednesday morning", not "last Wednesday").
const QRegularExpression& weekdayPattern()
{
    static const QRegularExpression p =
        pattern(R"((?:(?<next>下(?:个)?)|(?<![早晚马])(?<last>上(?:个)?))?\s*(?:周|週|星期|礼拜)\s*(?<day>[一二三四五六日天末1234567]))");
    return p;
}

const QRegularExpression& clockPattern()
{
    static const QRegularExpression p = pattern(
        R"((?<period>凌晨|清晨|早上|早晨|上午|中午|正午|下午|傍晚|晚上|夜里|夜晚|今晚|明晚)?\s*(?<hour>[0-9]{1,2}|[一二三四五六七八九十两]{1,3})\s*(?<sep>[点點:：])\s*(?<minute>一刻|三刻|半|[0-9]{1,2})?)");
    return p;
}

const QRegularExpression& amPmPattern()
{
    static const QRegularExpression p = pattern(R"((?<hour>[0-9]{1,2})(?::(?<minute>[0-9]{1,2}))?\s*(?<marker>[aApP])\.?[mM]\.?)");
    return p;
}

// Weekday numbers as the calendar counts them: 1 = Sunday ... 7 = Saturday.
std::optional<int> weekdayNumber(const QString& character)
{
    static const QHash<QString, int> table = {
        {QStringLiteral("日"), 1}, {QStringLiteral("天"), 1}, {QStringLiteral("末"), 7}, {QStringLiteral("7"), 1},
        {QStringLiteral("一"), 2}, {QStringLiteral("1"), 2},  {QStringLiteral("二"), 3}, {QStringLiteral("2"), 3},
        {QStringLiteral("三"), 4}, {QStringLiteral("3"), 4},  {QStringLiteral("四"), 5}, {QStringLiteral("4"), 5},
        {QStringLiteral("五"), 6}, {QStringLiteral("5"), 6},  {QStringLiteral("六"), 7}, {QStringLiteral("6"), 7},
    };
    const auto it = table.constFind(character);
    return it == table.constEnd() ? std::nullopt : std::optional<int>(*it);
}

int calendarWeekday(const QDate& date)
{
    return date.dayOfWeek() % 7 + 1; // Qt counts Monday = 1 ... Sunday = 7
}

std::optional<int> numeral(QChar character)
{
    static const QString digits = QStringLiteral("零一二三四五六七八九");
    if (character == QChar(u'两'))
        return 2;
    const qsizetype index = digits.indexOf(character);
    return index < 0 ? std::nullopt : std::optional<int>(static_cast<int>(index));
}

std::optional<int> parseNumber(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (ok)
        return value;
    if (text.isEmpty())
        return std::nullopt;
    const QChar ten(u'十');
    if (text.size() == 1)
        return text[0] == ten ? std::optional<int>(10) : numeral(text[0]);
    const qsizetype i = text.indexOf(ten);
    if (i < 0)
        return std::nullopt;
    const int tens = i == 0 ? 1 : numeral(text[0]).value_or(0);
    const int units = i == text.size() - 1 ? 0 : numeral(text[i + 1]).value_or(0);
    const int result = tens * 10 + units;
    return result > 24 ? std::nullopt : std::optional<int>(result);
}

std::optional<Period> periodOf(const QString& word)
{
    if (word.isEmpty())
        return std::nullopt;
    if (word == QStringLiteral("凌晨"))
        return Period::earlyMorning;
    if (word == QStringLiteral("中午") || word == QStringLiteral("正午"))
        return Period::noon;
    if (word == QStringLiteral("下午"))
        return Period::afternoon;
    if (word == QStringLiteral("清晨") || word == QStringLiteral("早上") || word == QStringLiteral("早晨")
        || word == QStringLiteral("上午"))
        return Period::morning;
    return Period::evening; // 傍晚, 晚上, 夜里, 夜晚, 今晚, 明晚
}

bool signalsMorning(const QString& text)
{
    static const std::array<const char*, 11> words = {"早起", "起床", "晨跑", "晨练", "晨会", "早会",
                                                      "早饭", "早餐", "日出", "早自习", "赶早"};
    for (const char* word : words) {
        if (text.contains(QString::fromUtf8(word)))
            return true;
    }
    return false;
}

std::optional<int> normalizeHour(int h, std::optional<Period> period, bool isColonForm, const QString& text)
{
    if (h > 24)
        return std::nullopt;
    if (!period) {
        if (isColonForm)
            return h == 24 ? std::nullopt : std::optional<int>(h);
        if (h == 24)
            return 0;
        if (h == 0 || h >= 7)
            return h;
        return signalsMorning(text) ? h : h + 12;
    }
    switch (*period) {
    case Period::earlyMorning:
        if (h == 12 || h == 24)
            return 0;
        return h <= 6 ? std::optional<int>(h) : std::nullopt;
    case Period::morning:
        if (h == 24)
            return 0;
        return h <= 12 ? std::optional<int>(h) : std::nullopt;
    case Period::noon:
        if (h == 12 || (h >= 4 && h <= 11) || h == 13)
            return h;
        return h <= 3 ? std::optional<int>(h + 12) : std::nullopt;
    case Period::afternoon:
        if (h == 12 || (h >= 13 && h <= 19))
            return h;
        return h <= 11 ? std::optional<int>(h + 12) : std::nullopt;
    case Period::evening:
        if (h == 0 || h == 12 || h == 24)
            return 0;
        return h <= 11 ? h + 12 : h;
    }
    return std::nullopt;
}

} // namespace

std::optional<ScheduleTextHint::TimeOfDay> ScheduleTextHint::matchAmPmForm(const QString& text)
{
    const QRegularExpressionMatch match = amPmPattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    int hour = match.captured(u"hour").toInt(&ok);
    if (!ok || hour < 1 || hour > 12)
        return std::nullopt;
    int minute = 0;
    if (match.hasCaptured(u"minute")) {
        minute = match.captured(u"minute").toInt(&ok);
        if (!ok || minute > 59)
            return std::nullopt;
    }
    const QString marker = match.captured(u"marker").toLower();
    if (marker == QLatin1String("p"))
        hour = hour == 12 ? 12 : hour + 12;
    else if (hour == 12)
        hour = 0;
    return ScheduleTextHint::TimeOfDay{hour, minute};
}

std::optional<ScheduleTextHint::TimeOfDay> ScheduleTextHint::matchClockOrPointForm(const QString& text)
{
    auto matches = clockPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const std::optional<int> hour = parseNumber(match.captured(u"hour"));
        if (!hour)
            continue;
        const QString separator = match.captured(u"sep");
        const bool isColonForm = separator == QLatin1String(":") || separator == QStringLiteral("：");
        int minute = 0;
        const QString minuteText = match.captured(u"minute");
        if (minuteText.isEmpty()) {
            if (isColonForm)
                continue;
        } else if (minuteText == QStringLiteral("半")) {
            minute = 30;
        } else if (minuteText == QStringLiteral("一刻")) {
            minute = 15;
        } else if (minuteText == QStringLiteral("三刻")) {
            minute = 45;
        } else {
            minute = minuteText.toInt();
            if (minute > 59)
                continue;
        }
        const std::optional<int> normalized = normalizeHour(*hour, periodOf(match.captured(u"period")), isColonForm, text);
        if (!normalized)
            continue;
        return ScheduleTextHint::TimeOfDay{*normalized, minute};
    }
    return std::nullopt;
}

namespace {

std::optional<QDate> matchAbsoluteDate(const QString& text, const QDate& today)
{
    const QRegularExpressionMatch monthDay = monthDayPattern().match(text);
    if (monthDay.hasMatch()) {
        bool monthOk = false;
        bool dayOk = false;
        const int month = monthDay.captured(u"month").toInt(&monthOk);
        const int day = monthDay.captured(u"day").toInt(&dayOk);
        if (monthOk && dayOk && month >= 1 && month <= 12 && day >= 1 && day <= 31) {
            const QDate date(today.year(), month, day);
            return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
        }
    }
    const QRegularExpressionMatch dayOfMonth = dayOfMonthPattern().match(text);
    if (!dayOfMonth.hasMatch())
        return std::nullopt;
    const int day = dayOfMonth.captured(u"day").toInt();
    if (day < 1 || day > 31)
        return std::nullopt;
    const QDate date(today.year(), today.month(), day);
    if (!date.isValid())
        return std::nullopt;
    return date < today ? date.addMonths(1) : date;
}

std::optional<QDate> namedDay(const QString& text, const QDate& today)
{
    static const std::array<std::pair<const char*, int>, 10> relative = {{
        {"大后天", 3}, {"后天", 2}, {"明天", 1}, {"明日", 1}, {"明早", 1}, {"明晚", 1},
        {"今天", 0}, {"今日", 0}, {"今晚", 0}, {"今早", 0},
    }};
    for (const auto& [word, days] : relative) {
        if (text.contains(QString::fromUtf8(word)))
            return today.addDays(days);
    }

    const QRegularExpressionMatch weekday = weekdayPattern().match(text);
    if (weekday.hasMatch()) {
        if (const std::optional<int> w = weekdayNumber(weekday.captured(u"day"))) {
            if (weekday.hasCaptured(u"last")) {
                // That weekday of the week before this one, weeks running Monday to Sunday.
                const int todayFromMonday = today.dayOfWeek() - 1;
                const int targetFromMonday = (*w + 5) % 7;
                return today.addDays(targetFromMonday - todayFromMonday - 7);
            }
            int days = (*w - calendarWeekday(today) + 7) % 7;
            if (weekday.hasCaptured(u"next"))
                days += 7;
            return today.addDays(days);
        }
    }
    return matchAbsoluteDate(text, today);
}

} // namespace

ScheduleTextHint ScheduleTextHint::extract(const QString& text, const QDateTime& now, const QTimeZone& timeZone)
{
    ScheduleTextHint hint;
    hint.time = matchAmPmForm(text);
    if (!hint.time)
        hint.time = matchClockOrPointForm(text);
    hint.date = extractDate(text, now, timeZone);
    return hint;
}

std::optional<QDateTime> ScheduleTextHint::extractDate(const QString& text, const QDateTime& now, const QTimeZone& timeZone)
{
    const std::optional<QDate> day = namedDay(text, now.toTimeZone(timeZone).date());
    if (!day)
        return std::nullopt;
    return day->startOfDay(timeZone).toUTC();
}

} // namespace vesk
