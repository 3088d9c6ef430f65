#include "core/base/json.h"
#include "core/base/log.h"
#include "core/config/url_error.h"
#include "core/connectors/dingtalk_calendar_mcp_client.h"
#include "core/connectors/dingtalk_calendar_records.h"
#include "core/connectors/mcp_client.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"
#include "support/scripted_mcp_server.h"
#include "support/test_helpers.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vesk {
namespace {

using test::runTask;
using test::spinUntil;

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

DingTalkCalendarEvent eventFrom(const char* json)
{
    return DingTalkCalendarEvent::fromJson(test::jsonObject(json));
}

TEST(DingTalkEventTimeTest, ReadsEachBoundByItsRules)
{
    struct Case {
        const char* json;
        std::optional<QDateTime> expected;
    };
    const QDateTime systemMidnight(QDate(2026, 3, 2), QTime(0, 0), QTimeZone::systemTimeZone());
    const Case cases[] = {
        {R"({"dateTime":"2026-03-02T09:30:00+08:00"})", utc(2026, 3, 2, 1, 30)},
        {R"({"dateTime":"2026-03-02T01:30:00Z"})", utc(2026, 3, 2, 1, 30)},
        // Fractions of a second are read to the second, and `date` is then not consulted.
        {R"({"dateTime":"2026-03-02T09:30:43.266Z","date":"2026-03-02"})", utc(2026, 3, 2, 9, 30, 43)},
        {R"({"dateTime":"2026-03-02T17:30:43.266123+08:00"})", utc(2026, 3, 2, 9, 30, 43)},
        {R"({"dateTime":"2026-03-02T09:30:43.Z"})", std::nullopt},
        {R"({"dateTime":"2026-03-02 09:30:43Z","date":"2026-03-02"})", std::nullopt},
        {R"({"date":"2026-03-02","timeZone":"Asia/Shanghai"})", utc(2026, 3, 1, 16)},
        {R"({"date":"2026-03-02","timeZone":"Mars/Olympus"})", systemMidnight},
        {R"({"date":"2026/03/02"})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto resolved = DingTalkEventTime::fromJson(test::jsonObject(c.json)).resolvedDate();
        ASSERT_EQ(resolved.has_value(), c.expected.has_value());
        if (resolved) {
            EXPECT_EQ(resolved->toUTC(), c.expected->toUTC());
        }
    }
}

TEST(DingTalkCalendarEventTest, BecomesAPlanItem)
{
    LogCapture log;
    const QDateTime now = utc(2026, 3, 1, 8);
    const auto item = eventFrom(R"({"id":"abc","location":"  3F 会议室 \n","description":"周会",
        "start":{"dateTime":"2026-03-02T09:00:00Z"},"end":{"dateTime":"2026-03-02T09:00:30Z"}})")
                          .toTimelineItem(30, now);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, "dingtalk-abc");
    EXPECT_EQ(item->title, "日程");
    EXPECT_EQ(item->detail, QStringLiteral("📍 3F 会议室\n周会"));
    EXPECT_EQ(item->estimatedMinutes, 1);
    EXPECT_EQ(item->scheduledDate, utc(2026, 3, 2, 9));
    EXPECT_EQ(item->source, TimelineItemSource::calendar);
    EXPECT_EQ(item->category, TimelineCategory::routine);
    EXPECT_EQ(item->status, TimelineItemStatus::planned);
    EXPECT_EQ(item->timeIsUserSpecified, true);
    EXPECT_EQ(item->createdAt, now);

