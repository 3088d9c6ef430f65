#include "core/tools/conversation_when_expression.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

using Kind = ConversationWhenExpression::Kind;
using Case = ConversationWhenError::Case;

QDateTime local(const char* zone, int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone(zone)).toUTC();
}

struct WhenCase {
    const char* label;
    ConversationWhenExpression expression;
    // Expected day and explicit time as wall clock in the zone (y, m, d[, h, mi]); or the error.
    QDate day = {};
    std::optional<QTime> time = std::nullopt;
    bool hasExplicitDate = true;
    std::optional<Case> error = std::nullopt;
};

void checkCases(const char* zone, const QDateTime& now, const std::vector<WhenCase>& cases)
{
    const QTimeZone timeZone(zone);
    for (const WhenCase& c : cases) {
        SCOPED_TRACE(std::string(zone) + ": " + c.label);
        if (c.error) {
            try {
                ConversationWhenResolver::resolve(c.expression, now, timeZone);
                ADD_FAILURE() << "resolved";
            } catch (const ConversationWhenError& error) {
                EXPECT_EQ(error.kind(), *c.error);
                const QString raw = c.expression.kind == Kind::time || !c.expression.time
                                        ? c.expression.value
                                        : (*c.error == Case::invalidTime ? *c.expression.time : c.expression.value);
                EXPECT_EQ(error.text(), raw); // untrimmed
            }
            continue;
        }
        const ConversationResolvedWhen resolved = ConversationWhenResolver::resolve(c.expression, now, timeZone);
        EXPECT_EQ(resolved.day, c.day.startOfDay(timeZone));
        EXPECT_EQ(resolved.hasExplicitDate, c.hasExplicitDate);
        if (c.time) {
            ASSERT_TRUE(resolved.explicitTime);
            EXPECT_EQ(resolved.explicitTime->toTimeZone(timeZone).date(), c.day);
            EXPECT_EQ(resolved.explicitTime->toTimeZone(timeZone).time(), *c.time);
        } else {
            EXPECT_FALSE(resolved.explicitTime);
        }
    }
}

} // namespace

TEST(ConversationWhenResolver, ResolvesDaysTimesAndRefusalsInBothZones)
{
    for (const char* zone : {"America/New_York", "Asia/Shanghai"}) {
        // Frozen "now": late evening of 2025-03-06 in the zone.
        const QDateTime now = local(zone, 2025, 3, 6, 23, 10);
        const QDate today(2025, 3, 6);
        checkCases(zone, now,
                   {
                       {"padded English word", {Kind::relativeDay, QStringLiteral(" Tomorrow\n")}, today.addDays(1)},
                       {"Chinese word", {Kind::relativeDay, QStringLiteral("明天")}, today.addDays(1)},
                       {"capitals", {Kind::relativeDay, QStringLiteral("TODAY")}, today},
                       {"后天", {Kind::relativeDay, QStringLiteral(" 后天 ")}, today.addDays(2)},
                       {"unknown word", {Kind::relativeDay, QStringLiteral("in 3 days")}, {}, {}, true, Case::unsupportedRelativeDay},
                       {"relative with time", {Kind::relativeDay, QStringLiteral("tomorrow"), QStringLiteral("18:30")},
                        today.addDays(1), QTime(18, 30)},
                       {"blank time", {Kind::relativeDay, QStringLiteral("tomorrow"), QStringLiteral("  ")}, today.addDays(1)},
                       {"leap day", {Kind::calendarDate, QStringLiteral("2024-02-29")}, QDate(2024, 2, 29)},
                       {"no such day", {Kind::calendarDate, QStringLiteral("2025-02-29")}, {}, {}, true, Case::invalidCalendarDate},
                       {"short year", {Kind::calendarDate, QStringLiteral("25-02-03")}, {}, {}, true, Case::invalidCalendarDate},
                       {"two pieces", {Kind::calendarDate, QStringLiteral("2025-02")}, {}, {}, true, Case::invalidCalendarDate},
                       {"empty piece", {Kind::calendarDate, QStringLiteral("2025--03")}, {}, {}, true, Case::invalidCalendarDate},
                       {"month 13", {Kind::calendarDate, QStringLiteral("2025-13-01")}, {}, {}, true, Case::invalidCalendarDate},
                       {"day 32", {Kind::calendarDate, QStringLiteral("2025-01-32")}, {}, {}, true, Case::invalidCalendarDate},
                       {"inner space", {Kind::calendarDate, QStringLiteral("2025- 3-07")}, {}, {}, true, Case::invalidCalendarDate},
                       {"free digit counts", {Kind::calendarDate, QStringLiteral("2025-3-7")}, QDate(2025, 3, 7)},
                       {"more digits", {Kind::calendarDate, QStringLiteral("2025-03-007")}, QDate(2025, 3, 7)},
                       {"padded date", {Kind::calendarDate, QStringLiteral(" 2025-03-07 ")}, QDate(2025, 3, 7)},
                       {"padded bad date keeps its spaces", {Kind::calendarDate, QStringLiteral(" 2025-02-30 ")}, {}, {}, true,
                        Case::invalidCalendarDate},
                       {"date with a bad time", {Kind::calendarDate, QStringLiteral("2025-03-07"), QStringLiteral("25:00")}, {}, {},
                        true, Case::invalidTime},
                       {"free clock digits", {Kind::time, QStringLiteral("9:5")}, today, QTime(9, 5), false},
                       {"time ignores its time field", {Kind::time, QStringLiteral("08:00"), QStringLiteral("20:00")}, today,
                        QTime(8, 0), false},
                       {"blank time value", {Kind::time, QStringLiteral(" ")}, today, std::nullopt, false},
                       {"24:00", {Kind::time, QStringLiteral("24:00")}, {}, {}, false, Case::invalidTime},
                       {"12:60", {Kind::time, QStringLiteral("12:60")}, {}, {}, false, Case::invalidTime},
                       {"9", {Kind::time, QStringLiteral("9")}, {}, {}, false, Case::invalidTime},
                       {"seconds", {Kind::time, QStringLiteral("09:30:00")}, {}, {}, false, Case::invalidTime},
                       {"negative", {Kind::time, QStringLiteral("-1:30")}, {}, {}, false, Case::invalidTime},
                   });
    }
}

