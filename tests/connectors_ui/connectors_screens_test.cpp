// The connectors page and its sheets rendered offscreen over their view models; the images are
// kept where VESK_SCREENSHOT_DIR points, for a person to look at.
#include "connectors_ui_fixtures.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_language.h"
#include "support/quick_items.h"
#include "support/test_helpers.h"
#include "ui/connectors/connector_sheet_models.h"
#include "ui/connectors/connectors_page_model.h"

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimeZone>

#include <algorithm>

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
            snapshot.gaps = QStringList{QStringLiteral("缺少辅助功能权限，自动填入暂不可用"),
                                        QStringLiteral("没有纳入只读监控的会话库，结果需人工回填")};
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
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
    }

    // The texts and placeholders on screen now.
    QStringList visibleTexts()
    {
        settle();
        QStringList texts;
        for (QQuickItem* item : test::visibleItems(window)) {
            for (const char* name : {"text", "placeholderText"}) {
                const QVariant value = item->property(name);
                if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                    texts.append(value.toString());
            }
        }
        return texts;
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

    QImage settle() { return test::settle(window); }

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
    store->setWeChatInboxToken(QStringLiteral("pull-tok-93b1"));
    ASSERT_TRUE(show());
    EXPECT_EQ(countOf("ConnectorCard"), 6);
    const QImage pageImage = settle();
    EXPECT_FALSE(pageImage.isNull());
    keepScreenshot(pageImage, QStringLiteral("connectors_page.png"));

    hub.setDingTalk(DingTalkCalendarSyncStatus::error(QStringLiteral("同步失败：HTTP 403 forbidden")));
    page->activate(QStringLiteral("dingTalk"));
    const QString address = QStringLiteral("https://mcp.example.com/server/calendar?key=cal-secret-7");
    page->dingTalkSheet()->setUrlText(address);
    settle();
    // The address carries the calendar's key: its field shows it masked, and neither the field
    // nor anything else of the window gives it to a program on the accessibility bus.
    QQuickItem* urlField = root->findChild<QQuickItem*>(QStringLiteral("dingTalkURLField"));
    ASSERT_TRUE(urlField);
    for (const char* name : {"text", "displayText"})
        EXPECT_FALSE(urlField->property(name).toString().contains(QStringLiteral("cal-secret"))) << name;
    EXPECT_EQ(urlField->property("displayText").toString().size(), address.size());
    QAccessibleInterface* urlElement = QAccessible::queryAccessibleInterface(urlField);
    ASSERT_TRUE(urlElement);
    EXPECT_TRUE(urlElement->state().passwordEdit);
    EXPECT_EQ(test::accessibleTextsHolding(window, QStringLiteral("cal-secret")).join(u'|').toStdString(), "");
    EXPECT_EQ(test::accessibleTextsHolding(window, QStringLiteral("mcp.example.com")).join(u'|').toStdString(), "");
    keepScreenshot(settle(), QStringLiteral("connectors_dingtalk_sheet.png"));
    page->setShowingDingTalkSheet(false);

    hub.setWeChat(WeChatInboxStatus::lastChecked(QDateTime(QDate(2026, 3, 2), QTime(9, 5), QTimeZone::utc()), 3));
    page->activate(QStringLiteral("weChat"));
    keepScreenshot(settle(), QStringLiteral("connectors_wechat_sheet.png"));
    // The relay's pull token the same; the relay's address is no secret and is shown.
    QQuickItem* tokenField = root->findChild<QQuickItem*>(QStringLiteral("weChatTokenField"));
    ASSERT_TRUE(tokenField);
    QAccessibleInterface* tokenElement = QAccessible::queryAccessibleInterface(tokenField);
    ASSERT_TRUE(tokenElement);
    EXPECT_TRUE(tokenElement->state().passwordEdit);
    EXPECT_EQ(tokenElement->textInterface()->characterCount(), 13);
    EXPECT_EQ(test::accessibleTextsHolding(window, QStringLiteral("tok-93b1")).join(u'|').toStdString(), "");
    page->setShowingWeChatSheet(false);

    page->activate(QStringLiteral("qoder"));
    ASSERT_TRUE(spinUntil([&] { return !page->agentLaunchError().isEmpty(); }));
    keepScreenshot(settle(), QStringLiteral("connectors_launch_alert.png"));
}

