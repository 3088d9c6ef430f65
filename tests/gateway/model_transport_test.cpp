#include "core/base/cancellation.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/config/api_failure.h"
#include "core/config/url_error.h"
#include "core/config/vesk_language.h"
#include "core/gateway/model_transport.h"
#include "gateway_fixture.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>

using namespace std::chrono_literals;

namespace vesk {
namespace {

using test::runTask;

const QByteArray kChatBody = R"({"model":"qwen3-vl-plus","messages":[{"role":"user","content":"hi"}]})";

class ModelTransportTest : public test::GatewayFixture {
protected:
    HttpRequest chatRequest(const QString& key, QByteArray body = kChatBody)
    {
        HttpRequest request;
        request.url = server.url(QStringLiteral("/compatible-mode/v1/chat/completions"));
        request.method = "POST";
        request.setHeader("Content-Type", "application/json");
        request.setHeader("Authorization", "Bearer " + key.toUtf8());
        request.body = std::move(body);
        request.timeout = 30s;
        return request;
    }

    QCoro::Task<HttpResponse> gateway(HttpRequest request, std::optional<qint64> scope = std::nullopt)
    {
        return ModelTransport::data(std::move(request), ModelTransport::gatewayMarker, QStringLiteral("vision"),
                                    scope);
    }

    // Lets the limiter's spacing pass, so the next gateway call starts at once.
    void nextSlot() { clock.advance(ModelGatewayRequestLimiter::spacing); }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    const QString completions = QStringLiteral("/api/v1/ai/completions");
};

TEST_F(ModelTransportTest, DirectRoadSendsTheRequestAsBuiltAndReturnsAnyStatus)
{
    server.setRoute("POST", "/compatible-mode/v1/chat/completions", ScriptedReply::json(401, QByteArray("{}")));
    const QString key = ModelTransport::gatewayMarker.toUpper();
    const HttpResponse response =
        runTask(ModelTransport::data(chatRequest(key), key, QStringLiteral("vision"), std::nullopt));
    EXPECT_EQ(response.head.statusCode, 401);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer " + key.toUtf8());
    EXPECT_EQ(server.requests()[0].body, kChatBody);
    EXPECT_NO_THROW(session->checkCooldown());
    EXPECT_EQ(limiter->activeCount(), 0);
}

TEST_F(ModelTransportTest, GatewayRoadWrapsTheRequestInTheEnvelope)
{
    LogCapture log;
    server.setRoute("POST", completions, ScriptedReply::json(200, QByteArray(R"({"choices":[]})")));
    signIn();

    const HttpResponse first = runTask(gateway(chatRequest(ModelTransport::gatewayMarker)));
    nextSlot();
    runTask(gateway(chatRequest(ModelTransport::gatewayMarker)));

    EXPECT_EQ(first.head.statusCode, 200);
    EXPECT_EQ(first.body, QByteArray(R"({"choices":[]})"));
    ASSERT_EQ(server.requests().size(), 2);
    const RecordedRequest sent = server.requests()[0];
    EXPECT_EQ(sent.header("Authorization"), "Bearer access-1");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    const QJsonObject envelope = QJsonDocument::fromJson(sent.body).object();
    EXPECT_EQ(envelope.size(), 3);
    EXPECT_EQ(envelope.value(QStringLiteral("operation")).toString(), QStringLiteral("vision"));
    EXPECT_EQ(envelope.value(QStringLiteral("body")).toObject(), QJsonDocument::fromJson(kChatBody).object());
    const QString id = envelope.value(QStringLiteral("requestID")).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    const QString secondId =
        QJsonDocument::fromJson(server.requests()[1].body).object().value(QStringLiteral("requestID")).toString();
    EXPECT_NE(id, secondId);
    EXPECT_EQ(limiter->activeCount(), 0);

    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QLatin1String("access-1"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("Bearer"))) << line.toStdString();
    }
}

