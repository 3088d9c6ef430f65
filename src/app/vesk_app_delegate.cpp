#include "app/vesk_app_delegate.h"

#include "core/base/log.h"
#include "core/base/notification_center.h"
#include "core/cloud/cloud_sync_store.h"
#include "core/connectors/telemetry_uploader.h"
#include "core/theme/vesk_palette.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariant>
#include <QWindow>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vesk {

namespace {

// The write end is used inside the signal handler, which may only call async-signal-safe
// functions: write() of one byte is.
int gSignalPipe[2] = {-1, -1};
struct sigaction gPreviousTerm {};
struct sigaction gPreviousInt {};

void onTerminationSignal(int signal)
{
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

// Where setAside() keeps the window's placement: on the window itself, so it goes with it.
constexpr const char* asideStatesProperty = "vesk.asideStates";
constexpr const char* asideGeometryProperty = "vesk.asideGeometry";

bool isNormalWindow(QWindow* window)
{
    const Qt::WindowType type = window->type();
    return type == Qt::Window || type == Qt::Dialog;
}

} // namespace

QWindow* VeskWindowCoordinator::primaryWindow()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (window->objectName() == mainWindowIdentifier && isNormalWindow(window))
            return window;
    }
    if (QWindow* focused = QGuiApplication::focusWindow(); focused && isNormalWindow(focused))
        return focused;
    for (QWindow* window : windows) {
        if (isNormalWindow(window))
            return window;
    }
    return nullptr;
}

void VeskWindowCoordinator::bringForward(QWindow* window)
{
    if (!window)
        return;
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    // Not show(): that is showNormal() and would drop a maximised or full-screen state, and the
    // window manager then places the window anew.
    window->setVisible(true);
    window->raise();
    window->requestActivate();
}

void VeskWindowCoordinator::showAgain(QWindow* window)
{
    if (!window)
        return;
    // Without its native window the toolkit's show would do nothing: it still takes the window
    // for shown. Dropping the dead one lets the show make a new one, in the same place and states.
    if (window->isVisible() && !window->isExposed() && !(window->windowStates() & Qt::WindowMinimized))
        window->destroy();
    bringForward(window);
}

void VeskWindowCoordinator::setAside(QWindow* window)
{
    if (!window)
        return;
    const Qt::WindowStates states = window->windowStates() & ~Qt::WindowMinimized;
    window->setProperty(asideStatesProperty, int(states));
    window->setProperty(asideGeometryProperty, window->geometry());
    window->setWindowStates(states | Qt::WindowMinimized);
}

void VeskWindowCoordinator::bringBack(QWindow* window)
{
    if (!window)
        return;
    const QVariant states = window->property(asideStatesProperty);
    const QVariant geometry = window->property(asideGeometryProperty);
    if (!states.isValid()) {
        if (window->windowStates() & Qt::WindowMinimized)
            bringForward(window);
        else {
            window->raise();
            window->requestActivate();
        }
        return;
    }
    window->setProperty(asideStatesProperty, QVariant());
    window->setProperty(asideGeometryProperty, QVariant());
    // The window manager may have dropped the other states while the window was iconic (and the
    // toolkit followed it): the kept ones are set again, never the ones it reports now.
    const Qt::WindowStates kept(states.toInt());
    if (kept & Qt::WindowFullScreen) {
        window->showFullScreen();
    } else if (kept & Qt::WindowMaximized) {
        window->showMaximized();
    } else {
        window->showNormal();
        window->setGeometry(geometry.toRect());
    }
    window->raise();
    window->requestActivate();
}

bool VeskWindowCoordinator::isSetAside(const QWindow* window)
{
    return window && window->property(asideStatesProperty).isValid();
}

VeskAppDelegate::VeskAppDelegate(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , d_(std::move(dependencies))
{
    if (!d_.requestQuit)
        d_.requestQuit = [] { QCoreApplication::quit(); };
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &VeskAppDelegate::applicationWillTerminate);
}

VeskAppDelegate::~VeskAppDelegate()
{
    restoreSignalHandlers();
}

void VeskAppDelegate::setAppState(AppShellHub* hub, QObject* owner)
{
    hub_ = hub;
    hubOwner_ = owner;
}

