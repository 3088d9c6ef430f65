#include "core/base/log.h"
#include "core/base/preferences.h"
#include "core/connectors/product_telemetry.h"
#include "core/connectors/telemetry_endpoint.h"
#include "core/connectors/telemetry_uploader.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vesk {
namespace {

using test::spinUntil;

const QString kTrackPath = QStringLiteral("/logstores/product-events/track");

struct TelemetryUploaderTest : ::testing::Test {
    ScriptedHttpServer server;
    ManualClock clock;
    Preferences preferences;
    std::unique_ptr<TelemetryUploader> uploader;

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        server.setRoute("POST", kTrackPath, ScriptedReply::json(200, QByteArray("{}")));
        uploader = make(server.url(kTrackPath));
    }
    void TearDown() override { uploader.reset(); }

    std::unique_ptr<TelemetryUploader> make(std::optional<QUrl> url)
    {
        TelemetryUploader::Options options;
        options.trackURL = std::move(url);
        options.appToken = QStringLiteral("vesk-client-1");
        options.preferences = &preferences;
        options.clock = &clock;
        return std::make_unique<TelemetryUploader>(std::move(options));
    }

    void track(int count, QMap<QString, QString> properties = {})
    {
        for (int i = 0; i < count; ++i)
            uploader->enqueue(QStringLiteral("e%1").arg(i), QStringLiteral("S"), properties);
    }

    bool waitForRequests(int count) { return spinUntil([&] { return server.requests().size() >= count; }); }
    // Until `count` timers sleep on the clock, with the worker past setting them up (a wake-up sent
    // before the worker waits for it would be lost).
    bool waitForSleepers(int count)
    {
        const bool reached = spinUntil([&] { return clock.sleeperCount() == count; });
        uploader->waitForQueuedWork();
        return reached;
    }
    bool waitForTimer() { return waitForSleepers(1); }

    QJsonArray logsOf(int request)
    {
        return QJsonDocument::fromJson(server.requests().at(request).body).object()["__logs__"].toArray();
    }
};

TEST_F(TelemetryUploaderTest, SendsTheBufferThirtySecondsAfterTheFirstRecord)
{
    preferences.setString(TelemetryIdentity::installIDKey, QStringLiteral("2F1E0C4A-0000-4000-8000-00000000ABCD"));
    track(19, {{"task_id", "t-1"}, {"completion_path", ""}, {"coverage", "全量应用"}, {"source", "home_input"}});
    ASSERT_TRUE(waitForTimer());
    EXPECT_TRUE(server.requests().isEmpty());
    clock.advance(30s);
    ASSERT_TRUE(waitForRequests(1));

    const RecordedRequest request = server.requests().first();
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.keys(), (QStringList{"__logs__", "__source__", "__topic__"}));
    EXPECT_EQ(body["__source__"].toString(), "vesk-macos-client");
    EXPECT_EQ(body["__topic__"].toString(), "vesk-macos");
    EXPECT_EQ(request.header("x-log-apiversion"), "0.6.0");
    EXPECT_EQ(request.header("x-log-bodyrawsize"), QByteArray::number(request.body.size()));
    EXPECT_EQ(request.header("Content-Type"), "application/json");

    const QJsonArray logs = body["__logs__"].toArray();
    ASSERT_EQ(logs.size(), 19);
    EXPECT_EQ(logs[0].toObject()["event"].toString(), "e0");
    EXPECT_EQ(logs[18].toObject()["event"].toString(), "e18");
    const QJsonObject first = logs[0].toObject();
    // Only whitelisted, non-empty properties leave the machine.
    EXPECT_EQ(first["task_id"].toString(), "t-1");
    EXPECT_EQ(first["source"].toString(), "home_input");
    EXPECT_FALSE(first.contains("completion_path"));
    EXPECT_FALSE(first.contains("coverage"));
    EXPECT_EQ(first["session_id"].toString(), "S");
    EXPECT_EQ(first["app_token"].toString(), "vesk-client-1");
    EXPECT_EQ(first["event_time"].toString(), "2025-01-06T09:00:00Z");
    EXPECT_FALSE(first["os_version"].toString().isEmpty());
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash("2F1E0C4A-0000-4000-8000-00000000ABCD", QCryptographicHash::Sha256).toHex().left(32));
    EXPECT_EQ(first["subject_hash"].toString(), expected);
}

TEST_F(TelemetryUploaderTest, AFullBatchGoesAtOnceAndLeavesTheTimerRunning)
{
    track(20);
    ASSERT_TRUE(waitForRequests(1));
    EXPECT_EQ(logsOf(0).size(), 20);
    track(1);
    // The timer of the first record still runs; it sends only what came after the full batch.
    ASSERT_TRUE(waitForTimer());
    clock.advance(30s);
    ASSERT_TRUE(waitForRequests(2));
    ASSERT_EQ(logsOf(1).size(), 1);
    EXPECT_EQ(logsOf(1)[0].toObject()["event"].toString(), "e0");
}

