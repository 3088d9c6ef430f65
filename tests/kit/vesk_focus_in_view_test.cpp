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

// A focused control that goes hands the focus back to the scope around it (a loader here, a pane,
// a focus scope): the view stays where the user had it, though the scope does not show whole.
// Scrolled to the scope, it moved the rows under a pointer that had not moved.
TEST(VeskFocusInViewTest, AFocusHandedBackToItsScopeMovesNothing)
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
            contentY: 600
            VeskFocusInView {}
            Loader {
                objectName: "scope"
                // Taller than the view and not filling it: shown, it would be put at the view's top.
                y: 650
                width: 300
                height: 1200
                sourceComponent: Item {
                    Rectangle { objectName: "control"; y: 50; width: 30; height: 30; activeFocusOnTab: true }
                }
            }
        })",
                      QUrl(QStringLiteral("qrc:/test/FocusHandedBack.qml")), error);
    ASSERT_TRUE(view) << error.toStdString();
    auto* control = view->findChild<QQuickItem*>(QStringLiteral("control"));
    ASSERT_TRUE(control);
    control->forceActiveFocus(Qt::MouseFocusReason);
    test::settle(window);
    ASSERT_TRUE(control->hasActiveFocus());
    ASSERT_EQ(view->property("contentY").toDouble(), 600) << "a focus that lands in view moves nothing";
    for (const bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "hidden" : "removed");
        control->forceActiveFocus(Qt::MouseFocusReason);
        test::settle(window);
        if (hide)
            control->setVisible(false);
        else
            delete control;
        test::settle(window);
        EXPECT_EQ(view->property("contentY").toDouble(), 600);
        if (hide)
            control->setVisible(true);
    }
}

} // namespace
} // namespace vesk
