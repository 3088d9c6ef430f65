// The row keeper and the focus follower in one view agree: a control that Tab brings into view
// stays in view though the list learns a shorter end on the way, and a list made anew while it
// holds the focus itself keeps its rows where they were, its first row made current by nobody.
#include "support/quick_items.h"
#include "support/test_helpers.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

class VeskKeepRowsInPlaceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    QQuickItem* show(const QByteArray& qml)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(300, 200);
        QString error;
        view = test::showQml(engine, window, qml, QUrl(QStringLiteral("qrc:/test/KeepRows.qml")), error);
        EXPECT_TRUE(view) << error.toStdString();
        test::settle(window);
        return view.get();
    }

    test::QmlWarnings warnings;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
};

// At its end, the view is moved back to its top by the keys (Tab onto a control there) or by the
// scroll bar held and dragged. On the way up the content's end comes up by 100 (a list learning
// that the rows it makes there are shorter than it guessed), which the keeper took for rows lost at
// the end: it held the view at its end, and the follower, finding the view moved by someone else,
// left the focus 1700 px above the view.
TEST_F(VeskKeepRowsInPlaceTest, AViewMovedUpByTheKeysOrItsBarStaysThereThoughTheEndComesUp)
{
    for (const bool byKeys : {true, false}) {
        SCOPED_TRACE(byKeys ? "Tab" : "the scroll bar");
        QQuickItem* flickable = show(R"(
            import QtQuick
            import QtQuick.Controls
            import Vesk.Ui.Kit
            Flickable {
                width: 300
                height: 200
                contentHeight: 2000
                contentY: 1800
                onContentYChanged: if (contentY < 1000) contentHeight = 1900
                ScrollBar.vertical: VeskScrollBar { objectName: "bar" }
                VeskFocusInView {}
                VeskKeepRowsInPlace {}
                Rectangle { objectName: "top"; y: 100; width: 280; height: 30; activeFocusOnTab: true }
            })");
        ASSERT_TRUE(flickable);
        ASSERT_EQ(flickable->property("contentY").toDouble(), 1800);
        if (byKeys) {
            auto* top = flickable->findChild<QQuickItem*>(QStringLiteral("top"));
            ASSERT_TRUE(top);
            top->forceActiveFocus(Qt::TabFocusReason);
            test::settle(window);
            ASSERT_TRUE(top->hasActiveFocus());
            EXPECT_EQ(test::focusOutOfSight(window, *flickable).toStdString(), "");
        } else {
            auto* bar = flickable->findChild<QQuickItem*>(QStringLiteral("bar"));
            ASSERT_TRUE(bar);
            // The handle (a tenth of the bar) sits at the bar's foot; dragged up by half the bar.
            const QPoint handle = bar->mapToScene(QPointF(bar->width() / 2, bar->height() - 5)).toPoint();
            QTest::mouseMove(&window, handle);
            QTest::mousePress(&window, Qt::LeftButton, {}, handle);
            QTest::mouseMove(&window, handle - QPoint(0, 100));
            test::settle(window);
            EXPECT_LT(flickable->property("contentY").toDouble(), 1000);
            QTest::mouseRelease(&window, Qt::LeftButton, {}, handle - QPoint(0, 100));
            test::settle(window);
            EXPECT_LT(flickable->property("contentY").toDouble(), 1000);
        }
        EXPECT_EQ(flickable->property("contentHeight").toDouble(), 1900);
        EXPECT_EQ(warnings.take().join(u'\n').toStdString(), "");
        view.reset();
    }
}

// A list whose rows are made anew with each new count (their places guessed again), scrolled to
// its end, gets a row more while it holds the focus itself: the control that had it went with its
// row's part. Qt makes the first row of a list made anew its current row, hands it the list's
// focus and keeps it in view as the rows move: the follower scrolled to it, and the keeper and the
// list moved the view back and forth until the script's stack ran out.
TEST_F(VeskKeepRowsInPlaceTest, AListMadeAnewKeepsItsRowsAndMakesNoRowCurrent)
{
    QQuickItem* list = show(R"(
        import QtQuick
        import Vesk.Ui.Kit
        ListView {
            id: list
            width: 300
            height: 200
            property int rows: 20
            property int closed: -1
            model: rows
            VeskFocusInView {}
            VeskKeepRowsInPlace { rowKey: function(index) { return "row-" + index } }
            delegate: Rectangle {
                required property int index
                objectName: "row-" + index
                width: 300
                height: 30 + (index % 3) * 20
                Loader {
                    active: index !== list.closed
                    sourceComponent: Rectangle { objectName: "control"; width: 20; height: 20; activeFocusOnTab: true }
                }
            }
        })");
    ASSERT_TRUE(list);
    for (int i = 0; i < 3; ++i) {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        test::settle(window);
    }
    const auto places = [&] { return test::placesByName(window, {QStringLiteral("row-")}); };
    const std::map<std::string, qreal> before = places();
    ASSERT_TRUE(before.count("row-19")) << ::testing::PrintToString(before);
    QQuickItem* control = nullptr;
    for (QQuickItem* item : test::visibleItems(window)) {
        if (item->objectName() == QLatin1String("control") && item->parentItem()->parentItem()->objectName() == QLatin1String("row-19"))
            control = item;
    }
    ASSERT_TRUE(control);
    control->forceActiveFocus(Qt::TabFocusReason);
    list->setProperty("closed", 19);
    test::settle(window);
    ASSERT_TRUE(list->hasActiveFocus());
    ASSERT_EQ(places(), before);

    list->setProperty("rows", 21);
    test::settle(window);
    test::settle(window);
    EXPECT_EQ(test::stillShown(places(), before), before);
    EXPECT_EQ(list->property("currentIndex").toInt(), -1);
    EXPECT_EQ(warnings.take().join(u'\n').toStdString(), "");
}

} // namespace
} // namespace vesk