TEST_F(TelemetryUploaderTest, AnythingButTwoHundredIsRetriedOnceThenDropped)
{
    for (int status : {204, 500}) {
        SCOPED_TRACE(status);
        server.clearRequests();
        server.setRoute("POST", kTrackPath, ScriptedReply::text(status, "no"));
        LogCapture log;
        track(1);
        uploader->flush();
        ASSERT_TRUE(waitForRequests(1));
        ASSERT_TRUE(waitForSleepers(2)); // the retry and the flush timer
        clock.advance(5s);
        ASSERT_TRUE(waitForRequests(2));
        ASSERT_TRUE(spinUntil([&] { return log.lines().filter("上报失败").size() == 2; }));
        uploader->waitForQueuedWork(); // the worker has finished with the second failure
        EXPECT_EQ(clock.sleeperCount(), 1) << "no third attempt is scheduled";
        EXPECT_TRUE(log.contains(QStringLiteral("[TelemetryUploader] 上报失败（HTTP %1），涉及 1 条: 无错误详情").arg(status)));
        EXPECT_EQ(server.requests().at(0).body, server.requests().at(1).body);
        clock.advance(30s); // lets the flush timer of this round lapse
        ASSERT_TRUE(waitForSleepers(0));
    }
}

TEST_F(TelemetryUploaderTest, BatchesGoOneAtATimeAndTheBacklogIsBounded)
{
    auto gate = std::make_shared<ReplyGate>();
    server.setRoute("POST", kTrackPath, ScriptedReply::json(200, QByteArray("{}")).heldBy(gate));
    LogCapture log;
    track(20 * 52); // one batch on its way, fifty waiting, the oldest waiting one dropped
    ASSERT_TRUE(waitForRequests(1));
    uploader->waitForQueuedWork();
    EXPECT_EQ(server.requests().size(), 1) << "the next batch waits for the first";
    EXPECT_TRUE(log.contains("[TelemetryUploader] 上报积压，丢弃 20 条"));
    gate->open();
    ASSERT_TRUE(waitForRequests(51));
    EXPECT_EQ(logsOf(1)[0].toObject()["event"].toString(), "e40") << "the batch of e20…e39 was dropped";
    EXPECT_EQ(logsOf(50)[19].toObject()["event"].toString(), "e1039");
}

TEST_F(TelemetryUploaderTest, FlushSendsWhatIsBufferedAndNothingWhenEmpty)
{
    uploader->flush();
    track(3);
    uploader->flush();
    ASSERT_TRUE(waitForRequests(1));
    EXPECT_EQ(logsOf(0).size(), 3);
    uploader->flush();
    track(1);
    uploader->flush();
    ASSERT_TRUE(waitForRequests(2));
    EXPECT_EQ(logsOf(1).size(), 1) << "the empty flush in between sent nothing";
}

TEST_F(TelemetryUploaderTest, WithoutAnAddressBatchesAreDroppedWithOneLine)
{
    LogCapture log;
    uploader = make(std::nullopt);
    track(1);
    uploader->flush();
    ASSERT_TRUE(spinUntil([&] { return log.contains("[TelemetryUploader] 上报地址为空，上传通道已关闭"); }));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(TelemetryIdentityTest, TheInstallIdentifierIsCreatedOnceAndReplacedWhenEmpty)
{
    Preferences preferences;
    preferences.setString(TelemetryIdentity::installIDKey, QString());
    const QString hash = TelemetryIdentity::subjectHash(preferences);
    const QString stored = preferences.stringValue(TelemetryIdentity::installIDKey).value_or(QString());
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(stored).hasMatch());
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(hash).hasMatch());
    EXPECT_EQ(TelemetryIdentity::subjectHash(preferences), hash);
}

TEST_F(TelemetryUploaderTest, TrackHandsTheCallersPropertiesOverUnchanged)
{
    test::TempDir temp;
    ProcessFacts facts = ProcessFacts::current();
    facts.applicationSupportFolder = temp.path();
    VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));
    ProductTelemetry::setUploaderForTesting(uploader.get());
    ProductTelemetry::track("add_to_calendar", {{"task_id", "t-9"}, {"agent", "qoder"}});
    ProductTelemetry::track("onboarding_completed", {{"completion_path", "context_step"}, {"task_id", ""}});
    uploader->flush();
    ProductTelemetry::setUploaderForTesting(nullptr);
    ProductTelemetry::waitForPendingWrites();
    VeskConfig::replaceContextForTesting(nullptr);
    ASSERT_TRUE(waitForRequests(1));
    const QJsonArray logs = logsOf(0);
    ASSERT_EQ(logs.size(), 2);
    EXPECT_EQ(logs[0].toObject()["task_id"].toString(), "t-9");
    EXPECT_EQ(logs[0].toObject()["session_id"].toString(), ProductTelemetry::sessionID());
    EXPECT_EQ(logs[1].toObject()["completion_path"].toString(), "context_step");
}

} // namespace
} // namespace vesk