    struct Case {
        const char* json;
        int minutes;
        const char* logged; // empty: nothing logged
    };
    const Case durations[] = {
        {R"({"id":"a","summary":"","location":"  ","start":{"dateTime":"2026-03-02T09:00:00Z"}})", 30, "missing end, using fallback: a"},
        {R"({"id":"b","isAllDay":true,"start":{"date":"2026-03-02","timeZone":"UTC"},"end":{"date":"2026-03-03","timeZone":"UTC"}})", 1440, ""},
        {R"({"id":"c","isAllDay":true,"start":{"date":"2026-03-02","timeZone":"UTC"},"end":{"date":"2026-03-02","timeZone":"UTC"}})", 1440,
         "invalid interval, using fallback: c"},
        {R"({"id":"d","start":{"dateTime":"2026-03-02T09:00:00Z"},"end":{"dateTime":"2026-03-02T08:00:00Z"}})", 30,
         "invalid interval, using fallback: d"},
    };
    for (const Case& c : durations) {
        SCOPED_TRACE(c.json);
        log.clear();
        const auto converted = eventFrom(c.json).toTimelineItem(30, now);
        ASSERT_TRUE(converted);
        EXPECT_EQ(converted->estimatedMinutes, c.minutes);
        EXPECT_FALSE(converted->detail) << "a blank location gives no notes";
        if (*c.logged) {
            EXPECT_TRUE(log.contains(QStringLiteral("[DingTalkCalendarMCPClient] ") + QString::fromUtf8(c.logged)));
        } else {
            EXPECT_TRUE(log.lines().isEmpty());
        }
    }
    EXPECT_EQ(eventFrom(R"({"id":"a","summary":"","start":{"dateTime":"2026-03-02T09:00:00Z"}})").toTimelineItem(30, now)->title, "");
}

TEST(DingTalkCalendarEventTest, CancelledAndUnreadableStartsGiveNoItem)
{
    LogCapture log;
    DingTalkCalendarFetchResult result;
    for (const char* json : {R"({"id":"1","summary":"A","status":"Cancelled","start":{"dateTime":"2026-03-02T09:00:00Z"}})",
                             R"({"id":"2","status":"CANCELLED","start":{"dateTime":"2026-03-02T09:00:00Z"}})",
                             R"({"id":"3","status":"canceled","start":{"dateTime":"2026-03-02T09:00:00Z"}})",
                             R"({"id":"4","start":{"dateTime":"2026-03-02T09:30:00.000Z"}})",
                             R"({"id":"5"})"})
        result.events.append(eventFrom(json));
    const QList<TimelineItem> items = result.activeTimelineItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].id, "dingtalk-3") << "only \"cancelled\" with two l counts";
    EXPECT_EQ(items[1].id, "dingtalk-4");
    EXPECT_EQ(result.unreadableItemIDs(), QSet<QString>{"dingtalk-5"}) << "the event without a start";
    EXPECT_TRUE(log.contains("[DingTalkCalendarMCPClient] skip cancelled event: 1 A"));
    EXPECT_TRUE(log.contains("[DingTalkCalendarMCPClient] skip cancelled event: 2 日程"));
    EXPECT_TRUE(log.contains("[DingTalkCalendarMCPClient] skip event without a readable start: 5"));
}