TEST_F(ModelTransportTest, EndpointValidation)
{
    http::setLoopbackHttpAllowedForTesting(false);
    const std::pair<const char*, bool> cases[] = {
        {"https://gw.example.com", true},
        {"https://gw.example.com/api/", true},
        {"http://gw.example.com", false},
        {"HTTPS://gw.example.com", false},
        {"https://user@gw.example.com", false},
        {"https://user:pw@gw.example.com", false},
        {"http://127.0.0.1:8080", false}, // only with the test switch
        {"", false},
        {"not a url", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(ModelTransport::validatedEndpoint(QString::fromUtf8(text)).has_value(), valid) << text;
    http::setLoopbackHttpAllowedForTesting(true);
    EXPECT_TRUE(ModelTransport::validatedEndpoint(QStringLiteral("http://127.0.0.1:8080")).has_value());
    EXPECT_FALSE(ModelTransport::validatedEndpoint(QStringLiteral("http://localhost:8080")).has_value());

    configure(std::nullopt);
    EXPECT_FALSE(ModelTransport::endpoint().has_value());
    configure(QStringLiteral("https://gw.example.com"), {QStringLiteral("vesk"), QStringLiteral("--vesk-release-smoke-test")});
    EXPECT_FALSE(ModelTransport::endpoint().has_value());
}

TEST_F(ModelTransportTest, NoGatewayConfiguredFailsAfterTakingAndReleasingASlot)
{
    configure(std::nullopt);
    signIn();
    try {
        runTask(gateway(chatRequest(ModelTransport::gatewayMarker)));
        FAIL();
    } catch (const APIFailure& failure) {
        EXPECT_EQ(failure, ModelTransport::unavailable());
        EXPECT_EQ(failure.userMessage(),
                  QStringLiteral("内测 AI 服务尚未就绪。工作记录仍在本机，可稍后重试或单独配置自己的 Key。"));
    }
    EXPECT_EQ(limiter->activeCount(), 0);
    // The slot was taken: the next call waits for the spacing.
    auto next = gateway(chatRequest(ModelTransport::gatewayMarker));
    settle();
    EXPECT_EQ(clock.sleeperCount(), 1);
    nextSlot();
    EXPECT_THROW(runTask(std::move(next)), APIFailure);
}

TEST_F(ModelTransportTest, BodiesThatAreNotJsonObjectsAreRefusedBeforeSending)
{
    signIn();
    HttpRequest noBody = chatRequest(ModelTransport::gatewayMarker);
    noBody.body.reset();
    const struct {
        HttpRequest request;
        bool parserError;
    } cases[] = {
        {chatRequest(ModelTransport::gatewayMarker, "[1,2]"), false},
        {noBody, false},
        {chatRequest(ModelTransport::gatewayMarker, ""), true},
        {chatRequest(ModelTransport::gatewayMarker, "{oops"), true},
    };
    for (const auto& c : cases) {
        nextSlot();
        try {
            runTask(gateway(c.request));
            FAIL();
        } catch (const APIFailure& failure) {
            EXPECT_FALSE(c.parserError);
            EXPECT_EQ(failure.detail(), QStringLiteral("gateway body invalid"));
            EXPECT_EQ(failure.userMessage(), QStringLiteral("请求内容无法读取。"));
        } catch (const DecodeError&) {
            EXPECT_TRUE(c.parserError);
        }
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(limiter->activeCount(), 0);
}

TEST_F(ModelTransportTest, FailedGatewayReplyStartsTheCooldown)
{
    server.setRoute("POST", completions, ScriptedReply::json(429, QByteArray(R"({"error":"busy"})")));
    signIn();
    try {
        runTask(gateway(chatRequest(ModelTransport::gatewayMarker)));
        FAIL();
    } catch (const APIFailure& failure) {
        EXPECT_EQ(failure, APIFailure::fromHTTP(429, QStringLiteral(R"({"error":"busy"})")));
    }
    // While the cooldown lasts, calls fail before any traffic, with the same failure.
    nextSlot();
    EXPECT_THROW(runTask(gateway(chatRequest(ModelTransport::gatewayMarker))), APIFailure);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(limiter->activeCount(), 0);
}

TEST_F(ModelTransportTest, EveryFailedStatusBecomesItsFailure)
{
    // Qt reports some statuses as reply errors of its own (400, 407, 5xx); they are still answers.
    signIn();
    const struct {
        int status;
        QByteArray body;
        bool coolsDown;
    } cases[] = {
        {400, R"({"error":"Arrearage"})", false},
        {407, "", false},
        {500, "", true},
        {503, "busy", true},
    };
    for (const auto& c : cases) {
        server.setRoute("POST", completions, ScriptedReply::json(c.status, c.body));
        nextSlot();
        try {
            runTask(gateway(chatRequest(ModelTransport::gatewayMarker)));
            ADD_FAILURE() << c.status;
        } catch (const APIFailure& failure) {
            EXPECT_EQ(failure, APIFailure::fromHTTP(c.status, QString::fromUtf8(c.body))) << c.status;
        }
        if (c.coolsDown) {
            EXPECT_THROW(session->checkCooldown(), APIFailure) << c.status;
        } else {
            EXPECT_NO_THROW(session->checkCooldown()) << c.status;
        }
        session->clearCooldown();
    }
}

TEST_F(ModelTransportTest, SignOutWhileWaitingForASlotSendsNothing)
{
    signIn();
    runTask(limiter->acquire());
    nextSlot();
    runTask(limiter->acquire());
    auto waiting = gateway(chatRequest(ModelTransport::gatewayMarker));
    settle();
    EXPECT_EQ(limiter->waiterCount(), 1);

    session->suspendRequests();
    limiter->release();
    nextSlot();
    EXPECT_THROW(runTask(std::move(waiting)), CancellationError);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(limiter->activeCount(), 1);
}

TEST_F(ModelTransportTest, StaleScopeIsRefusedWithoutTakingASlot)
{
    signIn();
    const qint64 scope = session->requestScope();
    session->suspendRequests();
    signIn(QStringLiteral("access-2"));
    EXPECT_THROW(runTask(gateway(chatRequest(ModelTransport::gatewayMarker), scope)), CancellationError);
    EXPECT_EQ(limiter->activeCount(), 0);
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST_F(ModelTransportTest, AnswerAfterAnAccountChange)
{
    signIn();
    // A success is still handed over. (Each answer waits until the account has changed.)
    auto answer = std::make_shared<ReplyGate>();
    server.setRoute("POST", completions, ScriptedReply::chunked({{0ms, "{}"}}, "application/json").heldBy(answer));
    auto success = gateway(chatRequest(ModelTransport::gatewayMarker));
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1; }));
    session->suspendRequests();
    answer->open();
    EXPECT_EQ(runTask(std::move(success)).head.statusCode, 200);

    // A failure becomes a cancellation and starts no cooldown.
    signIn(QStringLiteral("access-2"));
    nextSlot();
    answer = std::make_shared<ReplyGate>();
    ScriptedReply failing = ScriptedReply::chunked({{0ms, "oops"}});
    failing.status = 503;
    server.setRoute("POST", completions, failing.heldBy(answer));
    auto failure = gateway(chatRequest(ModelTransport::gatewayMarker));
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 2; }));
    session->suspendRequests();
    answer->open();
    EXPECT_THROW(runTask(std::move(failure)), CancellationError);
    EXPECT_NO_THROW(session->checkCooldown());
}

