// The kit's scroll bars take no press while they have nothing to scroll: a button under the edge
// of a view whose content fits is pressed on its last pixels too. A view whose content overflows
// still has its bar, which takes the press.
#include "support/double_click.h"
#include "support/quick_items.h"
#include "support/test_helpers.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

TEST(VeskScrollBarTest, ABarWithNothingToScrollTakesNoPressAndOneWithSomethingDoes)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    struct Case {
        const char* name;
        const char* view; // a view 300 × 200 whose content holds `button` at its bottom right
        bool overflows;
    };
    const Case cases[] = {
        {"a flickable's bars", R"(
            Flickable {
                id: v
                width: 300; height: 200
                contentWidth: %1; contentHeight: %2
                ScrollBar.horizontal: VeskScrollBar { policy: ScrollBar.AsNeeded }
                ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }
                Edge { width: v.contentWidth; height: v.contentHeight }
            })",
         false},
        {"a scrolling view's bars", R"(
            VeskScrollView {
                width: 300; height: 200
                contentWidth: %1; contentHeight: %2
                Edge { width: %1; height: %2 }
            })",
         false},
        {"a flickable that scrolls", R"(
            Flickable {
                id: v
                width: 300; height: 200
                contentWidth: %1 + 200; contentHeight: %2 + 200
                ScrollBar.horizontal: VeskScrollBar { policy: ScrollBar.AsNeeded }
                ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }
                Edge { width: 300; height: 200 }
            })",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.resize(300, 200);
        const QString source = QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Vesk.Ui.Kit
            Item {
                width: 300; height: 200
                component Edge: Item {
                    Button {
                        objectName: "edgeButton"
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        width: 80; height: 30
                        property int presses: 0
                        onClicked: presses += 1
                    }
                }
                %3
            })").arg(QString::fromUtf8(c.view)).arg(300).arg(200);
        QString error;
        std::unique_ptr<QQuickItem> root =
            test::showQml(engine, window, source.toUtf8(), QUrl(QStringLiteral("qrc:/test/ScrollBar.qml")), error);
        ASSERT_TRUE(root) << error.toStdString();
        QQuickItem* button = root->findChild<QQuickItem*>(QStringLiteral("edgeButton"));
        ASSERT_TRUE(button);
        test::settle(window);
        // Two pixels in from the button's bottom right corner: under both bars' strips.
        const QPointF corner = button->mapToScene(QPointF(button->width() - 2, button->height() - 2));
        int inputTime = 0;
        test::clickAt(window, corner, inputTime);
        test::settle(window);
        EXPECT_EQ(button->property("presses").toInt(), c.overflows ? 0 : 1) << test::namesUnder(window, corner).toStdString();
        // Clear of the bars, the button always takes the press.
        test::clickAt(window, test::sceneCentre(*button) - QPointF(20, 8), inputTime);
        test::settle(window);
        EXPECT_EQ(button->property("presses").toInt(), c.overflows ? 1 : 2);
    }
}

// A scroll shows the bar that scrolls and no other: the style's own bars, once left in the
// view under the kit's pair, followed the kit's bars' `active` and drew stray pills (one at the
// foot of a view that cannot scroll sideways, one at the top of the vertical bar's strip).
TEST(VeskScrollBarTest, AScrollShowsOnlyTheBarThatScrolls)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(300, 200);
    QString error;
    std::unique_ptr<QQuickItem> root = test::showQml(engine, window, R"(
        import QtQuick
        import QtQuick.Controls
        import Vesk.Ui.Kit
        VeskScrollView {
            width: 300; height: 200
            contentWidth: availableWidth; contentHeight: 900
            readonly property var ownBars: [ScrollBar.vertical, ScrollBar.horizontal]
            Rectangle { width: 300; height: 900; color: "white" }
        })", QUrl(QStringLiteral("qrc:/test/ScrollingView.qml")), error);
    ASSERT_TRUE(root) << error.toStdString();
    test::settle(window);
    const QVariantList own = root->property("ownBars").toList();
    ASSERT_EQ(own.size(), 2);
    auto* vertical = own.at(0).value<QQuickItem*>();
    auto* horizontal = own.at(1).value<QQuickItem*>();
    ASSERT_TRUE(vertical && horizontal);
    // Every bar in the view is one of its own two.
    for (QQuickItem* bar : root->findChildren<QQuickItem*>()) {
        if (bar->inherits("QQuickScrollBar")) {
            EXPECT_TRUE(bar == vertical || bar == horizontal) << bar->metaObject()->className();
        }
    }

    // A flick, as a wheel's notches give one.
    auto* flickable = root->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(flickable && flickable->inherits("QQuickFlickable"));
    ASSERT_TRUE(QMetaObject::invokeMethod(flickable, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -1500)));
    ASSERT_TRUE(test::spinUntil([&] { return vertical->property("position").toReal() > 0.0; }));
    ASSERT_TRUE(test::spinUntil([&] { return vertical->property("active").toBool(); }));
    QStringList drawn;
    for (QQuickItem* bar : root->findChildren<QQuickItem*>()) {
        if (bar->inherits("QQuickScrollBar") && bar->isVisible() && bar->property("active").toBool())
            drawn.append(bar == vertical ? QStringLiteral("vertical") : QString::fromUtf8(bar->metaObject()->className()));
    }
    EXPECT_EQ(drawn.join(QStringLiteral(", ")).toStdString(), "vertical");
}

} // namespace
} // namespace vesk
