// A double-click on a control whose click takes it from under the pointer acts once: the row's ×
// that removes its row (the next row's × then lies under the pointer), a Qt Quick Controls button
// that does the same, Confirm that Invalidate replaces in place. A control that stays where it is
// keeps both clicks (an add button adds twice, a heading folds and unfolds), and two clicks that are
// no double-click (too far apart in time or in place) both act.
#include "support/double_click.h"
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
        window->resize(300, 300);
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
            Column {
                id: root
                width: 300
                property var rows: ["alpha", "beta", "gamma"]
                property int confirmations: 0
                property int invalidations: 0
                property int added: 0
                property int toggles: 0
                property bool confirmed: false
                function remove(id) { rows = rows.filter(row => row !== id) }
                Repeater {
                    model: root.rows
                    delegate: Row {
                        id: row
                        required property string modelData
                        VeskPressable {
                            objectName: "remove:" + row.modelData
                            width: 30; height: 30
                            text: "remove"
                            DoubleClick.actsOnce: true
                            onClicked: root.remove(row.modelData)
                            background: Rectangle {}
                        }
                        ToolButton {
                            objectName: "toolRemove:" + row.modelData
                            width: 30; height: 30
                            DoubleClick.actsOnce: true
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
                            DoubleClick.actsOnce: true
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
                            DoubleClick.actsOnce: true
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
                VeskPressable {
                    objectName: "heading"
                    width: 200; height: 30
                    text: "heading"
                    onClicked: ++root.toggles
                    background: Rectangle {}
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

    DoubleClickGuard guard;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    int inputTime = 0;
};

TEST_F(DoubleClickGuardTest, ADoubleClickActsOnceOnAControlThatLeavesItsPlaceAndTwiceOnOneThatStays)
{
    const struct {
        const char* what;
        const char* control;
        // What comes under the pointer after the first click; empty when the control stays.
        const char* underAfterFirst;
        QStringList rows;
        int confirmations;
        int invalidations;
        int added;
        int toggles;
    } cases[] = {
        {"a row's remove", "remove:alpha", "remove:beta", {"beta", "gamma"}, 0, 0, 0, 0},
        {"a Qt Quick Controls button that removes its row", "toolRemove:alpha", "toolRemove:beta", {"beta", "gamma"},
         0, 0, 0, 0},
        {"the last row's remove", "remove:gamma", "confirm", {"alpha", "beta"}, 0, 0, 0, 0},
        {"confirm, replaced in place by invalidate", "confirm", "invalidate", {"alpha", "beta", "gamma"}, 1, 0, 0, 0},
        {"an add button", "add", "", {"alpha", "beta", "gamma"}, 0, 0, 2, 0},
        {"a heading that folds its block", "heading", "", {"alpha", "beta", "gamma"}, 0, 0, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        show();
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
        EXPECT_EQ(count("confirmations"), c.confirmations);
        EXPECT_EQ(count("invalidations"), c.invalidations);
        EXPECT_EQ(count("added"), c.added);
        EXPECT_EQ(count("toggles"), c.toggles);
        hide();
    }
}

// Two clicks that are no double-click, by their time or their place, are two clicks: each removes
// the row under it.
TEST_F(DoubleClickGuardTest, TwoClicksFurtherApartThanADoubleClickBothAct)
{
    show();
    const QStyleHints* hints = QGuiApplication::styleHints();
    const QQuickItem* first = test::visibleNamed(*window, QStringLiteral("remove:alpha"));
    ASSERT_TRUE(first);
    const QPointF at = test::sceneCentre(*first);
    const auto click = [&](QPointF where, int time) {
        const QPointF there = window->mapToGlobal(where);
        qt_handleMouseEvent(window.get(), where, there, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                            Qt::NoModifier, time);
        qt_handleMouseEvent(window.get(), where, there, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                            Qt::NoModifier, time + 10);
        test::settle(*window);
    };
    // Later than the double-click interval, at the same point.
    click(at, 10000);
    click(at, 10000 + hints->mouseDoubleClickInterval());
    EXPECT_EQ(rows().join(u','), QStringLiteral("gamma"));

    // At once, but further than the double-click distance (still on the row's button).
    root->setProperty("rows", QStringList{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")});
    test::settle(*window);
    const QPointF aside = at + QPointF(hints->mouseDoubleClickDistance() + 2, hints->mouseDoubleClickDistance() + 2);
    click(at, 20000);
    click(aside, 20001 + 20);
    EXPECT_EQ(rows().join(u','), QStringLiteral("gamma"));
}

// A click's handler that keeps the window busy: the next click waits in the window system's queue
// and comes before the window has laid out the rows the first one made afresh, which lie at the
// list's top until then. It reaches what lies under it once they are in place (not nothing, as
// before): at the same point, after the double-click interval, the row that moved up there; at
// another row within the interval, that row.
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
         {"beta"}},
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

// A view scrolled to its end that loses its last row moves the rows above down by itself, and so
// does a column that stands on a fixed foot (it grows upward, as the files staged over a composer):
// the row above's remove comes under a pointer that stays where it was. A press there reaches
// nothing, however late it comes, until the pointer moves; then a click there acts.
TEST_F(DoubleClickGuardTest, AControlAViewMovedUnderAStillPointerTakesNoPressUntilThePointerMoves)
{
    static constexpr const char* rowsOf = R"(
                Repeater {
                    model: root.rows
                    delegate: VeskPressable {
                        required property string modelData
                        objectName: "remove:" + modelData
                        width: 30; height: 30
                        text: "remove"
                        DoubleClick.actsOnce: true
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray qml = c.qml.toUtf8();
        show(qml.constData());
        const QQuickItem* last = test::visibleNamed(*window, QStringLiteral("remove:epsilon"));
        ASSERT_TRUE(last);
        const QPointF at = test::sceneCentre(*last);
        const QPointF there = window->mapToGlobal(at);
        const auto click = [&](QPointF where, int time) {
            const QPointF global = window->mapToGlobal(where);
            qt_handleMouseEvent(window.get(), where, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                                Qt::NoModifier, time);
            qt_handleMouseEvent(window.get(), where, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                                Qt::NoModifier, time + 10);
            test::settle(*window);
        };
        const int later = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50;
        inputTime += 10000;
        click(at, inputTime);
        ASSERT_EQ(rows().join(u','), QStringLiteral("alpha,beta,gamma,delta"));
        ASSERT_TRUE(test::comesUnder(*window, QStringLiteral("remove:delta"), at)) << test::namesUnder(*window, at).toStdString();
        click(at, inputTime + later);
        click(at, inputTime + 2 * later);
        EXPECT_EQ(rows().join(u','), QStringLiteral("alpha,beta,gamma,delta"));
        // The pointer goes away and comes back: the user sees what lies there now.
        const QPointF aside = at + QPointF(100, 0);
        qt_handleMouseEvent(window.get(), aside, window->mapToGlobal(aside), Qt::NoButton, Qt::NoButton,
                            QEvent::MouseMove, Qt::NoModifier, inputTime + 3 * later);
        qt_handleMouseEvent(window.get(), at, there, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, Qt::NoModifier,
                            inputTime + 3 * later + 10);
        click(at, inputTime + 4 * later);
        EXPECT_EQ(rows().join(u','), QStringLiteral("alpha,beta,gamma"));
        inputTime += 4 * later + 10;
        hide();
    }
}

} // namespace
} // namespace vesk
