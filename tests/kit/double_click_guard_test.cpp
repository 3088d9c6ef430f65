// The second press of a double-click goes on only to what took the first click: a control that
// stays where it is takes both (an add button adds twice, a heading folds and unfolds, a field
// selects a word, a title's double tap renames it); one that the first click took away, closed or
// moved off gives the second press to nothing, not to what came under the pointer (the next row's
// remove, the button under a sheet that closed, the card that a grown block pushed under it). Two
// clicks that are no double-click (too far apart in time or in place) both act.
#include "support/double_click.h"
#include "support/manual_clock.h"
#include "support/quick_items.h"
#include "support/test_helpers.h"
#include "ui/kit/double_click_guard.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

namespace vesk {
namespace {

class DoubleClickGuardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void show() { show(rowsAndButtons); }
    void show(const char* qml)
    {
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(300, 600);
        QString error;
        root = test::showQml(*engine, *window, qml,
                             QUrl(QStringLiteral("qrc:/test/DoubleClick.qml")), error);
        ASSERT_TRUE(root) << error.toStdString();
        test::settle(*window);
    }
    static constexpr const char* rowsAndButtons = R"(
            import QtQuick
            import QtQuick.Controls
            import Vesk.Ui.Kit
            Item {
                id: root
                width: 300
                height: 600
                property var rows: ["alpha", "beta", "gamma"]
                property var steps: []
                property var checks: [{id: "step", done: false}]
                property int checkings: 0
                property bool sheetOpen: false
                property int confirmations: 0
                property int invalidations: 0
                property int added: 0
                property int saves: 0
                property int toggles: 0
                property int decompositions: 0
                property int folds: 0
                property int opened: 0
                property int renamed: 0
                property int shown: 0
                property int retitled: 0
                property int fills: 0
                property int runs: 0
                property bool confirmed: false
                property int step: 0
                function remove(id) { rows = rows.filter(row => row !== id) }
                Column {
                    width: 300
                    // The same rows by their count in a list that keeps its rows for reuse, each
                    // reading its own by its place: after a removal the row in its place may be the
                    // same item, showing the next one.
                    ListView {
                        width: 90; height: 30
                        orientation: ListView.Horizontal
                        interactive: false
                        reuseItems: true
                        model: root.rows.length
                        delegate: VeskPressable {
                            required property int index
                            objectName: "countRemove"
                            width: 30; height: 30
                            text: "remove"
                            Accessible.name: "remove " + root.rows[index]
                            onClicked: root.remove(root.rows[index])
                            background: Rectangle {}
                        }
                    }
                    Repeater {
                        model: root.rows
                        delegate: Row {
                            id: row
                            required property string modelData
                            VeskPressable {
                                objectName: "remove:" + row.modelData
                                width: 30; height: 30
                                text: "remove"
                                onClicked: root.remove(row.modelData)
                                background: Rectangle {}
                            }
                            ToolButton {
                                objectName: "toolRemove:" + row.modelData
                                width: 30; height: 30
                                onClicked: root.remove(row.modelData)
                            }
                        }
                    }
                    Loader {
                        sourceComponent: root.confirmed ? invalidate : confirm
                        Component {
                            id: confirm
                            VeskPressable {
                                objectName: "confirm"
                                width: 60; height: 30
                                text: "confirm"
                                onClicked: { ++root.confirmations; root.confirmed = true }
                                background: Rectangle {}
                            }
                        }
                        Component {
                            id: invalidate
                            VeskPressable {
                                objectName: "invalidate"
                                width: 90; height: 30
                                text: "invalidate"
                                onClicked: { ++root.invalidations; root.confirmed = false }
                                background: Rectangle {}
                            }
                        }
                    }
                    VeskPressable {
                        objectName: "add"
                        width: 60; height: 30
                        text: "add"
                        onClicked: ++root.added
                        background: Rectangle {}
                    }
                    // Drawn disabled until something is added, as a Save until its field holds text.
                    VeskPressable {
                        objectName: "save"
                        width: 60; height: 30
                        text: "save"
                        enabled: root.added > 0
                        onClicked: ++root.saves
                        background: Rectangle {}
                    }
                    // A check that its list makes afresh as it turns over, named after what it does.
                    Repeater {
                        model: root.checks
                        delegate: VeskPressable {
                            required property var modelData
                            objectName: "check"
                            width: 30; height: 30
                            text: modelData.done ? "mark as not done" : "mark as done"
                            onClicked: { ++root.checkings; root.checks = [{id: modelData.id, done: !modelData.done}] }
                            background: Rectangle {}
                        }
                    }
                    VeskPressable {
                        objectName: "heading"
                        width: 200; height: 30
                        text: "heading"
                        onClicked: ++root.toggles
                        background: Rectangle {}
                    }
                    // A card that folds on a tap anywhere on it, around a button whose new steps
                    // push it down.
                    Rectangle {
                        objectName: "card"
                        width: 200
                        height: cardColumn.height
                        TapHandler { onTapped: ++root.folds }
                        Column {
                            id: cardColumn
                            Repeater {
                                model: root.steps
                                delegate: Rectangle { width: 200; height: 30 }
                            }
                            VeskPressable {
                                objectName: "decompose"
                                width: 100; height: 30
                                text: "decompose"
                                onClicked: { ++root.decompositions; root.steps = root.steps.concat(["a", "b"]) }
                                background: Rectangle {}
                            }
                        }
                    }
                    Text {
                        objectName: "title"
                        width: 200; height: 30
                        text: "title"
                        TapHandler {
                            onTapped: ++root.opened
                            onDoubleTapped: ++root.renamed
                        }
                    }
                    // A title whose click shows another page beside it (a chat's empty state
                    // swapped for the conversation), and that a double tap renames.
                    Loader {
                        sourceComponent: root.shown > 0 ? conversationPage : emptyPage
                        Component { id: emptyPage; Text { height: 30; text: "empty" } }
                        Component { id: conversationPage; Text { height: 30; text: "conversation" } }
                    }
                    Text {
                        objectName: "pageTitle"
                        width: 200; height: 30
                        text: "page title"
                        TapHandler {
                            onTapped: ++root.shown
                            onDoubleTapped: ++root.retitled
                        }
                    }
                    // A wizard's steps, and the button that goes on to the next one, which reads the same.
                    Loader {
                        sourceComponent: [firstStep, secondStep, thirdStep][Math.min(root.step, 2)]
                        Component { id: firstStep; Text { text: "first" } }
                        Component { id: secondStep; Text { text: "second" } }
                        Component { id: thirdStep; Text { text: "third" } }
                    }
                    VeskPressable {
                        objectName: "next"
                        width: 100; height: 30
                        text: "next"
                        onClicked: ++root.step
                        background: Rectangle {}
                    }
                    TextField {
                        objectName: "field"
                        width: 200; height: 30
                        selectByMouse: true
                        text: "alpha beta"
                    }
                    VeskPressable {
                        id: run
                        objectName: "run"
                        width: 100; height: 30
                        text: "run"
                        onClicked: ++root.runs
                        background: Rectangle {}
                        // A sheet over it whose button closes it.
                        Popup {
                            visible: root.sheetOpen
                            onClosed: root.sheetOpen = false
                            modal: true
                            closePolicy: Popup.NoAutoClose
                            width: run.width; height: run.height
                            padding: 0
                            VeskPressable {
                                objectName: "fill"
                                anchors.fill: parent
                                text: "fill"
                                onClicked: { ++root.fills; root.sheetOpen = false }
                                background: Rectangle {}
                            }
                        }
                    }
                }
            })";
    void TearDown() override { hide(); }
    void hide()
    {
        root.reset();
        window.reset();
        engine.reset();
    }

