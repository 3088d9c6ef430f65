#include "core/base/json.h"
#include "core/base/log.h"
#include "core/connectors/wechat_inbox_client.h"
#include "core/gateway/http_exchange.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::runTask;

const QString kNoAccess = QStringLiteral("拉取口令不对，Vesk 和中转函数里的口令要一致");

struct WeChatInboxClientTest : ::testing::Test {
    ScriptedHttpServer server;

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        http::setLoopbackHttpAllowedForTesting(true);
    }
    void TearDown() override { http::setLoopbackHttpAllowedForTesting(false); }

    WeChatInboxClient client(const QString& pathAndQuery = QStringLiteral("/wx"))
    {
        return WeChatInboxClient(server.url(pathAndQuery), QStringLiteral("pull-token"));
    }

    // The description of the WeChatInboxError `task` fails with; empty when it does not.
    template <class T>
    QString failure(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task));
        } catch (const WeChatInboxError& error) {
            return error.description();
        }
        return {};
    }
};

TEST_F(WeChatInboxClientTest, PullAndAckRequests)
{
    server.setRoute("GET", "/wx/pull", ScriptedReply::json(200, QByteArray(R"({"messages":[{"id":"m1","text":" 明天 3 点 ","x":1}]})")));
    server.setRoute("POST", "/wx/ack", ScriptedReply::text(204, ""));
    // The address's own query stays on the acknowledgement, while the pull's is replaced.
    WeChatInboxClient inbox = client("/wx?code=fn-key");
    for (int limit : {0, -5, 20, 500}) {
        const auto messages = runTask(inbox.pull(limit));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].text, " 明天 3 点 ");
        EXPECT_FALSE(messages[0].receivedAt);
    }
    runTask(inbox.ack({"m1", "m0"}));
    runTask(inbox.ack({}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5);
    QStringList limits;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].header("Authorization"), "Bearer pull-token");
        EXPECT_EQ(requests[i].query().queryItems().size(), 1);
        limits.append(requests[i].query().queryItemValue("limit"));
    }
    EXPECT_EQ(limits, (QStringList{"1", "1", "20", "50"}));
    const RecordedRequest& ack = requests[4];
    EXPECT_EQ(ack.path, "/wx/ack");
    EXPECT_EQ(ack.rawQuery, "code=fn-key");
    EXPECT_EQ(ack.header("Authorization"), "Bearer pull-token");
    EXPECT_EQ(ack.header("Content-Type"), "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(ack.body).object()["ids"].toArray(), (QJsonArray{"m1", "m0"}));
}

TEST_F(WeChatInboxClientTest, StatusesBecomeTheirMessages)
{
    QByteArray page = "<html>" + QByteArray(190, 'x') + "你好</html>"; // the 200th byte cuts 好 in two
    struct Case {
        ScriptedReply reply;
        QString description;
    };
    const QList<Case> cases{
        {ScriptedReply::text(401, "no"), kNoAccess},
        {ScriptedReply::text(403, "no"), kNoAccess},
        {ScriptedReply::text(404, "not here"), QStringLiteral("中转服务响应异常：HTTP 404 not here")},
        {ScriptedReply::text(500, page, "text/html"),
         QStringLiteral("中转服务响应异常：HTTP 500 <html>") + QString(190, 'x') + QStringLiteral("你\uFFFD")},
        {ScriptedReply::text(204, ""), QStringLiteral("中转服务响应异常：无法解析收件箱响应")},
    };
    for (const Case& c : cases) {
        server.setRoute("GET", "/wx/pull", c.reply);
        EXPECT_EQ(failure(client().pull(20)), c.description);
    }
    server.setRoute("POST", "/wx/ack", ScriptedReply::text(401, ""));
    EXPECT_EQ(failure(client().ack({"m1"})), kNoAccess);
}

// A reply that does not decode is logged by what failed and its size: the messages in it are the
// user's.
TEST_F(WeChatInboxClientTest, AnUndecodableReplyLeavesNoMessageTextInTheLog)
{
    LogCapture log;
    const QByteArray body = R"({"messages":[{"id":"m1","text":"明天把合同的底价告诉老王"},{"id":"m2","text":7}]})";
    server.setRoute("GET", "/wx/pull", ScriptedReply::text(200, body, "application/json"));
    EXPECT_EQ(failure(client().pull(20)), QStringLiteral("中转服务响应异常：无法解析收件箱响应"));
    EXPECT_TRUE(log.contains(QStringLiteral("response size: %1 bytes").arg(body.size())));
    EXPECT_FALSE(log.contains(QStringLiteral("合同")));
}

TEST_F(WeChatInboxClientTest, TheTokenNeverTravelsInClear)
{
    // Plain http to any host but the test loopback, or any address that is no URL, is refused
    // before anything is sent.
    for (const QString& address : {QStringLiteral("http://relay.example.com/wx"), QStringLiteral("ftp://relay.example.com"),
                                   QStringLiteral("relay.example.com/wx"), QStringLiteral("https://user:pw@relay.example.com")}) {
        SCOPED_TRACE(address.toStdString());
        WeChatInboxClient inbox{QUrl(address), QStringLiteral("pull-token")};
        EXPECT_EQ(failure(inbox.pull(20)), QStringLiteral("中转地址不合法，请检查是否为完整的 https:// 地址"));
        EXPECT_EQ(failure(inbox.ack({"m1"})), QStringLiteral("中转地址不合法，请检查是否为完整的 https:// 地址"));
    }
    http::setLoopbackHttpAllowedForTesting(false);
    EXPECT_FALSE(failure(client().pull(20)).isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(WeChatInboxDecodeTest, ReadsMessagesAndToleratesBadReceiptTimes)
{
    const auto messages = WeChatInboxClient::decodePull(R"({"messages":[
        {"id":"a","text":"t","receivedAt":"2024-05-01T08:30:00Z"},
        {"id":"b","text":"t","receivedAt":"2024-05-01T08:30:00.250+08:00"},
        {"id":"c","text":"t","receivedAt":"2024-05-01 08:30"},
        {"id":"d","text":"t","receivedAt":1714552200},
        {"id":"e","text":"t","receivedAt":1714552200000},
        {"id":"f","text":"t","receivedAt":null},
        {"id":"g","text":"t","receivedAt":true}]})");
    ASSERT_EQ(messages.size(), 7);
    const QDateTime instant(QDate(2024, 5, 1), QTime(8, 30), QTimeZone::utc());
    EXPECT_EQ(messages[0].receivedAt, instant);
    EXPECT_EQ(messages[1].receivedAt, QDateTime(QDate(2024, 5, 1), QTime(0, 30, 0, 250), QTimeZone::utc()));
    EXPECT_FALSE(messages[2].receivedAt);
    EXPECT_EQ(messages[3].receivedAt, instant);
    ASSERT_TRUE(messages[4].receivedAt);
    EXPECT_GT(messages[4].receivedAt->date().year(), 50000) << "a millisecond count is taken as seconds";
    EXPECT_FALSE(messages[5].receivedAt);
    EXPECT_FALSE(messages[6].receivedAt);

    EXPECT_TRUE(WeChatInboxClient::decodePull(R"({"messages":[]})").isEmpty());
    for (const char* bad : {"{}", "[]", R"({"messages":[{"id":"a"}]})", R"({"messages":[{"id":1,"text":"t"}]})",
                            R"({"messages":{}})", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(WeChatInboxClient::decodePull(bad), DecodeError);
    }
}

} // namespace
} // namespace vesk
