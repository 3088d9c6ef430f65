// Entry point of the Vesk application: a later launch hands its links to the running instance and
// quits; the first builds the application (state, main window, status item and popover).
#include "app/single_instance_guard.h"
#include "core/config/vesk_config.h"
#include "core/gateway/http_exchange.h"
#include "main/vesk_app.h"
#include "platform/linux/linux_single_instance.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>

#include <memory>

namespace {

// The window icon is drawn rather than shipped so that it stays crisp at every size.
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
    vesk::VeskApp::prepareProcess();
#ifdef VESK_LOOPBACK_ACCOUNT_SERVICE
    vesk::http::setLoopbackHttpAllowedForTesting(true);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vesk"));
    QApplication::setOrganizationName(QStringLiteral("Vesk"));
    // Read while the launch looks for a running instance; a launch that forwards drops it.
    std::shared_ptr<vesk::TimelineEarlyLoad> earlyPlan = vesk::VeskApp::beginReadingPlan();

    // One instance per user: a later launch hands its links to the running one and quits.
    vesk::LinuxSingleInstanceChannel channel;
    const QString channelName = vesk::VeskConfig::buildInfo().bundleIdentifier;
    const vesk::SingleInstanceGuard::Launch launch{
        channelName, qint32(QCoreApplication::applicationPid()), QCoreApplication::arguments(),
        vesk::VeskConfig::isReleaseSmokeTest() || vesk::VeskConfig::isIsolatedTestBundle()};
    if (const auto target = vesk::SingleInstanceGuard::existingInstance(channel, launch))
        return vesk::SingleInstanceGuard::runForwarder(channel, channelName, *target, launch.arguments);

    QApplication::setWindowIcon(makeAppIcon());
    vesk::VeskApp::Options options;
    options.channel = &channel;
    options.channelName = channelName;
    options.becomePrimary = !launch.isIsolated;
    options.arguments = launch.arguments;
    options.state.earlyPlan = std::move(earlyPlan);
    std::unique_ptr<vesk::VeskApp> vesk;
    try {
        vesk = std::make_unique<vesk::VeskApp>(std::move(options));
    } catch (const vesk::DataFolderInUseError& error) {
        // Another process owns the data (one that could not be handed over to): say so and leave
        // every store untouched.
        QMessageBox::critical(nullptr, QStringLiteral("Vesk"), error.userMessage());
        return 1;
    }
    if (!vesk->isLoaded())
        return 1;

    const int status = QApplication::exec();
    // A recording stopped on the way out (SIGTERM, quit) is saved before the process ends.
    vesk->finish();
    return status;
}
