#include "core/gateway/http_exchange.h"
#include "core/gateway/server_sent_events.h"

#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::runTask;

class ServerSentEventsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // The streamed reply of one request to the route "/stream".
    HttpStreamResponse open(ScriptedReply reply)
    {
        server.setRoute("GET", QStringLiteral("/stream"), std::move(reply));
        HttpRequest request;
        request.url = server.url(QStringLiteral("/stream"));
        return runTask(http::sendStreaming(sharedNetworkAccessManager(), request));
    }

    static ScriptedReply::Piece raw(QByteArray bytes) { return {std::chrono::milliseconds(0), std::move(bytes)}; }

    ScriptedHttpServer server;
};

TEST_F(ServerSentEventsTest, OnlyDataLinesWithJsonObjectsAreEventsAndDoneEndsTheStream)
{
    HttpStreamResponse response = open(ScriptedReply::eventStream({
        raw(": keep-alive\n\n"),
        raw("event: message\nid: 1\ndata: {\"n\":1}\n\n"),
        raw("data: not json\n\ndata: [1, 2]\n\n"),
        raw("data:{\"n\":\"no space after the colon\"}\n\n"),
        raw("  data: {\"n\":2}  \r\n\r\n"),
        raw("data: [DONE]\n\ndata: {\"n\":3}\n\n"),
    }));
    ServerSentEventReader reader(*response.stream);
    QList<QByteArray> events;
    while (const auto event = runTask(reader.nextJsonObject()))
        events.append(QJsonDocument(*event).toJson(QJsonDocument::Compact));
    EXPECT_EQ(events, (QList<QByteArray>{R"({"n":1})", R"({"n":2})"}));
    // Nothing is read past the end marker, however often the reader is asked.
    EXPECT_EQ(runTask(reader.nextData()), std::nullopt);
}

TEST_F(ServerSentEventsTest, TheBodyEndEndsAStreamWithoutEndMarker)
{
    HttpStreamResponse response = open(ScriptedReply::eventStream({ScriptedReply::event("first"),
                                                                   ScriptedReply::event("[DONE] is not alone")}));
    ServerSentEventReader reader(*response.stream);
    EXPECT_EQ(runTask(reader.nextData()), QStringLiteral("first"));
    EXPECT_EQ(runTask(reader.nextData()), QStringLiteral("[DONE] is not alone"));
    EXPECT_EQ(runTask(reader.nextData()), std::nullopt);
}

TEST_F(ServerSentEventsTest, AnErrorPageIsReadOnlyUpToItsLimit)
{
    QByteArray page;
    for (int i = 1; i <= 20; ++i)
        page += "line " + QByteArray::number(i) + "\n";
    HttpStreamResponse response = open(ScriptedReply::text(500, page));
    ServerSentEventReader reader(*response.stream);
    EXPECT_EQ(runTask(reader.leadingText(3)), QStringLiteral("line 1\nline 2\nline 3"));

    HttpStreamResponse shortPage = open(ScriptedReply::text(500, "only\n"));
    ServerSentEventReader shortReader(*shortPage.stream);
    EXPECT_EQ(runTask(shortReader.leadingText(12)), QStringLiteral("only"));
}

} // namespace
} // namespace vesk
