#include "core/config/vesk_date_formatters.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace vesk {
namespace {

const QDateTime kInstant(QDate(2024, 3, 5), QTime(8, 9, 10, 123), QTimeZone::utc());

TEST(DateFormattersTest, OneFormatterPerKey)
{
    const QString pattern = QStringLiteral("yyyy-MM-dd");
    const QLocale zh(QStringLiteral("zh_CN"));
    const QLocale en(QStringLiteral("en_US"));
    const QTimeZone shanghai("Asia/Shanghai");
    const QCalendar gregorian(QCalendar::System::Gregorian);

    EXPECT_EQ(&VeskDateFormatters::formatter(pattern, zh, shanghai, gregorian),
              &VeskDateFormatters::formatter(pattern, zh, shanghai, gregorian));
    EXPECT_NE(&VeskDateFormatters::formatter(pattern, zh), &VeskDateFormatters::formatter(pattern, en));
    EXPECT_NE(&VeskDateFormatters::formatter(pattern, zh), &VeskDateFormatters::formatter(pattern, zh, shanghai));
    EXPECT_NE(static_cast<const void*>(&VeskDateFormatters::formatter(pattern)),
              static_cast<const void*>(&VeskCoreDateFormatters::formatter(pattern)));

    EXPECT_EQ(VeskDateFormatters::cacheKey(pattern, zh, shanghai, gregorian), QStringLiteral("zh_CN|Asia/Shanghai|gregorian|yyyy-MM-dd"));
    EXPECT_EQ(VeskDateFormatters::cacheKey(pattern, {}, {}, {}), QStringLiteral("default|default|default|yyyy-MM-dd"));
    EXPECT_EQ(VeskCoreDateFormatters::cacheKey(pattern, {}, shanghai), QStringLiteral("default|Asia/Shanghai|yyyy-MM-dd"));

    const ISO8601Options plain{ISO8601Options::internetDateTime};
    const ISO8601Options fractional{ISO8601Options::internetDateTimeWithFractionalSeconds};
    EXPECT_EQ(fractional.rawValue, 3955);
    EXPECT_EQ(&VeskDateFormatters::isoFormatter(plain), &VeskDateFormatters::isoFormatter(plain));
    EXPECT_NE(&VeskDateFormatters::isoFormatter(plain), &VeskDateFormatters::isoFormatter(fractional));
    EXPECT_NE(&VeskDateFormatters::isoFormatter(plain), &VeskCoreDateFormatters::isoFormatter(plain));
}

TEST(DateFormattersTest, FormatsAndParsesInTheGivenZoneAndLocale)
{
    const QTimeZone shanghai("Asia/Shanghai");
    EXPECT_EQ(VeskDateFormatters::string(kInstant, QStringLiteral("yyyy-MM-dd HH:mm"), {}, shanghai),
              QStringLiteral("2024-03-05 16:09"));
    EXPECT_EQ(VeskCoreDateFormatters::string(kInstant, QStringLiteral("M月d日 EEEE"), QLocale(QStringLiteral("zh_CN")), shanghai),
              QStringLiteral("3月5日 星期二"));
    EXPECT_EQ(VeskDateFormatters::string(kInstant, QStringLiteral("'at' h:mm a"), QLocale(QStringLiteral("en_US")), QTimeZone::utc()),
              QStringLiteral("at 8:09 AM"));

    const auto parsed = VeskDateFormatters::date(QStringLiteral("2024-03-05"), QStringLiteral("yyyy-MM-dd"),
                                                 QLocale(QStringLiteral("en_US_POSIX")), shanghai);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->toUTC(), QDateTime(QDate(2024, 3, 4), QTime(16, 0), QTimeZone::utc()));
    EXPECT_FALSE(VeskDateFormatters::date(QStringLiteral("05/03/2024"), QStringLiteral("yyyy-MM-dd")));
}

TEST(DateFormattersTest, IsoFormattersAreStrictAboutFractions)
{
    const ISO8601Options plain{ISO8601Options::internetDateTime};
    const ISO8601Options fractional{ISO8601Options::internetDateTimeWithFractionalSeconds};
    EXPECT_EQ(VeskDateFormatters::isoString(kInstant, plain), QStringLiteral("2024-03-05T08:09:10Z"));
    EXPECT_EQ(VeskCoreDateFormatters::isoString(kInstant, fractional), QStringLiteral("2024-03-05T08:09:10.123Z"));
    EXPECT_EQ(VeskDateFormatters::isoDate(QStringLiteral("2024-03-05T08:09:10.123Z"), fractional), kInstant);
    EXPECT_FALSE(VeskDateFormatters::isoDate(QStringLiteral("2024-03-05T08:09:10.123Z"), plain));
    EXPECT_FALSE(VeskDateFormatters::isoDate(QStringLiteral("2024-03-05T08:09:10Z"), fractional));
}

TEST(DateFormattersTest, ManyThreadsShareOneCache)
{
    std::atomic<int> mismatches = 0;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back(QThread::create([&mismatches] {
            for (int i = 0; i < 200; ++i) {
                const QString pattern = QStringLiteral("yyyy-MM-dd '%1'").arg(i % 5);
                const QString text = VeskCoreDateFormatters::string(kInstant, pattern, {}, QTimeZone::utc());
                if (text != QStringLiteral("2024-03-05 %1").arg(i % 5))
                    ++mismatches;
            }
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        thread->wait();
    EXPECT_EQ(mismatches, 0);
}

} // namespace
} // namespace vesk
