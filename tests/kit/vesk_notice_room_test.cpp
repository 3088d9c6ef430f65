// A notice that comes, goes or grows by itself moves no control under a still pointer for a moment:
// its place keeps the room it had while the pointer rests over the view, and gives the room back
// once the pointer moves away, leaves the window, turns the wheel, a key is pressed or the hold's
// bound has passed, every place of the window in one step. A failure and the answer to the user's
// own act show at once; under a pointer elsewhere (beside the view) a notice takes its room at once.
#include "support/manual_clock.h"
#include "support/quick_items.h"
#include "support/test_helpers.h"
#include "ui/kit/notice_room_hold.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vesk {
namespace {

using namespace std::chrono_literals;

constexpr const char* noticesAboveAButton = R"(
    import QtQuick
    import QtQuick.Controls
    import QtQuick.Layouts
    import Vesk.Ui.Kit
    Item {
        id: root
        width: 400
        height: 400
        property bool shown: false
        property bool failure: false
        property string text: "The call failed."
        property bool lineShown: false

        // Beside the view, out of its area.
        Button { objectName: "beside"; x: 310; y: 10; width: 80; height: 30; text: "Beside" }
        Flickable {
            width: 300
            height: 400
            contentHeight: column.implicitHeight
            ColumnLayout {
                id: column
                width: 300
                spacing: 12
                Button { objectName: "above"; text: "Above" }
                VeskNoticeRoom {
                    objectName: "place"
                    shown: root.shown
                    failure: root.failure
                    Layout.fillWidth: true
                    // Rows in a positioner, each laid out by a layout, whose parts show by their
                    // own visibility: none is laid out while the place hides them.
                    Column {
                        objectName: "notice"
                        width: parent.width
                        Rectangle {
                            width: parent.width
                            implicitHeight: row.implicitHeight + 16
                            color: "gold"
                            RowLayout {
                                id: row
                                x: 8; y: 8
                                width: parent.width - 16
                                Text { Layout.fillWidth: true; wrapMode: Text.Wrap; text: root.text }
                                Button { objectName: "close"; text: "Close" }
                            }
                        }
                    }
                }
                // A second notice of the same view.
                VeskNoticeRoom {
                    objectName: "linePlace"
                    shown: root.lineShown
                    Layout.fillWidth: true
                    Text { objectName: "line"; width: parent.width; wrapMode: Text.Wrap; text: "Saved a moment ago." }
                }
                Button { objectName: "below"; text: "Below" }
            }
        }
    })";

const QString longText = QStringLiteral("The call failed: the server answered 503, and the next try waits for the "
                                        "limiter to let one more request through.");

class VeskNoticeRoomTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

public:
    void show(bool shown)
    {
        root.reset();
        window.reset();
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(400, 400);
        QString error;
        root = test::showQml(*engine, *window, noticesAboveAButton, QUrl(QStringLiteral("qrc:/test/NoticeRoom.qml")), error);
        ASSERT_TRUE(root) << error.toStdString();
        // Wherever the window found the pointer when it showed, it starts beside the view.
        moveTo(middleOf("beside"));
        root->setProperty("shown", shown);
        test::settle(*window);
    }
    void TearDown() override
    {
        root.reset();
        window.reset();
        // What still waits for a bound hears that its window went.
        QCoreApplication::processEvents();
        // A place that measures its notice through its own showing loops on it.
        for (const QString& warning : warnings.take())
            ADD_FAILURE() << warning.toStdString();
    }

    QQuickItem& item(const char* name) const
    {
        QQuickItem* found = root->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return *found;
    }
    bool holding(const char* place = "place") const { return item(place).property("holding").toBool(); }
    qreal sceneY(const char* name) const { return item(name).mapToScene(QPointF(0, 0)).y(); }
    QPointF middleOf(const char* name) const
    {
        const QQuickItem& it = item(name);
        return it.mapToScene(QPointF(it.width() / 2, it.height() / 2));
    }
    void send(QEvent& event)
    {
        QCoreApplication::sendEvent(window.get(), &event);
        test::settle(*window);
    }
    void moveTo(QPointF at)
    {
        QMouseEvent move(QEvent::MouseMove, at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        send(move);
    }
    void pressAt(QPointF at)
    {
        QMouseEvent press(QEvent::MouseButtonPress, at, window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        send(press);
    }
    void releaseAt(QPointF at)
    {
        QMouseEvent release(QEvent::MouseButtonRelease, at, window->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        send(release);
    }
    void key()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        send(press);
    }
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        test::settle(*window);
    }
    // Whether the notice is drawn: shown by its place, within the room it has.
    bool noticeDrawn() const
    {
        const QQuickItem& place = item("place");
        return item("notice").isVisible() && place.height() >= item("notice").height() - 0.5;
    }
    // The gap under the notice's place before the button below is the layout's spacing.
    void expectLaidOut()
    {
        const bool lineShown = root->property("lineShown").toBool();
        const char* last = lineShown ? "linePlace" : root->property("shown").toBool() ? "place" : "above";
        EXPECT_DOUBLE_EQ(sceneY("below"), sceneY(last) + item(last).height() + 12) << "the room does not fit the notices";
        EXPECT_EQ(noticeDrawn(), root->property("shown").toBool());
    }

    test::QmlWarnings warnings;
    ManualClock clock;
    NoticeRoomClock holdClock{clock};
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
};

