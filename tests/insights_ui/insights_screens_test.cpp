// The insights page and the narrative report screen as QML over their view models, with the real
// Qt WebEngine: rendered offscreen, clicked through, and the report exported as an image.
#include "insights_ui/insights_ui_fixtures.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/config/vesk_language.h"
#include "support/double_click.h"
#include "support/quick_items.h"
#include "ui/kit/pressable_accessible.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <utility>

namespace vesk {
namespace {

using test::at;
using test::spinUntil;

class InsightsScreensTest : public test::InsightsScreenFixture {
protected:
    void SetUp() override
    {
        InsightsScreenFixture::SetUp();
        // The kit's buttons read to assistive programs as in the application.
        PressableAccessible::install();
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
        // A test may show the screens in each language.
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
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
            pending += test::sceneChildren(item);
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

    // Repeaters over a list that is replaced at each change, or a list model that removes rows,
    // placed right in a Qt Quick layout: the layout could still reach a freed delegate when it was
    // next polished (the crash the recording figures had, and a dismissed card's).
    QStringList repeatersOverListsInLayouts() const
    {
        QStringList found;
        for (QQuickItem* item : allItems()) {
            if (!item->inherits("QQuickRepeater") || !item->parentItem() || !item->parentItem()->inherits("QQuickLayout"))
                continue;
            const QQmlContext* context = qmlContext(item);
            found.append(context ? context->baseUrl().fileName() : QString::fromLatin1(item->metaObject()->className()));
        }
        return found;
    }

    // The mean red, green and blue of the pixels of `area`.
    static std::array<double, 3> meanColour(const QImage& image, const QRect& area)
    {
        std::array<double, 3> sum{};
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                sum[0] += qRed(pixel);
                sum[1] += qGreen(pixel);
                sum[2] += qBlue(pixel);
            }
        }
        const double count = double(area.width()) * area.height();
        return {sum[0] / count, sum[1] / count, sum[2] / count};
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
    // The featured card's "标记已读" and the rest are the kit's controls at every size of the window.
    for (const QSize size : {QSize(680, 520), QSize(800, 600), QSize(1100, 760)}) {
        window.resize(size);
        root->setSize(size);
        const QImage image = test::settle(window);
        keepScreenshot(image, QStringLiteral("insights_page_%1.png").arg(size.width()));
        EXPECT_EQ(itemsOfType("FeaturedInsightCard").size(), 1);
        for (const QString& control : test::plainControls(window))
            ADD_FAILURE() << size.width() << " has a plain control: " << control.toStdString();
    }

