// A recording application process for the termination test: the application as main() builds it
// (over the Linux backends, with a key store in memory) starts a recording at once, prints
// "recording <session id>" once two frames are stored, and runs until it is told to end. Its data
// and preferences follow the XDG folders the test gives it. With "--web" it records nothing and
// instead loads a web view the way the report screen does (Qt WebEngine imported only then),
// printing "web loaded" or "web failed". With "--close" it closes its main window once the two
// frames are stored. With "--popover" it records nothing and opens the status item's popover,
// printing "popover <x> <y> <width> <height>" once it is on screen and "popover closed" when it
// has closed.
#include "core/base/secret_store.h"
#include "core/capture/recording_manager.h"
#include "core/config/settings_store.h"
#include "main/vesk_app.h"
#include "platform/linux/linux_platform.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickView>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv)
{
    vesk::VeskApp::prepareProcess();
    QApplication app(argc, argv);
    const int status = [&] {
        vesk::VeskApp::Options options;
        options.state.platform = vesk::createLinuxPlatformServices();
        options.state.platform->secretStore = std::make_unique<vesk::InMemorySecretStore>();
        options.becomePrimary = false;
        vesk::VeskApp vesk(std::move(options));
        if (!vesk.isLoaded())
            return 1;
        vesk::AppState& state = vesk.state();
        state.settings().setSmartCapture(false);
        state.settings().setCaptureInterval(1);
        // Its own window is the one in front on the test desktop, and Vesk takes no frame of itself
        // unless the user allows it.
        state.settings().setAllowSelfCapture(true);

        bool announced = false;
        QObject::connect(&state.recording(), &vesk::RecordingManager::frameCountChanged, &app, [&] {
            if (announced || state.recording().frameCount() < 2 || !state.recording().currentSession())
                return;
            announced = true;
            std::printf("recording %s\n", qPrintable(state.recording().currentSession()->sessionId));
            std::fflush(stdout);
            // The user closes the window, as its title bar's close button asks it to.
            if (app.arguments().contains(QStringLiteral("--close")) && vesk.mainWindow())
                vesk.mainWindow()->close();
        });
        // Goes before the application, as the report screen's view goes with the main window.
        std::unique_ptr<QQmlApplicationEngine> engine;
        if (app.arguments().contains(QStringLiteral("--web"))) {
            engine = std::make_unique<QQmlApplicationEngine>();
            engine->loadData(R"(import QtQuick
import QtQuick.Window
import QtWebEngine
Window {
    width: 320; height: 200; visible: true
    WebEngineView {
        anchors.fill: parent
        Component.onCompleted: loadHtml("<p>report</p>")
        onLoadingChanged: function(request) {
            if (request.status === WebEngineView.LoadSucceededStatus)
                console.info("web loaded")
            else if (request.status === WebEngineView.LoadFailedStatus)
                console.info("web failed")
        }
    }
})");
        } else if (app.arguments().contains(QStringLiteral("--popover"))) {
            vesk.popover().show(QRect());
            auto* watch = new QTimer(&app);
            QObject::connect(watch, &QTimer::timeout, &app, [&vesk, watch, shown = false]() mutable {
                QQuickView* view = vesk.popover().window();
                if (!shown && view && view->isExposed()) {
                    shown = true;
                    std::printf("popover %d %d %d %d\n", view->x(), view->y(), view->width(), view->height());
                } else if (shown && !vesk.popover().isShown()) {
                    std::printf("popover closed\n");
                    watch->stop();
                }
                std::fflush(stdout);
            });
            watch->start(50);
        } else {
            state.startRecording(false);
        }

        const int exitCode = QApplication::exec();
        engine.reset();
        vesk.finish();
        return exitCode;
    }();
#if defined(__SANITIZE_ADDRESS__)
    // As in the test runner: look for leaks once the application is gone but Qt's plugins are
    // still loaded, so that what they hold is named (and matched by the suppressions).
    __lsan_do_leak_check();
#endif
    return status;
}
