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

} // namespace
} // namespace vesk