TEST(DingTalkListEventsTest, AWrongTypeAnywhereMakesThePageUnreadable)
{
    const auto page = DingTalkListEventsResult::decodeResponse(
        R"({"result":{"events":[{"id":"e1","organizer":{"displayName":"A","isSelf":true},"attendees":[{"responseStatus":"accepted"}],"extra":1}],"nextCursor":null}})");
    ASSERT_EQ(page.events.size(), 1);
    EXPECT_FALSE(page.nextCursor);
    EXPECT_FALSE(page.hasMore);
    EXPECT_EQ(DingTalkCalendarEvent::fromJson(page.events[0].toJson()).toJson(), page.events[0].toJson());

    for (const char* bad : {R"({"result":{"events":[],"hasMore":"true"}})", R"({"result":{"events":[{"id":42}]}})",
                            R"({"result":{"events":[{"summary":"no id"}]}})", R"({"result":{}})", R"({"events":[]})",
                            R"([])", "{\"result\":{\"events\":[]}}\nnote", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(DingTalkListEventsResult::decodeResponse(bad), DecodeError);
    }
}

// A reply as the client hands it over: with room after its bytes, so that it is read where it
// lies and its texts are kept there.
QByteArray withRoom(const QByteArray& reply)
{
    QByteArray roomy = reply;
    roomy.reserve(reply.size() + 128);
    return roomy;
}

// A page decoded in one pass reads each event as the event's own decoder reads it alone; a null
// optional is absent, every other wrong type fails the page, and text that is not UTF-8 reads as
// U+FFFD. The same whether the reply is read where it lies or from a copy.
TEST(DingTalkListEventsTest, EachEventOfAPageReadsAsItsOwnDecoderReadsIt)
{
    const struct {
        const char* event;
        bool reads;
    } cases[] = {
        {R"({"id":"e1"})", true},
        {R"({"id":"e1","summary":"评审","description":"a\nb","location":"3F","isAllDay":false,"status":"confirmed",
            "start":{"dateTime":"2026-03-02T09:00:00+08:00"},"end":{"date":"2026-03-03","timeZone":"Asia/Shanghai"},
            "organizer":{"displayName":"柯禾","isSelf":true},"attendees":[{"displayName":"A","responseStatus":"accepted","isSelf":false},{}]})",
         true},
        {R"({"id":"e1","summary":null,"start":null,"organizer":null,"attendees":null,"isAllDay":null,"end":{"dateTime":null}})", true},
        {R"({"id":"e1","summary":"a","summary":null,"status":"x","status":"cancelled"})", true},
        {R"({"id":"e1","summary":"\u00e9\"\ud83d\ude00","extra":{"deep":[1,2,{"x":null}]}})", true},
        {R"({"id":"e1","start":{"dateTime":"2026-03-02T09:00:00Z","other":1}})", true},
        // Keys of a known key's length that are not it are unknown, whatever their value.
        {R"({"id":"e1","Summary":3,"isAllDaY":"x","locatioN":1,"attendeeS":"x","ID":1,"start":{"datetime":1,"Date":2}})", true},
        {R"({"id":"abcdefghé","summary":"abcdefgh","location":"abcdefghijklmnoé","description":"é"})", true},
        // Texts copied a chunk at a time: lengths about its multiples, one after another.
        {R"({"id":"0123456789abcde","summary":"0123456789abcdef","description":"0123456789abcdef0","status":"",)"
         R"("location":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
         R"("organizer":{"displayName":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0"}})",
         true},
        {R"({ "id" : "e1" , "summary":"评审 "  ,"location":"" ,"start":{"dateTime" :"2026-03-02T09:00:00Z" } })", true},
        {R"({"id":null})", false},
        {R"({"id":7})", false},
        {R"({"summary":"no id"})", false},
        {R"({"id":"e1","summary":3})", false},
        {R"({"id":"e1","isAllDay":"yes"})", false},
        {R"({"id":"e1","start":"2026-03-02"})", false},
        {R"({"id":"e1","start":{"dateTime":1}})", false},
        {R"({"id":"e1","end":{"timeZone":true}})", false},
        {R"({"id":"e1","organizer":"A"})", false},
        {R"({"id":"e1","organizer":{"isSelf":"yes"}})", false},
        {R"({"id":"e1","attendees":{}})", false},
        {R"({"id":"e1","attendees":["A"]})", false},
        {R"({"id":"e1","attendees":[{"responseStatus":1}]})", false},
    };
    for (const auto& [event, reads] : cases) {
        SCOPED_TRACE(event);
        const QByteArray text = QByteArray(R"({"result":{"events":[)") + event + "]}}";
        for (const QByteArray& reply : {QByteArray::fromRawData(text.constData(), text.size()), withRoom(text)}) {
            if (!reads) {
                EXPECT_THROW(DingTalkListEventsResult::decodeResponse(reply), DecodeError);
                EXPECT_THROW(eventFrom(event), DecodeError);
                continue;
            }
            const auto page = DingTalkListEventsResult::decodeResponse(reply);
            ASSERT_EQ(page.events.size(), 1);
            EXPECT_EQ(page.events[0].toJson(), eventFrom(event).toJson());
        }
    }

    // Every readable event in one page, three times over, with texts that recur between events
    // (one of them spelled with escapes): each still reads as it reads alone.
    QByteArray many = R"({"result":{"events":[)";
    QList<QJsonObject> expected;
    for (int round = 0; round < 3; ++round) {
        for (const auto& [event, reads] : cases) {
            if (!reads)
                continue;
            many += event;
            many += ',';
            expected.append(eventFrom(event).toJson());
        }
        many += R"({"id":"r","status":"confirmed","location":"3F","organizer":{"displayName":"柯禾"}},)";
        many += R"({"id":"s","status":"con\u0066irmed","location":"3F\u4f1a","organizer":{"displayName":"A"}},)";
        expected.append(eventFrom(R"({"id":"r","status":"confirmed","location":"3F","organizer":{"displayName":"柯禾"}})").toJson());
        expected.append(eventFrom(R"({"id":"s","status":"confirmed","location":"3F会","organizer":{"displayName":"A"}})").toJson());
    }
    many.chop(1);
    many += "]}}";
    for (const QByteArray& reply : {QByteArray::fromRawData(many.constData(), many.size()), withRoom(many)}) {
        const auto whole = DingTalkListEventsResult::decodeResponse(reply);
        ASSERT_EQ(whole.events.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            EXPECT_EQ(whole.events[i].toJson(), expected[i]) << i;
    }

    const auto repeated = DingTalkListEventsResult::decodeResponse(
        R"({"result":{"events":[{"id":"e1","summary":"a","summary":null,"status":"x","status":"cancelled"}],"hasMore":true,"hasMore":null}})");
    EXPECT_FALSE(repeated.events[0].summary());
    EXPECT_TRUE(repeated.events[0].isCancelled());
    EXPECT_FALSE(repeated.hasMore);

    const auto damaged = DingTalkListEventsResult::decodeResponse("{\"result\":{\"events\":[{\"id\":\"e\xff\",\"summary\":\"a\xc3\"}],"
                                                                  "\"nextCursor\":\"c\xfe\"}}");
    EXPECT_EQ(damaged.events[0].id(), QString::fromUtf8("e\xef\xbf\xbd"));
    EXPECT_EQ(damaged.events[0].summary(), QString::fromUtf8("a\xef\xbf\xbd"));
    EXPECT_EQ(damaged.nextCursor, QString::fromUtf8("c\xef\xbf\xbd"));
    // Each bad byte reads as three: the texts of a page can be longer than the page.
    const auto longer = DingTalkListEventsResult::decodeResponse(QByteArray(R"({"result":{"events":[{"id":")")
                                                                 + QByteArray(40, '\xff') + "\"}]}}");
    EXPECT_EQ(longer.events[0].id(), QString(40, QChar(0xfffd)));

    // Pages that are not pages.
    for (const char* bad : {R"({"result":null})", R"({"result":[]})", R"({"result":{"events":null}})",
                            R"({"result":{"events":[],"nextCursor":5}})", R"({"result":{"events":[1]}})",
                            R"({"result":{"events":[{"id":"e1"}]})", R"({"result":{"events":[{"id":"e1"},]}})", "null",
                            R"({"result":{"events":[]}} {})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(DingTalkListEventsResult::decodeResponse(bad), DecodeError);
    }
}

// The events of a page share its texts: one kept alone, copied out of its page, still reads as it
// reads alone once the page is gone, attendees included (its own, not its neighbour's).
TEST(DingTalkListEventsTest, AnEventKeptFromItsPageOutlivesIt)
{
    const char* kept = R"({"id":"b","location":"3F","start":{"dateTime":"2026-03-02T09:00:00Z"},"organizer":{"displayName":"柯禾","isSelf":false},"attendees":[{"displayName":"B","responseStatus":"accepted"},{"isSelf":true}]})";
    DingTalkCalendarEvent event;
    {
        // Read where the reply lies; the reply goes with the page.
        const auto read = DingTalkListEventsResult::decodeResponse(
            withRoom(QByteArray(R"({"result":{"events":[{"id":"a","summary":"评审","attendees":[{"displayName":"A"}]},)") + kept + "]}}"));
        ASSERT_EQ(read.events.size(), 2);
        event = read.events[1];
    }
    EXPECT_EQ(event.toJson(), eventFrom(kept).toJson());
    EXPECT_EQ(event.id(), "b");
    ASSERT_TRUE(event.attendees());
    EXPECT_EQ(event.attendees()->size(), 2);
    EXPECT_EQ(DingTalkCalendarEvent().toJson(), test::jsonObject(R"({"id":""})"));
}

QString page(const QString& events, const QString& tail = {})
{
    return QStringLiteral(R"({"result":{"events":[%1]%2}})").arg(events, tail);
}

struct DingTalkClientTest : ::testing::TestWithParam<bool> {
    ScriptedMcpServer server;
    ManualClock clock;
    std::unique_ptr<DingTalkCalendarMCPClient> client;

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        server.answerAsEvents = GetParam();
        DingTalkCalendarMCPClient::Options options;
        options.clock = &clock;
        client = std::make_unique<DingTalkCalendarMCPClient>(options);
    }

    void connect() { EXPECT_EQ(runTask(client->connectAndListTools(server.endpoint())), QStringList{"list_calendar_events"}); }
    DingTalkCalendarFetchResult fetch(int limit = 100)
    {
        return runTask(client->fetchCalendarEvents(utc(2026, 3, 2, 0, 0, 0, 999), utc(2026, 3, 9), limit));
    }
};

