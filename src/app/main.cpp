// Entry point of the Vesk application: the application state, the main window, the status item
// and its popover.
#include "app/app_state.h"
#include "app/single_instance_guard.h"
#include "app/vesk_application.h"
#include "core/base/background.h"
#include "core/capture/recording_manager.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "platform/linux/linux_single_instance.h"
#include "ui/kit/navigation_router.h"
#include "ui/menubar/menu_bar_model.h"
#include "ui/menubar/menu_bar_popover.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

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

// The status item shows and hides the popover through this.
class PopoverPresenter final : public vesk::StatusPopoverPresenter {
public:
    explicit PopoverPresenter(vesk::MenuBarPopover& popover) : popover_(popover) {}
    bool isShown() const override { return popover_.isShown(); }
    void show(const QRect& anchor) override { popover_.show(anchor); }
    void close() override { popover_.close(); }

private:
    vesk::MenuBarPopover& popover_;
};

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
    // The one owner of every manager and store.
    vesk::AppState state(vesk::AppState::Options{});
    vesk::NavigationRouter router;
    QObject::connect(&state, &vesk::AppState::pageRequested, &router, [&router](vesk::NotificationPage page) {
        switch (page) {
        case vesk::NotificationPage::executions: router.navigate(vesk::NavigationRouter::Page::executions); break;
        case vesk::NotificationPage::today: router.navigate(vesk::NavigationRouter::Page::today); break;
        case vesk::NotificationPage::report: router.navigate(vesk::NavigationRouter::Page::report); break;
        case vesk::NotificationPage::tasks: router.navigate(vesk::NavigationRouter::Page::tasks); break;
        }
    });
    QObject::connect(&state, &vesk::AppState::pendingTasksRequested, &router, [&router] {
        router.navigate(vesk::NavigationRouter::Page::tasks);
        router.switchTasksSubmodule(vesk::NavigationRouter::TasksSubmodule::pending);
    });

    vesk::VeskApplication shell({&vesk::VeskConfig::preferences(), &vesk::systemClock(), &channel, channelName,
                                 state.platform().loginItem.get(), {}});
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

    vesk::MenuBarModel menuBar(state.recording(), state.analysis(), state.sessions(), &router,
                               {[&state] { state.startRecording(false); }, [&state] { state.stopRecording(true); },
                                [&state] { state.bringMainWindowForward(); }, [] { QCoreApplication::quit(); },
                                [&state] { return state.needsSignIn(); }});
    vesk::MenuBarPopover popover(menuBar);
    PopoverPresenter presenter(popover);
    vesk::StatusBarController::Source statusSource{&state, [&state] { return state.recording().isRecording(); },
                                                    [&state] { return state.settings().hideMenuBarIcon(); },
                                                    &presenter};
    vesk::startDetached(shell.runFirstStartupTask({&state, &state, &state.settings(), statusSource}),
                        QStringLiteral("Vesk"));

    const int status = QApplication::exec();
    // A recording stopped on the way out (SIGTERM, quit) is saved before the process ends.
    state.waitForPendingStops();
    popover.close();
    return status;
}