TEST_F(ModelTransportTest, TransportErrorPassesUnchangedWithoutCooldown)
{
    signIn();
    // The connection breaks off in the middle of the body.
    server.setRoute("POST", completions,
                    ScriptedReply::text(200, "{\"choices\":", "application/json").withHeader("Content-Length", "500"));
    HttpRequest request = chatRequest(ModelTransport::gatewayMarker);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    try {
        runTask(ModelTransport::data(request, ModelTransport::gatewayMarker, QStringLiteral("vision"), std::nullopt));
        FAIL();
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::networkConnectionLost);
        // Said as a reply that broke off, never as a missing network, in either language.
        for (const auto& [language, message] :
             {std::pair{VeskLanguage::zhHans, QStringLiteral("AI 的回复在中途断开了，没有收全。请重试一次。")},
              std::pair{VeskLanguage::en, QStringLiteral("The AI's reply broke off midway and did not arrive whole. Try again.")}}) {
            VeskLanguage::setCurrent(language);
            const APIFailure failure = APIFailure::from(std::current_exception());
            EXPECT_EQ(failure.kind(), APIFailure::Kind::interrupted);
            EXPECT_EQ(failure.userMessage(), message);
        }
    }
    EXPECT_NO_THROW(session->checkCooldown());
    EXPECT_EQ(limiter->activeCount(), 0);
}