TEST_P(DingTalkClientTest, HandshakeArgumentsAndSession)
{
    server.setToolReplies({ScriptedMcpServer::ToolReply::text(page(R"({"id":"e1"})", R"(,"hasMore":false,"nextCursor":"c9")"))});
    connect();
    const auto result = fetch(250);
    EXPECT_TRUE(result.isComplete) << "hasMore false ends the fetch whatever the cursor";
    ASSERT_EQ(result.events.size(), 1);
    runTask(client->disconnect());

    const QList<RecordedRequest> requests = server.http.requests();
    ASSERT_EQ(requests.size(), 5);
    EXPECT_EQ(requests[0].header("Accept"), "application/json, text/event-stream");
    EXPECT_FALSE(requests[0].hasHeader("Mcp-Session-Id"));
    const QJsonObject init = server.messages()[0];
    EXPECT_EQ(init["params"].toObject()["protocolVersion"].toString(), "2025-11-25");
    EXPECT_EQ(init["params"].toObject()["clientInfo"].toObject()["name"].toString(), "Vesk");
    EXPECT_EQ(server.messages()[1]["method"].toString(), "notifications/initialized");
    EXPECT_FALSE(server.messages()[1].contains("id"));
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(requests[i].header("Mcp-Session-Id"), "sess-1");
        EXPECT_EQ(requests[i].header("MCP-Protocol-Version"), "2025-11-25");
    }
    EXPECT_EQ(requests[4].method, "DELETE");

    const QJsonObject arguments = server.toolCalls().first();
    EXPECT_EQ(arguments["calendarId"].toString(), "primary");
    EXPECT_EQ(arguments["limit"].toInt(), 100);
    EXPECT_FALSE(arguments.contains("cursor"));
    // Whole milliseconds: the fraction below a millisecond is gone, 999 ms stay.
    EXPECT_EQ(arguments["startTime"].toDouble(), 1772409600999.0);
    EXPECT_EQ(arguments["endTime"].toDouble(), 1773014400000.0);
}

