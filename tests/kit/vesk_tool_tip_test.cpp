// A tooltip goes when what it explains leaves the place the pointer found it at: pushed down by a
// notice that came above it (kept open, the tip lay over the notice's "撤销"), removed from its
// list, hidden; and it comes again with the next hover. It lies over no control the user may
// press, and goes when one comes under it.
#include "support/quick_items.h"
#include "support/test_helpers.h"

#include <QMouseEvent>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vesk {
namespace {

// Moves the pointer onto the middle of `owner`, as a hover that shows its tip; returns the point.
QPointF hoverOnto(QQuickWindow& window, const QQuickItem& owner)
{
    const QPointF at = owner.mapToScene(QPointF(owner.width() / 2, owner.height() / 2));
    QMouseEvent move(QEvent::MouseMove, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
    return at;
}

TEST(VeskToolTipTest, ATipGoesWhenItsOwnerLeavesThePointersPlace)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    const struct {
        const char* what;
        std::function<void(QQuickItem& root)> change;
    } cases[] = {
        {"a notice came above it", [](QQuickItem& root) { root.setProperty("noticeHeight", 40); }},
        {"its row was removed",
         [](QQuickItem& root) {
             root.setProperty("rows", 0);
             // (As the event loop of the application takes the row down.)
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         }},
        {"it was hidden", [](QQuickItem& root) { root.setProperty("ownerShown", false); }},
        {"the list moved", [](QQuickItem& root) { root.setProperty("listShift", 30); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        QQuickWindow window;
        window.resize(300, 240);
        QString error;
        std::unique_ptr<QQuickItem> root =
            test::showQml(engine, window, R"(
            import QtQuick
            import Vesk.Ui.Kit
            Item {
                width: 300
                height: 240
                property real noticeHeight: 0
                property int rows: 1
                property bool ownerShown: true
                property real listShift: 0
                Column {
                    y: 60
                    Rectangle { width: 300; height: noticeHeight; color: "gold" }
                    Item {
                        width: 300
                        height: 100
                        Repeater {
                            model: rows
                            VeskPressable {
                                id: owner
                                objectName: "owner"
                                y: listShift
                                visible: ownerShown
                                width: 200
                                height: 30
                                text: "Delete"
                                VeskToolTip { objectName: "tip"; visible: owner.hovered; text: "Delete this task" }
                            }
                        }
                    }
                }
            })",
                          QUrl(QStringLiteral("qrc:/test/ToolTip.qml")), error);
        ASSERT_TRUE(root) << error.toStdString();
        // The shown owner's tip; a removed row takes its tip with it.
        const auto shownTip = [&]() -> QPointer<QObject> {
            QQuickItem* owner = test::visibleNamed(window, QStringLiteral("owner"));
            return owner ? owner->findChild<QObject*>(QStringLiteral("tip")) : nullptr;
        };
        const auto isOpen = [](const QPointer<QObject>& tip) { return tip && tip->property("opened").toBool(); };
        const auto tipOpen = [&] { return isOpen(shownTip()); };
        const auto hover = [&](QPointF at) {
            QMouseEvent move(QEvent::MouseMove, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &move);
        };
        test::settle(window);
        QQuickItem* owner = test::visibleNamed(window, QStringLiteral("owner"));
        ASSERT_TRUE(owner);
        const QPointF at = hoverOnto(window, *owner);
        ASSERT_TRUE(test::spinUntil(tipOpen)) << "the tip never showed";
        const QPointer<QObject> tip = shownTip();

        each.change(*root);
        EXPECT_TRUE(test::spinUntil([&] { return !isOpen(tip); })) << "the tip stayed";

        // Put back where it was, the owner shows its tip again on the next hover.
        root->setProperty("noticeHeight", 0);
        root->setProperty("rows", 1);
        root->setProperty("ownerShown", true);
        root->setProperty("listShift", 0);
        test::settle(window);
        hover(at + QPointF(0, 120));
        test::settle(window);
        hover(at);
        EXPECT_TRUE(test::spinUntil(tipOpen)) << "the tip did not come again";
    }
}

// The same for a tip shown by a hover handler on a plain item (such an item has no hover of its own
// to read), and for a tip still waiting for its delay: it never opens once its owner left the
// pointer's place, nor warns that it has no window to open in.
TEST(VeskToolTipTest, ATipOfAHoverHandlerOrStillWaitingGoesWithItsOwner)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    test::QmlWarnings warnings;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    const struct {
        const char* what;
        // Whether the change comes before the tip opens.
        bool whileWaiting;
        std::function<void(QQuickItem& root)> change;
    } cases[] = {
        {"moved while it showed", false, [](QQuickItem& root) { root.setProperty("shift", 40); }},
        {"moved while it waited", true, [](QQuickItem& root) { root.setProperty("shift", 40); }},
        {"its row removed while it waited", true, [](QQuickItem& root) { root.setProperty("rows", 1); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        QQuickWindow window;
        window.resize(300, 240);
        QString error;
        std::unique_ptr<QQuickItem> root =
            test::showQml(engine, window, R"(
            import QtQuick
            import Vesk.Ui.Kit
            Item {
                width: 300
                height: 240
                property int rows: 2
                property real shift: 0
                ListView {
                    y: 20 + shift
                    width: 300
                    height: 200
                    model: rows
                    delegate: Item {
                        width: 300
                        height: 40
                        Item {
                            objectName: "owner" + index
                            width: 200
                            height: 30
                            HoverHandler { id: hover }
                            VeskToolTip { objectName: "tip"; visible: hover.hovered; delay: 200; text: "Delete this task" }
                        }
                    }
                }
            })",
                          QUrl(QStringLiteral("qrc:/test/HandlerToolTip.qml")), error);
        ASSERT_TRUE(root) << error.toStdString();
        test::settle(window);
        QQuickItem* owner = test::visibleNamed(window, QStringLiteral("owner1"));
        ASSERT_TRUE(owner);
        const QPointer<QObject> tip = owner->findChild<QObject*>(QStringLiteral("tip"));
        ASSERT_TRUE(tip);
        hoverOnto(window, *owner);
        // Started after the tip's own delay and running longer, this one's end means the tip's
        // delay is over.
        bool delayOver = false;
        QTimer::singleShot(400, [&] { delayOver = true; });
        if (!each.whileWaiting) {
            ASSERT_TRUE(test::spinUntil([&] { return tip && tip->property("opened").toBool(); })) << "the tip never showed";
        }
        each.change(*root);
        ASSERT_TRUE(test::spinUntil([&] { return delayOver; }));
        EXPECT_TRUE(test::spinUntil([&] { return !tip || !tip->property("visible").toBool(); })) << "the tip stayed";
        EXPECT_FALSE(tip && tip->property("opened").toBool());
        EXPECT_EQ(warnings.take().join(u'\n').toStdString(), "");
        root.reset();
    }
}

// The scene rectangle a shown tip's card covers.
QRectF cardRect(const QObject& tip)
{
    const auto* card = tip.property("card").value<QObject*>();
    const auto* background = card ? card->property("background").value<QQuickItem*>() : nullptr;
    return background ? background->mapRectToScene(QRectF(0, 0, background->width(), background->height())) : QRectF();
}

// A tip shown where Qt would put it (above its control) covered what lay there: a notice's
// "撤销 · 知道了" above a calendar's day header, the row above a sidebar row's ⋯, a staged file's
// chip above the composer's "+". It goes to a side that covers no control and no card, and leaves
// one that comes under it: to another side, else away.
TEST(VeskToolTipTest, ATipLiesOverNoControlTheUserMayPress)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    const struct {
        const char* what;
        const char* around;  // the controls near the owner, laid out in a 300 x 240 window
        int controls = 2;
    } cases[] = {
        {"a notice's buttons above it",
         R"(Row { y: 40; x: 40; spacing: 8
                  VeskPressable { objectName: "control"; width: 60; height: 24; text: "撤销" }
                  VeskPressable { objectName: "control"; width: 60; height: 24; text: "知道了" } })"},
        {"rows above and below it",
         R"(Repeater { model: [40, 104]
                  VeskPressable { objectName: "control"; y: modelData; width: 120; height: 30; text: "Row" } })"},
        {"a field and a tapped card above and below it",
         R"(TextInput { objectName: "control"; y: 40; width: 160; height: 24; text: "typed" }
            Rectangle { objectName: "control"; y: 104; width: 160; height: 30; TapHandler { } })"},
        // A board's cards: above and below it in its day, the days before and after beside it;
        // the free room lies past the card above.
        {"cards on every side",
         R"(VeskPressable { objectName: "control"; x: 40; y: 36; width: 80; height: 30; text: "Above" }
            VeskPressable { objectName: "control"; x: 40; y: 104; width: 80; height: 30; text: "Below" }
            VeskPressable { objectName: "control"; x: 0; y: 36; width: 36; height: 98; text: "Before" }
            VeskPressable { objectName: "control"; x: 124; y: 36; width: 80; height: 98; text: "After" })",
         4},
        // A composer's staged file above it and a sent message's bubble below it: boxes the user
        // reads as one thing each, that hold a name and a ✖ or a text but take no press themselves.
        {"a file's chip above it and a message's bubble below it",
         R"(Rectangle { objectName: "control"; x: 20; y: 36; width: 200; height: 30; radius: 11; color: "#eeeeee"
                Text { x: 150; y: 8; text: "f5.txt" }
                VeskPressable { x: 180; y: 4; width: 16; height: 16; text: "✖" } }
            Rectangle { objectName: "control"; x: 20; y: 104; width: 140; height: 30; radius: 11; color: "#f4efe6"
                Text { x: 100; y: 8; text: "hello" } })"},
        // A rail's rows above and below it and its page's heading after it: the heading is read.
        {"rows above and below it and a heading after it",
         R"(Repeater { model: [36, 104]
                  VeskPressable { objectName: "control"; x: 40; y: modelData; width: 80; height: 30; text: "Row" } }
            Text { objectName: "heading"; x: 130; y: 72; text: "Scope"; font.pixelSize: 20 })"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        QQuickWindow window;
        window.resize(300, 240);
        QString error;
        std::unique_ptr<QQuickItem> root = test::showQml(engine, window, QStringLiteral(R"(
            import QtQuick
            import Vesk.Ui.Kit
            Item {
                width: 300
                height: 240
                %1
                VeskPressable {
                    id: owner
                    objectName: "owner"
                    x: 40
                    y: 70
                    width: 80
                    height: 30
                    text: "⋯"
                    VeskToolTip { objectName: "tip"; visible: owner.hovered; text: "More for this row" }
                }
            })").arg(QString::fromUtf8(each.around)).toUtf8(),
                                                         QUrl(QStringLiteral("qrc:/test/PlacedTip.qml")), error);
        ASSERT_TRUE(root) << error.toStdString();
        test::settle(window);
        QQuickItem* owner = test::visibleNamed(window, QStringLiteral("owner"));
        ASSERT_TRUE(owner);
        const QPointer<QObject> tip = owner->findChild<QObject*>(QStringLiteral("tip"));
        ASSERT_TRUE(tip);
        hoverOnto(window, *owner);
        ASSERT_TRUE(test::spinUntil([&] { return tip->property("opened").toBool(); })) << "the tip never showed";
        test::settle(window);
        const QRectF card = cardRect(*tip);
        ASSERT_FALSE(card.isEmpty());
        EXPECT_TRUE(QRectF(0, 0, 300, 240).contains(card)) << "the tip left the window";
        EXPECT_FALSE(card.intersects(owner->mapRectToScene(QRectF(0, 0, owner->width(), owner->height()))))
            << "the tip lies over its own control";
        int controls = 0;
        for (const QQuickItem* control : test::visibleItems(window)) {
            if (control->objectName() != QLatin1String("control"))
                continue;
            ++controls;
            EXPECT_FALSE(card.intersects(control->mapRectToScene(QRectF(0, 0, control->width(), control->height()))))
                << "the tip lies over a control at " << control->x() << ", " << control->y();
        }
        EXPECT_EQ(controls, each.controls);
        if (const QQuickItem* heading = test::visibleNamed(window, QStringLiteral("heading"))) {
            const QRectF words(0, 0, heading->property("contentWidth").toReal(), heading->property("contentHeight").toReal());
            EXPECT_FALSE(card.intersects(heading->mapRectToScene(words))) << "the tip lies over the heading";
        }
    }

    // A notice that comes where the tip lies moves it to a free side, or sends it away where the
    // notice leaves none.
    for (const char* noticeHeight : {"56", "200"}) {
        SCOPED_TRACE(noticeHeight);
        QQuickWindow window;
        window.resize(300, 240);
        QString error;
        std::unique_ptr<QQuickItem> root = test::showQml(engine, window, QStringLiteral(R"(
            import QtQuick
            import Vesk.Ui.Kit
            Item {
                width: 300
                height: 240
                property bool notice: false
                VeskPressable {
                    id: owner
                    objectName: "owner"
                    x: 40
                    y: 100
                    width: 80
                    height: 30
                    text: "Day"
                    VeskToolTip { objectName: "tip"; visible: owner.hovered; text: "Plan this day" }
                }
                Rectangle {
                    visible: notice
                    y: 40
                    width: 300
                    height: %1
                    color: "gold"
                    Item {
                        width: 300
                        height: parent.height
                        // A notice's button beside the owner, and one that fills the rest.
                        VeskPressable { objectName: "button"; y: 8; width: 300; height: 40; text: "撤销" }
                        VeskPressable { objectName: "button"; y: 56; width: 300; height: Math.max(0, parent.height - 56); text: "知道了" }
                    }
                }
            })").arg(QString::fromLatin1(noticeHeight)).toUtf8(),
                                                         QUrl(QStringLiteral("qrc:/test/NoticeOverTip.qml")), error);
        ASSERT_TRUE(root) << error.toStdString();
        test::settle(window);
        QQuickItem* owner = test::visibleNamed(window, QStringLiteral("owner"));
        ASSERT_TRUE(owner);
        const QPointer<QObject> tip = owner->findChild<QObject*>(QStringLiteral("tip"));
        hoverOnto(window, *owner);
        ASSERT_TRUE(test::spinUntil([&] { return tip && tip->property("opened").toBool(); })) << "the tip never showed";
        ASSERT_LE(cardRect(*tip).bottom(), owner->mapToScene(QPointF(0, 0)).y()) << "the tip is not above its control";
        root->setProperty("notice", true);
        const auto coversAButton = [&] {
            for (const QQuickItem* button : test::visibleItems(window)) {
                if (button->objectName() == QLatin1String("button") && button->height() > 0
                    && cardRect(*tip).intersects(button->mapRectToScene(QRectF(0, 0, button->width(), button->height()))))
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(test::spinUntil([&] { return !tip->property("visible").toBool() || !coversAButton(); }))
            << "the tip stays over the notice";
        test::settle(window);
        EXPECT_FALSE(tip->property("visible").toBool() && coversAButton()) << "the tip came back over the notice";
        if (QByteArray(noticeHeight) == "200") {
            EXPECT_FALSE(tip->property("visible").toBool()) << "the tip found a free side where there was none";
        } else {
            EXPECT_TRUE(tip->property("visible").toBool()) << "the tip went though a side was free";
        }
    }
}

} // namespace
} // namespace vesk