    // Every card dismissed: the empty state.
    for (const Insight& card : insights->insights())
        insights->dismissInsight(card.id);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->isEmpty());
    EXPECT_TRUE(spinUntil([&] { return itemsOfType("EmptyStateView").size() == 1; }));
    keepScreenshot(window.grabWindow(), QStringLiteral("insights_page_empty.png"));
}

// A grid cell marks its card read once the whole of it was in the scrolled area, not when it is
// made: at 800×600 the first screen shows the featured card and at most the top of the grid.
class InsightsCellsSeenTest : public InsightsScreensTest, public ::testing::WithParamInterface<VeskLanguage::Value> {
protected:
    void TearDown() override
    {
        InsightsScreensTest::TearDown();
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
    }
};

TEST_P(InsightsCellsSeenTest, ACellIsReadOnceTheWholeOfItWasInView)
{
    VeskLanguage::setCurrent(GetParam());
    const QString language = VeskLanguage(GetParam()).rawValue();
    window.resize(800, 600);
    recordADay();
    page = makePage();
    ASSERT_TRUE(show(page.get()));
    ASSERT_TRUE(spinUntil([&] {
        return itemsOfType("InsightCardView").size() == 5 && !itemsOfType("RecentRecordingsChart").isEmpty();
    }));
    auto* scroller = root->findChild<QQuickItem*>(QStringLiteral("suggestionsScroller"));
    ASSERT_TRUE(scroller);
    auto* view = scroller->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(view);

    QSet<QString> seen; // the cards whose cell was wholly in view at some point
    const auto look = [&](const QString& shot) {
        test::settle(window);
        keepScreenshot(test::settle(window), shot);
        for (QQuickItem* cell : itemsOfType("InsightCardView")) {
            const QRectF area = cell->mapRectToItem(view, QRectF(0, 0, cell->width(), cell->height()));
            if (area.top() >= 0 && area.bottom() <= view->height())
                seen.insert(cell->property("cardId").toString());
        }
        for (const Insight& card : insights->insights()) {
            const QString id = uuidString(card.id);
            if (id == page->featuredCard().value("id").toString())
                continue;
            EXPECT_EQ(card.isRead, seen.contains(id) && !card.isLocked) << card.title.toStdString();
        }
    };

    look(QStringLiteral("insights_cells_seen_first_%1.png").arg(language));
    const qsizetype firstScreen = seen.size();
    EXPECT_LT(firstScreen, 5);
    EXPECT_FALSE(page->featuredCard().value("isRead").toBool());

    // Scrolled to the end: the cells that came wholly into view are read now.
    view->setProperty("contentY", view->property("contentHeight").toReal() - view->height());
    look(QStringLiteral("insights_cells_seen_end_%1.png").arg(language));
    EXPECT_GT(seen.size(), firstScreen);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, InsightsCellsSeenTest, ::testing::Values(VeskLanguage::zhHans, VeskLanguage::en));

// The chart and the counters change with every recording and every card read: no Repeater over a
// replaced list sits in a layout, and replacing the figures while the page shows is harmless.
TEST_F(InsightsScreensTest, TheFiguresThatChangeWithEachRecordingSitInPositioners)
{
    recordADay();
    page = makePage();
    ASSERT_TRUE(show(page.get()));
    ASSERT_TRUE(spinUntil([&] { return !itemsOfType("RecentRecordingsChart").isEmpty() && itemsOfType("InsightCardView").size() == 5; }));
    EXPECT_EQ(repeatersOverListsInLayouts(), QStringList());
    for (int round = 0; round < 3; ++round) {
        QList<RecordingSession> list = sessions.sessions();
        list.prepend(recorded(QStringLiteral("late%1").arg(round), {"Xcode", "Notion"}, at(2025, 3, 14, 16, round)));
        sessions.setSessions(list);
        insights->refreshTodayInsights(list);
        QCoreApplication::processEvents();
        window.grabWindow();
    }
    EXPECT_EQ(page->chartBars().size(), 5);
    keepScreenshot(window.grabWindow(), QStringLiteral("insights_page_more_recordings.png"));
}

// The statistics card beside five recordings at the main window's default, least and a wide size
// (the page right of the sidebar), in both languages: the chart and each of its bars, with its time
// whole, lie inside the card.
TEST_F(InsightsScreensTest, TheStatisticsCardHoldsEveryBarOfItsChart)
{
    for (const VeskLanguage::Value language : {VeskLanguage::zhHans, VeskLanguage::en}) {
        const QString name = VeskLanguage(language).rawValue();
        SCOPED_TRACE(name.toStdString());
        VeskLanguage::setCurrent(language);
        delete root;
        root = nullptr;
        page.reset();
        recordADay();
        QList<RecordingSession> list = sessions.sessions();
        for (int i = 0; i < 3; ++i)
            list.append(recorded(QStringLiteral("early%1").arg(i), {"Xcode", "Notion"}, at(2025, 3, 14, 8, 10 * i)));
        sessions.setSessions(list);
        page = makePage();
        ASSERT_TRUE(show(page.get()));
        ASSERT_TRUE(spinUntil([&] { return !itemsOfType("RecentRecordingsChart").isEmpty(); }));
        ASSERT_EQ(page->chartBars().size(), 5);
        for (const QSize size : {QSize(800 - 245, 600), QSize(680 - 245, 520), QSize(1100 - 245, 760)}) {
            SCOPED_TRACE(size.width());
            window.resize(size);
            root->setSize(size);
            auto* scroller = root->findChild<QQuickItem*>(QStringLiteral("suggestionsScroller"));
            ASSERT_TRUE(scroller);
            auto* view = scroller->property("contentItem").value<QQuickItem*>();
            ASSERT_TRUE(view);
            test::settle(window);
            view->setProperty("contentY", std::max(0.0, view->property("contentHeight").toReal() - view->height()));
            keepScreenshot(test::settle(window), QStringLiteral("insights_statistics_%1_%2.png").arg(name).arg(size.width()));
            QQuickItem* chart = itemsOfType("RecentRecordingsChart").value(0);
            ASSERT_TRUE(chart);
            QQuickItem* card = chart->parentItem();
            while (card && !QByteArrayView(card->metaObject()->className()).startsWith("VeskCard"))
                card = card->parentItem();
            ASSERT_TRUE(card);
            EXPECT_LE(card->mapToItem(root, QPointF(card->width(), 0)).x(), root->width() + 0.5);
            const auto inCard = [&](QQuickItem* item) { return item->mapRectToItem(card, QRectF(0, 0, item->width(), item->height())); };
            EXPECT_LE(inCard(chart).right(), card->width() - 16 + 0.5);
            EXPECT_LE(chart->width(), 300.5);
            QList<QQuickItem*> times;
            for (QQuickItem* item : allItems()) {
                if (chart->isAncestorOf(item) && item->inherits("QQuickText") && item->isVisible())
                    times.append(item);
            }
            ASSERT_EQ(times.size(), 5);
            for (QQuickItem* time : times) {
                SCOPED_TRACE(time->property("text").toString().toStdString());
                const QRectF at = inCard(time);
                EXPECT_GE(at.left(), 16 - 0.5);
                EXPECT_LE(at.right(), card->width() - 16 + 0.5);
                EXPECT_GE(time->parentItem()->width(), time->implicitWidth() - 0.5) << "the bar is narrower than its time";
            }
        }
    }
}

// A cell's dismiss reads as its card's to assistive programs, and their press dismisses that card,
// as a click does.
TEST_F(InsightsScreensTest, AnAssistivePressDismissesTheCardItNames)
{
    recordADay();
    page = makePage();
    ASSERT_TRUE(show(page.get()));
    ASSERT_TRUE(spinUntil([&] { return itemsOfType("InsightCardView").size() == 5; }));
    test::settle(window);
    QQuickItem* dismiss = nullptr;
    QString title;
    for (QQuickItem* cell : itemsOfType("InsightCardView")) {
        const QVariantMap card = cell->property("insight").toMap();
        if (dismiss || card.value(QStringLiteral("isLocked")).toBool())
            continue;
        for (QQuickItem* item : allItems()) {
            if (cell->isAncestorOf(item) && item->isVisible() && item->inherits("QQuickAbstractButton")) {
                dismiss = item;
                title = card.value(QStringLiteral("title")).toString();
            }
        }
    }
    ASSERT_TRUE(dismiss);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(dismiss);
    ASSERT_TRUE(element && element->actionInterface());
    EXPECT_EQ(element->text(QAccessible::Name), L10n::format(QStringLiteral("忽略此洞察：%@"), title));
    const auto dismissed = [&] {
        QStringList titles;
        for (const Insight& card : insights->insights()) {
            if (card.isDismissed)
                titles.append(card.title);
        }
        return titles;
    };
    ASSERT_EQ(dismissed(), QStringList());
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(spinUntil([&] { return !dismissed().isEmpty(); }));
    EXPECT_EQ(dismissed(), QStringList{title});
}

// A card dismissed takes its cell from the grid. A Qt Quick layout keeps the cells it lost until
// its next pass, so the dismissal is followed by what happens when a resize comes in before the
// window's next frame: the freed cell is deleted first, as the event loop deletes it, and the
// window is resized at once.
TEST_F(InsightsScreensTest, TheGridLaysOutOnlyLiveCellsWhenAResizeFollowsADismissal)
{
    recordADay();
    page = makePage();
    ASSERT_TRUE(show(page.get()));
    ASSERT_TRUE(spinUntil([&] { return itemsOfType("InsightCardView").size() == 5; }));
    test::settle(window);
    insights->dismissInsight(insights->insights().last().id);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window.resize(window.width() - 37, window.height());
    root->setSize(window.size());
    test::settle(window);
    EXPECT_EQ(itemsOfType("InsightCardView").size(), 4);
}

// A card dismissed by a click on its "×" keeps the cards above it where they were, the page
// scrolled to its end or to its middle, in either language and at the page's room in the main
// window at its least and default sizes, with the window's focus follower there as in the main
// window: the view no longer clamps to its new end and moves every card down by the row lost, nor
// jumps elsewhere, either of which brought another card's "×" under the pointer.
TEST_F(InsightsScreensTest, DismissingACardLeavesTheCardsAboveWhereTheyAre)
{
    QString error;
    const std::unique_ptr<QQuickItem> follower = test::showQml(
        engine, window, "import Vesk.Ui.Kit\nVeskFocusInView {}\n", QUrl(QStringLiteral("follower.qml")), error);
    ASSERT_TRUE(follower) << error.toStdString();
    int inputTime = 0;
    const struct {
        const char* what;
        VeskLanguage::Value language;
        QSize size;
        // Scrolled to the end (else to the middle), the lowest card shown dismissed (else the one
        // nearest the view's middle).
        bool atEnd;
        bool lowest;
    } cases[] = {
        {"at the end, the last card", VeskLanguage::zhHans, QSize(700, 480), true, true},
        {"at the end, the last card (least)", VeskLanguage::zhHans, QSize(680 - 245, 520 - 52), true, true},
        {"at the end, a middle card", VeskLanguage::zhHans, QSize(680 - 245, 520 - 52), true, false},
        {"in the middle, a middle card", VeskLanguage::zhHans, QSize(680 - 245, 520 - 52), false, false},
        {"in the middle, a middle card (English)", VeskLanguage::en, QSize(800 - 245, 600 - 52), false, false},
        {"at the end, the last card (English)", VeskLanguage::en, QSize(800 - 245, 600 - 52), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VeskLanguage::setCurrent(c.language);
        delete root;
        root = nullptr;
        page.reset();
        insights->refreshTodayInsights({});
        recordADay();
        page = makePage();
        window.resize(c.size);
        ASSERT_TRUE(show(page.get()));
        ASSERT_TRUE(spinUntil([&] { return itemsOfType("InsightCardView").size() == 5; }));
        test::settle(window);
        QQuickItem* scroller = root->findChild<QQuickItem*>(QStringLiteral("suggestionsScroller"));
        ASSERT_TRUE(scroller);
        auto* view = qobject_cast<QQuickItem*>(scroller->property("contentItem").value<QObject*>());
        ASSERT_TRUE(view && view->inherits("QQuickFlickable"));
        const qreal end = view->property("originY").toReal() + view->property("contentHeight").toReal()
                          + view->property("bottomMargin").toReal() - view->height();
        ASSERT_GT(end, 0) << "the page does not scroll";
        view->setProperty("contentY", c.atEnd ? end : end / 2);
        test::settle(window);
        const QRectF shown = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        // Where each card shown lies in the window, by its id.
        const auto places = [&] {
            std::map<std::string, std::pair<qreal, qreal>> found;
            for (QQuickItem* card : itemsOfType("InsightCardView")) {
                if (!card->mapRectToScene(card->boundingRect()).intersects(shown))
                    continue;
                const QPointF at = card->mapToScene(QPointF());
                found[card->property("cardId").toString().toStdString()] = {at.y(), at.x()};
            }
            return found;
        };
        const std::map<std::string, std::pair<qreal, qreal>> before = places();
        ASSERT_GT(before.size(), 1u);
        // The cards' "×" buttons shown whole, by card.
        std::map<std::string, QQuickItem*> dismissOf;
        for (QQuickItem* card : itemsOfType("InsightCardView")) {
            for (QQuickItem* item : test::visibleItems(window)) {
                if (card->isAncestorOf(item) && item->objectName() == QLatin1String("dismissInsight")
                    && shown.contains(item->mapRectToScene(item->boundingRect())))
                    dismissOf[card->property("cardId").toString().toStdString()] = item;
            }
        }
        std::map<std::string, std::pair<qreal, qreal>> pressable;
        for (const auto& [id, at] : before) {
            if (dismissOf.count(id))
                pressable[id] = at;
        }
        ASSERT_FALSE(pressable.empty());
        std::string gone = test::lowestShown(pressable);
        if (!c.lowest) {
            const qreal middle = shown.center().y();
            for (const auto& [id, at] : pressable) {
                if (std::abs(at.first - middle) < std::abs(before.at(gone).first - middle))
                    gone = id;
            }
        }
        // The cards before the one dismissed: above it, or beside it to its left.
        std::map<std::string, std::pair<qreal, qreal>> expected;
        for (const auto& [id, at] : before) {
            const auto& goneAt = before.at(gone);
            if (at.first < goneAt.first - 0.5 || (std::abs(at.first - goneAt.first) <= 0.5 && at.second < goneAt.second))
                expected[id] = at;
        }
        ASSERT_FALSE(expected.empty()) << "no card above the one dismissed";
        const QUuid id = QUuid::fromString(QString::fromStdString(gone));
        ASSERT_FALSE(id.isNull()) << gone;
        const QPointF at = test::sceneCentre(*dismissOf.at(gone));
        qt_handleMouseEvent(&window, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, QEvent::MouseMove,
                            Qt::NoModifier, inputTime + 9000);
        test::clickAt(window, at, inputTime);
        test::settle(window);
        test::settle(window);
        const auto after = places();
        EXPECT_FALSE(after.count(gone));
        EXPECT_EQ(test::stillShown(after, expected), expected);
    }
}

// A write of the cards' marks that fails shows above the cards, and goes once a write succeeds.
TEST_F(InsightsScreensTest, AFailedSaveOfTheCardsShowsOnThePage)
{
    recordADay();
    page = makePage();
    ASSERT_TRUE(show(page.get()));
    const QString file = insights->filePath();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file)); // a folder where the file goes: the write cannot replace it
    QSignalSpy changed(page.get(), &InsightsPageModel::saveErrorChanged);
    insights->dismissInsight(insights->insights().first().id);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(page->saveError().startsWith(QStringLiteral("洞察保存失败："))) << page->saveError().toStdString();
    QCoreApplication::processEvents();
    QQuickItem* line = root->findChild<QQuickItem*>(QStringLiteral("insightsSaveError"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->isVisible());
    keepScreenshot(window.grabWindow(), QStringLiteral("insights_page_save_error.png"));

    ASSERT_TRUE(QDir(file).removeRecursively());
    insights->markInsightAsRead(insights->insights().last().id);
    EXPECT_TRUE(page->saveError().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_FALSE(line->isVisible());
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
    // Let the first screenful of the page reach the window before it is kept: two frames drawn
    // after the load.
    QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
    window.update();
    ASSERT_TRUE(spinUntil([&] {
        if (frames.count() < 2)
            window.update();
        return frames.count() >= 2;
    }));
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
    // The page colour, no progress bar: the top left corner, where the page draws nothing but its
    // faint noise texture. The texture lies over the page at 2.5 % opacity, so it moves a channel c
    // at most 2.5 % of the way to black (about 6 here) or to white, whichever colour the noise has
    // at a pixel; the corner's mean stays in that band, and a point more allows for the raster's
    // rounding. The band leaves out the page's elevated and card colours, white, and the progress
    // bar's amber across the top.
    const QRect corner(0, 0, 24, 24);
    const std::array<double, 3> mean = meanColour(image, corner);
    const std::array<int, 3> pageColour{0xf7, 0xf5, 0xf2};
    constexpr double overlayOpacity = 0.025;
    for (int channel = 0; channel < 3; ++channel) {
        SCOPED_TRACE(channel);
        EXPECT_GE(mean[channel], pageColour[channel] * (1 - overlayOpacity) - 1);
        EXPECT_LE(mean[channel], pageColour[channel] + (255 - pageColour[channel]) * overlayOpacity + 1);
    }
    // The closing section, which the page reveals only when scrolled to, is drawn.
    EXPECT_GT(distinctColours(image, QRect(0, image.height() - 900, 440, 800)), 20);
    keepScreenshot(image, QStringLiteral("report_export.png"));
}

// The work report's range picker stays where it is while the subtitle beside it changes with the
// range: each segment is where it was before the click, so a second click lands on the segment the
// user aims at, at the main window's default and least sizes and a wide one, in both languages.
TEST_F(InsightsScreensTest, TheRangePickerStaysPutWhenTheSubtitleChanges)
{
    recordADay();
    router.switchInsightsSubmodule(NavigationRouter::InsightsSubmodule::report);
    for (const VeskLanguage::Value language : VeskLanguage::allCases) {
        VeskLanguage::setCurrent(language);
        delete root;
        root = nullptr;
        page = makePage();
        NarrativeReportModel* report = page->report();
        ASSERT_TRUE(report);
        window.resize(1100, 760);
        ASSERT_TRUE(show(page.get()));
        const int ranges = int(report->rangeLabels().size());
        ASSERT_GT(ranges, 1);
        const QStringList subtitles = report->rangeSubtitles();
        ASSERT_GT(QSet<QString>(subtitles.cbegin(), subtitles.cend()).size(), 1) << "the ranges' subtitles differ";
        for (const QSize size : {QSize(800 - 245, 600), QSize(680 - 245, 520), QSize(1100, 760)}) {
            SCOPED_TRACE(std::string(VeskLanguage(language).isEnglish() ? "en " : "zh ") + std::to_string(size.width()));
            window.resize(size);
            root->setSize(size);
            const auto segments = [&] {
                test::settle(window);
                QList<QPointF> where;
                for (int index = 0; index < ranges; ++index) {
                    QQuickItem* segment = nullptr;
                    for (QQuickItem* item : allItems())
                        segment = item->objectName() == QStringLiteral("timeRange:%1").arg(index) ? item : segment;
                    where.append(segment ? segment->mapToScene(QPointF(0, 0)) : QPointF(-1, -1));
                }
                return where;
            };
            report->setTimeRangeIndex(0);
            const QList<QPointF> first = segments();
            for (int index = 1; index < ranges; ++index) {
                SCOPED_TRACE(report->rangeSubtitle().toStdString());
                report->setTimeRangeIndex(index);
                const QList<QPointF> now = segments();
                for (int segment = 0; segment < ranges; ++segment) {
                    EXPECT_EQ(now[segment], first[segment]) << "segment " << segment;
                }
            }
            keepScreenshot(window.grabWindow(), QStringLiteral("report_ranges_%1_%2.png")
                                                    .arg(VeskLanguage(language).rawValue())
                                                    .arg(size.width()));
        }
    }
}

// The report's time ranges pressed with a report on screen: each shows its report in the web view
// or the empty state, and the window's items can be walked after every press, as the screens'
// checks walk them, with the web view in the tree.
TEST_F(InsightsScreensTest, TheReportsTimeRangesArePressedWithTheReportOnScreen)
{
    recordADay();
    router.switchInsightsSubmodule(NavigationRouter::InsightsSubmodule::report);
    page = makePage();
    ASSERT_TRUE(page->report() && page->report()->hasReport());
    ASSERT_TRUE(show(page.get()));
    const auto webViews = [&] {
        QList<QQuickItem*> found;
        for (QQuickItem* item : test::visibleItems(window))
            if (item->inherits("QQuickWebEngineView"))
                found.append(item);
        return found;
    };
    ASSERT_TRUE(spinUntil(
        [&] {
            const QList<QQuickItem*> views = webViews();
            return views.size() == 1 && views.first()->property("title").toString().startsWith("Vesk")
                && !views.first()->property("loading").toBool();
        },
        std::chrono::seconds(60)));
    for (const int range : {1, 2, 0}) {
        SCOPED_TRACE(range);
        QQuickItem* segment = test::visibleNamed(window, QStringLiteral("timeRange:%1").arg(range));
        ASSERT_TRUE(segment);
        QMetaObject::invokeMethod(segment, "clicked");
        test::settle(window);
        EXPECT_EQ(page->report()->timeRangeIndex(), range);
        EXPECT_EQ(webViews().size(), page->report()->hasReport() ? 1 : 0);
        EXPECT_FALSE(test::drawnItems(root).isEmpty());
    }
}

// The report's first screen where the main window shows it, at 800 × 600 and 680 × 520 (the page
// beside the sidebar) and larger, in both languages: the cue to scroll down sits below the last
// line of the intro, not over it.
TEST_F(InsightsScreensTest, TheReportsScrollCueSitsBelowTheIntro)
{
    recordADay();
    router.switchInsightsSubmodule(NavigationRouter::InsightsSubmodule::report);
    // Where the intro ends and the cue begins, in the page's own layout (the entrance animations
    // are ended first: they move what they show), with the height of the view they were laid out
    // in; into the title, where the test reads it, once the page has drawn them.
    const QString script = QStringLiteral(
        "(function () {"
        "  document.querySelectorAll('.animate-in, .scroll-hint').forEach(function (el) {"
        "    el.style.animation = 'none'; el.style.opacity = '1'; });"
        "  function top(el) { var y = 0; for (; el; el = el.offsetParent) y += el.offsetTop; return y; }"
        "  var intro = document.querySelector('.hero-subtitle');"
        "  var cue = document.querySelector('.scroll-hint');"
        "  var figures = window.innerHeight + ':' + (top(intro) + intro.offsetHeight) + ':' + top(cue);"
        "  requestAnimationFrame(function () { requestAnimationFrame(function () { document.title = '%1' + figures; }); });"
        "})();");
    int round = 0;
    for (const VeskLanguage::Value language : VeskLanguage::allCases) {
        VeskLanguage::setCurrent(language);
        delete root;
        root = nullptr;
        page = makePage();
        ASSERT_TRUE(page->report() && page->report()->hasReport());
        window.resize(1100, 760);
        ASSERT_TRUE(show(page.get()));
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
        auto* view = qobject_cast<QQuickItem*>(web);
        ASSERT_TRUE(view);
        for (const QSize size : {QSize(800 - 245, 600), QSize(680 - 245, 520), QSize(1100, 760)}) {
            SCOPED_TRACE(std::string(VeskLanguage(language).isEnglish() ? "en " : "zh ") + std::to_string(size.width()));
            window.resize(size);
            root->setSize(size);
            test::settle(window);
            // Measured once the page has taken the view's new height.
            QStringList figures;
            ASSERT_TRUE(spinUntil(
                [&] {
                    const QString token = QStringLiteral("m%1:").arg(++round);
                    QMetaObject::invokeMethod(web, "runJavaScript", Q_ARG(QString, script.arg(token)));
                    if (!spinUntil([&] { return web->property("title").toString().startsWith(token); }, std::chrono::seconds(20)))
                        return false;
                    figures = web->property("title").toString().mid(token.size()).split(u':');
                    return figures.size() == 3 && figures.at(0).toInt() == qRound(view->height());
                },
                std::chrono::seconds(60)));
            const double introBottom = figures.at(1).toDouble();
            const double cueTop = figures.at(2).toDouble();
            EXPECT_GE(cueTop, introBottom + 8) << "the cue covers the intro's last line (view " << figures.at(0).toStdString() << " tall)";
            QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
            window.update();
            ASSERT_TRUE(spinUntil([&] {
                if (frames.count() < 2)
                    window.update();
                return frames.count() >= 2;
            }));
            keepScreenshot(window.grabWindow(), QStringLiteral("report_first_screen_%1_%2.png")
                                                    .arg(size.width())
                                                    .arg(VeskLanguage(language).isEnglish() ? "en" : "zh"));
        }
    }
}

// The segments of the page's pickers (the sub-modules, the topics, the report's time ranges) in
// both languages: each is a radio button read out by its label and whether it is the one chosen, and an
// assistive program's press chooses it, as a click does.
TEST_F(InsightsScreensTest, AnAssistivePressChoosesAPickersSegment)
{
    struct LanguageBack {
        ~LanguageBack() { VeskLanguage::setCurrent(VeskLanguage::zhHans); }
    } languageBack;
    for (const VeskLanguage::Value language : VeskLanguage::allCases) {
        SCOPED_TRACE(VeskLanguage(language).isEnglish() ? "en" : "zh");
        VeskLanguage::setCurrent(language);
        delete root;
        root = nullptr;
        page = makePage();
        ASSERT_TRUE(show(page.get()));
        const auto press = [&](const QString& name, const QString& label) {
            SCOPED_TRACE(name.toStdString());
            test::settle(window);
            QQuickItem* segment = nullptr;
            for (QQuickItem* item : test::visibleItems(window))
                segment = item->objectName() == name ? item : segment;
            ASSERT_TRUE(segment);
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(segment);
            ASSERT_TRUE(element && element->actionInterface());
            EXPECT_EQ(element->role(), QAccessible::RadioButton);
            EXPECT_EQ(element->text(QAccessible::Name), label);
            EXPECT_FALSE(element->state().checked);
            ASSERT_TRUE(element->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            test::settle(window);
            EXPECT_TRUE(element->state().checked);
        };
        const QVariantList tabs = page->tabs();
        for (const int tab : {2, 0}) {
            press(QStringLiteral("topicTab:%1").arg(tab), tabs.at(tab).toMap().value(QStringLiteral("label")).toString());
            EXPECT_EQ(int(page->activeTab()), tab);
        }
        const QVariantList submodules = page->submodules();
        press(QStringLiteral("submodule:1"), submodules.at(1).toMap().value(QStringLiteral("label")).toString());
        EXPECT_EQ(page->submodule(), 1);
        ASSERT_TRUE(page->report());
        const QStringList ranges = page->report()->rangeLabels();
        EXPECT_EQ(ranges, (QStringList{L10n::string(QStringLiteral("今天")), L10n::string(QStringLiteral("本周")),
                                       L10n::string(QStringLiteral("单次录制"))}));
        for (const int range : {2, 1, 0}) {
            press(QStringLiteral("timeRange:%1").arg(range), ranges.at(range));
            EXPECT_EQ(page->report()->timeRangeIndex(), range);
        }
        press(QStringLiteral("submodule:0"), submodules.at(0).toMap().value(QStringLiteral("label")).toString());
        EXPECT_EQ(page->submodule(), 0);
    }
}

} // namespace
} // namespace vesk
