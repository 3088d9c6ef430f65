// The connectors page and its sheets rendered offscreen over their view models; the images are
// kept where VESK_SCREENSHOT_DIR points, for a person to look at.
#include "connectors_ui_fixtures.h"
#include "core/config/settings_store.h"
#include "support/test_helpers.h"
#include "ui/connectors/connector_sheet_models.h"
#include "ui/connectors/connectors_page_model.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::spinUntil;

class ConnectorsScreensTest : public test::SettingsFixture {
protected:
    void SetUp() override
    {
        test::SettingsFixture::SetUp();
        store = makeStore();
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(1100, 760);
        window.setColor(Qt::white);
        ConnectorsPageModel::Actions actions;
        actions.installedTargets = [] { return QList<AgentTarget>{AgentTarget::qoder}; };
        actions.capabilitySnapshot = [](AgentTarget) -> std::optional<AgentCapabilitySnapshot> {
            AgentCapabilitySnapshot snapshot;
            snapshot.handoff = AgentCapabilityLevel::limited;
            snapshot.monitoring = AgentCapabilityLevel::unverified;
            snapshot.gaps = QStringList{QStringLiteral("没有可用的深链"), QStringLiteral("读不到结果库")};
            return snapshot;
        };
        actions.launch = [](AgentTarget) -> std::optional<QCoro::Task<std::optional<QString>>> {
            return []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("目标应用启动超时，请手动打开后重试"); }();
        };
        page = std::make_unique<ConnectorsPageModel>(*store, hub, actions);
    }

    void TearDown() override
    {
        delete root;
        root = nullptr;
        page.reset();
    }

    QQuickItem* show()
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vesk/Ui/Connectors/ConnectorsView.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        root = qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(page.get())}}));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root)
            return nullptr;
        root->setParentItem(window.contentItem());
        root->setSize(window.size());
        window.show();
        EXPECT_TRUE(spinUntil([&] { return window.isExposed(); }));
        return root;
    }

    int countOf(const char* typeName) const
    {
        int count = 0;
        QList<QQuickItem*> pending{window.contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String(typeName)))
                ++count;
            pending += item->childItems();
        }
        return count;
    }

    QImage settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return window.grabWindow();
    }

    void keepScreenshot(const QImage& image, const QString& name) const
    {
        const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath(name));
    }

    std::unique_ptr<SettingsStore> store;
    test::FakeConnectorHub hub;
    std::unique_ptr<ConnectorsPageModel> page;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* root = nullptr;
};

TEST_F(ConnectorsScreensTest, PageSheetsAndAlert)
{
    store->setWeChatInboxEndpoint(QStringLiteral("https://relay.example.com/wx"));
    store->setWeChatInboxToken(QStringLiteral("tok"));
    ASSERT_TRUE(show());
    EXPECT_EQ(countOf("ConnectorCard"), 6);
    const QImage pageImage = settle();
    EXPECT_FALSE(pageImage.isNull());
    keepScreenshot(pageImage, QStringLiteral("connectors_page.png"));

    hub.setDingTalk(DingTalkCalendarSyncStatus::error(QStringLiteral("同步失败：HTTP 403 forbidden")));
    page->activate(QStringLiteral("dingTalk"));
    page->dingTalkSheet()->setUrlText(QStringLiteral("https://mcp.example.com/server/calendar"));
    keepScreenshot(settle(), QStringLiteral("connectors_dingtalk_sheet.png"));
    page->setShowingDingTalkSheet(false);

    hub.setWeChat(WeChatInboxStatus::lastChecked(QDateTime(QDate(2026, 3, 2), QTime(9, 5), QTimeZone::utc()), 3));
    page->activate(QStringLiteral("weChat"));
    keepScreenshot(settle(), QStringLiteral("connectors_wechat_sheet.png"));
    page->setShowingWeChatSheet(false);

    page->activate(QStringLiteral("qoder"));
    ASSERT_TRUE(spinUntil([&] { return !page->agentLaunchError().isEmpty(); }));
    keepScreenshot(settle(), QStringLiteral("connectors_launch_alert.png"));
}

} // namespace
} // namespace vesk
