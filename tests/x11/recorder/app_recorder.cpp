// A recording application process for the termination test: the application as main() builds it
// (over the Linux backends, with a key store in memory) starts a recording at once, prints
// "recording <session id>" once two frames are stored, and runs until it is told to end. Its data
// and preferences follow the XDG folders the test gives it. With "--web" it records nothing and
// instead loads a web view the way the report screen does (Qt WebEngine imported only then),
// printing "web loaded" or "web failed". With "--close" it closes its main window once the two
// frames are stored. With "--popover" it records nothing and opens the status item's popover,
// printing "popover <x> <y> <width> <height>" once it is on screen and "popover closed" when it
// has closed. With "--automation <model endpoint>" it records nothing: it shows its main window,
// prints "window <X window id>", and takes commands on its standard input: "maximize", "normal <x>
// <y> <width> <height>", "run", an automation run whose model is at the endpoint (printing
// "running" and "ended"), and "stop"; each change of the window's states is printed as "states
// <flags>", each change of its place or size as "geometry <x> <y> <width> <height>".
#include "core/automation/agent_loop_manager.h"
#include "core/base/secret_store.h"
#include "core/capture/recording_manager.h"
#include "core/config/settings_store.h"
#include "core/gateway/http_exchange.h"
#include "main/vesk_app.h"
#include "platform/linux/linux_platform.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickView>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>

#include <unistd.h>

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
        const qsizetype automation = app.arguments().indexOf(QStringLiteral("--automation"));
        if (automation > 0 && automation + 1 < app.arguments().size())
            options.state.modelEndpoint = QUrl(app.arguments().at(automation + 1));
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
        } else if (automation > 0) {
            const auto say = [](const QByteArray& line) {
                std::printf("%s\n", line.constData());
                std::fflush(stdout);
            };
            state.settings().setApiKey(QStringLiteral("sk-test"));
            vesk::http::setLoopbackHttpAllowedForTesting(true);
            QWindow* window = vesk.mainWindow();
            window->show();
            QObject::connect(window, &QWindow::windowStateChanged, &app, [window, say] {
                say("states " + QByteArray::number(int(window->windowStates())));
            });
            const auto placed = [window, say] {
                const QRect at = window->geometry();
                say("geometry " + QByteArray::number(at.x()) + ' ' + QByteArray::number(at.y()) + ' '
                    + QByteArray::number(at.width()) + ' ' + QByteArray::number(at.height()));
            };
            for (const auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
                QObject::connect(window, signal, &app, placed);
            vesk::AgentLoopManager& loop = state.agentLoop();
            QObject::connect(&loop, &vesk::AgentLoopManager::isRunningChanged, &app,
                             [&loop, say] { say(loop.isRunning() ? "running" : "ended"); });
            say("window " + QByteArray::number(quint64(window->winId())));
            auto* input = new QSocketNotifier(0, QSocketNotifier::Read, &app);
            QObject::connect(input, &QSocketNotifier::activated, &app, [window, &loop, input] {
                char buffer[256];
                const ssize_t read = ::read(0, buffer, sizeof buffer - 1);
                if (read <= 0) {
                    input->setEnabled(false);
                    QCoreApplication::quit();
                    return;
                }
                for (const QByteArray& line : QByteArray(buffer, read).split('\n')) {
                    const QList<QByteArray> words = line.trimmed().split(' ');
                    if (words.first() == "maximize") {
                        window->showMaximized();
                    } else if (words.first() == "normal" && words.size() == 5) {
                        window->showNormal();
                        window->setGeometry(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
                    } else if (words.first() == "run") {
                        loop.start(QStringLiteral("Write the weekly report"));
                    } else if (words.first() == "stop") {
                        loop.stop();
                    }
                }
            });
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
