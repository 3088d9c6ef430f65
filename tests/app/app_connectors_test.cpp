// The connectors as the application runs them: a calendar sync into the plan on a loopback
// protocol server, the inbox poll on a loopback relay, and the statuses the sheets show.

#include "app/app_connectors.h"
#include "app/app_state.h"
#include "core/base/log.h"
#include "core/config/settings_store.h"
#include "core/connectors/wechat_relay_state.h"
#include "core/gateway/http_exchange.h"
#include "core/timeline/timeline_store.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/scripted_mcp_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using test::runTask;

class AppConnectorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mcp.listen());
        ASSERT_TRUE(relay.listen());
        http::setLoopbackHttpAllowedForTesting(true);
        test::isolateApplication(home.path());
        test::FakePlatform fakes;
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.clock = &clock;
        state = std::make_unique<AppState>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();
    }
    void TearDown() override
    {
        test::endApplication(state, state.get(), clock);
        http::setLoopbackHttpAllowedForTesting(false);
    }

    AppConnectors& hub() { return state->connectors(); }

    QList<TimelineItem> planItems()
    {
        QList<TimelineItem> items;
        for (const TimelineDay& day : state->timeline().days())
            items.append(day.items);
        return items;
    }

    test::TempDir home;
    ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(8, 0), QTimeZone::utc())};
    ScriptedMcpServer mcp;
    ScriptedHttpServer relay;
    std::unique_ptr<AppState> state;
};

TEST_F(AppConnectorsTest, ACalendarSyncMergesTheWindowAndReportsIt)
{
    mcp.setToolReplies({ScriptedMcpServer::ToolReply::text(
        R"({"result":{"events":[{"id":"e1","summary":"周会","start":{"dateTime":"2026-03-02T10:00:00Z"},"end":{"dateTime":"2026-03-02T11:00:00Z"}},
                                {"id":"e2","status":"cancelled","start":{"dateTime":"2026-03-02T12:00:00Z"}}]}})")});
    state->settings().setDingTalkMcpEndpointURL(QStringLiteral("  ") + mcp.endpoint().toString() + QStringLiteral("\n"));
    QSignalSpy changes(&hub(), &ConnectorHub::dingTalkCalendarStatusChanged);
    runTask(hub().syncDingTalkCalendar());
    EXPECT_EQ(hub().dingTalkCalendarStatus(), DingTalkCalendarSyncStatus::lastSynced(clock.now(), 1));
    EXPECT_EQ(changes.count(), 2); // syncing, then synced
    bool found = false;
    for (const TimelineItem& item : planItems())
        found = found || item.id == QStringLiteral("dingtalk-e1");
    EXPECT_TRUE(found);
    // The window, then the back-fill of 30 days in segments of at most seven, then the session ends.
    EXPECT_EQ(mcp.toolCalls().size(), 1 + 5);
    EXPECT_EQ(mcp.http.requests().last().method, "DELETE");
}

TEST_F(AppConnectorsTest, CalendarFailuresShowWithoutTheAddress)
{
    struct Case {
        const char* name;
        QString address;
        std::function<void()> script;
        QString status;
    };
    const QString secret = mcp.endpoint().toString() + QStringLiteral("?key=cal-secret-7");
    const QList<Case> cases{
        {"no address", QStringLiteral(" \n"), [] {}, QStringLiteral("请先在设置中配置钉钉 MCP Endpoint URL")},
        {"incomplete paging", secret,
         [&] { mcp.setToolReplies({ScriptedMcpServer::ToolReply::text(R"({"result":{"events":[],"hasMore":true}})")}); },
         QStringLiteral("同步结果分页不完整，已保留本地旧日程")},
        {"tool error", secret, [&] { mcp.setToolReplies({ScriptedMcpServer::ToolReply::text("token expired", true)}); },
         QStringLiteral("同步失败：token expired")},
        {"refused", secret, [&] { mcp.http.setRoute("POST", "/mcp", ScriptedReply::text(403, "forbidden")); },
         QStringLiteral("同步失败：HTTP 403 forbidden")},
        {"unreachable", QStringLiteral("http://127.0.0.1:1/mcp/cal-secret-7"), [] {}, QString()},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.script();
        state->settings().setDingTalkMcpEndpointURL(c.address);
        runTask(hub().syncDingTalkCalendar());
        const DingTalkCalendarSyncStatus status = hub().dingTalkCalendarStatus();
        EXPECT_EQ(status.kind, DingTalkCalendarSyncStatus::Kind::error);
        if (!c.status.isEmpty()) {
            EXPECT_EQ(status.message, c.status);
        }
        EXPECT_FALSE(status.message.contains("cal-secret")) << status.message.toStdString();
    }
    EXPECT_FALSE(log.contains("cal-secret"));
}

