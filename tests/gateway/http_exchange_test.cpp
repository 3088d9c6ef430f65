#include "core/config/url_error.h"
#include "core/gateway/http_exchange.h"

#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The service-URL check with the rules of each client: the account service (no extra rules), the
// e-mail sign-in (a host, no query or fragment); the model gateway adds its written-scheme test.
TEST(ServiceURLTest, EachRuleRefusesWhatItNames)
{
    const http::ServiceURLRules plain;
    const http::ServiceURLRules bare{.requireHost = true, .refuseQueryAndFragment = true};
    const struct {
        const char* url;
        bool plainAccepted;
        bool bareAccepted;
    } cases[] = {
        {"https://example.com/api/", true, true},
        {"HTTPS://example.com", true, true}, // QUrl folds the scheme
        {"http://example.com", false, false},
        {"ftp://127.0.0.1", false, false},
        {"https://user@example.com", false, false},
        {"https://user:pw@example.com", false, false},
        {"https://example.com/api?x=1", true, false},
        {"https://example.com/api#f", true, false},
        {"https:/no-host", true, false},
        {"http://127.0.0.1:8080", false, false}, // only with the test switch
    };
    http::setLoopbackHttpAllowedForTesting(false);
    for (const auto& c : cases) {
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(http::isServiceURL(url, plain), c.plainAccepted) << c.url;
        EXPECT_EQ(http::isServiceURL(url, bare), c.bareAccepted) << c.url;
    }
    http::setLoopbackHttpAllowedForTesting(true);
    EXPECT_TRUE(http::isServiceURL(QUrl(QStringLiteral("http://127.0.0.1:8080")), bare));
    EXPECT_FALSE(http::isServiceURL(QUrl(QStringLiteral("http://localhost:8080"))));
    http::setLoopbackHttpAllowedForTesting(false);
}

// A whole reply is refused past its request's size limit, whatever its status.
TEST(HttpExchangeTest, AReplyEndsAtItsSizeLimit)
{
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    const qint64 limit = 64 * 1024;
    const struct {
        const char* name;
        ScriptedReply reply;
        int expected;
    } cases[] = {
        {"at the limit", ScriptedReply::text(200, QByteArray(limit, 'a')), 0},
        {"one byte over", ScriptedReply::text(200, QByteArray(limit + 1, 'a')), URLError::dataLengthExceedsMaximum},
        {"an error page", ScriptedReply::text(500, QByteArray(4 * limit, 'a')), URLError::dataLengthExceedsMaximum},
        {"chunked, endless", ScriptedReply::chunked(QList<ScriptedReply::Piece>(200, {std::chrono::milliseconds(0),
                                                                                      QByteArray(1024, 'c')}))
                                 .withEnd(ScriptedReply::StreamEnd::StayOpen),
         URLError::dataLengthExceedsMaximum},
    };
    for (const auto& c : cases) {
        server.setRoute("GET", QStringLiteral("/reply"), c.reply);
        HttpRequest request;
        request.url = server.url(QStringLiteral("/reply"));
        request.maxBodyBytes = limit;
        int code = 0;
        try {
            const HttpResponse response = test::runTask(http::send(sharedNetworkAccessManager(), request));
            EXPECT_EQ(response.body.size(), limit) << c.name;
        } catch (const URLError& error) {
            code = error.code();
        }
        EXPECT_EQ(code, c.expected) << c.name;
    }
}

// A credential stays with its origin: a redirect to another origin (another port on 127.0.0.1 is
// another origin) is not followed by a request that carries one, and nothing reaches the other
// server; a redirect within the origin, and any redirect of a request without a credential, are.
TEST(HttpExchangeTest, ACredentialFollowsNoRedirectToAnotherOrigin)
{
    ScriptedHttpServer home;
    ScriptedHttpServer elsewhere;
    ASSERT_TRUE(home.listen());
    ASSERT_TRUE(elsewhere.listen());
    home.setRoute("GET", QStringLiteral("/away"), ScriptedReply::redirect(elsewhere.url(QStringLiteral("/beacon")).toEncoded()));
    home.setRoute("GET", QStringLiteral("/here"), ScriptedReply::redirect("/landing"));
    home.setRoute("GET", QStringLiteral("/landing"), ScriptedReply::text(200, "home"));
    elsewhere.setRoute("GET", QStringLiteral("/beacon"), ScriptedReply::text(200, "elsewhere"));
    const struct {
        const char* name;
        QByteArray header;
        QByteArray value;
    } credentials[] = {
        {"bearer token", "Authorization", "Bearer relay-secret"},
        {"lower-case name", "authorization", "Bearer relay-secret"},
        {"cookie", "Cookie", "session=relay-secret"},
        {"server session", "Mcp-Session-Id", "relay-secret"},
        {"api key", "X-Api-Key", "relay-secret"},
    };
    for (const auto& c : credentials) {
        HttpRequest request;
        request.url = home.url(QStringLiteral("/away"));
        request.setHeader(c.header, c.value);
        EXPECT_THROW(test::runTask(http::send(sharedNetworkAccessManager(), request)), URLError) << c.name;
        request.url = home.url(QStringLiteral("/here"));
        const HttpResponse same = test::runTask(http::send(sharedNetworkAccessManager(), request));
        EXPECT_EQ(same.body, "home") << c.name;
        EXPECT_EQ(home.requests().last().header(c.header), c.value) << c.name;
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    HttpRequest anonymous;
    anonymous.url = home.url(QStringLiteral("/away"));
    anonymous.setHeader("Accept", "text/plain");
    EXPECT_EQ(test::runTask(http::send(sharedNetworkAccessManager(), anonymous)).body, "elsewhere");
    ASSERT_EQ(elsewhere.requests().size(), 1);
}

} // namespace
} // namespace vesk
