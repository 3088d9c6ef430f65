// A window of its own and the application's announcer, for the announcement test: prints
// "ready <accessibility bus name> <window's object path>" once its window is shown and Qt serves
// its accessibility tree, then speaks each "say <text>" line it reads ("said" after each) until
// "quit".
#include "app/a11y_announce.h"

#include "../probe_bus.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace {

using vesk::test::probe::say;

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

    const vesk::test::probe::ReadyOnBus ready(
        window, [&] { return ' ' + vesk::DesktopA11yAnnounce::accessiblePath(&window).toUtf8(); });

    const vesk::test::probe::Commands commands([&](const QByteArray& line) {
        if (line.startsWith("say ")) {
            announcer.post(QString::fromUtf8(line.mid(4)));
            say("said");
        } else if (line == "quit") {
            app.quit();
        }
    });
    return app.exec();
}
