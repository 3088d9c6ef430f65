#include "core/gateway/connectivity_probe.h"

#include "core/config/vesk_config.h"
#include "core/config/vesk_language.h"

#include "support/manual_clock.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

const QString kPath = QStringLiteral("/compatible-mode/v1/chat/completions");

class ConnectivityProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        useProvider(server.baseUrl().toString() + QStringLiteral("/"));
    }
    ~ConnectivityProbeTest() override { VeskConfig::replaceContextForTesting(nullptr); }

    void useProvider(const QString& baseURL)
    {
        ProcessFacts facts;
        facts.build.bundleIdentifier = QStringLiteral("com.tandrel.vesk");
        facts.build.providerBaseURL = baseURL;
        facts.applicationSupportFolder = home.path();
        facts.preferencesFolder = home.path();
        VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));
    }

    ConnectivityProbe::Outcome probe(const QString& key = QStringLiteral("sk-test"))
    {
        return test::runTask(ConnectivityProbe::run(key, QStringLiteral("qwen-max"), QStringLiteral("自定义 Key"), &clock));
    }

    test::TempDir home;
    ScriptedHttpServer server;
    ManualClock clock;
};

TEST_F(ConnectivityProbeTest, SuccessReportsTheTimeTaken)
{
    server.setRoute("POST", kPath, [this](const RecordedRequest&) {
        clock.advance(std::chrono::milliseconds(1235));
        return ScriptedReply::json(200, QByteArray(R"({"choices":[]})"));
    });
    const auto outcome = probe();
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.summary, QStringLiteral("连接正常（自定义 Key，耗时 1.2 秒）"));
    EXPECT_EQ(outcome.detail, QStringLiteral("HTTP 200 · model=qwen-max · 1.235s"));
    EXPECT_DOUBLE_EQ(outcome.elapsed, 1.235);
    EXPECT_FALSE(outcome.failure);

    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer sk-test"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value(QStringLiteral("model")).toString(), QStringLiteral("qwen-max"));
    EXPECT_EQ(body.value(QStringLiteral("max_tokens")).toInt(), 1);
    EXPECT_EQ(body.value(QStringLiteral("messages")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QStringLiteral("hi")}}}));
}

// The success line is in the window's language: the English window showed it in Chinese.
TEST_F(ConnectivityProbeTest, TheSuccessLineIsInTheRunningLanguage)
{
    server.setRoute("POST", kPath, [this](const RecordedRequest&) {
        clock.advance(std::chrono::milliseconds(1235));
        return ScriptedReply::json(200, QByteArray(R"({"choices":[]})"));
    });
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto english = test::runTask(
        ConnectivityProbe::run(QStringLiteral("sk-test"), QStringLiteral("qwen-max"), QStringLiteral("Own key"), &clock));
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    EXPECT_TRUE(english.ok);
    EXPECT_EQ(english.summary, QStringLiteral("Connected (Own key, 1.2 s)"));
}

TEST_F(ConnectivityProbeTest, OtherStatusesBecomeFailures)
{
    struct Case {
        int status;
        QByteArray body;
        APIFailureKind kind;
        QString summary; // empty: not checked
    };
    const Case cases[] = {
        {201, "{}", APIFailureKind::unknown, QStringLiteral("AI 调用失败（HTTP 201）。可在设置里点「测试连接」查看详情。")},
        {401, "{\"code\":\"InvalidApiKey\"}", APIFailureKind::invalidKey,
         QStringLiteral("API Key 无效或已被吊销。请到「设置 → 隐私与授权」检查后重新填写。")},
        {500, QByteArray("\xff\xfe broken", 9), APIFailureKind(APIFailureKind::serverError, 500), {}},
    };
    for (const Case& c : cases) {
        server.setRoute("POST", kPath, ScriptedReply::text(c.status, c.body));
        const auto outcome = probe();
        EXPECT_FALSE(outcome.ok);
        ASSERT_TRUE(outcome.failure) << c.status;
        EXPECT_EQ(outcome.failure->kind(), c.kind) << c.status;
        EXPECT_EQ(outcome.summary, outcome.failure->userMessage());
        EXPECT_EQ(outcome.detail, outcome.failure->detail());
        if (!c.summary.isEmpty()) {
            EXPECT_EQ(outcome.summary, c.summary);
        }
    }
    EXPECT_EQ(probe().detail, QStringLiteral("HTTP 500: (无法解码响应体)"));
    EXPECT_EQ(APIFailure::fromHTTP(401, QStringLiteral("{\"code\":\"InvalidApiKey\"}")).detail(),
              QStringLiteral("HTTP 401: {\"code\":\"InvalidApiKey\"}"));
}

TEST_F(ConnectivityProbeTest, UnreachableServerIsANetworkFailure)
{
    server.stop();
    const auto outcome = probe();
    EXPECT_FALSE(outcome.ok);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind(), APIFailureKind::network);
    EXPECT_TRUE(outcome.detail.startsWith(QStringLiteral("URLError ")));
}

TEST_F(ConnectivityProbeTest, NothingIsSentWithoutAKeyOrAnAddress)
{
    const auto noKey = probe(QStringLiteral("  \n"));
    EXPECT_EQ(noKey.failure, APIFailure::noKey());
    EXPECT_TRUE(server.requests().isEmpty());

    useProvider(QStringLiteral("not a url"));
    const auto noAddress = probe();
    EXPECT_FALSE(noAddress.ok);
    EXPECT_EQ(noAddress.summary, QStringLiteral("内部错误：接口地址无效"));
    EXPECT_FALSE(noAddress.failure);
    EXPECT_EQ(noAddress.elapsed, 0);
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace vesk
