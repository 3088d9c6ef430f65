#include "core/inbox/schedule_text_hint.h"

#include "inbox/inbox_fixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::u;
using H = ScheduleTextHint;
using T = H::TimeOfDay;

// The user's zone is UTC+8; "now" is Wednesday 8 January 2025, 10:00 there.
const QTimeZone beijing(8 * 3600);
const QDateTime wednesday = QDateTime(QDate(2025, 1, 8), QTime(10, 0), beijing);
const QDateTime december26 = QDateTime(QDate(2025, 12, 26), QTime(10, 0), beijing);

std::optional<QDateTime> day(int year, int month, int dayOfMonth)
{
    return QDate(year, month, dayOfMonth).startOfDay(beijing).toUTC();
}

TEST(ScheduleTextHintTest, PhraseTable)
{
    struct Case {
        const char* text;
        QDateTime now;
        std::optional<QDateTime> date;
        std::optional<T> time;
    };
    const auto none = std::nullopt;
    const Case cases[] = {
        // Relative day words, as substrings, in their order of precedence.
        {"明天", wednesday, day(2025, 1, 9), none},
        {"今晚8点", wednesday, day(2025, 1, 8), T{20, 0}},
        {"明晚8点", wednesday, day(2025, 1, 9), T{20, 0}},
        {"明早8点", wednesday, day(2025, 1, 9), T{8, 0}},
        {"明早3点", wednesday, day(2025, 1, 9), T{15, 0}}, // 明早 is no period word
        {"后天下午3点半", wednesday, day(2025, 1, 10), T{15, 30}},
        {"大后天", wednesday, day(2025, 1, 11), none},
        {"今天不行就明天", wednesday, day(2025, 1, 9), none},
        // Weekdays: the coming one (today included), a week later after 下, the previous week after 上.
        {"周三开会", wednesday, day(2025, 1, 8), none},
        {"下周三", wednesday, day(2025, 1, 15), none},
        {"周一", wednesday, day(2025, 1, 13), none},
        {"下个星期一", wednesday, day(2025, 1, 20), none},
        {"周末", wednesday, day(2025, 1, 11), none},
        {"礼拜天", wednesday, day(2025, 1, 12), none},
        {"周日", wednesday, day(2025, 1, 12), none},
        {"週7", wednesday, day(2025, 1, 12), none},
        {"上周五", wednesday, day(2025, 1, 3), none},
        {"上个星期五下午3点", wednesday, day(2025, 1, 3), T{15, 0}},
        {"上周日", wednesday, day(2025, 1, 5), none},
        {"上周一", wednesday, day(2024, 12, 30), none},
        {"上周三", wednesday, day(2025, 1, 1), none},
        {"早上周五开会", wednesday, day(2025, 1, 10), none}, // 早上, not 上周
        // Month and day, day of the month.
        {"3月1日", wednesday, day(2025, 3, 1), none},
        {"1月2号", wednesday, day(2025, 1, 2), none}, // in the past, still this year
        {"2月30日", wednesday, none, none},          // not a date, and no other rule is tried
        {"13月5日", wednesday, day(2025, 2, 5), none}, // the day rule: the 5th has passed
        {"20日", wednesday, day(2025, 1, 20), none},
        {"8号", wednesday, day(2025, 1, 8), none},
        {"12月25日", december26, day(2025, 12, 25), none},
        {"25号", december26, day(2026, 1, 25), none},
        {"26号", december26, day(2025, 12, 26), none},
        // English forms come first; a first English form that does not fit is not retried.
        {"10am", wednesday, none, T{10, 0}},
        {"12am", wednesday, none, T{0, 0}},
        {"12pm", wednesday, none, T{12, 0}},
        {"meet at 7:45 P.M. tomorrow", wednesday, none, T{19, 45}},
        {"13pm", wednesday, none, none},
        {"下午3点 or 9am", wednesday, none, T{9, 0}},
        // Clock and point forms with their periods.
        {"下午3点半", wednesday, none, T{15, 30}},
        {"上午十一点一刻", wednesday, none, T{11, 15}},
        {"十二点三刻", wednesday, none, T{12, 45}},
        {"晚上12点", wednesday, none, T{0, 0}},
        {"凌晨7点", wednesday, none, none},
        {"凌晨12点", wednesday, none, T{0, 0}},
        {"中午1点", wednesday, none, T{13, 0}},
        {"中午11点", wednesday, none, T{11, 0}},
        {"下午8点", wednesday, none, T{20, 0}},
        {"下午20点", wednesday, none, none},
        {"15:30", wednesday, none, T{15, 30}},
        {"15：30", wednesday, none, T{15, 30}},
        {"24:00", wednesday, none, none},
        {"24点", wednesday, none, T{0, 0}},
        {"9:60", wednesday, none, none},
        {"9:", wednesday, none, none},
        {"9: 然后 10点", wednesday, none, T{10, 0}},
        {"9点", wednesday, none, T{9, 0}},
        {"3点", wednesday, none, T{15, 0}},
        {"3点起床", wednesday, none, T{3, 0}},
        {"3:00", wednesday, none, T{3, 0}},
        {"十点", wednesday, none, T{10, 0}},
        {"两点", wednesday, none, T{14, 0}},
        {"两点吃早饭", wednesday, none, T{2, 0}},
        {"三十点", wednesday, none, none},
        {"第3点", wednesday, none, T{15, 0}},
        {"随便聊聊", wednesday, none, none},
    };
    for (const auto& c : cases) {
        const H hint = H::extract(u(c.text), c.now, beijing);
        EXPECT_EQ(hint.date, c.date) << c.text;
        EXPECT_EQ(hint.time, c.time) << c.text;
        EXPECT_EQ(hint.isEmpty(), !c.date && !c.time) << c.text;
    }
}

// "Today" is the day of `now` in the zone given, not in UTC.
TEST(ScheduleTextHintTest, DayOfTheGivenZone)
{
    const QDateTime lateUtc = QDateTime(QDate(2025, 1, 7), QTime(17, 30), QTimeZone::utc()); // 8 Jan, 01:30 at UTC+8
    EXPECT_EQ(H::extract(u("今天"), lateUtc, beijing).date, day(2025, 1, 8));
    EXPECT_EQ(H::extract(u("今天"), lateUtc, QTimeZone::utc()).date, QDateTime(QDate(2025, 1, 7), QTime(0, 0), QTimeZone::utc()));
    EXPECT_EQ(H::extract(u("周三"), lateUtc, QTimeZone::utc()).date, QDateTime(QDate(2025, 1, 8), QTime(0, 0), QTimeZone::utc()));
}

// The readers `extract` combines, each on its own: the clock form still reads a text whose English
// form wins in `extract`, and the day reader ignores times.
TEST(ScheduleTextHintTest, ReadersAlone)
{
    const QString both = u("明天下午3点 或 10am");
    EXPECT_EQ(H::matchAmPmForm(both), (T{10, 0}));
    EXPECT_EQ(H::matchClockOrPointForm(both), (T{15, 0}));
    EXPECT_EQ(H::extract(both, wednesday, beijing).time, (T{10, 0}));
    EXPECT_EQ(H::extractDate(both, wednesday, beijing), day(2025, 1, 9));
    EXPECT_FALSE(H::matchAmPmForm(u("下午3点")));
    EXPECT_FALSE(H::matchClockOrPointForm(u("10am")));
    EXPECT_FALSE(H::extractDate(u("下午3点"), wednesday, beijing));
}

} // namespace
} // namespace vesk