TEST_P(DingTalkClientTest, PagingStopsWithoutAFreshCursor)
{
    using R = ScriptedMcpServer::ToolReply;
    struct Case {
        const char* name;
        QList<R> replies;
        int calls;
        bool complete;
        int events;
    };
    const QList<Case> cases{
        {"no hasMore", {R::text(page(R"({"id":"a"})", R"(,"nextCursor":"c2")"))}, 1, true, 1},
        {"repeated cursor",
         {R::text(page(R"({"id":"a"})", R"(,"hasMore":true,"nextCursor":"c2")")), R::text(page(R"({"id":"b"})", R"(,"hasMore":true,"nextCursor":"c2")"))},
         2, false, 2},
        {"empty cursor", {R::text(page(R"({"id":"a"})", R"(,"hasMore":true,"nextCursor":"")"))}, 1, false, 1},
        {"missing cursor", {R::text(page("", R"(,"hasMore":true)"))}, 1, false, 0},
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setToolReplies(c.replies);
        const int before = server.toolCalls().size();
        const auto result = fetch();
        EXPECT_EQ(server.toolCalls().size() - before, c.calls);
        EXPECT_EQ(result.isComplete, c.complete);
        EXPECT_EQ(result.events.size(), c.events);
        if (c.calls == 2) {
            EXPECT_EQ(server.toolCalls().last()["cursor"].toString(), "c2");
        }
    }
}