// New York skips 02:00-03:00 on 9 March 2025 and repeats 01:00-02:00 on 2 November 2025.
TEST(ConversationWhenResolver, DaylightSavingGapsAndRepeatsAreSearchedExplicitly)
{
    const QTimeZone newYork("America/New_York");
    const QDateTime now = local("America/New_York", 2025, 3, 1, 12);
    const auto at = [&](const char* date, const char* time) {
        return *ConversationWhenResolver::resolve({Kind::calendarDate, QString::fromLatin1(date), QString::fromLatin1(time)}, now,
                                                  newYork)
                    .explicitTime;
    };
    // A skipped time takes the next existing time (03:00 EDT), not 03:30 as a shift by the gap would.
    EXPECT_EQ(at("2025-03-09", "02:30"), QDateTime(QDate(2025, 3, 9), QTime(7, 0), Qt::UTC));
    EXPECT_EQ(at("2025-03-09", "03:30"), QDateTime(QDate(2025, 3, 9), QTime(7, 30), Qt::UTC));
    // A repeated time takes its first occurrence (01:30 EDT = 05:30 UTC, not 06:30 UTC).
    EXPECT_EQ(at("2025-11-02", "01:30"), QDateTime(QDate(2025, 11, 2), QTime(5, 30), Qt::UTC));
    EXPECT_EQ(at("2025-11-02", "02:30"), QDateTime(QDate(2025, 11, 2), QTime(7, 30), Qt::UTC));
}

TEST(ConversationWhenResolver, ErrorsDescribeTheRawText)
{
    EXPECT_EQ(ConversationWhenError(Case::unsupportedRelativeDay, QStringLiteral("next week")).description(),
              QStringLiteral("无法识别的相对日「next week」，合法取值：today、tomorrow、day_after_tomorrow"));
    EXPECT_EQ(ConversationWhenError(Case::invalidCalendarDate, QStringLiteral(" 2025-02-30 ")).description(),
              QStringLiteral("不是合法的日历日期「 2025-02-30 」，需要 yyyy-MM-dd"));
    EXPECT_EQ(ConversationWhenError(Case::invalidTime, QStringLiteral("9")).description(),
              QStringLiteral("不是合法的时刻「9」，需要 HH:mm"));

    const auto decoded = ConversationWhenExpression::fromJson(
        QJsonDocument::fromJson(R"({"kind":"time","value":"9:00","time":null,"x":1})").object());
    EXPECT_EQ(decoded, (ConversationWhenExpression{Kind::time, QStringLiteral("9:00"), std::nullopt}));
    EXPECT_THROW(ConversationWhenExpression::fromJson(QJsonDocument::fromJson(R"({"kind":"week","value":"1"})").object()),
                 DecodeError);
    EXPECT_THROW(ConversationWhenExpression::fromJson(QJsonDocument::fromJson(R"({"kind":"time"})").object()), DecodeError);
}
