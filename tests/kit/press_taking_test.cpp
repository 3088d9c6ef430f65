// Which item a press reaches, and whether it acts on it, answered as the window delivers the press:
// for each item the test presses it through the window system's queue and compares the item that
// took the press (its grab) with the one the kit names. The press guard and the tip placement both
// rely on that answer.
#include "support/double_click.h"
#include "support/quick_items.h"
#include "ui/kit/press_taking.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

// The item that took the last press of the window: the one that grabbed it, or the item whose
// pointer handler did; read from the release, before it is delivered, while the grabs still stand.
class TakerOfPress : public QObject {
public:
    TakerOfPress() { QCoreApplication::instance()->installEventFilter(this); }
    ~TakerOfPress() override { QCoreApplication::instance()->removeEventFilter(this); }
    QPointer<QQuickItem> taker;
    bool released = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonRelease || !qobject_cast<QQuickWindow*>(watched))
            return false;
        auto* release = static_cast<QMouseEvent*>(event);
        const QEventPoint& point = release->points().constFirst();
        QObject* grabber = release->exclusiveGrabber(point);
        if (!grabber && !release->passiveGrabbers(point).isEmpty())
            grabber = release->passiveGrabbers(point).constFirst();
        taker = qobject_cast<QQuickItem*>(grabber);
        if (!taker && grabber && grabber->inherits("QQuickPointerHandler"))
            taker = qobject_cast<QQuickItem*>(grabber->parent());
        released = true;
        return false;
    }
};

TEST(PressTakingTest, TheItemNamedForAPressIsTheOneThatTakesItAndActsOnlyWhereItDoes)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(400, 400);
    QString error;
    // Each probe item lies over a pane, which keeps a press that goes on from the window's root.
    const std::unique_ptr<QQuickItem> root = test::showQml(engine, window, R"(
        import QtQuick
        import QtQuick.Controls
        Pane {
            objectName: "pane"
            width: 400; height: 400
            padding: 0
            Column {
                Text { objectName: "text"; text: "plain"; width: 200; height: 20 }
                Text {
                    objectName: "link"
                    width: 200; height: 20
                    textFormat: Text.RichText
                    text: "<a href='x'>link link link link link link</a>"
                    onLinkActivated: {}
                }
                TextField { objectName: "readOnlyField"; readOnly: true; text: "read"; width: 200; height: 30 }
                TextField { objectName: "field"; width: 200; height: 30 }
                Button { objectName: "button"; text: "press"; width: 200; height: 30 }
                Button { objectName: "disabledButton"; enabled: false; text: "off"; width: 200; height: 30 }
                MouseArea { objectName: "mouseArea"; width: 200; height: 20 }
                Item { objectName: "tapped"; width: 200; height: 20; TapHandler {} }
                Item { objectName: "hovered"; width: 200; height: 20; HoverHandler {} }
                Item {
                    width: 200; height: 30
                    Button { objectName: "underLabel"; anchors.fill: parent }
                    Label { objectName: "label"; anchors.fill: parent; text: "over the button" }
                }
            }
        })", QUrl(QStringLiteral("qrc:/test/PressTaking.qml")), error);
    ASSERT_TRUE(root) << error.toStdString();
    test::settle(window);
    const struct {
        const char* item;
        // The item the press goes to, and how that one answers it.
        const char* taker;
        PressTaking taking;
    } cases[] = {
        {"text", "pane", PressTaking::stops},
        {"link", "link", PressTaking::acts},
        {"readOnlyField", "readOnlyField", PressTaking::stops},
        {"field", "field", PressTaking::acts},
        {"button", "button", PressTaking::acts},
        {"disabledButton", "pane", PressTaking::stops},
        {"mouseArea", "mouseArea", PressTaking::acts},
        {"tapped", "tapped", PressTaking::acts},
        {"hovered", "pane", PressTaking::stops},
        {"label", "underLabel", PressTaking::acts},
    };
    TakerOfPress watch;
    int inputTime = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const QQuickItem* item = test::visibleNamed(window, QString::fromLatin1(c.item));
        ASSERT_TRUE(item);
        const QPointF at = item->mapToScene(QPointF(8, item->height() / 2));
        const QQuickItem* named = itemTakingPress(*window.contentItem(), at, Qt::LeftButton);
        ASSERT_TRUE(named);
        EXPECT_EQ(named->objectName().toStdString(), c.taker);
        QPointF local = named->mapFromScene(at);
        EXPECT_EQ(int(pressTaking(*named, Qt::LeftButton, &local)), int(c.taking));
        watch.released = false;
        test::clickAt(window, at, inputTime);
        ASSERT_TRUE(test::spinUntil([&] { return watch.released; }));
        ASSERT_TRUE(watch.taker);
        EXPECT_EQ(watch.taker->objectName().toStdString(), c.taker) << "took the press";
    }
}

} // namespace
} // namespace vesk
