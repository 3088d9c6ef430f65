// Escape with a tip showing over a sheet closes the sheet and the tip at once, through the window
// system's input as the keyboard gives it: the user meant the key for the sheet, whether it closes
// on Escape by its close policy or by an Escape shortcut of its content; over a sheet that takes
// no Escape, the tip goes alone. The tip takes no key.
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

TEST(PopupEscapeTest, OneEscapeWithATipShowingOverASheetClosesTheSheetAndTheTip)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const struct {
        const char* what;
        const char* sheetCloses;  // what the sheet declares to close on Escape
        bool closes;
    } cases[] = {
        {"by its close policy", "closePolicy: Popup.CloseOnEscape", true},
        {"by a shortcut of its content",
         "closePolicy: Popup.NoAutoClose\n Shortcut { sequence: \"Escape\"; onActivated: sheet.close() }", true},
        // The tip goes all the same.
        {"not at all", "closePolicy: Popup.NoAutoClose", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.resize(400, 300);
        QString error;
        std::unique_ptr<QQuickItem> view =
            test::showQml(engine, window, QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Vesk.Ui.Kit
            Item {
                width: 400
                height: 300
                VeskSheet {
                    id: sheet
                    objectName: "sheet"
                    visible: true
                    width: 300
                    height: 200
                    %1
                    Column {
                        TextField { objectName: "field"; focus: true; width: 200 }
                        VeskPressable {
                            id: help
                            text: "?"
                            VeskToolTip { objectName: "tip"; parent: help; visible: true; text: "What this does" }
                        }
                    }
                }
            })").arg(QString::fromLatin1(c.sheetCloses)).toUtf8(),
                          QUrl(QStringLiteral("qrc:/test/TipInSheet.qml")), error);
        ASSERT_TRUE(view) << error.toStdString();
        window.requestActivate();
        ASSERT_TRUE(test::spinUntil([&] { return window.isExposed() && window.isActive(); }));
        QObject* sheet = view->findChild<QObject*>(QStringLiteral("sheet"));
        QObject* tip = view->findChild<QObject*>(QStringLiteral("tip"));
        QQuickItem* field = view->findChild<QQuickItem*>(QStringLiteral("field"));
        ASSERT_TRUE(sheet && tip && field);
        ASSERT_TRUE(test::spinUntil([&] { return sheet->property("opened").toBool() && tip->property("opened").toBool(); }));
        field->forceActiveFocus();
        test::settle(window);

        qt_handleKeyEvent(&window, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        qt_handleKeyEvent(&window, QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        EXPECT_TRUE(test::spinUntil([&] { return !tip->property("opened").toBool(); })) << "the tip stays";
        if (c.closes) {
            EXPECT_TRUE(test::spinUntil([&] { return !sheet->property("visible").toBool(); })) << "the sheet stays";
        } else {
            EXPECT_TRUE(sheet->property("visible").toBool());
            EXPECT_TRUE(field->hasActiveFocus()) << "the keys left the field";
        }
    }
}

} // namespace
} // namespace vesk
