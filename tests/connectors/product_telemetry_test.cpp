#include "core/connectors/product_telemetry.h"

#include "core/base/log.h"
#include "core/config/vesk_config.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk {
namespace {

struct ProductTelemetryTest : ::testing::Test {
    test::TempDir temp;

    void SetUp() override
    {
        ProcessFacts facts = ProcessFacts::current();
        facts.applicationSupportFolder = temp.path();
        VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));
    }
    void TearDown() override { VeskConfig::replaceContextForTesting(nullptr); }

    QList<QJsonObject> lines()
    {
        ProductTelemetry::waitForPendingWrites();
        QFile file(ProductTelemetry::fileURL(QDateTime::currentDateTime()));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QList<QJsonObject> result;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                result.append(QJsonDocument::fromJson(line).object());
        }
        return result;
    }
};

TEST_F(ProductTelemetryTest, AppendsOneLinePerEventToTheDaysFile)
{
    LogCapture log;
    ProductTelemetry::track("permission_requested", {{"permission", "screen_recording"}, {"empty", ""}});
    ProductTelemetry::track("permission_granted", {{"permission", "accessibility"}, {"event", "overridden"}});
    const auto records = lines();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0]["event"].toString(), "permission_requested");
    EXPECT_EQ(records[0]["permission"].toString(), "screen_recording");
    EXPECT_FALSE(records[0].contains("empty"));
    EXPECT_EQ(records[1]["event"].toString(), "overridden");
    EXPECT_EQ(records[0]["session_id"].toString(), records[1]["session_id"].toString());
    EXPECT_EQ(records[0]["session_id"].toString().size(), 36);
    EXPECT_TRUE(records[0]["timestamp"].toString().endsWith('Z'));
    EXPECT_FALSE(records[0]["app_version"].toString().isEmpty());
    EXPECT_TRUE(ProductTelemetry::fileURL(QDateTime::currentDateTime())
                    .startsWith(QDir(temp.path()).filePath("Vesk/telemetry/funnel-")));
    EXPECT_TRUE(log.contains("[ProductTelemetry] {"));
}

// A full disk: the line that does not fit is cut back out (the file keeps only whole lines) and
// written with the next event's, in order.
TEST_F(ProductTelemetryTest, ALineTheDiskCannotTakeLeavesNoTornLineAndComesWithTheNext)
{
    ProductTelemetry::track("first");
    ASSERT_EQ(lines().size(), 1);
    const QString path = ProductTelemetry::fileURL(QDateTime::currentDateTime());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    {
        const test::ScopedFileSizeLimit diskFull(before.size() + 10);
        ProductTelemetry::track("second");
        ProductTelemetry::waitForPendingWrites();
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();

    ProductTelemetry::track("third");
    const auto records = lines();
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[1]["event"].toString(), "second");
    EXPECT_EQ(records[2]["event"].toString(), "third");
}

} // namespace
} // namespace vesk