// A reply past the model-reply cap ends the request on either road, whole or streamed.
TEST_F(ModelTransportTest, RepliesEndAtTheModelReplyCap)
{
    signIn();
    const QByteArray oversized(ModelTransport::maxReplyBytes + 1, 'x');
    const QByteArray endless = "data: " + QByteArray(1024 * 1024 - 8, 'y') + "\n\n";
    const QString userKey = QStringLiteral("sk-user");
    const struct {
        const char* name;
        QString key;
        bool streamed;
        ScriptedReply reply;
    } cases[] = {
        {"direct", userKey, false, ScriptedReply::text(200, oversized)},
        {"gateway", ModelTransport::gatewayMarker, false, ScriptedReply::text(200, oversized)},
        {"direct stream", userKey, true,
         ScriptedReply::eventStream(QList<ScriptedReply::Piece>(17, {0ms, endless}), ScriptedReply::StreamEnd::StayOpen)},
    };
    for (const auto& c : cases) {
        server.setRoute("POST", "/compatible-mode/v1/chat/completions", c.reply);
        server.setRoute("POST", completions, c.reply);
        nextSlot();
        int code = 0;
        try {
            if (c.streamed) {
                auto response = runTask(ModelTransport::bytes(chatRequest(c.key), c.key, QStringLiteral("vision"), {}));
                while (runTask(response.stream->readLine())) {
                }
            } else {
                runTask(ModelTransport::data(chatRequest(c.key), c.key, QStringLiteral("vision"), {}));
            }
        } catch (const URLError& error) {
            code = error.code();
        }
        EXPECT_EQ(code, URLError::dataLengthExceedsMaximum) << c.name;
    }
    EXPECT_EQ(limiter->activeCount(), 0);
}

TEST_F(ModelTransportTest, FailedStreamIsReadOnlyForItsErrorText)
{
    signIn();
    auto failedStream = [](QList<QByteArray> lines) {
        QList<ScriptedReply::Piece> pieces;
        for (const auto& line : lines)
            pieces.append({0ms, line + "\n"});
        ScriptedReply reply = ScriptedReply::chunked(pieces, "text/plain");
        reply.status = 500;
        return reply;
    };
    auto streamedFailureKind = [&](QList<QByteArray> lines) {
        server.setRoute("POST", completions, failedStream(lines));
        nextSlot();
        try {
            runTask(ModelTransport::bytes(chatRequest(ModelTransport::gatewayMarker), ModelTransport::gatewayMarker,
                                          QStringLiteral("vision"), std::nullopt));
        } catch (const APIFailure& failure) {
            session->clearCooldown();
            return failure.kind();
        }
        ADD_FAILURE() << "no failure";
        return APIFailureKind(APIFailureKind::unknown);
    };

    // One line of 5,000 bytes is read whole: the word at its end counts.
    EXPECT_EQ(streamedFailureKind({QByteArray(4990, 'x') + "arrearage!"}), APIFailureKind::arrearage);

    // 30 lines of 100 bytes: the 21st line takes the text past 2,000 bytes and is the last read.
    QList<QByteArray> lines;
    for (int i = 1; i <= 30; ++i) {
        QByteArray line(100, 'x');
        if (i == 21)
            line.replace(0, 10, "throttling");
        if (i == 22)
            line.replace(0, 9, "arrearage");
        lines.append(line);
    }
    EXPECT_EQ(streamedFailureKind(lines), APIFailureKind::rateLimited);
    EXPECT_EQ(limiter->activeCount(), 0);
}

