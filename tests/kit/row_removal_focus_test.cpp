// A row removed by a control of its own keeps the keyboard in its list: the focus goes to the
// same control of the row that took its place, of the row before it when the last went, and to
// the list when none is left
// (or what Tab reaches after it). A control that only hides, and a focus someone else placed, are
// left alone.
#include "ui/kit/row_removal_focus.h"

#include "support/quick_items.h"
#include "support/test_helpers.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

// Rows "a" to "d", each with a "remove" button that removes its row, a "hide" button that only
// hides itself and an "ask" button whose confirmation removes the row; fields before and after the list. `%1` is the list: a list view or a column of a Repeater.
const char* const listView = R"(
    ListView {
        id: list
        objectName: "list"
        width: 300; height: 200
        property Item focusAfter: null
        model: ListModel { id: rows }
        Component.onCompleted: { for (const key of ["a", "b", "c", "d"]) rows.append({key: key}) }
        function removeRow(key) {
            for (let i = 0; i < rows.count; ++i) if (rows.get(i).key === key) { rows.remove(i); break }
            if (focusAfter) focusAfter.forceActiveFocus()
        }
        delegate: Row {
            required property string key
            Button { objectName: "remove"; property string row: key; text: "x"; onClicked: list.removeRow(key) }
            Button { objectName: "hide"; text: "h"; onClicked: visible = false }
            Button { objectName: "ask"; property string row: key; text: "?"; onClicked: { asking.key = key; asking.open() } }
        }
    })";
const char* const repeaterColumn = R"(
    Column {
        id: list
        objectName: "list"
        property Item focusAfter: null
        property var keys: ["a", "b", "c", "d"]
        function removeRow(key) {
            keys = keys.filter(k => k !== key)
            if (focusAfter) focusAfter.forceActiveFocus()
        }
        Repeater {
            model: list.keys
            Row {
                required property string modelData
                Button { objectName: "remove"; property string row: modelData; text: "x"; onClicked: list.removeRow(modelData) }
                Button { objectName: "hide"; text: "h"; onClicked: visible = false }
                Button { objectName: "ask"; property string row: modelData; text: "?"; onClicked: { asking.key = modelData; asking.open() } }
            }
        }
    })";

class RowRemovalFocusTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(300, 300);
        const QString source = QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            Column {
                TextField { objectName: "before" }
                Item {
                    width: 300; height: 200
                    %1
                }
                TextField { objectName: "after" }
                // A confirmation a row opens, whose yes removes the row.
                Popup {
                    id: asking
                    property string key
                    focus: true
                    modal: true
                    closePolicy: Popup.CloseOnEscape
                    Button { objectName: "yes"; focus: true; text: "yes"; onClicked: { list.removeRow(asking.key); asking.close() } }
                }
            })").arg(QString::fromUtf8(GetParam()));
        QString error;
        root = test::showQml(engine, window, source.toUtf8(), QUrl(QStringLiteral("qrc:/test/RowRemovalFocus.qml")), error);
        ASSERT_TRUE(root) << error.toStdString();
        window.requestActivate();
        test::settle(window);
    }

    QQuickItem* control(const QString& name, const QString& row) const
    {
        for (QQuickItem* item : test::visibleItems(window)) {
            if (item->objectName() == name && (row.isEmpty() || item->property("row").toString() == row))
                return item;
        }
        return nullptr;
    }

    // Presses the focused control with the keyboard, then lets the window lay out.
    void pressFocused()
    {
        QTest::keyClick(&window, Qt::Key_Space);
        test::settle(window);
        test::settle(window);
    }

    QString focusedRow() const
    {
        QQuickItem* focused = window.activeFocusItem();
        return focused ? focused->objectName() + QLatin1Char(':') + focused->property("row").toString() : QStringLiteral("(none)");
    }

    RowRemovalFocus focus;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

TEST_P(RowRemovalFocusTest, TheFocusGoesToTheSameControlOfTheNextRowThenThePreviousThenTheList)
{
    QQuickItem* b = control(QStringLiteral("remove"), QStringLiteral("b"));
    ASSERT_TRUE(b);
    b->forceActiveFocus(Qt::TabFocusReason);
    pressFocused();
    EXPECT_EQ(focusedRow(), QStringLiteral("remove:c")) << "the row that took its place";
    EXPECT_TRUE(window.activeFocusItem()->property("visualFocus").toBool()) << "reached by the keys, it shows its focus";

    control(QStringLiteral("remove"), QStringLiteral("d"))->forceActiveFocus(Qt::TabFocusReason);
    pressFocused();
    EXPECT_EQ(focusedRow(), QStringLiteral("remove:c")) << "the last row went: the one before it";

    pressFocused();
    pressFocused();
    // No row left: the list takes the focus where Tab stops at it; this one is no stop, and the
    // control after it does, not the window's first.
    EXPECT_EQ(focusedRow(), QStringLiteral("after:")) << focusedRow().toStdString();
}

TEST_P(RowRemovalFocusTest, AControlThatHidesOrAFocusPlacedElsewhereIsLeftAlone)
{
    QQuickItem* hide = control(QStringLiteral("hide"), QString());
    ASSERT_TRUE(hide);
    hide->forceActiveFocus(Qt::TabFocusReason);
    pressFocused();
    EXPECT_FALSE(hide->isVisible());
    QQuickItem* focused = window.activeFocusItem();
    EXPECT_TRUE(!focused || focused == hide || !focused->isVisible()) << focusedRow().toStdString()
        << ": no other row's control takes the focus of one that hid in its row";

    // The removal gives the focus to a field of its own choosing: it keeps it.
    QQuickItem* a = control(QStringLiteral("remove"), QStringLiteral("a"));
    ASSERT_TRUE(a);
    QQuickItem* field = control(QStringLiteral("before"), QString());
    QQuickItem* list = control(QStringLiteral("list"), QString());
    ASSERT_TRUE(field && list);
    list->setProperty("focusAfter", QVariant::fromValue(field));
    a->forceActiveFocus(Qt::TabFocusReason);
    pressFocused();
    EXPECT_EQ(focusedRow(), QStringLiteral("before:"));
}

TEST_P(RowRemovalFocusTest, ARowRemovedByTheConfirmationItOpenedIsFollowedOnceTheConfirmationCloses)
{
    QQuickItem* b = control(QStringLiteral("ask"), QStringLiteral("b"));
    ASSERT_TRUE(b);
    b->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&window, Qt::Key_Space);
    ASSERT_TRUE(test::spinUntil([&] { return test::settle(window), focusedRow() == QStringLiteral("yes:"); })) << focusedRow().toStdString();
    pressFocused();
    EXPECT_EQ(focusedRow(), QStringLiteral("ask:c"));
}

INSTANTIATE_TEST_SUITE_P(Lists, RowRemovalFocusTest, ::testing::Values(listView, repeaterColumn),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.index == 0 ? std::string("AListView") : std::string("ARepeaterColumn");
                         });

} // namespace
} // namespace vesk