// In English no fixed text of the page or its sheets stays Chinese; only the statuses' messages,
// which are shown as the connectors wrote them, may.
TEST_F(ConnectorsScreensTest, InEnglishTheFixedTextsAreEnglish)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto hasHan = [](const QString& text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
    };
    const QString relayMessage = QStringLiteral("拉取口令不对，Vesk 和中转函数里的口令要一致");
    const auto expectEnglish = [&](const char* screen) {
        const QStringList texts = visibleTexts();
        for (const QString& text : texts)
            EXPECT_TRUE(!hasHan(text) || text == relayMessage) << screen << ": " << text.toStdString();
        return texts;
    };
    ASSERT_TRUE(show());
    QStringList texts = expectEnglish("page");
    EXPECT_TRUE(texts.contains(QStringLiteral("DingTalk")) && texts.contains(QStringLiteral("Coming soon"))
                && texts.contains(QStringLiteral("Project management")))
        << texts.join(u'|').toStdString();
    keepScreenshot(settle(), QStringLiteral("connectors_page_en.png"));

    hub.setDingTalk(DingTalkCalendarSyncStatus::lastSynced(QDateTime(QDate(2026, 3, 2), QTime(9, 5), QTimeZone::utc()), 1));
    page->activate(QStringLiteral("dingTalk"));
    texts = expectEnglish("DingTalk sheet");
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& text) {
        return text.startsWith(QStringLiteral("Last synced: ")) && text.endsWith(QStringLiteral(", 1 event"));
    })) << texts.join(u'|').toStdString();
    keepScreenshot(settle(), QStringLiteral("connectors_dingtalk_sheet_en.png"));
    page->setShowingDingTalkSheet(false);

    hub.setWeChat(WeChatInboxStatus::error(relayMessage));
    page->activate(QStringLiteral("weChat"));
    texts = expectEnglish("WeChat sheet");
    EXPECT_TRUE(texts.contains(relayMessage)) << texts.join(u'|').toStdString();
    hub.setWeChat(WeChatInboxStatus::lastChecked(QDateTime(QDate(2026, 3, 2), QTime(9, 5), QTimeZone::utc()), 0));
    texts = expectEnglish("WeChat sheet");
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& text) {
        return text.startsWith(QStringLiteral("Last fetched: ")) && text.endsWith(QStringLiteral(", no new messages"));
    })) << texts.join(u'|').toStdString();
    keepScreenshot(settle(), QStringLiteral("connectors_wechat_sheet_en.png"));
}

// At the window's least size (680 points, less the sidebar and its hairline) nothing of the page
// runs past its right edge, in either language: the header and the category chips wrap.
TEST_F(ConnectorsScreensTest, AtTheLeastWindowSizeNothingRunsPastTheRightEdge)
{
    window.resize(680 - 245, 520);
    for (const VeskLanguage language : {VeskLanguage(VeskLanguage::zhHans), VeskLanguage(VeskLanguage::en)}) {
        SCOPED_TRACE(language.rawValue().toStdString());
        VeskLanguage::setCurrent(language);
        delete root;
        root = nullptr;
        ASSERT_TRUE(show());
        const QImage image = settle();
        keepScreenshot(image, QStringLiteral("connectors_page_least_%1.png").arg(language.rawValue()));
        for (QQuickItem* item : test::visibleItems(window)) {
            if (item == window.contentItem() || item->width() <= 0)
                continue;
            const qreal right = item->mapToItem(root, QPointF(item->width(), 0)).x();
            EXPECT_LE(right, root->width() + 0.5)
                << item->metaObject()->className() << " " << item->property("text").toString().toStdString();
        }
    }
}

} // namespace
} // namespace vesk