TEST_F(ModelTransportTest, StreamedDirectReplyArrivesLineByLine)
{
    server.setRoute("POST", "/compatible-mode/v1/chat/completions",
                    ScriptedReply::eventStream({ScriptedReply::event(R"({"n":1})"),
                                                ScriptedReply::event(R"({"n":2})", 50ms),
                                                ScriptedReply::event("[DONE]", 50ms)}));
    const QString key = QStringLiteral("sk-user");
    auto response = runTask(ModelTransport::bytes(chatRequest(key), key, QStringLiteral("vision"), std::nullopt));
    EXPECT_EQ(response.head.statusCode, 200);
    QList<QByteArray> lines;
    while (auto line = runTask(response.stream->readLine()))
        lines.append(*line);
    EXPECT_EQ(lines, (QList<QByteArray>{R"(data: {"n":1})", "", R"(data: {"n":2})", "", "data: [DONE]", ""}));
}

// The English output sentence goes at the end of the leading system message (text or parts), or
// into a system message of its own before the conversation; nothing changes for Chinese, for a
// body without a message list, or when it is there already.
TEST(ModelTransportLanguage, TheEnglishSentenceEndsTheLeadingSystemMessage)
{
    const QString directive = VeskLanguage(VeskLanguage::en).promptLanguageDirective();
    const auto request = [](const char* json) {
        HttpRequest r;
        r.body = QByteArray(json);
        return r;
    };
    const auto messages = [](const HttpRequest& r) {
        return QJsonDocument::fromJson(*r.body).object().value(QStringLiteral("messages")).toArray();
    };
    const HttpRequest text = ModelTransport::withOutputLanguage(
        request(R"({"model":"m","messages":[{"role":"system","content":"提示"},{"role":"user","content":"你好"}]})"),
        VeskLanguage::en);
    EXPECT_EQ(messages(text).at(0).toObject().value(QStringLiteral("content")).toString(), QStringLiteral("提示") + directive);
    EXPECT_EQ(messages(text).at(1).toObject().value(QStringLiteral("content")).toString(), QStringLiteral("你好"));
    EXPECT_EQ(ModelTransport::withOutputLanguage(text, VeskLanguage::en).body, text.body) << "applied once";

    const HttpRequest parts = ModelTransport::withOutputLanguage(
        request(R"({"messages":[{"role":"system","content":[{"type":"text","text":"提示"}]}]})"), VeskLanguage::en);
    const QJsonArray systemParts = messages(parts).at(0).toObject().value(QStringLiteral("content")).toArray();
    ASSERT_EQ(systemParts.size(), 2);
    EXPECT_EQ(systemParts.at(1).toObject().value(QStringLiteral("text")).toString(), directive.trimmed());

    const HttpRequest userOnly =
        ModelTransport::withOutputLanguage(request(R"({"messages":[{"role":"user","content":"你好"}]})"), VeskLanguage::en);
    ASSERT_EQ(messages(userOnly).size(), 2);
    EXPECT_EQ(messages(userOnly).at(0).toObject(),
              (QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), directive.trimmed()}}));

    for (const char* unchanged : {R"({"input":"x"})", "not json", R"([1,2])"})
        EXPECT_EQ(ModelTransport::withOutputLanguage(request(unchanged), VeskLanguage::en).body, QByteArray(unchanged));
    const char* chinese = R"({"messages":[{"role":"system","content":"提示"}]})";
    EXPECT_EQ(ModelTransport::withOutputLanguage(request(chinese), VeskLanguage::zhHans).body, QByteArray(chinese));
}

} // namespace
} // namespace vesk
