#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <QCoro/QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace vesk {
namespace {

using Piece = ScriptedReply::Piece;
using StreamEnd = ScriptedReply::StreamEnd;

struct Fetched {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray reason;
    QByteArray body;
    QUrl finalUrl;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(QByteArrayView name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Sends one request and collects the reply; `onData` sees the body received so far after each read.
QCoro::Task<Fetched> fetch(QNetworkAccessManager* manager, QNetworkRequest request, QByteArray method = "GET",
    QByteArray body = {}, std::function<void(const QByteArray&)> onData = {})
{
    if (request.transferTimeout() == 0)
        request.setTransferTimeout(5000); // a broken server fails the test instead of hanging it
    std::unique_ptr<QNetworkReply, DeleteLater> reply(manager->sendCustomRequest(request, method, body));
    Fetched result;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&result, &onData, r = reply.get()] {
        result.body += r->readAll();
        if (onData)
            onData(result.body);
    });
    co_await reply.get();
    if (reply->isOpen())
        result.body += reply->readAll();
    result.error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    result.finalUrl = reply->url();
    result.headers = reply->rawHeaderPairs();
    co_return result;
}

class ScriptedHttpServerTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    Fetched get(const QString& pathAndQuery, int timeoutMs = 0)
    {
        QNetworkRequest request(server.url(pathAndQuery));
        request.setTransferTimeout(timeoutMs);
        return test::runTask(fetch(&manager, request));
    }

    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const RecordedRequest& request : server.requests())
            paths << request.path;
        return paths;
    }

    ScriptedHttpServer server;
    QNetworkAccessManager manager;
};

TEST_F(ScriptedHttpServerTest, CannedReplyCarriesStatusHeadersBodyAndThePostIsRecorded)
{
    server.setRoute("POST", "/v1/items", ScriptedReply::json(201, R"({"id":7})").withHeader("X-Request-Id", "r-1"));
    QSignalSpy received(&server, &ScriptedHttpServer::requestReceived);
    // Large enough to reach the server in several reads.
    const QByteArray body = R"({"name":")" + QByteArray(512 * 1024, 'a') + R"("})";
    QNetworkRequest request(server.url("/v1/items?limit=5&q=a%20b"));
    request.setRawHeader("X-Api-Key", "k-123");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");

    const Fetched reply = test::runTask(fetch(&manager, request, "POST", body));

    EXPECT_EQ(reply.error, QNetworkReply::NoError);
    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(reply.reason, "Created");
    EXPECT_EQ(reply.header("x-request-id"), "r-1");
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    EXPECT_EQ(reply.body, R"({"id":7})");

    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest recorded = server.requests().first();
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.path, "/v1/items");
    EXPECT_EQ(recorded.rawQuery, "limit=5&q=a%20b");
    EXPECT_EQ(recorded.query().queryItemValue("q", QUrl::FullyDecoded), "a b");
    EXPECT_EQ(recorded.query().queryItemValue("limit"), "5");
    EXPECT_EQ(recorded.header("x-api-key"), "k-123");
    EXPECT_EQ(recorded.header("CONTENT-TYPE"), "application/json");
    EXPECT_FALSE(recorded.hasHeader("Authorization"));
    EXPECT_EQ(recorded.body.size(), body.size());
    EXPECT_TRUE(recorded.body == body);

    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().first().value<RecordedRequest>().path, "/v1/items");
}

TEST_F(ScriptedHttpServerTest, UnmatchedMethodOrPathGets404AndIsStillRecorded)
{
    server.setRoute("GET", "/v1/items", ScriptedReply::text(200, "items"));
    const struct {
        QByteArray method;
        QString pathAndQuery;
    } cases[] = {{"GET", "/v1/other"}, {"DELETE", "/v1/items"}, {"GET", "/v1/items/"}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.method.toStdString() + " " + c.pathAndQuery.toStdString());
        const Fetched reply = test::runTask(fetch(&manager, QNetworkRequest(server.url(c.pathAndQuery)), c.method));
        EXPECT_EQ(reply.status, 404);
        EXPECT_TRUE(reply.body.startsWith("no route for " + c.method));
        EXPECT_EQ(server.requests().last().method, c.method);
    }
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_EQ(get("/v1/items?ignored=1").body, "items"); // the query plays no part in matching
}

TEST_F(ScriptedHttpServerTest, QueuedRepliesAreTakenInOrderTheLastRepeatsAndALaterRouteReplaces)
{
    server.setRoute("GET", "/flaky",
        QList<ScriptedReply>{ScriptedReply::text(500, "down"), ScriptedReply::text(200, "first"),
            ScriptedReply::text(200, "second")});

    QList<std::pair<int, QByteArray>> seen;
    for (int i = 0; i < 4; ++i) {
        const Fetched reply = get("/flaky");
        seen.append({reply.status, reply.body});
    }
    const QList<std::pair<int, QByteArray>> expected{{500, "down"}, {200, "first"}, {200, "second"}, {200, "second"}};
    EXPECT_EQ(seen, expected);

    server.setRoute("GET", "/flaky", ScriptedReply::text(503, "replaced").withReason("Resting"));
    const Fetched replaced = get("/flaky");
    EXPECT_EQ(replaced.status, 503);
    EXPECT_EQ(replaced.reason, "Resting");
    EXPECT_EQ(replaced.body, "replaced");
}

