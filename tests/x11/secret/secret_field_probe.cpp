// The privacy page's key field on a window of its own, for the accessibility bus test: the field
// over a stand-in settings model that holds the key given as the first argument. Prints
// "ready <accessibility bus name>" once the window is shown and Qt serves its accessibility tree,
// then presses the field's reveal button for each "reveal" or "mask" line it reads (answering
// "revealed" or "masked" once the field shows it) until "quit".
#include "../probe_bus.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

using vesk::test::probe::say;

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        say("usage: secret_field_probe <key>");
        return 2;
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Vesk.Ui.Settings
        Item {
            id: root
            width: 520; height: 60
            property string key
            property QtObject settings: QtObject {
                property string editingAPIKey
                property bool showAPIKey: false
                property bool accountServiceConfigured: false
                property bool isSaveDisabled: true
                function saveAPIKey() {}
            }
            APIKeyField {
                width: 500
                model: root.settings
            }
            Component.onCompleted: settings.editingAPIKey = key
        })",
                      QUrl(QStringLiteral("qrc:/probe/KeyField.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{QStringLiteral("key"), QString::fromLocal8Bit(argv[1])}})));
    if (!root) {
        say("error " + component.errorString().toUtf8());
        return 1;
    }
    QQuickWindow window;
    window.setTitle(QStringLiteral("Vesk key field"));
    window.resize(520, 60);
    root->setParentItem(window.contentItem());
    window.show();
    QObject* settings = root->property("settings").value<QObject*>();
    QQuickItem* reveal = root->findChild<QQuickItem*>(QStringLiteral("revealKey"));
    QQuickItem* input = root->findChild<QQuickItem*>(QStringLiteral("apiKeyInput"));
    if (!settings || !reveal || !input) {
        say("error the key field has no reveal button or input");
        return 1;
    }

    const vesk::test::probe::ReadyOnBus ready(window);

    const vesk::test::probe::Commands commands([&](const QByteArray& line) {
        if (line == "reveal" || line == "mask") {
            if (settings->property("showAPIKey").toBool() != (line == "reveal"))
                QMetaObject::invokeMethod(reveal, "clicked");
            const bool shown = input->property("text").toString() == settings->property("editingAPIKey").toString();
            say(shown ? "revealed" : "masked");
        } else if (line == "quit") {
            app.quit();
        }
    });
    return app.exec();
}
