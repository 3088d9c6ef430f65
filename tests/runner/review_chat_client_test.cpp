#include "core/base/cancellation.h"
#include "core/config/api_failure.h"
#include "core/gateway/api_key_resolver.h"
#include "core/runner/review_chat_client.h"
#include "support/scripted_http_server.h"
#include "support/settings_fixture.h"
#include "support/test_helpers.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

const QString kPath = QStringLiteral("/compatible-mode/v1/chat/completions");

QByteArray contentReply(const char* message)
{
    return QByteArray(R"({"choices":[{"message":)") + message + R"(,"finish_reason":"stop"}]})";
}

class ReviewChatClientTest : public test::SettingsFixture {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    ReviewChatClient client() const
    {
        return ReviewChatClient(QStringLiteral("sk-test"), server.url(kPath).toString(), QStringLiteral("qwen-max"));
    }
    QString failureOf(QCoro::Task<QString> task)
    {
        try {
            test::runTask(std::move(task));
        } catch (const ReviewChatError& error) {
            return error.description();
        } catch (const DecodeError&) {
            return QStringLiteral("DecodeError");
        }
        return QStringLiteral("no failure");
    }

    ScriptedHttpServer server;
};

TEST_F(ReviewChatClientTest, PlainCompletionReadsTheTrimmedContentAndRefusesEverythingElse)
{
    server.setRoute("POST", kPath, ScriptedReply::json(200, contentReply(R"({"role":"assistant","content":"  好的\n"})")));
    EXPECT_EQ(test::runTask(client().complete({{QStringLiteral("user"), QStringLiteral("你好")}}, 0.2, 1800)),
              QStringLiteral("好的"));
    const RecordedRequest sent = server.requests().at(0);
    EXPECT_EQ(sent.header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    EXPECT_EQ(body.value(QStringLiteral("model")).toString(), QStringLiteral("qwen-max"));
    EXPECT_EQ(body.value(QStringLiteral("max_tokens")).toInteger(), 1800);
    EXPECT_EQ(body.value(QStringLiteral("messages")).toArray().at(0).toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("你好"));

    struct Case {
        ScriptedReply reply;
        QString failure;
    };
    const QList<Case> cases{
        {ScriptedReply::json(200, contentReply(R"({"role":"assistant","content":null,"tool_calls":[{"id":"c1","type":"function","function":{"name":"query_tasks","arguments":"{}"}}]})")),
         QStringLiteral("ReviewChat 解析失败: 无法读取 choices[0].message.content")},
        {ScriptedReply::json(201, contentReply(R"({"content":"x"})")),
         QStringLiteral("ReviewChat API 错误 (201): ") + QString::fromUtf8(contentReply(R"({"content":"x"})"))},
        {ScriptedReply::text(429, "rate limited"), QStringLiteral("ReviewChat API 错误 (429): rate limited")},
        {ScriptedReply::text(500, QByteArray("\xff\xfe", 2)), QStringLiteral("ReviewChat API 错误 (500): unknown")},
        {ScriptedReply::text(200, "<html>busy</html>"), QStringLiteral("DecodeError")},
    };
    for (const Case& c : cases) {
        server.setRoute("POST", kPath, c.reply);
        EXPECT_EQ(failureOf(client().complete({}, 0.2, 1800)), c.failure);
    }
    // An empty conversation still sends its (empty) message list.
    EXPECT_TRUE(QJsonDocument::fromJson(server.requests().last().body).object().value(QStringLiteral("messages")).isArray());
}

TEST_F(ReviewChatClientTest, StructuredCompletionKeepsToolCallsAndNamesTheDecoderComplaint)
{
    server.setRoute("POST", kPath,
                    QList<ScriptedReply>{
                        ScriptedReply::json(200, QByteArray(R"({"choices":[{"message":{"role":"assistant","content":null,"tool_calls":[{"id":"c1","type":"function","function":{"name":"query_tasks","arguments":"{\"scope\":\"today\"}"}}]},"finish_reason":"tool_calls"}]})")),
                        ScriptedReply::json(200, QByteArray(R"({"choices":[]})"))});
    ConversationToolDescriptor query;
    query.name = QStringLiteral("query_tasks");
    query.parameters = ConversationJSON::object({{QStringLiteral("type"), QStringLiteral("object")}});
    const ConversationModelReply reply = test::runTask(client().completeStructured({}, {query}, 0.2, 1800));
    ASSERT_EQ(reply.toolCalls.size(), 1);
    EXPECT_EQ(reply.toolCalls.at(0).name, QStringLiteral("query_tasks"));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().at(0).body).object().value(QStringLiteral("tools")).toArray().size(), 1);

    try {
        test::runTask(client().completeStructured({}, {}, 0.2, 1800));
        ADD_FAILURE() << "an empty choice list was accepted";
    } catch (const ReviewChatError& error) {
        EXPECT_EQ(error.kind(), ReviewChatError::Kind::parseError);
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("ReviewChat 解析失败: 模型响应无法读取：")));
    }
}

