#include "core/base/date_coding.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

} // namespace

TEST(DateCoding, EncodesEachForm)
{
    const QDateTime t = utc(2024, 3, 5, 8, 9, 10, 123);
    EXPECT_EQ(dates::toIso8601(t), "2024-03-05T08:09:10Z");
    EXPECT_EQ(dates::toIso8601Fractional(t), "2024-03-05T08:09:10.123Z");
    EXPECT_DOUBLE_EQ(dates::toReferenceSeconds(utc(2001, 1, 1, 0, 0, 0)), 0.0);
    EXPECT_DOUBLE_EQ(dates::toReferenceSeconds(utc(2001, 1, 2, 0, 0, 1, 500)), 86401.5);
    EXPECT_EQ(dates::fromReferenceSeconds(-86400.0), utc(2000, 12, 31, 0, 0, 0));
}

TEST(DateCoding, RoundTripsThroughJsonInEveryEncoding)
{
    const struct {
        DateEncoding encoding;
        QDateTime time;
        QDateTime expected;
    } cases[] = {
        {DateEncoding::iso8601, utc(2024, 3, 5, 8, 9, 10, 999), utc(2024, 3, 5, 8, 9, 10)},
        {DateEncoding::iso8601Fractional, utc(2024, 3, 5, 8, 9, 10, 999), utc(2024, 3, 5, 8, 9, 10, 999)},
        {DateEncoding::referenceSeconds, utc(2024, 3, 5, 8, 9, 10, 250), utc(2024, 3, 5, 8, 9, 10, 250)},
        {DateEncoding::referenceSeconds, utc(1999, 12, 31, 23, 59, 59), utc(1999, 12, 31, 23, 59, 59)},
    };
    for (const auto& c : cases) {
        const auto decoded = dates::fromJson(dates::toJson(c.time, c.encoding), c.encoding);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.expected) << decoded->toString(Qt::ISODateWithMs).toStdString();
    }
}

TEST(DateCoding, ReadsIsoVariantsAndRejectsOthers)
{
    EXPECT_EQ(dates::fromIso8601("2024-03-05T10:09:10+02:00"), utc(2024, 3, 5, 8, 9, 10));
    EXPECT_EQ(dates::fromIso8601("2024-03-05T08:09:10.5Z"), utc(2024, 3, 5, 8, 9, 10, 500));
    EXPECT_EQ(dates::fromIso8601("2024-03-05T08:09:10.123456Z"), utc(2024, 3, 5, 8, 9, 10, 123));
    // A stored whole-second date holds what its writer would write back.
    EXPECT_EQ(dates::fromJson(QJsonValue("2024-03-05T10:09:10.5+02:00"), DateEncoding::iso8601), utc(2024, 3, 5, 8, 9, 10));
    EXPECT_EQ(dates::fromJson(QJsonValue("2024-03-05T08:09:10.5Z"), DateEncoding::iso8601Fractional),
              utc(2024, 3, 5, 8, 9, 10, 500));
    for (const char* bad : {"", "2024-03-05", "2024-03-05 08:09:10Z", "2024-03-05T08:09:10", "yesterday",
                            "2024-13-05T08:09:10Z"}) {
        EXPECT_FALSE(dates::fromIso8601(bad).has_value()) << bad;
    }
    EXPECT_FALSE(dates::fromJson(QJsonValue("2024-03-05T08:09:10Z"), DateEncoding::referenceSeconds));
    EXPECT_FALSE(dates::fromJson(QJsonValue(12.0), DateEncoding::iso8601));
    EXPECT_FALSE(dates::fromJson(QJsonValue(), DateEncoding::iso8601));
}

// A year of stored records decodes hundreds of thousands of dates: each must be a plain UTC date
// (kept inline), not one tied to a time-zone object of its own, which also writes "+00:00" for "Z".
TEST(DateCoding, DecodesPlainUtcDates)
{
    const struct {
        QJsonValue stored;
        DateEncoding encoding;
    } cases[] = {
        {QJsonValue("2024-03-05T08:09:10Z"), DateEncoding::iso8601},
        {QJsonValue("2024-03-05T10:09:10.5+02:00"), DateEncoding::iso8601Fractional},
        {QJsonValue(731405350.0), DateEncoding::referenceSeconds},
    };
    for (const auto& c : cases) {
        const auto decoded = dates::fromJson(c.stored, c.encoding);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->timeSpec(), Qt::UTC) << int(c.encoding);
        EXPECT_TRUE(decoded->toString(Qt::ISODate).endsWith(u'Z')) << decoded->toString(Qt::ISODate).toStdString();
    }
}