TEST_P(DingTalkClientTest, ToolErrorsCarryTheServersText)
{
    LogCapture log;
    connect();
    struct Case {
        ScriptedMcpServer::ToolReply reply;
        QString description;
    };
    const QList<Case> cases{
        {ScriptedMcpServer::ToolReply::text("token expired", true), "token expired"},
        {ScriptedMcpServer::ToolReply::texts({page(R"({"id":"a"})"), "note"}), "无法解析日程响应："},
        {ScriptedMcpServer::ToolReply::text(page(R"({"id":42,"summary":"和律师谈离婚"})")), "无法解析日程响应："},
    };
    for (const Case& c : cases) {
        server.setToolReplies({c.reply});
        try {
            fetch();
            ADD_FAILURE() << "no error";
        } catch (const DingTalkMCPError& error) {
            EXPECT_EQ(error.kind(), DingTalkMCPError::Kind::toolError);
            EXPECT_TRUE(error.description().startsWith(c.description)) << error.description().toStdString();
        }
    }
    // What failed and how big the reply was, never what it said.
    EXPECT_TRUE(log.contains("[DingTalkCalendarMCPClient] response size: "));
    EXPECT_FALSE(log.contains(QStringLiteral("律师")));
    EXPECT_FALSE(log.contains(QStringLiteral("note")));
}

TEST_P(DingTalkClientTest, AServerAnnouncingPagesForeverIsCutOffAtFiftyPages)
{
    int served = 0;
    server.setToolHandler([&](const QJsonObject&) {
        ++served;
        return ScriptedMcpServer::ToolReply::text(
            page(R"({"id":"e%1"})", R"(,"hasMore":true,"nextCursor":"c%1")").arg(served));
    });
    connect();
    const auto result = fetch();
    EXPECT_EQ(served, 50);
    EXPECT_FALSE(result.isComplete);
    EXPECT_EQ(result.events.size(), 50);
}

TEST_P(DingTalkClientTest, ASilentServerFailsTheRequestAfterThirtySeconds)
{
    server.setToolReplies({ScriptedMcpServer::ToolReply{{}, false, true}});
    connect();
    bool done = false;
    std::exception_ptr failure;
    // Named: the coroutine reads its captures through the lambda, which must outlive it.
    auto fetch = [&]() -> QCoro::Task<void> {
        try {
            co_await client->fetchCalendarEvents(utc(2026, 3, 2), utc(2026, 3, 9), 100);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    auto running = fetch();
    ASSERT_TRUE(spinUntil([&] { return server.toolCalls().size() == 1 && clock.sleeperCount() == 1; }));
    clock.advance(29s);
    EXPECT_FALSE(done);
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::timedOut);
    }
}

INSTANTIATE_TEST_SUITE_P(JsonAndEvents, DingTalkClientTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Events" : "Json"; });

TEST(DingTalkClientStateTest, NotConnectedAndDisconnectingTwice)
{
    ScriptedMcpServer server;
    ASSERT_TRUE(server.listen());
    DingTalkCalendarMCPClient client;
    runTask(client.disconnect());
    EXPECT_THROW(runTask(client.fetchCalendarEvents(utc(2026, 3, 2), utc(2026, 3, 9), 20)), DingTalkMCPError);
    EXPECT_TRUE(server.http.requests().isEmpty());
    // A server that refuses the handshake: the error comes through, and disconnect still cleans up.
    server.http.setRoute("POST", "/mcp", ScriptedReply::text(403, "forbidden"));
    EXPECT_THROW(runTask(client.connectAndListTools(server.endpoint())), McpError);
    runTask(client.disconnect());
    EXPECT_THROW(runTask(client.fetchCalendarEvents(utc(2026, 3, 2), utc(2026, 3, 9), 20)), DingTalkMCPError);
}

// The calendar's address is its key: a server that answers with a redirect to another origin
// (another port of 127.0.0.1) gets the sync refused, and nothing reaches the other origin.
TEST(DingTalkClientStateTest, AnAddressRedirectingElsewhereSendsNothingThere)
{
    ScriptedMcpServer server;
    ScriptedHttpServer elsewhere;
    ASSERT_TRUE(server.listen());
    ASSERT_TRUE(elsewhere.listen());
    server.http.setRoute("POST", "/mcp", ScriptedReply::redirect(elsewhere.url(QStringLiteral("/mcp")).toEncoded()));
    DingTalkCalendarMCPClient client;
    QUrl endpoint = server.endpoint();
    endpoint.setQuery(QStringLiteral("key=calendar-secret"));
    EXPECT_ANY_THROW(runTask(client.connectAndListTools(endpoint)));
    EXPECT_EQ(server.http.requests().size(), 1);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

} // namespace
} // namespace vesk