TEST_F(AppConnectorsTest, APollTurnsNewMessagesIntoTasksOnceAndAcknowledgesEverything)
{
    relay.setRoute("GET", "/wx/pull", ScriptedReply::json(200, QByteArray(R"({"messages":[
        {"id":"m1","text":" 明天下午3点和柯禾对齐评测口径 "},{"id":"m2","text":"  "},{"id":"m3","text":"写周报"}]})")));
    relay.setRoute("POST", "/wx/ack", ScriptedReply::text(200, ""));
    state->settings().setWeChatInboxEndpoint(relay.url("/wx").toString());
    state->settings().setWeChatInboxToken(QStringLiteral("pull-token"));

    EXPECT_EQ(runTask(hub().pollWeChatInboxOnce()), 2);
    EXPECT_EQ(hub().weChatInboxStatus(), WeChatInboxStatus::lastChecked(clock.now(), 2));
    EXPECT_EQ(hub().relayState().weChatHandledMessageIds(), (QStringList{"m1", "m3"}));
    // The relay returns them again (say the acknowledgement was lost): nothing is added twice.
    EXPECT_EQ(runTask(hub().pollWeChatInboxOnce()), 0);
    EXPECT_EQ(hub().weChatInboxStatus(), WeChatInboxStatus::lastChecked(clock.now(), 0));
    const QList<RecordedRequest> acks = [&] {
        QList<RecordedRequest> list;
        for (const RecordedRequest& request : relay.requests()) {
            if (request.method == "POST")
                list.append(request);
        }
        return list;
    }();
    ASSERT_EQ(acks.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(acks[0].body).object()["ids"].toArray(), (QJsonArray{"m1", "m2", "m3"}));

    relay.setRoute("GET", "/wx/pull", ScriptedReply::text(401, ""));
    runTask(hub().pollWeChatInboxOnce());
    EXPECT_EQ(hub().weChatInboxStatus(), WeChatInboxStatus::error(QStringLiteral("拉取口令不对，Vesk 和中转函数里的口令要一致")));
    state->settings().setWeChatInboxToken(QStringLiteral(" "));
    runTask(hub().pollWeChatInboxOnce());
    EXPECT_EQ(hub().weChatInboxStatus(), WeChatInboxStatus::error(QStringLiteral("中转地址或口令没配全")));
}

TEST_F(AppConnectorsTest, PollingRunsEveryThirtySecondsWhileSwitchedOnAndConfigured)
{
    relay.setRoute("GET", "/wx/pull", ScriptedReply::json(200, QByteArray(R"({"messages":[]})")));
    state->settings().setWeChatInboxEndpoint(relay.url("/wx").toString());
    state->settings().setWeChatInboxToken(QStringLiteral("pull-token"));
    hub().startWeChatInboxPollingIfNeeded();
    EXPECT_FALSE(hub().isWeChatInboxPolling()) << "switched off";
    EXPECT_EQ(hub().weChatInboxStatus(), WeChatInboxStatus::idle());

    state->settings().setWeChatInboxEnabled(true);
    hub().startWeChatInboxPollingIfNeeded();
    ASSERT_TRUE(test::spinUntil([&] { return relay.requests().size() == 1 && clock.sleeperCount() == 1; }));
    clock.advance(30s);
    ASSERT_TRUE(test::spinUntil([&] { return relay.requests().size() == 2 && clock.sleeperCount() == 1; }));
    // A restart replaces the loop: one poll at once, and still one timer.
    hub().startWeChatInboxPollingIfNeeded();
    ASSERT_TRUE(test::spinUntil([&] { return relay.requests().size() == 3 && clock.sleeperCount() == 1; }));
    state->settings().setWeChatInboxEnabled(false);
    hub().startWeChatInboxPollingIfNeeded();
    ASSERT_TRUE(test::spinUntil([&] { return clock.sleeperCount() == 0; }));
    EXPECT_EQ(hub().weChatInboxStatus(), WeChatInboxStatus::idle());
}

} // namespace
} // namespace vesk
