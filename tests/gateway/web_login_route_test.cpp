#include "core/gateway/web_login_route.h"
#include "gateway_fixture.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(WebLoginRouteTest, ParseTable)
{
    const QString f = test::kWebLoginFlow;
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("vesk://auth/web-login?flow=") + f, true},
        {QStringLiteral("VESK://AUTH/web-login?flow=") + f, true},
        {QStringLiteral("vesk://auth/Web-Login?flow=") + f, false},
        {QStringLiteral("vesk://auth/web-login/?flow=") + f, false},
        {QStringLiteral("vesk://auth/web-login?flow=") + f + QStringLiteral("&x=1"), false},
        {QStringLiteral("vesk://auth/web-login?flow=") + f + QStringLiteral("&flow=") + f, false},
        {QStringLiteral("vesk://auth:8080/web-login?flow=") + f, false},
        {QStringLiteral("vesk://me@auth/web-login?flow=") + f, false},
        {QStringLiteral("vesk://auth/web-login?flow=") + f + QStringLiteral("#x"), false},
        {QStringLiteral("vesk://auth/web-login?flow=") + f.left(42), false},
        {QStringLiteral("vesk://auth/web-login?flow=") + f + QStringLiteral("x"), false},
        {QStringLiteral("vesk://auth/web-login?flow=") + f.left(42) + QStringLiteral("."), false},
        {QStringLiteral("vesk://auth/web-login?flow=") + f.left(42) + QStringLiteral("%2B"), false},
        {QStringLiteral("vesk://auth/web-login?flow=") + f.left(42) + QStringLiteral("%3D"), false},
        {QStringLiteral("vesk://auth/web-login?Flow=") + f, false},
        {QStringLiteral("vesk://other/web-login?flow=") + f, false},
        {QStringLiteral("https://auth/web-login?flow=") + f, false},
        {QStringLiteral("vesk://auth/web-login"), false},
    };
    for (const auto& [text, accepted] : cases) {
        const auto route = WebLoginRoute::parse(QUrl(text));
        EXPECT_EQ(route.has_value(), accepted) << text.toStdString();
        if (route && accepted) {
            EXPECT_EQ(route->flow, test::kWebLoginFlow);
        }
    }
}

TEST(WebLoginRouteTest, PercentEscapedLettersAreDecoded)
{
    const QString escaped = QStringLiteral("vesk://auth/web-login?flow=%61%62") + test::kWebLoginFlow.mid(2);
    const auto route = WebLoginRoute::parse(QUrl(escaped));
    ASSERT_TRUE(route.has_value());
    EXPECT_EQ(route->flow, test::kWebLoginFlow);
}

TEST(WebLoginRequestQueueTest, HoldsOnlyWebLoginLinksInOrder)
{
    WebLoginRequestQueue queue;
    EXPECT_TRUE(queue.drain().isEmpty());
    const QUrl link(QStringLiteral("vesk://auth/web-login?flow=") + test::kWebLoginFlow);
    EXPECT_FALSE(queue.enqueue(QUrl(QStringLiteral("https://example.com"))));
    EXPECT_EQ(queue.count(), 0);
    EXPECT_TRUE(queue.enqueue(link));
    EXPECT_TRUE(queue.enqueue(link));
    EXPECT_EQ(queue.count(), 2);
    EXPECT_EQ(queue.drain(), (QList<QUrl>{link, link}));
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_TRUE(queue.drain().isEmpty());
}

} // namespace
} // namespace vesk