TEST_F(ScriptedHttpServerTest, HandlerAnswersEachRequestFromWhatItCarries)
{
    server.setRoute("GET", "/me", [](const RecordedRequest& request) {
        if (request.header("Authorization") != "Bearer fresh")
            return ScriptedReply::json(401, R"({"error":"expired"})");
        return ScriptedReply::json(200, R"({"name":")" + request.query().queryItemValue("who").toUtf8() + R"("})");
    });
    server.setRoute("GET", "/broken", [](const RecordedRequest&) -> ScriptedReply {
        throw std::runtime_error("boom");
    });

    QNetworkRequest request(server.url("/me?who=ada"));
    request.setRawHeader("Authorization", "Bearer stale");
    EXPECT_EQ(test::runTask(fetch(&manager, request)).status, 401);
    request.setRawHeader("Authorization", "Bearer fresh");
    const Fetched fresh = test::runTask(fetch(&manager, request));
    EXPECT_EQ(fresh.status, 200);
    EXPECT_EQ(fresh.body, R"({"name":"ada"})");

    const Fetched broken = get("/broken");
    EXPECT_EQ(broken.status, 500);
    EXPECT_TRUE(broken.body.contains("boom"));
}

TEST_F(ScriptedHttpServerTest, EventStreamPiecesArriveInOrderNoEarlierThanTheirDelays)
{
    const QList<Piece> pieces{
        ScriptedReply::event(R"({"delta":"Hel"})", 50ms),
        ScriptedReply::event(R"({"delta":"lo"})", 80ms),
        Piece{60ms, R"(data: {"delta":"cut)"}, // malformed on purpose, and no [DONE]
    };
    server.setRoute("POST", "/v1/chat", ScriptedReply::eventStream(pieces));

    QByteArray expectedBody;
    QList<qsizetype> pieceEnds;
    QList<qint64> dueMs;
    std::chrono::milliseconds due{0};
    for (const Piece& piece : pieces) {
        expectedBody += piece.data;
        pieceEnds << expectedBody.size();
        due += piece.delay;
        dueMs << due.count();
    }

    QElapsedTimer clock;
    QList<qint64> arrivedMs;
    clock.start();
    const Fetched reply = test::runTask(fetch(&manager, QNetworkRequest(server.url("/v1/chat")), "POST", "{}",
        [&](const QByteArray& soFar) {
            while (arrivedMs.size() < pieceEnds.size() && soFar.size() >= pieceEnds[arrivedMs.size()])
                arrivedMs << clock.elapsed();
        }));

    EXPECT_EQ(reply.error, QNetworkReply::NoError);
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.header("Content-Type").startsWith("text/event-stream"));
    EXPECT_EQ(reply.body, expectedBody);
    ASSERT_EQ(arrivedMs.size(), pieces.size());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        // 2 ms for the millisecond rounding of timers and of the elapsed clock.
        EXPECT_GE(arrivedMs[i], dueMs[i] - 2);
    }
}

TEST_F(ScriptedHttpServerTest, ChunkedReplyIsReassembledAndAnEmptyPieceOnlyPauses)
{
    server.setRoute("GET", "/download",
        ScriptedReply::chunked({Piece{0ms, "ab"}, Piece{20ms, {}}, Piece{20ms, "cd"}}, "text/plain"));
    const Fetched reply = get("/download");
    EXPECT_EQ(reply.error, QNetworkReply::NoError);
    EXPECT_EQ(reply.header("Content-Type"), "text/plain");
    EXPECT_EQ(reply.body, "abcd");
}

TEST_F(ScriptedHttpServerTest, StreamEndDecidesHowTheClientSeesTheEnd)
{
    const struct {
        StreamEnd end;
        bool completes;
    } cases[] = {{StreamEnd::Close, true}, {StreamEnd::Drop, false}, {StreamEnd::StayOpen, false}};

    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.end));
        server.setRoute("GET", "/events", ScriptedReply::eventStream({ScriptedReply::event("one")}, c.end));
        const Fetched reply = get("/events", 300);
        EXPECT_EQ(reply.body, "data: one\n\n");
        EXPECT_EQ(reply.error == QNetworkReply::NoError, c.completes) << reply.error;
    }
}

