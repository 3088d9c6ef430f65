// Entry point of the Vesk application: the main window and the tray icon.
#include "app/single_instance_guard.h"
#include "app/vesk_application.h"
#include "core/config/vesk_config.h"
#include "platform/linux/linux_single_instance.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QSystemTrayIcon>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

namespace {

// The tray icon is drawn rather than shipped so that it stays crisp on every tray size.
QIcon makeAppIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0x3b, 0x5b, 0xdb));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
        painter.setPen(QPen(Qt::white, size * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal s = size;
        painter.drawPolyline(QPolygonF({QPointF(s * 0.28, s * 0.30), QPointF(s * 0.50, s * 0.72),
                                        QPointF(s * 0.72, s * 0.30)}));
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt WebEngine must know before the application object exists; the web engine itself starts
    // only when the report screen first shows a report.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QtWebEngineQuick::initialize();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vesk"));
    QApplication::setOrganizationName(QStringLiteral("Vesk"));

    // One instance per user: a later launch hands its links to the running one and quits.
    vesk::LinuxSingleInstanceChannel channel;
    const QString channelName = vesk::VeskConfig::buildInfo().bundleIdentifier;
    const vesk::SingleInstanceGuard::Launch launch{
        channelName, qint32(QCoreApplication::applicationPid()), QCoreApplication::arguments(),
        vesk::VeskConfig::isReleaseSmokeTest() || vesk::VeskConfig::isIsolatedTestBundle()};
    if (const auto target = vesk::SingleInstanceGuard::existingInstance(channel, launch))
        return vesk::SingleInstanceGuard::runForwarder(channel, channelName, *target, launch.arguments);
    vesk::VeskApplication shell({&vesk::VeskConfig::preferences(), &vesk::systemClock(), &channel, channelName,
                                 nullptr, {}});
    if (!launch.isIsolated)
        shell.becomePrimaryWhenFree();
    shell.start(launch.arguments);

    const QIcon icon = makeAppIcon();
    QApplication::setWindowIcon(icon);

    // Each screen is a QML module whose plugin is linked in (src/ui/CMakeLists.txt); its files lie
    // under qrc:/Vesk/Ui/<Screen>/, so that is where `import Vesk.Ui.<Screen>` looks.
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Vesk/Ui/Shell/Main.qml")));

    QSystemTrayIcon tray(icon);
    tray.setToolTip(QStringLiteral("Vesk"));
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray.show();

    return QApplication::exec();
}