TEST_F(ReviewChatClientTest, AReplyThatNeverEndsIsLeftWhenTheTurnStops)
{
    server.setRoute("POST", kPath, ScriptedReply::neverAnswer());
    std::stop_source stop;
    bool cancelled = false;
    auto running = [](ReviewChatClient chat, std::stop_token token, bool* out) -> QCoro::Task<void> {
        try {
            const QList<ConversationModelMessage> noMessages;
            const QList<ConversationToolDescriptor> noTools;
            co_await chat.completeStructured(noMessages, noTools, 0.2, 1800, token);
        } catch (const CancellationError&) {
            *out = true;
        }
    }(client(), stop.get_token(), &cancelled);
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1; }));
    stop.request_stop();
    EXPECT_TRUE(test::spinUntil([&] { return cancelled; }));
}

TEST_F(ReviewChatClientTest, ProvidersResolveTheKeyPerCallAndSendNothingOnceTheSettingsAreGone)
{
    auto store = makeStore();
    auto keys = std::make_unique<APIKeyResolver>(*store);
    store->setApiKey(QStringLiteral("sk-user"));
    server.setRoute("POST", kPath,
                    QList<ScriptedReply>{ScriptedReply::json(200, contentReply(R"({"content":"答复"})")),
                                         ScriptedReply::text(401, "InvalidApiKey")});
    ConversationModelProviders providers = ConversationModelProviders::make(keys.get(), server.url(kPath).toString());
    ConversationModelMessage attached;
    attached.role = QStringLiteral("user");
    attached.content = QStringLiteral("看附件");
    ConversationModelAttachment file;
    file.fileName = QStringLiteral("a.txt");
    file.byteCount = 3;
    file.text = QStringLiteral("abc");
    attached.attachments = QList<ConversationModelAttachment>{file};

    EXPECT_EQ(test::runTask(providers.text({attached})), QStringLiteral("答复"));
    const QJsonObject body = QJsonDocument::fromJson(server.requests().at(0).body).object();
    EXPECT_EQ(body.value(QStringLiteral("messages")).toArray().at(0).toObject().value(QStringLiteral("content")).toString(),
              attached.textForModel());
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer sk-user");
    EXPECT_DOUBLE_EQ(body.value(QStringLiteral("temperature")).toDouble(), 0.2);

    // A failed call is recorded with the key resolver and thrown as the user sees it.
    EXPECT_THROW(test::runTask(providers.text({})), APIFailure);
    EXPECT_EQ(keys->rejectedUserKey(), QStringLiteral("sk-user"));

    keys.reset();
    const qsizetype sent = server.requests().size();
    EXPECT_THROW(test::runTask(providers.text({})), ConversationModelUnavailable);
    EXPECT_THROW(test::runTask(providers.structured({}, {}, {})), ConversationModelUnavailable);
    EXPECT_EQ(server.requests().size(), sent);
}

} // namespace