TEST_F(VeskNoticeRoomTest, ANoticeThatComesGoesOrGrowsMovesNothingUnderAStillPointer)
{
    const struct {
        const char* what;
        bool shownBefore;
        std::function<void(QQuickItem&)> change;
        bool shownAfter;
    } cases[] = {
        {"it goes", true, [](QQuickItem& root) { root.setProperty("shown", false); }, false},
        {"it comes", false, [](QQuickItem& root) { root.setProperty("shown", true); }, true},
        {"it grows", true, [](QQuickItem& root) { root.setProperty("text", longText); }, true},
    };
    const qreal drag = QGuiApplication::styleHints()->startDragDistance();
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        show(each.shownBefore);
        const qreal before = sceneY("below");
        const QPointF rest = middleOf("below");
        moveTo(rest);

        each.change(*root);
        test::settle(*window);
        EXPECT_DOUBLE_EQ(sceneY("below"), before) << "the button moved under the pointer";
        EXPECT_TRUE(holding());
        if (each.shownAfter && !each.shownBefore) {
            EXPECT_FALSE(noticeDrawn()) << "the notice drew without its room";
        }
        // A hand resting on the mouse: within the drag distance the room stays.
        moveTo(rest + QPointF(drag - 1, 0));
        EXPECT_DOUBLE_EQ(sceneY("below"), before) << "a twitch gave the room back";

        moveTo(rest + QPointF(0, drag + 20));
        EXPECT_FALSE(holding());
        EXPECT_NE(sceneY("below"), before) << "the room was never given back";
        expectLaidOut();
    }
}

