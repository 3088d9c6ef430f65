// The keyboard reaches only controls that are drawn: Tab passes over a row that a pooling list keeps
// in its pool after a removal, and over a control that lies outside its window or its view; the
// focus leaves a control whose row goes into the pool, and a key sent to such a control reaches
// nothing. An assistive program can neither focus nor press a pooled row's button. With the
// row-removal follower beside it, the focus of a removed pooled row goes on to the row that took
// its place.
#include "ui/kit/drawn_focus_chain.h"

#include "support/quick_items.h"
#include "support/test_helpers.h"
#include "ui/kit/pressable_accessible.h"
#include "ui/kit/row_removal_focus.h"

#include <QAccessible>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;

// Six rows "a" to "f" of a list that pools its delegates, under a header with a field; some rows in
// sight and the rest in the rows it makes past its edge; each row has a "remove" button (the kit's) that removes its row
// and a "confirm" button that says it was pressed. A field before the list and one after it.
const char* const pooledList = R"(
    import QtQuick
    import QtQuick.Controls
    import Vesk.Ui.Kit
    Column {
        property var presses: []
        TextField { objectName: "before"; width: 300 }
        ListView {
            id: list
            objectName: "list"
            width: 300; height: 120
            clip: true
            reuseItems: true
            currentIndex: -1
            model: ListModel { id: rows }
            // A header that reads the view's attached properties is no row.
            header: TextField { objectName: "head"; width: ListView.view.width }
            Component.onCompleted: { for (const key of ["a", "b", "c", "d", "e", "f"]) rows.append({key: key}) }
            function removeRow(key) {
                for (let i = 0; i < rows.count; ++i) if (rows.get(i).key === key) { rows.remove(i); break }
            }
            delegate: Row {
                required property string key
                height: 40
                VeskPressable {
                    objectName: "remove"; property string row: key
                    width: 60; height: 30
                    Accessible.name: "remove " + key
                    onClicked: list.removeRow(key)
                }
                Button {
                    objectName: "confirm"; property string row: key; text: "ok"
                    onClicked: parent.parent.parent.parent.presses = parent.parent.parent.parent.presses.concat([key])
                }
            }
        }
        TextField { objectName: "after"; width: 300 }
    })";

class DrawnFocusChainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PressableAccessible::install(); }

    void show(const QByteArray& source)
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(300, 300);
        QString error;
        root = test::showQml(engine, window, source, QUrl(QStringLiteral("qrc:/test/DrawnFocusChain.qml")), error);
        ASSERT_TRUE(root) << error.toStdString();
        window.requestActivate();
        test::settle(window);
    }

    QQuickItem* named(const QString& name, const QString& row = QString()) const
    {
        for (QQuickItem* item : test::visibleItems(window)) {
            if (item->objectName() == name && (row.isEmpty() || item->property("row").toString() == row))
                return item;
        }
        return nullptr;
    }

    QQuickItem* list() const { return named(u"list"_s); }

    // The rows the list places now, asked of the list itself, by their index.
    QList<QQuickItem*> placedRows() const
    {
        QList<QQuickItem*> rows;
        for (int i = 0; i < list()->property("count").toInt(); ++i) {
            QQuickItem* row = nullptr;
            QMetaObject::invokeMethod(list(), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
            rows.append(row);
        }
        return rows;
    }

    // The list's rows that it does not place now: those waiting in its pool.
    QList<QQuickItem*> pooledRows() const
    {
        const QList<QQuickItem*> placed = placedRows();
        QList<QQuickItem*> pooled;
        const auto content = list()->property("contentItem").value<QQuickItem*>();
        for (QQuickItem* child : content->childItems()) {
            if (child->isVisible() && !placed.contains(child) && child->property("key").isValid())
                pooled.append(child);
        }
        return pooled;
    }

    // "name:row" of the focused control ("name:" outside the rows), "(none)" without one.
    QString focused() const
    {
        QQuickItem* item = window.activeFocusItem();
        if (!item || item == window.contentItem())
            return u"(none)"_s;
        return item->objectName() + u':' + item->property("row").toString();
    }

    // Whether the focused item lies in one of the list's pooled rows.
    bool focusInPool() const
    {
        QQuickItem* item = window.activeFocusItem();
        const QList<QQuickItem*> pooled = pooledRows();
        return item && std::any_of(pooled.begin(), pooled.end(), [item](QQuickItem* row) { return row == item || row->isAncestorOf(item); });
    }

    // Removes row `row` with the keyboard from its own "remove" button.
    void removeByKeys(const QString& row)
    {
        QQuickItem* remove = named(u"remove"_s, row);
        ASSERT_TRUE(remove);
        remove->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window, Qt::Key_Space);
        ASSERT_TRUE(test::spinUntil([&] { return test::settle(window), !pooledRows().isEmpty(); }))
            << "the removed row waits in the pool";
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

// The removed row stays in the list's content, visible and enabled, only not drawn: Tab went from
// its "remove" to its own "confirm". Every Tab stop reached, both ways round, is a drawn one, and
// every drawn one is reached, the rows past the list's edge too.
TEST_F(DrawnFocusChainTest, TabPassesOverTheRowsOfTheListsPoolBothWays)
{
    const DrawnFocusChain chain;
    show(pooledList);
    removeByKeys(u"b"_s);
    EXPECT_FALSE(focusInPool()) << "the focus left the removed row: " << focused().toStdString();

    std::set<QString> expected{u"before:"_s, u"head:"_s, u"after:"_s};
    for (const QString& row : {u"a"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}) {
        expected.insert(u"remove:"_s + row);
        expected.insert(u"confirm:"_s + row);
    }
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        std::set<QString> reached;
        for (int i = 0; i < 2 * int(expected.size()); ++i) {
            QTest::keyClick(&window, key);
            ASSERT_FALSE(focusInPool()) << "Tab reached " << focused().toStdString() << " of a pooled row";
            reached.insert(focused());
            test::settle(window);
        }
        EXPECT_EQ(reached, expected) << (key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
    }
}

// A field's own Tab handler that asks the chain for the next item, and the kit's assistive press,
// meet the same rule; a key sent to a control whose row went into the pool reaches nothing.
TEST_F(DrawnFocusChainTest, AHandlersChainKeysAndAnAssistivePressPassOverThePool)
{
    const DrawnFocusChain chain;
    show(pooledList);
    removeByKeys(u"b"_s);
    QQuickItem* pooledRow = pooledRows().value(0);
    ASSERT_TRUE(pooledRow);
    QQuickItem* pooledRemove = nullptr;
    QQuickItem* pooledConfirm = nullptr;
    for (QQuickItem* item : test::visibleItems(window)) {
        if (!pooledRow->isAncestorOf(item))
            continue;
        if (item->objectName() == u"remove"_s)
            pooledRemove = item;
        else if (item->objectName() == u"confirm"_s)
            pooledConfirm = item;
    }
    ASSERT_TRUE(pooledRemove && pooledConfirm);

    // An assistive program reads the pooled button as drawn nowhere, and its press and focus do nothing.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(pooledRemove);
    ASSERT_TRUE(element && element->actionInterface());
    EXPECT_TRUE(element->state().invisible);
    EXPECT_FALSE(element->state().focusable);
    EXPECT_TRUE(element->actionInterface()->actionNames().isEmpty());
    const int rowsBefore = list()->property("count").toInt();
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    element->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    test::settle(window);
    EXPECT_EQ(list()->property("count").toInt(), rowsBefore);
    EXPECT_FALSE(focusInPool());
    // A drawn row's button keeps its press.
    QAccessibleInterface* drawn = QAccessible::queryAccessibleInterface(named(u"remove"_s, u"a"_s));
    ASSERT_TRUE(drawn && drawn->actionInterface());
    EXPECT_TRUE(drawn->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    // The focus given to a pooled control by code: a key that comes at once reaches nothing, and
    // by the next frame the focus has left it.
    pooledConfirm->forceActiveFocus(Qt::OtherFocusReason);
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_TRUE(root->property("presses").toStringList().isEmpty());
    test::settle(window);
    EXPECT_FALSE(focusInPool()) << focused().toStdString();
}

// A row scrolled far out of the list goes into the pool too, and the list hands it to a row that
// comes in: the focus it held does not go with it to that other row.
TEST_F(DrawnFocusChainTest, TheFocusOfARowScrolledIntoThePoolDoesNotFollowItToAnotherRow)
{
    const DrawnFocusChain chain;
    show(QByteArray(pooledList).replace(R"(["a", "b", "c", "d", "e", "f"])",
                                        R"([..."abcdefghijklmnopqrstuvwxyz"].map(c => c + c))"));
    QQuickItem* confirm = named(u"confirm"_s, u"aa"_s);
    ASSERT_TRUE(confirm);
    confirm->forceActiveFocus(Qt::TabFocusReason);
    QMetaObject::invokeMethod(list(), "positionViewAtEnd");
    test::settle(window);
    QTest::keyClick(&window, Qt::Key_Space);
    test::settle(window);
    EXPECT_TRUE(root->property("presses").toStringList().isEmpty()) << focused().toStdString();
    const QString now = focused();
    EXPECT_TRUE(!now.startsWith(u"confirm:"_s) && !now.startsWith(u"remove:"_s)) << now.toStdString();
}

// Beyond lists: a control outside its window, or inside a scrolling view but outside its content,
// is passed over; one that is only scrolled out of sight is a stop.
TEST_F(DrawnFocusChainTest, TabPassesOverWhatIsDrawnNowhereAndStopsAtWhatIsScrolledAway)
{
    const DrawnFocusChain chain;
    struct Case {
        const char* name;
        const char* middle; // a Button named "middle", placed so
        bool stops;
        bool showing; // what an assistive program reads of it: showing now, or scrolled out of sight
    };
    const Case cases[] = {
        {"drawn", R"(Button { objectName: "middle" })", true, true},
        {"outside the window", R"(Item { width: 80; height: 30; Button { objectName: "middle"; x: 900 } })", false, false},
        {"scrolled out of sight", R"(Flickable { width: 200; height: 40; clip: true; contentHeight: 400
                                        Button { objectName: "middle"; y: 300 } })", true, false},
        {"outside the view's content", R"(Flickable { width: 200; height: 40; clip: true; contentHeight: 40
                                        Button { objectName: "middle"; y: 300 } })", false, false},
        // A list in a page: the row lies past the page's content, but the list scrolls it in.
        {"scrolled away in an inner view", R"(Flickable { width: 200; height: 40; clip: true; contentHeight: 40
                                        Flickable { width: 200; height: 40; clip: true; contentHeight: 400
                                            Button { objectName: "middle"; y: 300 } } })", true, false},
    };
    for (const Case& c : cases) {
        show(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            Column {
                TextField { objectName: "before" }
                %1
                TextField { objectName: "after" }
            })").arg(QString::fromUtf8(c.middle)).toUtf8());
        QQuickItem* before = named(u"before"_s);
        ASSERT_TRUE(before) << c.name;
        if (c.stops) {
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(named(u"middle"_s));
            ASSERT_TRUE(read) << c.name;
            EXPECT_FALSE(read->state().invisible) << c.name;
            EXPECT_EQ(!read->state().offscreen, c.showing) << c.name;
        }
        before->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window, Qt::Key_Tab);
        EXPECT_EQ(focused().toStdString(), c.stops ? "middle:" : "after:") << c.name;
        QTest::keyClick(&window, Qt::Key_Backtab);
        EXPECT_EQ(focused().toStdString(), "before:") << c.name << ": Shift+Tab";
    }
}

// In the application the row-removal follower stands beside the rule: the focus of a removed row
// that went into the pool goes on to the same control of the row that took its place.
TEST_F(DrawnFocusChainTest, WithTheRowRemovalFollowerTheFocusGoesToTheNextRowsSameControl)
{
    const RowRemovalFocus follower;
    const DrawnFocusChain chain;
    show(pooledList);
    removeByKeys(u"b"_s);
    ASSERT_TRUE(test::spinUntil([&] { return test::settle(window), focused() == u"remove:c"_s; })) << focused().toStdString();
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_EQ(focused().toStdString(), "confirm:c");
}

} // namespace
} // namespace vesk
