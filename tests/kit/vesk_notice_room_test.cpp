// A notice that comes, goes or grows by itself moves no control under a still pointer: its place
// keeps the room it had while the pointer rests over the view, and gives the room back once the
// pointer moves away, leaves the window or turns the wheel. Under a pointer elsewhere (beside the
// view) it takes its room at once.
#include "support/quick_items.h"
#include "support/test_helpers.h"

#include <QGuiApplication>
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

constexpr const char* noticeAboveAButton = R"(
    import QtQuick
    import QtQuick.Controls
    import QtQuick.Layouts
    import Vesk.Ui.Kit
    Item {
        id: root
        width: 400
        height: 400
        property bool shown: false
        property string text: "The call failed."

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
                    Layout.fillWidth: true
                    // Rows in a positioner, each laid out by a layout: both measured while unseen.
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
                Button { objectName: "below"; text: "Below" }
            }
        }
    })";

class VeskNoticeRoomTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

public:
    void show(bool shown)
    {
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(400, 400);
        QString error;
        root = test::showQml(*engine, *window, noticeAboveAButton, QUrl(QStringLiteral("qrc:/test/NoticeRoom.qml")), error);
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
    qreal sceneY(const char* name) const { return item(name).mapToScene(QPointF(0, 0)).y(); }
    QPointF middleOf(const char* name) const
    {
        const QQuickItem& it = item(name);
        return it.mapToScene(QPointF(it.width() / 2, it.height() / 2));
    }
    void moveTo(QPointF at)
    {
        QMouseEvent move(QEvent::MouseMove, at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &move);
        test::settle(*window);
    }
    // Whether the notice is drawn: shown by its place, within the room it has.
    bool noticeDrawn() const
    {
        const QQuickItem& place = item("place");
        return item("notice").isVisible() && place.height() >= item("notice").height() - 0.5;
    }

    test::QmlWarnings warnings;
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
        {"it grows",
         true,
         [](QQuickItem& root) {
             root.setProperty("text", QStringLiteral("The call failed: the server answered 503, and the next try "
                                                     "waits for the limiter to let one more request through."));
         },
         true},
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
        EXPECT_TRUE(item("place").property("holding").toBool());
        if (each.shownAfter && !each.shownBefore) {
            EXPECT_FALSE(noticeDrawn()) << "the notice drew without its room";
        }
        // A hand resting on the mouse: within the drag distance the room stays.
        moveTo(rest + QPointF(drag - 1, 0));
        EXPECT_DOUBLE_EQ(sceneY("below"), before) << "a twitch gave the room back";

        moveTo(rest + QPointF(0, drag + 20));
        EXPECT_FALSE(item("place").property("holding").toBool());
        EXPECT_NE(sceneY("below"), before) << "the room was never given back";
        EXPECT_EQ(noticeDrawn(), each.shownAfter);
        if (each.shownAfter) {
            EXPECT_GE(sceneY("below"), sceneY("notice") + item("notice").height() + 12 - 0.5) << "the notice overlaps the button";
        } else {
            EXPECT_DOUBLE_EQ(sceneY("below"), sceneY("above") + item("above").height() + 12) << "blank room stayed";
        }
    }
}

// What comes right after the user's own press, the pointer not moved since, is the answer to it
// (a probe's failure) and shows at once; what goes after it still leaves its room.
TEST_F(VeskNoticeRoomTest, ANoticeThatAnswersTheUsersPressShowsAtOnce)
{
    for (const bool comes : {true, false}) {
        SCOPED_TRACE(comes ? "it comes" : "it goes");
        show(!comes);
        const qreal before = sceneY("below");
        const QPointF rest = middleOf("below");
        moveTo(rest);
        QMouseEvent press(QEvent::MouseButtonPress, rest, window->mapToGlobal(rest), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, rest, window->mapToGlobal(rest), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &release);
        test::settle(*window);

        root->setProperty("shown", comes);
        test::settle(*window);
        EXPECT_EQ(noticeDrawn(), comes);
        if (comes) {
            EXPECT_FALSE(item("place").property("holding").toBool());
            EXPECT_GE(sceneY("below"), sceneY("notice") + item("notice").height() + 12 - 0.5) << "the notice overlaps the button";
        } else {
            EXPECT_DOUBLE_EQ(sceneY("below"), before) << "the button moved under the pointer";
        }
        moveTo(rest + QPointF(0, QGuiApplication::styleHints()->startDragDistance() + 20));
    }
}

TEST_F(VeskNoticeRoomTest, TheRoomGoesBackWhenThePointerLeavesTurnsTheWheelOrRestsElsewhere)
{
    const struct {
        const char* what;
        std::function<void(VeskNoticeRoomTest&)> act;
    } cases[] = {
        {"the pointer left the window",
         [](VeskNoticeRoomTest& test) {
             QEvent leave(QEvent::Leave);
             QCoreApplication::sendEvent(test.window.get(), &leave);
         }},
        {"the wheel turned",
         [](VeskNoticeRoomTest& test) {
             const QPointF at = test.middleOf("below");
             QWheelEvent wheel(at, test.window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(test.window.get(), &wheel);
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        show(true);
        const qreal before = sceneY("below");
        moveTo(middleOf("below"));
        root->setProperty("shown", false);
        test::settle(*window);
        ASSERT_DOUBLE_EQ(sceneY("below"), before);
        each.act(*this);
        test::settle(*window);
        EXPECT_LT(sceneY("below"), before - 0.5) << "the room stayed";
    }

    // A pointer beside the view: nothing in it is under the pointer, so the notice goes at once.
    show(true);
    const qreal before = sceneY("below");
    root->setProperty("shown", false);
    test::settle(*window);
    EXPECT_LT(sceneY("below"), before - 0.5);
    EXPECT_FALSE(item("place").property("holding").toBool());
}

} // namespace
} // namespace vesk
