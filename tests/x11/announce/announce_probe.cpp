// A window of its own and the application's announcer, for the announcement test: prints
// "ready <accessibility bus name> <window's object path>" once its window is shown and Qt serves
// its accessibility tree, then speaks each "say <text>" line it reads ("said" after each) until
// "quit".
#include "app/a11y_announce.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace {

void say(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.setObjectName(QStringLiteral("VeskMainWindow"));
    window.setTitle(QStringLiteral("Vesk 播报"));
    window.resize(320, 200);
    window.show();
    vesk::DesktopA11yAnnounce announcer([&window] { return &window; });

    // Qt opens its accessibility connection once the bus address has arrived.
    QTimer ready;
    ready.setInterval(20);
    QObject::connect(&ready, &QTimer::timeout, [&] {
        const QDBusConnection bus(QStringLiteral("a11y"));
        if (!window.isExposed() || !bus.isConnected())
            return;
        ready.stop();
        say("ready " + bus.baseService().toUtf8() + ' ' + vesk::DesktopA11yAnnounce::accessiblePath(&window).toUtf8());
    });
    ready.start();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[1024];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, int(n));
        const qsizetype end = pending.lastIndexOf('\n');
        if (end < 0)
            return;
        const QByteArray complete = pending.left(end);
        pending.remove(0, end + 1);
        for (const QByteArray& line : complete.split('\n')) {
            if (line.startsWith("say ")) {
                announcer.post(QString::fromUtf8(line.mid(4)));
                say("said");
            } else if (line == "quit") {
                app.quit();
            }
        }
    });
    return app.exec();
}
