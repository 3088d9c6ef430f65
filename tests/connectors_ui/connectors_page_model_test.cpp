#include "connectors_ui_fixtures.h"
#include "core/config/settings_store.h"
#include "support/test_helpers.h"
#include "ui/connectors/connector_sheet_models.h"
#include "ui/connectors/connectors_page_model.h"

#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class ConnectorsPageTest : public test::SettingsFixture {
protected:
    void SetUp() override
    {
        test::SettingsFixture::SetUp();
        store = makeStore();
    }

    std::unique_ptr<ConnectorsPageModel> makePage()
    {
        ConnectorsPageModel::Actions actions;
        actions.installedTargets = [this] { return installed; };
        actions.capabilitySnapshot = [](AgentTarget target) -> std::optional<AgentCapabilitySnapshot> {
            AgentCapabilitySnapshot snapshot;
            snapshot.target = target;
            snapshot.handoff = AgentCapabilityLevel::supported;
            snapshot.monitoring = AgentCapabilityLevel::supported;
            return snapshot;
        };
        actions.launch = [this](AgentTarget target) -> std::optional<QCoro::Task<std::optional<QString>>> {
            launched.append(target);
            if (!launchable)
                return std::nullopt;
            return [](std::optional<QString> failure) -> QCoro::Task<std::optional<QString>> { co_return failure; }(launchFailure);
        };
        return std::make_unique<ConnectorsPageModel>(*store, hub, actions);
    }

    static QStringList field(const QVariantList& cards, const char* key)
    {
        QStringList values;
        for (const QVariant& card : cards)
            values.append(card.toMap().value(QString::fromLatin1(key)).toString());
        return values;
    }

    std::unique_ptr<SettingsStore> store;
    test::FakeConnectorHub hub;
    QList<AgentTarget> installed;
    QList<AgentTarget> launched;
    bool launchable = true;
    std::optional<QString> launchFailure;
};

TEST_F(ConnectorsPageTest, TabsCardsAndStates)
{
    auto page = makePage();
    EXPECT_EQ(field(page->cards(), "name"), (QStringList{"钉钉", "微信", "飞书", "Slack", "Linear"}));
    EXPECT_EQ(field(page->cards(), "state"),
              (QStringList{"notConnected", "notConnected", "notAvailable", "notAvailable", "notAvailable"}));
    page->selectCategory("projectManagement");
    EXPECT_EQ(field(page->cards(), "name"), QStringList{"Linear"});
    page->selectCategory("productivity");
    EXPECT_TRUE(page->cards().isEmpty());

    // A tool installed while the page was away shows when it comes back, with what works with it.
    installed = {AgentTarget::qoder};
    page->refreshInstalledTargets();
    EXPECT_EQ(field(page->cards(), "name"), QStringList{"Qoder"});
    EXPECT_EQ(field(page->cards(), "note"), QStringList{"已发现 · 可交接任务 · 可监控结果"});

    page->selectCategory("all");
    QSignalSpy cardsChanged(page.get(), &ConnectorsPageModel::cardsChanged);
    store->setDingTalkMcpEndpointURL(QStringLiteral("https://mcp.example.com/x"));
    EXPECT_GE(cardsChanged.count(), 1);
    EXPECT_EQ(field(page->cards(), "state").first(), "connected");
}

TEST_F(ConnectorsPageTest, CardActions)
{
    installed = {AgentTarget::qoder, AgentTarget::workBuddy};
    store->setDingTalkMcpEndpointURL(QStringLiteral(" https://mcp.example.com/x "));
    auto page = makePage();
    page->activate("dingTalk");
    EXPECT_TRUE(page->showingDingTalkSheet());
    EXPECT_EQ(page->dingTalkSheet()->urlText(), QStringLiteral(" https://mcp.example.com/x "));
    page->activate("weChat");
    EXPECT_TRUE(page->showingWeChatSheet());
    for (const char* placeholder : {"lark", "slack", "linear"})
        page->activate(placeholder);
    EXPECT_TRUE(launched.isEmpty());

    launchFailure = QStringLiteral("目标应用启动超时，请手动打开后重试");
    QSignalSpy errors(page.get(), &ConnectorsPageModel::agentLaunchErrorChanged);
    page->activate("qoder");
    ASSERT_TRUE(test::spinUntil([&] { return !page->agentLaunchError().isEmpty(); }));
    EXPECT_EQ(page->agentLaunchError(), QStringLiteral("Qoder：目标应用启动超时，请手动打开后重试"));
    page->dismissLaunchError();
    EXPECT_TRUE(page->agentLaunchError().isEmpty());

    // A tool gone since the page was shown: nothing happens, nothing is shown.
    launchable = false;
    page->activate("workBuddy");
    QCoreApplication::processEvents();
    EXPECT_EQ(launched, (QList<AgentTarget>{AgentTarget::qoder, AgentTarget::workBuddy}));
    EXPECT_TRUE(page->agentLaunchError().isEmpty());
    EXPECT_EQ(errors.count(), 2);
}

