// The connectors as the application runs them: a calendar sync into the plan on a loopback
// protocol server, the inbox poll on a loopback relay, and the statuses the sheets show.

#include "app/app_connectors.h"
#include "app/app_state.h"
#include "app/notification_manager.h"
#include "core/base/log.h"
#include "core/base/secret_store.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_language.h"
#include "core/connectors/wechat_relay_state.h"
#include "core/gateway/http_exchange.h"
#include "core/timeline/timeline_store.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/scripted_mcp_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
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
    InMemorySecretStore keyring;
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

// A server that writes fractions of a second: its events are read to the second. An event whose
// start cannot be read is counted in the status, and its copy from an earlier sync stays.
TEST_F(AppConnectorsTest, FractionalSecondsAreReadToTheSecondAndAnUnreadableEventIsSaid)
{
    const auto reply = [](const char* secondStart) {
        return ScriptedMcpServer::ToolReply::text(QString::fromUtf8(
            R"({"result":{"events":[{"id":"e1","summary":"周会","start":{"dateTime":"2026-03-02T10:00:00.266Z"},"end":{"dateTime":"2026-03-02T11:00:00.5Z"}},
                                    {"id":"e2","summary":"评审","start":{"dateTime":"%1"}}]}})").arg(QString::fromUtf8(secondStart)));
    };
    const auto planItem = [&](const QString& id) -> std::optional<TimelineItem> {
        for (const TimelineItem& item : planItems()) {
            if (item.id == id)
                return item;
        }
        return std::nullopt;
    };
    state->settings().setDingTalkMcpEndpointURL(mcp.endpoint().toString());
    mcp.setToolReplies({reply("2026-03-03T09:00:00.123456+08:00")});
    runTask(hub().syncDingTalkCalendar());
    EXPECT_EQ(hub().dingTalkCalendarStatus(), DingTalkCalendarSyncStatus::lastSynced(clock.now(), 2));
    ASSERT_TRUE(planItem(QStringLiteral("dingtalk-e1")));
    EXPECT_EQ(planItem(QStringLiteral("dingtalk-e1"))->scheduledDate, QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc()));
    EXPECT_EQ(planItem(QStringLiteral("dingtalk-e1"))->estimatedMinutes, 60);
    ASSERT_TRUE(planItem(QStringLiteral("dingtalk-e2")));
    EXPECT_EQ(planItem(QStringLiteral("dingtalk-e2"))->scheduledDate, QDateTime(QDate(2026, 3, 3), QTime(1, 0), QTimeZone::utc()));

    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    for (const VeskLanguage::Value language : {VeskLanguage::zhHans, VeskLanguage::en}) {
        VeskLanguage::setCurrent(language);
        mcp.setToolReplies({reply("next tuesday")});
        runTask(hub().syncDingTalkCalendar());
        const DingTalkCalendarSyncStatus status = hub().dingTalkCalendarStatus();
        EXPECT_EQ(status.kind, DingTalkCalendarSyncStatus::Kind::error);
        EXPECT_EQ(status.message, language == VeskLanguage::en
                                      ? QStringLiteral("The time of 1 event could not be read, so it was left out of the plan; the other events are synced")
                                      : QStringLiteral("1 条日程的时间无法读取，没有加入日程；其余日程已同步"));
        EXPECT_TRUE(planItem(QStringLiteral("dingtalk-e2"))) << "still in the calendar: its copy stays";
    }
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
        // The address carries the key: plain http is refused before anything is sent.
        {"plain http", QStringLiteral("http://localhost:%1/mcp?key=cal-secret-7").arg(mcp.http.port()),
         [&] { mcp.http.clearRequests(); },
         QStringLiteral("钉钉 MCP Endpoint URL 必须是 https:// 开头的完整地址")},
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
    EXPECT_TRUE(mcp.http.requests().isEmpty()) << "nothing went out over plain http";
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