// What comes right after the user's own act, the pointer not moved since, is the answer to it (a
// probe's failure, the files picked in a dialog) and shows at once; what goes after it still
// leaves its room for a moment.
TEST_F(VeskNoticeRoomTest, ANoticeThatAnswersTheUsersActShowsAtOnce)
{
    const struct {
        const char* what;
        std::function<void(VeskNoticeRoomTest&, QPointF)> act;
    } acts[] = {
        {"a click",
         [](VeskNoticeRoomTest& test, QPointF at) {
             test.pressAt(at);
             test.releaseAt(at);
         }},
        {"a key", [](VeskNoticeRoomTest& test, QPointF) { test.key(); }},
        {"a drop",
         [](VeskNoticeRoomTest& test, QPointF at) {
             QMimeData data;
             data.setText(QStringLiteral("notes"));
             QDropEvent drop(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
             test.send(drop);
         }},
        // The pointer went to a file dialog and came back where the dialog was.
        {"a dialog closed",
         [](VeskNoticeRoomTest& test, QPointF at) {
             test.pressAt(at);
             test.releaseAt(at);
             QEvent leave(QEvent::Leave);
             test.send(leave);
             QFocusEvent focus(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
             test.send(focus);
             const QPointF back = at + QPointF(0, 30);
             QEnterEvent enter(back, back, test.window->mapToGlobal(back));
             test.send(enter);
         }},
    };
    for (const auto& act : acts) {
        for (const bool comes : {true, false}) {
            SCOPED_TRACE(act.what);
            SCOPED_TRACE(comes ? "it comes" : "it goes");
            show(!comes);
            const qreal before = sceneY("below");
            const QPointF rest = middleOf("below");
            moveTo(rest);
            act.act(*this, rest);

            root->setProperty("shown", comes);
            test::settle(*window);
            if (comes) {
                EXPECT_FALSE(holding());
                expectLaidOut();
            } else {
                EXPECT_DOUBLE_EQ(sceneY("below"), before) << "the button moved under the pointer";
            }
        }
    }
    // Once the pointer moved on from where the user acted, what comes by itself waits again.
    show(false);
    const QPointF rest = middleOf("below");
    moveTo(rest);
    pressAt(rest);
    releaseAt(rest);
    moveTo(rest + QPointF(0, QGuiApplication::styleHints()->startDragDistance() + 20));
    root->setProperty("shown", true);
    test::settle(*window);
    EXPECT_TRUE(holding());
}

// A failure is never kept out of sight: it shows at once under a resting pointer, and what the
// window held meanwhile takes its room in the same step.
TEST_F(VeskNoticeRoomTest, AFailureShowsAtOnceAndTakesTheHeldRoomsWithIt)
{
    for (const bool alreadyShown : {false, true}) {
        SCOPED_TRACE(alreadyShown ? "a notice turned into a failure" : "a failure came");
        show(alreadyShown);
        moveTo(middleOf("below"));
        root->setProperty("lineShown", true);
        test::settle(*window);
        ASSERT_TRUE(holding("linePlace"));

        root->setProperty("failure", true);
        if (alreadyShown)
            root->setProperty("text", longText);
        else
            root->setProperty("shown", true);
        test::settle(*window);
        EXPECT_FALSE(holding());
        EXPECT_FALSE(holding("linePlace")) << "the held line was left for a second shift";
        expectLaidOut();
        root->setProperty("failure", false);
    }
}

// However still the pointer lies and whatever keys come, a held notice shows within the bound; the
// holds of one window end together, however far apart they began.
TEST_F(VeskNoticeRoomTest, AHoldEndsWithinItsBoundOrAtTheNextKeyAllOfAWindowsHoldsInOneStep)
{
    const struct {
        const char* what;
        std::function<void(VeskNoticeRoomTest&)> end;
    } ends[] = {
        {"the bound passed",
         [](VeskNoticeRoomTest& test) {
             // From the first notice's coming.
             test.advance(NoticeRoomHold::longestHold - NoticeRoomHold::longestHold / 2 - 1ms);
             EXPECT_TRUE(test.holding()) << "the hold ended before its bound";
             test.advance(1ms);
         }},
        {"a key came", [](VeskNoticeRoomTest& test) { test.key(); }},
        {"the pointer left the window",
         [](VeskNoticeRoomTest& test) {
             QEvent leave(QEvent::Leave);
             test.send(leave);
         }},
        {"the wheel turned",
         [](VeskNoticeRoomTest& test) {
             const QPointF at = test.middleOf("below");
             QWheelEvent wheel(at, test.window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
             test.send(wheel);
         }},
    };
    for (const auto& each : ends) {
        SCOPED_TRACE(each.what);
        show(false);
        const qreal before = sceneY("below");
        moveTo(middleOf("below"));
        root->setProperty("shown", true);
        test::settle(*window);
        // The second notice comes halfway to the first one's bound.
        advance(NoticeRoomHold::longestHold / 2);
        root->setProperty("lineShown", true);
        // And the first one grows meanwhile, unseen.
        root->setProperty("text", longText);
        test::settle(*window);
        ASSERT_TRUE(holding());
        ASSERT_TRUE(holding("linePlace"));
        ASSERT_DOUBLE_EQ(sceneY("below"), before);

        each.end(*this);
        EXPECT_FALSE(holding());
        EXPECT_FALSE(holding("linePlace")) << "the second notice waits for a bound of its own";
        expectLaidOut();
        // What the first notice measured as it showed again was taken with the rest.
        test::settle(*window);
        EXPECT_FALSE(holding());
    }
}

// A bound that passes while the user holds a button down waits for the release: the press and its
// release meet the same control.
TEST_F(VeskNoticeRoomTest, ABoundPassingUnderAPressWaitsForTheRelease)
{
    show(false);
    const QPointF rest = middleOf("below");
    moveTo(rest);
    const QPointF at = rest;
    root->setProperty("shown", true);
    test::settle(*window);
    ASSERT_TRUE(holding());
    QMouseEvent press(QEvent::MouseButtonPress, at, window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &press);
    const qreal pressedAt = sceneY("below");
    advance(NoticeRoomHold::longestHold);
    EXPECT_TRUE(holding());
    EXPECT_DOUBLE_EQ(sceneY("below"), pressedAt) << "the button moved away under the press";
    releaseAt(at);
    EXPECT_FALSE(holding());
    expectLaidOut();
}

TEST_F(VeskNoticeRoomTest, UnderAPointerBesideTheViewANoticeTakesItsRoomAtOnce)
{
    for (const bool comes : {true, false}) {
        SCOPED_TRACE(comes ? "it comes" : "it goes");
        show(!comes);
        root->setProperty("shown", comes);
        test::settle(*window);
        EXPECT_FALSE(holding());
        expectLaidOut();
    }
}

} // namespace
} // namespace vesk
