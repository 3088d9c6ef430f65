#pragma once

#include "app/app_shell_hub.h"
#include "core/base/clock.h"
#include "core/base/preferences.h"
#include "core/gateway/web_login_route.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QSocketNotifier;
class QWindow;

namespace vesk {

// The name of the in-process notification posted on SIGTERM or SIGINT, before the quit.
namespace notification_names {
inline const QString veskShouldTerminate = QStringLiteral("veskShouldTerminate");
} // namespace notification_names

// Finds the main window for everyone who must bring it forward.
class VeskWindowCoordinator {
public:
    VeskWindowCoordinator() = delete;

    static inline const QString mainWindowIdentifier = QStringLiteral("VeskMainWindow");

    // The normal top-level window named "VeskMainWindow", else the focused one, else the first
    // normal top-level window; null when there is none.
    static QWindow* primaryWindow();
    // Shows, raises and activates `window`, restoring it when minimised; maximised or full screen
    // stays so.
    static void bringForward(QWindow* window);
    // bringForward() for a reopen request, which must reach the user even when the window lost its
    // native window behind the toolkit's back (another client destroyed it): one the toolkit still
    // takes for shown, yet neither on screen nor minimised, gets a new one first.
    static void showAgain(QWindow* window);
    // Minimises `window` for a while (a run of the automation loop), keeping how it was shown:
    // maximised, full screen, or its size and place. Nothing for a null window.
    static void setAside(QWindow* window);
    // Shows `window` again as setAside() found it, raised and active. A second call, or one for a
    // window never set aside, only raises it (restoring it when the user minimised it).
    static void bringBack(QWindow* window);
    // Whether `window` is set aside and not yet brought back.
    static bool isSetAside(const QWindow* window);
};

// The application's delegate duties: the stored appearance, the main window's tag, termination
// signals turned into an orderly quit, incoming links (website sign-in) and reopen requests, and
// stopping the recording on quit. Main thread.
class VeskAppDelegate : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Preferences* preferences = nullptr;
        Clock* clock = nullptr;
        // Ends the event loop; QCoreApplication::quit unless a test replaces it.
        std::function<void()> requestQuit;
        // The main window for a reopen, made again when it was destroyed; null when it cannot be
        // made. Unset: VeskWindowCoordinator::primaryWindow().
        std::function<QWindow*()> mainWindow;
    };

    explicit VeskAppDelegate(Dependencies dependencies, QObject* parent = nullptr);
    ~VeskAppDelegate() override;

    // Set by the first start-up task. `owner` going away means the state is gone.
    void setAppState(AppShellHub* hub, QObject* owner);

    // Applies "vesk_appearance" ("dark", else light), schedules the tagging of the main window
    // and installs the signal handlers.
    void applicationDidFinishLaunching();
    // SIGTERM and SIGINT no longer end the process: each posts "veskShouldTerminate" and asks the
    // application to quit, from the event loop (the handler only writes one byte to a socket
    // pair). Restored when the delegate is destroyed.
    bool setupSignalHandlers();
    // Stops the recording with analysis; connected to the application's aboutToQuit.
    void applicationWillTerminate();

    // Website-login links only; the same flow again within one second is ignored. Before the
    // application state is ready, links are queued.
    void handleIncomingURL(const QUrl& url);
    void openURLs(const QList<QUrl>& urls);
    void flushPendingWebLoginURLs();
    // A reopen request (a second launch, the launcher): show and front the main window, made
    // again when it was destroyed (without a tray, the window is how the user reaches Vesk).
    bool applicationShouldHandleReopen();

    int queuedWebLoginCount() const { return webLoginQueue_.count(); }

private:
    void onSignalByte();
    void restoreSignalHandlers();
    AppShellHub* hub() const { return hubOwner_ ? hub_ : nullptr; }

    Dependencies d_;
    AppShellHub* hub_ = nullptr;
    QPointer<QObject> hubOwner_;
    WebLoginRequestQueue webLoginQueue_;
    struct HandledRoute {
        QString flow;
        QDateTime date;
    };
    std::optional<HandledRoute> lastHandledRoute_;
    QSocketNotifier* signalNotifier_ = nullptr;
    bool handlersInstalled_ = false;
};

} // namespace vesk
