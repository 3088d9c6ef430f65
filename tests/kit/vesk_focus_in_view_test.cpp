// The focus follower keeps the keyboard's focus in sight when the focused item moves after the
// focus landed on it (a list places a row it made in the background only once it is made), and
// leaves alone a view that something else has scrolled since.
#include "support/quick_items.h"
#include "support/test_helpers.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

TEST(VeskFocusInViewTest, AFocusedItemThatMovesIsFollowedUntilSomethingElseScrollsTheView)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(300, 200);
    QString error;
    std::unique_ptr<QQuickItem> view =
        test::showQml(engine, window, R"(
        import QtQuick
        import Vesk.Ui.Kit
        Flickable {
            width: 300
            height: 200
            contentHeight: 2000
            VeskFocusInView {}
            // Made at the top of the content, as a list's row is before the list places it.
            Rectangle { objectName: "row"; width: 300; height: 30; activeFocusOnTab: true }
        })",
                      QUrl(QStringLiteral("qrc:/test/FocusInView.qml")), error);
    ASSERT_TRUE(view) << error.toStdString();
    QQuickItem* row = view->findChild<QQuickItem*>(QStringLiteral("row"));
    ASSERT_TRUE(row);
    row->forceActiveFocus(Qt::TabFocusReason);
    test::settle(window);
    ASSERT_TRUE(row->hasActiveFocus());
    EXPECT_EQ(view->property("contentY").toDouble(), 0) << "a focus that lands in view moves nothing";

    // Placed far down after the focus landed: the view follows it.
    row->setY(900);
    test::settle(window);
    EXPECT_TRUE(test::focusOutOfSight(window, *view).isEmpty()) << test::focusOutOfSight(window, *view).toStdString();

    // Scrolled back by someone else (a scroll bar, the wheel): the reader's place is kept when the
    // focused item moves again.
    view->setProperty("contentY", 0);
    test::settle(window);
    row->setY(1400);
    test::settle(window);
    EXPECT_EQ(view->property("contentY").toDouble(), 0);
}

} // namespace
} // namespace vesk
