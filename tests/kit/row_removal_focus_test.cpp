// A row removed by a control of its own keeps the keyboard in its list: the focus goes to the
// same control (of the same name, or of the same kind in another row, or at the same place in an
// unnamed one) of the row that took its place, of the row before it when the last went, and to
// the first control of what holds the list when none is left or none has such a control, never to
// a control of another row that does something else. A control that hides itself hands the keys to
// the nearest control of its own row. A pop-up a row's control opened gives the keys back to that
// control when it closes, by its buttons or by Escape. A focus someone else placed is left alone.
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

// Rows "a" to "d", each with a "remove:<row>" button that removes its row, a "hide" button that
// only hides itself, an "ask" button whose confirmation removes the row (or not), and an unnamed
// one that removes its row; "d" has one more, "only", which no other row has. Fields before and
// after the list. The list is a list view, a list view that pools its rows, or a column of a
// Repeater.
const char* const listView = R"(
    ListView {
        id: list
        objectName: "list"
        width: 400; height: 200
        property Item focusAfter: null
        model: ListModel { id: rows }
        Component.onCompleted: { for (const key of ["a", "b", "c", "d"]) rows.append({key: key}) }
        function removeRow(key) {
            for (let i = 0; i < rows.count; ++i) if (rows.get(i).key === key) { rows.remove(i); break }
            if (focusAfter) focusAfter.forceActiveFocus()
        }
        delegate: Row {
            required property string key
            Button { objectName: "remove:" + key; property string row: key; text: "x"; onClicked: list.removeRow(key) }
            Button { objectName: "hide"; property string row: key; text: "h"; onClicked: visible = false }
            Button { objectName: "ask"; property string row: key; text: "?"; onClicked: { asking.key = key; asking.open() } }
            Button { property string row: key; text: "u"; onClicked: list.removeRow(key) }
            Button { objectName: "only"; property string row: key; visible: key === "d"; text: "o"; onClicked: list.removeRow(key) }
        }
    })";
// The list view again, keeping the rows it lets go of for reuse (culled, but visible and enabled).
const char* const poolingListView = "pooling";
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
                Button { objectName: "remove:" + modelData; property string row: modelData; text: "x"; onClicked: list.removeRow(modelData) }
                Button { objectName: "hide"; property string row: modelData; text: "h"; onClicked: visible = false }
                Button { objectName: "ask"; property string row: modelData; text: "?"; onClicked: { asking.key = modelData; asking.open() } }
                Button { property string row: modelData; text: "u"; onClicked: list.removeRow(modelData) }
                Button { objectName: "only"; property string row: modelData; visible: modelData === "d"; text: "o"; onClicked: list.removeRow(modelData) }
            }
        }
    })";

class RowRemovalFocusTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(420, 300);
        const QString source = QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            Column {
                TextField { objectName: "before" }
                Item {
                    width: 400; height: 200
                    %1
                }
                TextField { objectName: "after" }
                // A confirmation a row opens, whose yes removes the row and whose no leaves it.
                Popup {
                    id: asking
                    property string key
                    focus: true
                    modal: true
                    closePolicy: Popup.CloseOnEscape
                    Row {
                        Button { objectName: "yes"; focus: true; text: "yes"; onClicked: { list.removeRow(asking.key); asking.close() } }
                        Button { objectName: "no"; text: "no"; onClicked: asking.close() }
                    }
                }
            })").arg(GetParam() == poolingListView ? QString::fromUtf8(listView).replace(QStringLiteral("model: ListModel"), QStringLiteral("reuseItems: true; model: ListModel"))
                                                   : QString::fromUtf8(GetParam()));
        QString error;
        root = test::showQml(engine, window, source.toUtf8(), QUrl(QStringLiteral("qrc:/test/RowRemovalFocus.qml")), error);
        ASSERT_TRUE(root) << error.toStdString();
        window.requestActivate();
        test::settle(window);
    }

    // The control of `row` named `name`, or of the name "name:<row>"; the unnamed one of `row`
    // where `name` is empty.
    QQuickItem* control(const QString& name, const QString& row) const
    {
        for (QQuickItem* item : test::visibleItems(window)) {
            const bool named = name.isEmpty() ? item->objectName().isEmpty() && item->property("text").toString() == QLatin1String("u")
                                              : item->objectName() == name || item->objectName() == name + QLatin1Char(':') + row;
            if (named && (row.isEmpty() || item->property("row").toString() == row))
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

    // The focused control's name without its row's key (or its text, unnamed) and its row.
    std::string focusedRow() const
    {
        QQuickItem* focused = window.activeFocusItem();
        if (!focused)
            return "(none)";
        const QString name = focused->objectName().section(u':', 0, 0);
        return ((name.isEmpty() ? QLatin1Char('(') + focused->property("text").toString() + QLatin1Char(')') : name) + QLatin1Char(':')
                + focused->property("row").toString())
            .toStdString();
    }

    // Opens the confirmation of `row`'s "ask" from the keys; true once it has them (on the button
    // that had them when it last closed).
    bool ask(const QString& row)
    {
        QQuickItem* asker = control(QStringLiteral("ask"), row);
        if (!asker)
            return false;
        asker->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window, Qt::Key_Space);
        return test::spinUntil([&] { return test::settle(window), focusedRow() == "yes:" || focusedRow() == "no:"; });
    }

    RowRemovalFocus focus;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

TEST_P(RowRemovalFocusTest, TheFocusGoesToTheSameControlOfTheNextRowThenThePreviousThenTheList)
{
    // Each row's control is named after its row: the same kind of another row takes the focus,
    // not the first control of the row.
    QQuickItem* b = control(QStringLiteral("remove"), QStringLiteral("b"));
    ASSERT_TRUE(b);
    b->forceActiveFocus(Qt::TabFocusReason);
    pressFocused();
    EXPECT_EQ(focusedRow(), "remove:c") << "the row that took its place";
    EXPECT_TRUE(window.activeFocusItem()->property("visualFocus").toBool()) << "reached by the keys, it shows its focus";

    control(QStringLiteral("remove"), QStringLiteral("d"))->forceActiveFocus(Qt::TabFocusReason);
    pressFocused();
    EXPECT_EQ(focusedRow(), "remove:c") << "the last row went: the one before it";

    // An unnamed control: the one at the same place in the next row.
    control(QString(), QStringLiteral("a"))->forceActiveFocus(Qt::TabFocusReason);
    pressFocused();
    EXPECT_EQ(focusedRow(), "(u):c");

    pressFocused();
    // No row left: the list takes the keys where Tab stops at it; this one is no stop, so they go
    // to the first control of what holds it, never on past it.
    EXPECT_EQ(focusedRow(), "before:") << focusedRow();
}

TEST_P(RowRemovalFocusTest, NoRowWithTheSameControlLeavesTheKeysWithTheListNotOnAnotherControl)
{
    // Only "d" has "only": the rows left have none, and their "remove" does something else.
    QQuickItem* only = control(QStringLiteral("only"), QStringLiteral("d"));
    ASSERT_TRUE(only);
    only->forceActiveFocus(Qt::TabFocusReason);
    pressFocused();
    EXPECT_EQ(focusedRow(), "before:");
}

TEST_P(RowRemovalFocusTest, AControlThatHidesHandsTheKeysToItsRowAndAFocusPlacedElsewhereIsLeftAlone)
{
    QQuickItem* hide = control(QStringLiteral("hide"), QStringLiteral("b"));
    ASSERT_TRUE(hide);
    hide->forceActiveFocus(Qt::TabFocusReason);
    pressFocused();
    EXPECT_FALSE(hide->isVisible());
    EXPECT_EQ(focusedRow(), "ask:b") << "the nearest control of its own row, not another row's";
    EXPECT_TRUE(window.activeFocusItem()->property("visualFocus").toBool());

    // The removal gives the focus to a field of its own choosing: it keeps it.
    QQuickItem* a = control(QStringLiteral("remove"), QStringLiteral("a"));
    ASSERT_TRUE(a);
    QQuickItem* field = control(QStringLiteral("before"), QString());
    QQuickItem* list = control(QStringLiteral("list"), QString());
    ASSERT_TRUE(field && list);
    list->setProperty("focusAfter", QVariant::fromValue(field));
    a->forceActiveFocus(Qt::TabFocusReason);
    pressFocused();
    EXPECT_EQ(focusedRow(), "before:");
}

TEST_P(RowRemovalFocusTest, AConfirmationGivesTheKeysBackToItsOpenerOrToTheSameControlOfTheNextRow)
{
    // Closed by its button that leaves the row, and by Escape: back to the control that opened it.
    ASSERT_TRUE(ask(QStringLiteral("b"))) << focusedRow();
    control(QStringLiteral("no"), QString())->forceActiveFocus(Qt::TabFocusReason);
    pressFocused();
    EXPECT_EQ(focusedRow(), "ask:b") << "closed by its button";
    EXPECT_TRUE(window.activeFocusItem()->property("visualFocus").toBool());

    ASSERT_TRUE(ask(QStringLiteral("c"))) << focusedRow();
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(test::spinUntil([&] { return test::settle(window), focusedRow() == "ask:c"; }))
        << "closed by Escape: " << focusedRow();

    // Its yes removes the row: the same control of the row that took its place.
    ASSERT_TRUE(ask(QStringLiteral("b"))) << focusedRow();
    control(QStringLiteral("yes"), QString())->forceActiveFocus(Qt::TabFocusReason);
    pressFocused();
    EXPECT_EQ(focusedRow(), "ask:c");
}

INSTANTIATE_TEST_SUITE_P(Lists, RowRemovalFocusTest, ::testing::Values(listView, poolingListView, repeaterColumn),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "AListView" : info.index == 1 ? "APoolingListView" : "ARepeaterColumn");
                         });

} // namespace
} // namespace vesk