TEST_F(ConnectorsPageTest, DingTalkSheetSavesAsTypedAndClosesOnlyOnSuccess)
{
    auto page = makePage();
    DingTalkSheetModel& sheet = *page->dingTalkSheet();
    page->setShowingDingTalkSheet(true);
    EXPECT_FALSE(sheet.canSave()) << "nothing stored yet";
    sheet.setUrlText(QStringLiteral(" \n "));
    EXPECT_FALSE(sheet.canSave());
    sheet.setUrlText(QStringLiteral("  https://mcp.example.com/x  "));
    EXPECT_TRUE(sheet.canSave());

    hub.syncOutcome = DingTalkCalendarSyncStatus::error(QStringLiteral("同步结果分页不完整，已保留本地旧日程"));
    sheet.saveAndSync();
    EXPECT_EQ(store->dingTalkMcpEndpointURL(), QStringLiteral("  https://mcp.example.com/x  "));
    EXPECT_TRUE(sheet.isSyncing());
    EXPECT_FALSE(sheet.canSave()) << "no second sync on top of a running one";
    hub.release.wake();
    ASSERT_TRUE(test::spinUntil([&] { return !sheet.isSyncing(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->showingDingTalkSheet());
    EXPECT_EQ(sheet.statusKind(), "error");
    EXPECT_EQ(sheet.statusText(), QStringLiteral("同步结果分页不完整，已保留本地旧日程"));

    hub.syncOutcome = DingTalkCalendarSyncStatus::lastSynced(QDateTime(QDate(2026, 3, 2), QTime(9, 5), QTimeZone::utc()), 4);
    sheet.saveAndSync();
    hub.release.wake();
    ASSERT_TRUE(test::spinUntil([&] { return !page->showingDingTalkSheet(); }));
    EXPECT_EQ(sheet.statusKind(), "synced");
    EXPECT_TRUE(sheet.statusText().startsWith(QStringLiteral("上次同步：")));
    EXPECT_TRUE(sheet.statusText().endsWith(QStringLiteral("，共 4 条日程")));
    EXPECT_EQ(hub.syncs, 2);
}

TEST_F(ConnectorsPageTest, WeChatSheetCleansTheAddressTestsAndRestartsPolling)
{
    auto page = makePage();
    WeChatSheetModel& sheet = *page->weChatSheet();
    page->setShowingWeChatSheet(true);
    sheet.setEndpointText(QStringLiteral("  https://relay.example.com/wx///  "));
    sheet.setTokenText(QStringLiteral("  "));
    EXPECT_FALSE(sheet.canSave());
    sheet.setTokenText(QStringLiteral(" tok "));
    sheet.setIsEnabled(true);
    ASSERT_TRUE(sheet.canSave());

    hub.pollOutcome = WeChatInboxStatus::lastChecked(QDateTime(QDate(2026, 3, 2), QTime(9, 5), QTimeZone::utc()), 3);
    sheet.saveAndTest();
    EXPECT_EQ(sheet.endpointText(), QStringLiteral("https://relay.example.com/wx"));
    EXPECT_EQ(store->weChatInboxEndpoint(), QStringLiteral("https://relay.example.com/wx"));
    EXPECT_EQ(store->weChatInboxToken(), QStringLiteral("tok"));
    EXPECT_EQ(sheet.tokenText(), QStringLiteral(" tok ")) << "the field keeps what was typed";
    EXPECT_TRUE(store->weChatInboxEnabled());
    EXPECT_TRUE(sheet.isTesting());
    EXPECT_FALSE(sheet.canSave());
    EXPECT_EQ(hub.restarts, 0) << "the polling restarts only after the test";
    hub.release.wake();
    ASSERT_TRUE(test::spinUntil([&] { return !sheet.isTesting(); }));
    EXPECT_EQ(hub.restarts, 1);
    EXPECT_TRUE(sheet.statusText().endsWith(QStringLiteral("，新建 3 条任务")));
    hub.setWeChat(WeChatInboxStatus::lastChecked(QDateTime(QDate(2026, 3, 2), QTime(9, 6), QTimeZone::utc()), 0));
    EXPECT_TRUE(sheet.statusText().endsWith(QStringLiteral("，没有新消息")));

    // An address of slashes only is saved empty; edits left with "完成" are not saved.
    sheet.setEndpointText(QStringLiteral("///"));
    sheet.saveAndTest();
    EXPECT_EQ(store->weChatInboxEndpoint(), QString());
    hub.release.wake();
    ASSERT_TRUE(test::spinUntil([&] { return !sheet.isTesting(); }));
    sheet.setEndpointText(QStringLiteral("https://other.example.com"));
    page->setShowingWeChatSheet(false);
    page->setShowingWeChatSheet(true);
    EXPECT_EQ(sheet.endpointText(), QString());
}

} // namespace
} // namespace vesk
