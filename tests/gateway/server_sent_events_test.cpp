#include "core/config/url_error.h"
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
    HttpStreamResponse open(ScriptedReply reply, std::optional<qint64> maxBodyBytes = std::nullopt)
    {
        server.setRoute("GET", QStringLiteral("/stream"), std::move(reply));
        HttpRequest request;
        request.url = server.url(QStringLiteral("/stream"));
        request.maxBodyBytes = maxBodyBytes;
        return runTask(http::sendStreaming(sharedNetworkAccessManager(), request));
    }

    // The URL-loading code of what reading the whole stream threw; 0 when it ended normally.
    static int drainError(ServerSentEventReader& reader)
    {
        try {
            while (runTask(reader.nextData())) {
            }
        } catch (const URLError& error) {
            return error.code();
        }
        return 0;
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

TEST_F(ServerSentEventsTest, AStreamEndsAtItsSizeLimit)
{
    const QByteArray event = "data: " + QByteArray(93, 'x') + "\n\n";  // 100 bytes
    QList<ScriptedReply::Piece> events(100, raw(event));
    // Up to the limit, every event is read; one byte over it, or an endless stream, or one endless
    // line, ends the request.
    const struct {
        const char* name;
        QList<ScriptedReply::Piece> pieces;
        ScriptedReply::StreamEnd end;
        int expected;
    } cases[] = {
        {"at the limit", events, ScriptedReply::StreamEnd::Close, 0},
        {"one byte over", events + QList{raw("\n")}, ScriptedReply::StreamEnd::Close, URLError::dataLengthExceedsMaximum},
        {"endless events", QList<ScriptedReply::Piece>(1000, raw(event)), ScriptedReply::StreamEnd::StayOpen,
         URLError::dataLengthExceedsMaximum},
        {"endless line", QList<ScriptedReply::Piece>(1000, raw("data: " + QByteArray(94, 'y'))),
         ScriptedReply::StreamEnd::StayOpen, URLError::dataLengthExceedsMaximum},
    };
    for (const auto& c : cases) {
        HttpStreamResponse response = open(ScriptedReply::eventStream(c.pieces, c.end), 100 * event.size());
        ServerSentEventReader reader(*response.stream);
        EXPECT_EQ(drainError(reader), c.expected) << c.name;
    }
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
