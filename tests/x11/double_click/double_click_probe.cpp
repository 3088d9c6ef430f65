// Three rows, each with a remove button, above an add button, on a window of its own with the kit's
// press guard, for the desktop test of double-clicks made with the X server's own input. Each
// button is 200 by 30 pixels, from the window's top left corner down; on "notice" a notice 60
// pixels high comes above them, or goes. Prints "ready <x> <y>" (that corner on the screen) once
// the window is shown, "shown <rows>" after each frame that draws other rows than the last such
// line named, "notice <n> drawn" after the frame that drew the n-th coming or going of the notice,
// "pointer <x> <y>" for each move of the pointer over the window, "removed <row>" and
// "added <count>" for each click that acts, and "released <n>" once the window's n-th release of a
// button has been delivered and a frame drawn after it; quits on "quit".
// The double-click interval is ten seconds, so that the test's clicks lie within it however long
// a loaded machine takes between them: the times the guard compares are the X server's.
#include "ui/kit/double_click_guard.h"

#include "../probe_io.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>

#include <memory>

namespace {

using vesk::test::probe::say;

const char* const rows = R"(
    import QtQuick
    import Vesk.Ui.Kit
    Column {
        id: root
        width: 200
        property var rows: ["alpha", "beta", "gamma"]
        property int added: 0
        property bool notice: false
        function say(line) { probe.say(line) }
        Rectangle { width: 200; height: 60; visible: root.notice; color: "#fd8" }
        Repeater {
            model: root.rows
            delegate: VeskPressable {
                required property string modelData
                objectName: "remove:" + modelData
                width: 200; height: 30
                text: "remove " + modelData
                // Said first: the row goes with its context as the rows change.
                onClicked: {
                    root.say("removed " + modelData)
                    root.rows = root.rows.filter(row => row !== modelData)
                }
                background: Rectangle { color: "#dde" ; border.color: "#88a" }
            }
        }
        VeskPressable {
            objectName: "add"
            width: 200; height: 30
            text: "add"
            onClicked: root.say("added " + (++root.added))
            background: Rectangle { color: "#ded" ; border.color: "#8a8" }
        }
    })";

// What the rows say to the test.
class Probe : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void say(const QString& line) { vesk::test::probe::say(line.toUtf8()); }
};

// Counts the window's releases as they come, before the guard sees them, and says each once it
// has been delivered (or held back) and the window has drawn a frame since, as it has by the time
// a person clicks again.
class Releases : public QObject {
public:
    explicit Releases(QQuickWindow& window)
        : window_(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
        connect(&window, &QQuickWindow::frameSwapped, this, [this] {
            if (said_ == count_)
                return;
            said_ = count_;
            QMetaObject::invokeMethod(this, [line = "released " + QByteArray::number(said_)] { say(line); },
                                      Qt::QueuedConnection);
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &window_ && event->type() == QEvent::MouseMove) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            say("pointer " + QByteArray::number(at.x()) + ' ' + QByteArray::number(at.y()));
        }
        if (watched == &window_ && event->type() == QEvent::MouseButtonRelease) {
            ++count_;
            QMetaObject::invokeMethod(&window_, &QQuickWindow::update, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QQuickWindow& window_;
    int count_ = 0;
    int said_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(10000);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const vesk::DoubleClickGuard guard;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    Probe probe;
    engine.rootContext()->setContextProperty(QStringLiteral("probe"), &probe);
    QQmlComponent component(&engine);
    component.setData(rows, QUrl(QStringLiteral("qrc:/probe/DoubleClickRows.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    if (!root) {
        say("error " + component.errorString().toUtf8());
        return 1;
    }
    QQuickWindow window;
    window.resize(240, 260);
    root->setParentItem(window.contentItem());
    const Releases releases(window);
    QByteArray shown;
    int notices = 0;
    int noticesDrawn = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (noticesDrawn != notices) {
            noticesDrawn = notices;
            say("notice " + QByteArray::number(noticesDrawn) + " drawn");
        }
        const QByteArray now = root->property("rows").toStringList().join(u',').toUtf8();
        if (now == shown)
            return;
        // After the window's first frame: where it lies on the screen is known by then.
        if (shown.isNull()) {
            const QPoint corner = window.mapToGlobal(QPoint(0, 0));
            say("ready " + QByteArray::number(corner.x()) + ' ' + QByteArray::number(corner.y()));
        }
        shown = now;
        say("shown " + now);
    });
    const vesk::test::probe::Commands commands([&](const QByteArray& line) {
        if (line == "quit")
            QCoreApplication::quit();
        if (line == "notice") {
            ++notices;
            root->setProperty("notice", !root->property("notice").toBool());
        }
    });
    window.show();
    return app.exec();
}

#include "double_click_probe.moc"
