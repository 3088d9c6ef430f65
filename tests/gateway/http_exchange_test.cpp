#include "core/gateway/http_exchange.h"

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

} // namespace
} // namespace vesk