    QStringList rows() const { return root->property("rows").toStringList(); }
    int count(const char* name) const { return root->property(name).toInt(); }

    // The clock moves only as a test says: between events, time passes only where it says so.
    ManualClock clock;
    DoubleClickGuard guard{clock};
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    int inputTime = 0;
};

TEST_F(DoubleClickGuardTest, TheSecondPressOfADoubleClickGoesOnlyToWhatTookTheFirstClick)
{
    const QStringList counts{"confirmations", "invalidations", "added", "toggles", "checkings",
                             "decompositions", "folds", "opened", "renamed", "fills", "runs", "step", "shown",
                             "retitled"};
    const struct {
        const char* what;
        const char* control;
        // What comes under the pointer after the first click; empty when the control stays.
        const char* underAfterFirst;
        QStringList rows;
        // The counts that are not 0 after the double-click.
        std::map<QString, int> counted;
        bool sheetOpen = false;
    } cases[] = {
        {"a row's remove", "remove:alpha", "remove:beta", {"beta", "gamma"}, {}},
        {"a Qt Quick Controls button that removes its row", "toolRemove:alpha", "toolRemove:beta", {"beta", "gamma"}, {}},
        {"the last row's remove", "remove:gamma", "confirm", {"alpha", "beta"}, {}},
        {"a row's remove in a list by count, which its next row's takes over", "countRemove", "countRemove",
         {"beta", "gamma"}, {}},
        {"confirm, replaced in place by invalidate", "confirm", "invalidate", {"alpha", "beta", "gamma"},
         {{"confirmations", 1}}},
        {"a sheet's button over another button", "fill", "run", {"alpha", "beta", "gamma"}, {{"fills", 1}}, true},
        {"a button that its new steps push down inside a card that folds on a tap", "decompose", "card",
         {"alpha", "beta", "gamma"}, {{"decompositions", 1}}},
        {"a button that shows the next step and reads the same", "next", "", {"alpha", "beta", "gamma"}, {{"step", 1}}},
        {"an add button", "add", "", {"alpha", "beta", "gamma"}, {{"added", 2}}},
        {"a heading that folds its block", "heading", "", {"alpha", "beta", "gamma"}, {{"toggles", 2}}},
        {"a check that its list makes afresh with the same key", "check", "", {"alpha", "beta", "gamma"}, {{"checkings", 2}}},
        {"a title that a double tap renames", "title", "", {"alpha", "beta", "gamma"}, {{"opened", 2}, {"renamed", 1}}},
        {"a title that a double tap renames, whose click shows another page", "pageTitle", "", {"alpha", "beta", "gamma"},
         {{"shown", 2}, {"retitled", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        show();
        root->setProperty("sheetOpen", c.sheetOpen);
        test::settle(*window);
        const QQuickItem* control = test::visibleNamed(*window, QString::fromLatin1(c.control));
        ASSERT_TRUE(control);
        const QPointF at = test::sceneCentre(*control);
        test::doubleClickAt(*window, at, inputTime, [&] {
            test::settle(*window);
            if (*c.underAfterFirst) {
                EXPECT_TRUE(test::comesUnder(*window, QString::fromLatin1(c.underAfterFirst), at))
                    << test::namesUnder(*window, at).toStdString();
            }
        });
        EXPECT_EQ(rows().join(u','), c.rows.join(u','));
        for (const QString& name : counts) {
            const auto counted = c.counted.find(name);
            EXPECT_EQ(count(name.toLatin1().constData()), counted == c.counted.end() ? 0 : counted->second)
                << name.toStdString();
        }
        hide();
    }
}

// A double-click on a word of a field selects that word: the field took both presses.
TEST_F(DoubleClickGuardTest, ADoubleClickInAFieldSelectsAWord)
{
    show();
    const QQuickItem* field = test::visibleNamed(*window, QStringLiteral("field"));
    ASSERT_TRUE(field);
    const QPointF at = field->mapToScene(QPointF(field->property("leftPadding").toReal() + 8, field->height() / 2));
    test::doubleClickAt(*window, at, inputTime);
    EXPECT_EQ(field->property("selectedText").toString(), QStringLiteral("alpha"));
}

// A control that moved under the pointer takes no press within the double-click interval after the
// window drew it in its new place, whatever moved it and wherever the pointer was as it moved: a
// notice that came above it or went, under a resting pointer or a hand on its way to what lay there
// (the kit's notice place lets its room open on the hand's first move), after the pointer rested
// there for seconds. A control that moved but still lies under the press (a tall card), one that
// was not yet to be seen where it lay (a page that lays out as it begins to fade in), and any
// control once the interval is over, takes it.
TEST_F(DoubleClickGuardTest, AControlThatMovedUnderThePointerTakesNoPressWithinTheIntervalAfterItMoved)
{
    static constexpr const char* page = R"(
            import QtQuick
            import Vesk.Ui.Kit
            Item {
                id: root
                width: 300
                height: 400
                property bool noticeShown: false
                property bool heldShown: false
                property int firsts: 0
                property int thirds: 0
                property int cards: 0
                Column {
                    width: 300
                    Rectangle { width: 300; height: 60; visible: root.noticeShown; color: "gold" }
                    VeskNoticeRoom {
                        width: 300
                        shown: root.heldShown
                        Rectangle { width: parent.width; implicitHeight: 60; color: "gold" }
                    }
                    VeskPressable {
                        objectName: "first"
                        width: 300; height: 30
                        text: "first"
                        onClicked: ++root.firsts
                        background: Rectangle {}
                    }
                    Item { width: 300; height: 30 }
                    VeskPressable {
                        objectName: "third"
                        width: 300; height: 30
                        text: "third"
                        onClicked: ++root.thirds
                        background: Rectangle {}
                    }
                    Rectangle {
                        objectName: "card"
                        width: 300; height: 200
                        TapHandler { onTapped: ++root.cards }
                    }
                }
            })";
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // The third's middle, where the first comes once a notice takes 60 above them.
    const QPointF third(150, 75);
    const QPointF card(150, 190);
    const QPointF blank(150, 395);
    const struct {
        const char* what;
        const char* change; // the property that turns over
        bool before;        // its value at the start
        QPointF rest;       // where the pointer rests as it changes
        int rested;         // how long it rests there first, in ms
        QPointF press;
        int after;          // the press's time after the change, in ms of the events' clock
        int firsts;
        int thirds;
        int cards;
        qreal opacity = 1; // the page's while it changes
    } cases[] = {
        {"a notice that came under a resting pointer", "noticeShown", false, third, 0, third, 100, 0, 0, 0},
        {"the same, once the interval is over", "noticeShown", false, third, 0, third, interval, 1, 0, 0},
        {"a notice that came after the pointer rested for seconds", "noticeShown", false, third, 5000, third, 100, 0, 0, 0},
        {"the same, once the interval is over", "noticeShown", false, third, 5000, third, interval, 1, 0, 0},
        {"a notice that went", "noticeShown", true, third, 0, third, 100, 0, 0, 0},
        {"a hand on its way to where the third lay", "noticeShown", false, blank, 0, third, 150, 0, 0, 0},
        {"a tall card that still lies under the press", "noticeShown", false, card, 0, card, 100, 0, 0, 1},
        {"the kit's notice place, whose room opens as the hand moves off", "heldShown", false, blank, 0, third, 150, 0, 0, 0},
        {"a page that laid out as it began to fade in", "noticeShown", false, third, 0, third, 100, 1, 0, 0, 0.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        show(page);
        root->setProperty(c.change, c.before);
        test::settle(*window);
        inputTime += 10000;
        const auto mouse = [&](QEvent::Type type, QPointF at, int time) {
            const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            qt_handleMouseEvent(window.get(), at, window->mapToGlobal(at), buttons, button, type, Qt::NoModifier, time);
        };
        // The pointer comes to rest (a move to where it already is would tell the window nothing).
        mouse(QEvent::MouseMove, c.rest + QPointF(1, 1), inputTime - 10);
        mouse(QEvent::MouseMove, c.rest, inputTime);
        test::settle(*window);
        clock.advance(std::chrono::milliseconds(c.rested));
        const int changed = inputTime + c.rested;
        const QQuickItem* first = test::visibleNamed(*window, QStringLiteral("first"));
        ASSERT_TRUE(first);
        const qreal firstWas = first->mapToScene(QPointF()).y();
        root->setOpacity(c.opacity);
        test::settle(*window);
        root->setProperty(c.change, !c.before);
        test::settle(*window);
        root->setOpacity(1);
        test::settle(*window);
        if (c.rest != c.press) {
            // The hand sets off: past the desktop's drag distance at once, then on to the press.
            mouse(QEvent::MouseMove, (c.rest + c.press) / 2, changed + 50);
            EXPECT_TRUE(test::spinUntil([&] { return first->mapToScene(QPointF()).y() != firstWas; }));
            test::settle(*window);
            mouse(QEvent::MouseMove, c.press, changed + c.after - 10);
        }
        ASSERT_NE(first->mapToScene(QPointF()).y(), firstWas) << "nothing moved";
        mouse(QEvent::MouseButtonPress, c.press, changed + c.after);
        mouse(QEvent::MouseButtonRelease, c.press, changed + c.after + 10);
        test::settle(*window);
        inputTime = changed + c.after + 10;
        EXPECT_EQ(count("firsts"), c.firsts);
        EXPECT_EQ(count("thirds"), c.thirds);
        EXPECT_EQ(count("cards"), c.cards);
        hide();
    }
}

// Two clicks that are no double-click are two clicks, each on what the user saw under it: apart in
// time, the second removes the row that moved under a still pointer; quick but apart in place (a
// hand sliding on a trackpad), the second reaches a control that lay under it as the first click
// began (the same button, another that stayed) and nothing that came there since (the next row,
// moved up under it).
TEST_F(DoubleClickGuardTest, TwoClicksThatAreNoDoubleClickReachWhatLayUnderThemAsTheFirstBegan)
{
    const QStyleHints* hints = QGuiApplication::styleHints();
    const qreal slide = hints->mouseDoubleClickDistance() + 3;
    const struct {
        const char* what;
        const char* first;
        // The second click: on the control of this name, else this far from the first.
        const char* second;
        QPointF offset;
        int after;
        QStringList rows;
        int added;
        int toggles;
        int saves = 0;
    } cases[] = {
        {"the same point after the interval", "remove:alpha", "", {0, 0}, hints->mouseDoubleClickInterval(),
         {"gamma"}, 0, 0},
        {"a slide within the interval onto the row that moved up", "remove:alpha", "", {0, slide}, 20,
         {"beta", "gamma"}, 0, 0},
        {"a slide within the interval on a button that stays", "add", "", {0, slide}, 20, {"alpha", "beta", "gamma"},
         2, 0},
        {"another control that stayed, within the interval", "add", "heading", {}, 20, {"alpha", "beta", "gamma"}, 1,
         1},
        {"a control the click enabled where it was drawn, within the interval", "add", "save", {}, 20,
         {"alpha", "beta", "gamma"}, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        show();
        const QQuickItem* first = test::visibleNamed(*window, QString::fromLatin1(c.first));
        ASSERT_TRUE(first);
        const QPointF at = test::sceneCentre(*first);
        QPointF second = at + c.offset;
        if (*c.second) {
            const QQuickItem* other = test::visibleNamed(*window, QString::fromLatin1(c.second));
            ASSERT_TRUE(other);
            second = test::sceneCentre(*other);
        }
        const auto click = [&](QPointF where, int time) {
            const QPointF there = window->mapToGlobal(where);
            qt_handleMouseEvent(window.get(), where, there, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                                Qt::NoModifier, time);
            qt_handleMouseEvent(window.get(), where, there, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                                Qt::NoModifier, time + 10);
            test::settle(*window);
        };
        inputTime += 10000;
        click(at, inputTime);
        click(second, inputTime + 10 + c.after);
        inputTime += 20 + c.after;
        EXPECT_EQ(rows().join(u','), c.rows.join(u','));
        EXPECT_EQ(count("added"), c.added);
        EXPECT_EQ(count("toggles"), c.toggles);
        EXPECT_EQ(count("saves"), c.saves);
        hide();
    }
}

// A click's handler that keeps the window busy: the next click waits in the window system's queue
// and comes before the window has laid out the rows the first one made afresh, which lie at the
// list's top until then. It reaches what lies under it once they are in place: at the same point,
// after the double-click interval, the row that moved up there; at the next row within the
// interval, nothing, for the row the user aimed at is gone and the one after it came there since.
TEST_F(DoubleClickGuardTest, AClickBeforeTheWindowLaysOutReachesWhatLiesThereOnceItHas)
{
    const QStyleHints* hints = QGuiApplication::styleHints();
    const struct {
        const char* what;
        const char* first;
        QPointF offset;
        int after;
        QStringList rows;
    } cases[] = {
        {"the same point after the double-click interval", "remove:beta", {0, 0},
         hints->mouseDoubleClickInterval() + 50, {"alpha"}},
        {"the next row within the interval", "remove:alpha", {0, 30}, hints->mouseDoubleClickInterval() / 2,
         {"beta", "gamma"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        show();
        const QQuickItem* first = test::visibleNamed(*window, QString::fromLatin1(c.first));
        ASSERT_TRUE(first);
        const QPointF at = test::sceneCentre(*first);
        inputTime += 10000;
        for (const auto& [where, time] : {std::pair{at, inputTime}, std::pair{at + c.offset, inputTime + c.after}}) {
            const QPointF there = window->mapToGlobal(where);
            qt_handleMouseEvent(window.get(), where, there, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                                Qt::NoModifier, time);
            qt_handleMouseEvent(window.get(), where, there, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                                Qt::NoModifier, time + 10);
        }
        EXPECT_TRUE(test::spinUntil([&] { return rows().size() == c.rows.size(); })) << rows().join(u',').toStdString();
        test::settle(*window);
        EXPECT_EQ(rows().join(u','), c.rows.join(u','));
        hide();
    }
}

// Clicks that come one after another before the window lays out (its handler kept it busy) wait for
// it, and then each acts where it was made: the ones after it move the pointer on, not it.
TEST_F(DoubleClickGuardTest, ClicksThatWaitForTheLayoutEachActWhereTheyWereMade)
{
    show();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    inputTime += 10000;
    int time = inputTime;
    for (const char* name : {"add", "heading", "check"}) {
        const QQuickItem* control = test::visibleNamed(*window, QString::fromLatin1(name));
        ASSERT_TRUE(control);
        const QPointF at = test::sceneCentre(*control);
        const QPointF global = window->mapToGlobal(at);
        qt_handleMouseEvent(window.get(), at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                            Qt::NoModifier, time);
        qt_handleMouseEvent(window.get(), at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                            Qt::NoModifier, time + 10);
        time += interval + 20;
    }
    inputTime = time;
    EXPECT_TRUE(test::spinUntil([&] { return count("checkings") == 1; }));
    test::settle(*window);
    EXPECT_EQ(count("added"), 1);
    EXPECT_EQ(count("toggles"), 1);
    EXPECT_EQ(count("checkings"), 1);
}

// A view scrolled to its end that loses its last row moves the rows above down by itself, and so
// does a column that stands on a fixed foot (it grows upward, as the files staged over a composer):
// the row above's remove comes under a pointer that stays where it was. A press there within the
// double-click interval of the click reaches nothing; from the interval on, a click there acts on
// what the user sees, however still the pointer stayed (a tap on a trackpad moves nothing).
TEST_F(DoubleClickGuardTest, AControlThatCameUnderAStillPointerTakesAClickOnceTheIntervalIsOver)
{
    static constexpr const char* rowsOf = R"(
                Repeater {
                    model: root.rows
                    delegate: VeskPressable {
                        required property string modelData
                        objectName: "remove:" + modelData
                        width: 30; height: 30
                        text: "remove"
                        onClicked: root.remove(modelData)
                        background: Rectangle {}
                    }
                })";
    const struct {
        const char* what;
        QString qml;
    } cases[] = {
        {"a view scrolled to its end", QStringLiteral(R"(
            import QtQuick
            import Vesk.Ui.Kit
            Flickable {
                id: root
                width: 300
                height: 90
                clip: true
                contentHeight: column.height
                contentY: 60
                property var rows: ["alpha", "beta", "gamma", "delta", "epsilon"]
                function remove(id) { rows = rows.filter(row => row !== id) }
                Column {
                    id: column
                    width: 300
                    %1
                }
            })").arg(QLatin1String(rowsOf))},
        {"a column on a fixed foot", QStringLiteral(R"(
            import QtQuick
            import Vesk.Ui.Kit
            Item {
                id: root
                width: 300
                height: 300
                property var rows: ["alpha", "beta", "gamma", "delta", "epsilon"]
                function remove(id) { rows = rows.filter(row => row !== id) }
                Column {
                    width: 300
                    anchors.bottom: parent.bottom
                    %1
                }
            })").arg(QLatin1String(rowsOf))},
    };
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray qml = c.qml.toUtf8();
        show(qml.constData());
        const QQuickItem* last = test::visibleNamed(*window, QStringLiteral("remove:epsilon"));
        ASSERT_TRUE(last);
        const QPointF at = test::sceneCentre(*last);
        const auto click = [&](int time) {
            const QPointF global = window->mapToGlobal(at);
            qt_handleMouseEvent(window.get(), at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                                Qt::NoModifier, time);
            qt_handleMouseEvent(window.get(), at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                                Qt::NoModifier, time + 10);
            test::settle(*window);
        };
        inputTime += 10000;
        click(inputTime);
        ASSERT_EQ(rows().join(u','), QStringLiteral("alpha,beta,gamma,delta"));
        ASSERT_TRUE(test::comesUnder(*window, QStringLiteral("remove:delta"), at)) << test::namesUnder(*window, at).toStdString();
        // Within the interval: the user aimed at the row that went.
        click(inputTime + interval - 1);
        EXPECT_EQ(rows().join(u','), QStringLiteral("alpha,beta,gamma,delta"));
        // The interval over, measured from that held press as the desktop measures a third click.
        click(inputTime + 2 * interval - 1);
        EXPECT_EQ(rows().join(u','), QStringLiteral("alpha,beta,gamma"));
        // And several seconds later, still without a move.
        click(inputTime + 2 * interval + 4000);
        EXPECT_EQ(rows().join(u','), QStringLiteral("alpha,beta"));
        inputTime += 2 * interval + 4010;
        hide();
    }
}

} // namespace
} // namespace vesk