TEST_F(ScriptedHttpServerTest, NeverAnsweringRouteEndsInTheClientsTimeout)
{
    server.setRoute("GET", "/hang", ScriptedReply::neverAnswer());
    const Fetched reply = get("/hang", 200);
    EXPECT_TRUE(reply.error == QNetworkReply::OperationCanceledError || reply.error == QNetworkReply::TimeoutError)
        << reply.error;
    EXPECT_EQ(requestedPaths(), QStringList{"/hang"});
}

TEST_F(ScriptedHttpServerTest, HeldRepliesWaitForTheirGate)
{
    auto gate = std::make_shared<ReplyGate>();
    server.setRoute("GET", "/first", ScriptedReply::text(200, "one").heldBy(gate));
    server.setRoute("GET", "/second", ScriptedReply::chunked({Piece{0ms, "two"}}).heldBy(gate));
    std::unique_ptr<QNetworkReply, DeleteLater> first(manager.get(QNetworkRequest(server.url("/first"))));
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1; }));
    std::unique_ptr<QNetworkReply, DeleteLater> second(manager.get(QNetworkRequest(server.url("/second"))));
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(first->isFinished());
    EXPECT_FALSE(second->isFinished());

    QList<QByteArray> finished;
    for (QNetworkReply* reply : {first.get(), second.get()})
        QObject::connect(reply, &QNetworkReply::finished, [&finished, reply] { finished << reply->readAll(); });
    gate->open();
    ASSERT_TRUE(test::spinUntil([&] { return finished.size() == 2; }));
    std::sort(finished.begin(), finished.end());  // two connections: either may be read first
    EXPECT_EQ(finished, (QList<QByteArray>{"one", "two"}));

    // Once open, the gate holds nothing back.
    EXPECT_EQ(get("/first").body, "one");
}

TEST_F(ScriptedHttpServerTest, RedirectIsFollowedOnlyByAClientThatAllowsIt)
{
    server.setRoute("GET", "/old", ScriptedReply::redirect("/new"));
    server.setRoute("GET", "/new", ScriptedReply::text(200, "moved here"));

    QNetworkRequest request(server.url("/old"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const Fetched followed = test::runTask(fetch(&manager, request));
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "moved here");
    EXPECT_EQ(followed.finalUrl, server.url("/new"));
    EXPECT_EQ(requestedPaths(), (QStringList{"/old", "/new"}));

    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const Fetched manual = test::runTask(fetch(&manager, request));
    EXPECT_EQ(manual.status, 302);
    EXPECT_EQ(manual.header("Location"), "/new");
}

TEST_F(ScriptedHttpServerTest, RequestSplitAcrossSegmentsIsRecordedOnlyWhenComplete)
{
    server.setRoute("PUT", "/upload", ScriptedReply::text(200, "stored"));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(client.waitForConnected(5000));
    QByteArray response;
    QObject::connect(&client, &QTcpSocket::readyRead, &client, [&] { response += client.readAll(); });

    const QList<QByteArray> segments{"PUT /upload?part=1 HT", "TP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n01234",
        "56789"};
    for (qsizetype i = 0; i < segments.size(); ++i) {
        client.write(segments[i]);
        ASSERT_TRUE(client.waitForBytesWritten(5000));
        if (i + 1 < segments.size()) {
            EXPECT_TRUE(test::holdsFalseFor([&] { return !server.requests().isEmpty(); }, 50ms)) << "after segment " << i;
        }
    }
    ASSERT_TRUE(test::spinUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    response += client.readAll();

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().body, "0123456789");
    EXPECT_EQ(server.requests().first().rawQuery, "part=1");
    EXPECT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(response.contains("\r\nConnection: close\r\n"));
    EXPECT_TRUE(response.endsWith("\r\n\r\nstored"));
}

TEST_F(ScriptedHttpServerTest, DestroyingTheServerClosesConnectionsStillWaitingOrStreaming)
{
    auto doomed = std::make_unique<ScriptedHttpServer>();
    ASSERT_TRUE(doomed->listen());
    doomed->setRoute("GET", "/hang", ScriptedReply::neverAnswer());
    doomed->setRoute("GET", "/stream", ScriptedReply::eventStream({ScriptedReply::event("late", 10s)}));

    std::unique_ptr<QNetworkReply, DeleteLater> hanging(manager.get(QNetworkRequest(doomed->url("/hang"))));
    std::unique_ptr<QNetworkReply, DeleteLater> streaming(manager.get(QNetworkRequest(doomed->url("/stream"))));
    ASSERT_TRUE(test::spinUntil([&] { return doomed->requests().size() == 2; }));

    doomed.reset();
    ASSERT_TRUE(test::spinUntil([&] { return hanging->isFinished() && streaming->isFinished(); }));
    EXPECT_NE(hanging->error(), QNetworkReply::NoError);
    EXPECT_NE(streaming->error(), QNetworkReply::NoError);
    EXPECT_TRUE(streaming->readAll().isEmpty());
}

} // namespace
} // namespace vesk