void VeskAppDelegate::applicationDidFinishLaunching()
{
    const QString appearance = d_.preferences->stringValue(QStringLiteral("vesk_appearance")).value_or(QStringLiteral("light"));
    VeskTheme::setAppearance(appearance == QStringLiteral("dark") ? VeskAppearance::darkLuxury
                                                                  : VeskAppearance::lightClassic);
    QTimer::singleShot(300, this, [] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (isNormalWindow(window) && window->isVisible()) {
                window->setObjectName(VeskWindowCoordinator::mainWindowIdentifier);
                // A start kept busy can come here after an automation run already set the window
                // aside: fronting it then would undo the run's set-aside and lose how it was shown.
                if (!VeskWindowCoordinator::isSetAside(window))
                    VeskWindowCoordinator::bringForward(window);
                break;
            }
        }
    });
    setupSignalHandlers();
}

bool VeskAppDelegate::setupSignalHandlers()
{
    if (handlersInstalled_)
        return true;
    if (gSignalPipe[0] >= 0) {
        logLine(QStringLiteral("Vesk"), QStringLiteral("signal handlers already belong to another delegate"));
        return false;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) {
        logLine(QStringLiteral("Vesk"), QStringLiteral("cannot create the signal socket pair"));
        gSignalPipe[0] = gSignalPipe[1] = -1;
        return false;
    }
    ::fcntl(gSignalPipe[1], F_SETFL, O_NONBLOCK);
    signalNotifier_ = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, &VeskAppDelegate::onSignalByte);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &gPreviousTerm);
    ::sigaction(SIGINT, &action, &gPreviousInt);
    handlersInstalled_ = true;
    return true;
}

void VeskAppDelegate::restoreSignalHandlers()
{
    if (!handlersInstalled_)
        return;
    ::sigaction(SIGTERM, &gPreviousTerm, nullptr);
    ::sigaction(SIGINT, &gPreviousInt, nullptr);
    delete signalNotifier_;
    signalNotifier_ = nullptr;
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
    handlersInstalled_ = false;
}

void VeskAppDelegate::onSignalByte()
{
    char bytes[16];
    if (::read(gSignalPipe[0], bytes, sizeof bytes) <= 0)
        return;
    NotificationCenter::defaultCenter().post(notification_names::veskShouldTerminate);
    d_.requestQuit();
}

void VeskAppDelegate::applicationWillTerminate()
{
    if (AppShellHub* state = hub())
        state->stopRecording(true);
    // Starts the upload of what is buffered; the process may end before it completes.
    TelemetryUploader::shared().flush();
}

void VeskAppDelegate::handleIncomingURL(const QUrl& url)
{
    // A website sign-in returns through the browser to the scheme handler (and, from a second
    // process, the single-instance channel): the attempt under way checks it.
    if (CloudSyncStore::isSignInCallback(url)) {
        if (AppShellHub* state = hub())
            state->handleSignInCallback(url);
        return;
    }
    const std::optional<WebLoginRoute> route = WebLoginRoute::parse(url);
    if (!route)
        return;
    const QDateTime now = d_.clock->now();
    if (lastHandledRoute_ && lastHandledRoute_->flow == route->flow && lastHandledRoute_->date.msecsTo(now) < 1000)
        return;
    lastHandledRoute_ = HandledRoute{route->flow, now};
    AppShellHub* state = hub();
    if (state && state->isReadyForWebLogin())
        state->handleWebLoginURL(url);
    else
        webLoginQueue_.enqueue(url);
}

void VeskAppDelegate::openURLs(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls)
        handleIncomingURL(url);
}

void VeskAppDelegate::flushPendingWebLoginURLs()
{
    AppShellHub* state = hub();
    if (!state || !state->isReadyForWebLogin())
        return;
    for (const QUrl& url : webLoginQueue_.drain())
        state->handleWebLoginURL(url);
}

bool VeskAppDelegate::applicationShouldHandleReopen()
{
    VeskWindowCoordinator::showAgain(d_.mainWindow ? d_.mainWindow() : VeskWindowCoordinator::primaryWindow());
    return true;
}

} // namespace vesk
