// A sheet opens with the keys in its first text field only where that field is in sight, else on its
// first control in sight: a field further down a scrolling view (a recording's report ends with its
// feedback's note) once took the focus, and the view scrolled to its end, the top of the sheet out
// of sight.
#include "ui/kit/row_removal_focus.h"

#include "support/quick_items.h"
#include "support/test_helpers.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

TEST(VeskSheetTest, OpensWithTheFocusInTheFirstFieldInSightAndTheViewAtItsTop)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    RowRemovalFocus keys;
    const struct {
        const char* what;
        int fieldTop;  // where the field lies in the scrolling view's content, 200 high in a 150 view
        bool focused;
    } cases[] = {
        {"at the view's top", 0, true},
        {"past the view's foot", 400, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.resize(400, 300);
        QString error;
        std::unique_ptr<QQuickItem> view = test::showQml(engine, window, QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Vesk.Ui.Kit
            Item {
                width: 400
                height: 300
                VeskSheet {
                    objectName: "sheet"
                    visible: true
                    width: 300
                    height: 200
                    Flickable {
                        objectName: "scroller"
                        width: 280
                        height: 150
                        clip: true
                        contentHeight: 450
                        VeskPressable { objectName: "summary"; text: "Summary"; width: 100; height: 24 }
                        TextField { objectName: "field"; y: %1; width: 200 }
                    }
                }
            })").arg(c.fieldTop).toUtf8(), QUrl(QStringLiteral("qrc:/test/SheetFocus.qml")), error);
        ASSERT_TRUE(view) << error.toStdString();
        QObject* sheet = view->findChild<QObject*>(QStringLiteral("sheet"));
        QQuickItem* field = view->findChild<QQuickItem*>(QStringLiteral("field"));
        QQuickItem* scroller = view->findChild<QQuickItem*>(QStringLiteral("scroller"));
        QQuickItem* summary = view->findChild<QQuickItem*>(QStringLiteral("summary"));
        ASSERT_TRUE(sheet && field && scroller && summary);
        window.requestActivate();
        ASSERT_TRUE(test::spinUntil([&] { return sheet->property("opened").toBool(); }));
        EXPECT_TRUE(test::spinUntil([&] { return test::settle(window), (c.focused ? field : summary)->hasActiveFocus(); }));
        test::settle(window);
        EXPECT_EQ(field->hasActiveFocus(), c.focused);
        EXPECT_EQ(scroller->property("contentY").toReal(), 0.0);
        // Either way the keys are in the sheet.
        const QQuickItem* focused = window.activeFocusItem();
        bool inSheet = false;
        for (const QQuickItem* up = focused; up && !inSheet; up = up->parentItem())
            inSheet = up == sheet->property("contentItem").value<QQuickItem*>()->parentItem();
        EXPECT_TRUE(inSheet) << (focused ? focused->metaObject()->className() : "nothing");
    }
}

} // namespace
} // namespace vesk