// A relay that redirects the pull elsewhere gets no token sent on, and the sheet says why in the
// running language rather than in Qt's own words.
TEST_F(AppConnectorsTest, ARefusedRedirectShowsItsOwnSentenceInEitherLanguage)
{
    ScriptedHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    relay.setRoute("GET", "/wx/pull", ScriptedReply::redirect(elsewhere.url(QStringLiteral("/beacon")).toEncoded()));
    state->settings().setWeChatInboxEndpoint(relay.url("/wx").toString());
    state->settings().setWeChatInboxToken(QStringLiteral("pull-token"));
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    const struct {
        VeskLanguage::Value language;
        QString message;
    } cases[] = {
        {VeskLanguage::zhHans, QStringLiteral("服务器把请求转到了另一个地址，为保护口令和密钥，Vesk 没有跟过去。")},
        {VeskLanguage::en, QStringLiteral("The server sent the request on to another address; Vesk did not follow it, to keep tokens and keys safe.")},
    };
    for (const auto& c : cases) {
        VeskLanguage::setCurrent(c.language);
        EXPECT_EQ(runTask(hub().pollWeChatInboxOnce()), 0);
        EXPECT_EQ(hub().weChatInboxStatus(), WeChatInboxStatus::error(c.message));
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST_F(AppConnectorsTest, PollingRunsEveryThirtySecondsWhileSwitchedOnAndConfigured)
{
    // The plan's reminders wait on the clock too; only the polling's timer is counted here.
    state->notifications().setTaskRemindersEnabled(false);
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

// The history before today in the user's zone, oldest first in seven-day segments; a segment that
// fails or comes back incomplete is skipped, the others reach the archive in one hand-over.
TEST_F(AppConnectorsTest, TheHistoryIsFetchedOldestFirstInWeeksAndBadSegmentsAreSkipped)
{
    const QDateTime today = clock.now().toLocalTime().date().startOfDay();
    auto ms = [](const QDateTime& t) { return double(t.toMSecsSinceEpoch()); };
    mcp.setToolHandler([&](const QJsonObject& arguments) {
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(qint64(arguments.value("startTime").toDouble()));
        const int daysBack = int(start.daysTo(today));
        if (daysBack == 23)
            return ScriptedMcpServer::ToolReply::text("quota exceeded", true);
        if (daysBack == 16)
            return ScriptedMcpServer::ToolReply::text(R"({"result":{"events":[],"hasMore":true}})");
        const QString at = start.addSecs(3600).toUTC().toString(Qt::ISODate);
        return ScriptedMcpServer::ToolReply::text(
            QStringLiteral(R"({"result":{"events":[{"id":"d%1","summary":"s","start":{"dateTime":"%2"},"end":{"dateTime":"%2"}}]}})")
                .arg(daysBack)
                .arg(at));
    });
    state->settings().setDingTalkMcpEndpointURL(mcp.endpoint().toString());
    LogCapture log;
    runTask(hub().syncDingTalkCalendar());
    EXPECT_EQ(hub().dingTalkCalendarStatus().kind, DingTalkCalendarSyncStatus::Kind::lastSynced);

    const QList<QJsonObject> calls = mcp.toolCalls();
    ASSERT_EQ(calls.size(), 6);
    EXPECT_EQ(calls[0].value("startTime").toDouble(), ms(today));
    EXPECT_EQ(calls[0].value("endTime").toDouble(), ms(today.addDays(7)));
    const QList<std::pair<int, int>> segments{{30, 23}, {23, 16}, {16, 9}, {9, 2}, {2, 0}};
    for (int i = 0; i < segments.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i + 1].value("startTime").toDouble(), ms(today.addDays(-segments[i].first)));
        EXPECT_EQ(calls[i + 1].value("endTime").toDouble(), ms(today.addDays(-segments[i].second)));
    }
    QStringList archived;
    for (const TimelineItem& item : state->timeline().archive())
        archived.append(item.id);
    archived.sort();
    EXPECT_EQ(archived, (QStringList{"dingtalk-d2", "dingtalk-d30", "dingtalk-d9"}));
    EXPECT_TRUE(log.contains(QStringLiteral("拉取失败：quota exceeded")));
    EXPECT_TRUE(log.contains(QStringLiteral("backfillDingTalkHistory: 分页不完整，跳过该段")));
}

// A test poll that overlaps the timer's poll joins it: one pull, one plan item per message, and
// both callers learn the count.
TEST_F(AppConnectorsTest, APollWhileAnotherRunsJoinsItInsteadOfPullingAgain)
{
    auto gate = std::make_shared<ReplyGate>();
    relay.setRoute("GET", "/wx/pull",
                   ScriptedReply::json(200, QByteArray(R"({"messages":[{"id":"m1","text":"写周报"}]})")).heldBy(gate));
    relay.setRoute("POST", "/wx/ack", ScriptedReply::text(200, ""));
    state->settings().setWeChatInboxEndpoint(relay.url("/wx").toString());
    state->settings().setWeChatInboxToken(QStringLiteral("pull-token"));

    std::optional<int> first;
    std::optional<int> second;
    auto keep = [](QCoro::Task<int> poll, std::optional<int>* count) -> QCoro::Task<void> {
        *count = co_await std::move(poll);
    };
    keep(hub().pollWeChatInboxOnce(), &first);
    ASSERT_TRUE(test::spinUntil([&] { return relay.requests().size() == 1; }));
    keep(hub().pollWeChatInboxOnce(), &second);
    gate->open();
    ASSERT_TRUE(test::spinUntil([&] { return first && second; }));
    EXPECT_EQ(*first, 1);
    EXPECT_EQ(*second, 1);
    int pulls = 0;
    for (const RecordedRequest& request : relay.requests())
        pulls += request.method == "GET" ? 1 : 0;
    EXPECT_EQ(pulls, 1);
    EXPECT_EQ(hub().relayState().weChatHandledMessageIds(), QStringList{"m1"});
    // The poll is over: the next call pulls anew (and acknowledges what it got again).
    EXPECT_EQ(runTask(hub().pollWeChatInboxOnce()), 0);
    pulls = 0;
    for (const RecordedRequest& request : relay.requests())
        pulls += request.method == "GET" ? 1 : 0;
    EXPECT_EQ(pulls, 2);
}

// At launch: a calendar sync only for an address that is not blank, and the inbox polled at once
// when it is switched on and configured.
TEST_F(AppConnectorsTest, LaunchSyncsASetCalendarAndPollsTheInbox)
{
    mcp.setToolReplies({ScriptedMcpServer::ToolReply::text(R"({"result":{"events":[]}})")});
    relay.setRoute("GET", "/wx/pull", ScriptedReply::json(200, QByteArray(R"({"messages":[]})")));
    // The settings outlive a launch: the calendar address and the pull token live in the keyring.
    auto launch = [&] {
        state.reset();
        test::FakePlatform fakes;
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.platform->secretStore = std::make_unique<test::LaunchKeyring>(keyring);
        options.clock = &clock;
        state = std::make_unique<AppState>(std::move(options));
    };
    auto relaunch = [&](const QString& calendar, bool inbox) {
        launch();
        state->settings().setDingTalkMcpEndpointURL(calendar);
        state->settings().setWeChatInboxEndpoint(relay.url("/wx").toString());
        state->settings().setWeChatInboxToken(QStringLiteral("pull-token"));
        state->settings().setWeChatInboxEnabled(inbox);
        launch();
    };
    relaunch(QStringLiteral(" \n\t"), false);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(hub().dingTalkCalendarStatus(), DingTalkCalendarSyncStatus::idle());
    EXPECT_TRUE(mcp.http.requests().isEmpty());
    EXPECT_TRUE(relay.requests().isEmpty());

    relaunch(mcp.endpoint().toString(), true);
    // One sync: the week, the five segments of the history, then the session ends.
    ASSERT_TRUE(test::spinUntil([&] {
        return !mcp.http.requests().isEmpty() && mcp.http.requests().last().method == "DELETE"
            && hub().weChatInboxStatus().kind == WeChatInboxStatus::Kind::lastChecked;
    }));
    EXPECT_EQ(hub().dingTalkCalendarStatus().kind, DingTalkCalendarSyncStatus::Kind::lastSynced);
    EXPECT_EQ(mcp.toolCalls().size(), 1 + 5);
    EXPECT_EQ(relay.requests().size(), 1);
}

} // namespace
} // namespace vesk
