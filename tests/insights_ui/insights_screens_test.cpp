// The insights page and the narrative report screen as QML over their view models, with the real
// Qt WebEngine: rendered offscreen, clicked through, and the report exported as an image.
#include "insights_ui/insights_ui_fixtures.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::spinUntil;

class InsightsScreensTest : public test::InsightsScreenFixture {
protected:
    void SetUp() override
    {
        InsightsScreenFixture::SetUp();
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(1100, 760);
        window.setColor(Qt::white);
        // As in the application's window: what a page makes asynchronously arrives between frames.
        engine.setIncubationController(window.incubationController());
    }

    void TearDown() override
    {
        // The views go before the models they read.
        delete root;
        root = nullptr;
        page.reset();
        engine.setIncubationController(nullptr); // the window's, which goes first
    }

    // A day with enough frames for every card, two recordings and a few applications.
    void recordADay()
    {
        QStringList apps;
        for (int i = 0; i < 60; ++i)
            apps.append(i % 7 == 3 ? QStringLiteral("Slack") : (i % 11 == 5 ? QStringLiteral("Safari") : QStringLiteral("Xcode")));
        const QList<RecordingSession> list{recorded("pm", apps, at(2025, 3, 14, 14, 0)),
                                           recorded("am", {"微信", "Xcode", "Xcode", "Notion"}, at(2025, 3, 14, 9, 30))};
        sessions.totalTime = QStringLiteral("20m");
        sessions.tasks = 2;
        sessions.adoption = {3, 1, 0};
        sessions.setSessions(list);
        insights->refreshTodayInsights(list);
    }

    QQuickItem* show(InsightsPageModel* model)
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vesk/Ui/Insights/InsightsPage.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        QObject* created = component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model)}});
        root = qobject_cast<QQuickItem*>(created);
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root)
            return nullptr;
        root->setParentItem(window.contentItem());
        root->setSize(window.size());
        window.show();
        EXPECT_TRUE(spinUntil([&] { return window.isExposed(); }));
        return root;
    }

    // Every visual item below the page (cells of a repeater are items, not object children).
    QList<QQuickItem*> allItems() const
    {
        QList<QQuickItem*> items;
        QList<QQuickItem*> pending{root};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            items.append(item);
            pending += item->childItems();
        }
        return items;
    }

    QList<QQuickItem*> itemsOfType(const char* typeName) const
    {
        QList<QQuickItem*> found;
        for (QQuickItem* item : allItems()) {
            if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String(typeName)))
                found.append(item);
        }
        return found;
    }

    void keepScreenshot(const QImage& image, const QString& name) const
    {
        const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath(name));
    }

    static int distinctColours(const QImage& image, const QRect& area)
    {
        QSet<QRgb> colours;
        for (int y = area.top(); y <= area.bottom(); y += 3) {
            for (int x = area.left(); x <= area.right(); x += 3)
                colours.insert(image.pixel(x, y));
        }
        return int(colours.size());
    }

    std::unique_ptr<InsightsPageModel> page;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* root = nullptr;
};

TEST_F(InsightsScreensTest, SuggestionsShowTheCardsAndMarkVisibleCellsRead)
{
    recordADay();
    ASSERT_EQ(insights->insights().size(), 6);
    page = makePage();
    ASSERT_TRUE(show(page.get()));
    EXPECT_TRUE(spinUntil([&] { return window.isExposed(); }));
    QCoreApplication::processEvents();

    // The featured card at once; the five cells and the statistics follow over the next frames.
    // The cells on screen became read, the featured one did not.
    EXPECT_EQ(itemsOfType("FeaturedInsightCard").size(), 1);
    ASSERT_TRUE(spinUntil([&] { return itemsOfType("InsightCardView").size() == 5 && page->readCount() >= 1; }));
    ASSERT_TRUE(spinUntil([&] { return !itemsOfType("RecentRecordingsChart").isEmpty(); }));
    EXPECT_EQ(itemsOfType("EmptyStateView").size(), 0);
    EXPECT_FALSE(page->featuredCard().value("isRead").toBool());
    keepScreenshot(window.grabWindow(), QStringLiteral("insights_page.png"));

    // Every card dismissed: the empty state.
    for (const Insight& card : insights->insights())
        insights->dismissInsight(card.id);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->isEmpty());
    EXPECT_TRUE(spinUntil([&] { return itemsOfType("EmptyStateView").size() == 1; }));
    keepScreenshot(window.grabWindow(), QStringLiteral("insights_page_empty.png"));
}

TEST_F(InsightsScreensTest, ReportRendersInAWebViewAndExportsAPng)
{
    recordADay();
    router.switchInsightsSubmodule(NavigationRouter::InsightsSubmodule::report);
    page = makePage();
    ASSERT_TRUE(page->report() && page->report()->hasReport());
    ASSERT_TRUE(show(page.get()));

    // The report's web view loads the document.
    QObject* web = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] {
            for (QObject* object : allItems()) {
                if (object->property("shownRevision").isValid() && object->property("title").toString().startsWith("Vesk"))
                    web = object;
            }
            return web && !web->property("loading").toBool();
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(web->property("title").toString(), QStringLiteral("Vesk — Your Day, Witnessed"));
    // Let the first screenful of the page reach the window before it is kept.
    spinUntil([] { return false; }, std::chrono::milliseconds(1500));
    keepScreenshot(window.grabWindow(), QStringLiteral("report_screen.png"));

    // Save as image: the whole page, 440 wide, every section in its final state.
    page->report()->exportAsImage();
    EXPECT_TRUE(page->report()->isExporting());
    ASSERT_TRUE(spinUntil([&] { return !page->report()->isExporting(); }, std::chrono::seconds(90)));
    const QString path = page->report()->exportedImagePath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).dir(), QDir(desktop.path()));
    EXPECT_EQ(workspace.revealed, QStringList{path});
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 440);
    EXPECT_GT(image.height(), 2400);
    // The page colour (under the faint noise texture), no progress bar.
    const QColor corner(image.pixel(2, 2));
    EXPECT_NEAR(corner.red(), 0xf7, 3);
    EXPECT_NEAR(corner.green(), 0xf5, 3);
    EXPECT_NEAR(corner.blue(), 0xf2, 3);
    // The closing section, which the page reveals only when scrolled to, is drawn.
    EXPECT_GT(distinctColours(image, QRect(0, image.height() - 900, 440, 800)), 20);
    keepScreenshot(image, QStringLiteral("report_export.png"));
}

} // namespace
} // namespace vesk
