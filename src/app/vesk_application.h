#pragma once

#include "app/status_bar_controller.h"
#include "app/update_manager.h"
#include "app/vesk_app_delegate.h"
#include "platform/platform_services.h"

#include <QObject>

namespace vesk {

class SettingsStore;

// The application object of a proceeding (primary) process: owns the delegate, the update
// wrapper and the status item, listens on the single-instance channel for what later launches
// hand over, and runs the first start-up task once the application state exists. Main thread.
class VeskApplication : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Preferences* preferences = nullptr;
        Clock* clock = nullptr;
        SingleInstanceChannel* channel = nullptr;  // may be null (isolated runs)
        QString channelName;
        LoginItem* loginItem = nullptr;
        std::function<void()> requestQuit;  // default: QCoreApplication::quit
        std::function<QWindow*()> mainWindow;  // for a reopen (VeskAppDelegate::Dependencies)
    };

    explicit VeskApplication(Dependencies dependencies, QObject* parent = nullptr);

    // Appearance, signal handlers; links among the launch arguments are handled like opened ones.
    void start(const QStringList& arguments);
    // For the relaunch that replaces a predecessor still holding the channel: tries to take the
    // channel again every half second until it is free (at most 20 times).
    void becomePrimaryWhenFree();

    // Each time the main window content is shown; every step is safe to repeat.
    struct StartupContext {
        AppShellHub* hub = nullptr;
        QObject* owner = nullptr;
        const SettingsStore* settings = nullptr;
        StatusBarController::Source statusSource;
    };
    QCoro::Task<void> runFirstStartupTask(StartupContext context);

    VeskAppDelegate& delegate() { return delegate_; }
    UpdateManager& updater() { return updater_; }
    StatusBarController& statusBar() { return statusBar_; }

private:
    void onChannelMessage(const QByteArray& message);

    Dependencies d_;
    VeskAppDelegate delegate_;
    UpdateManager updater_;
    StatusBarController statusBar_;
    int primaryAttempts_ = 0;
};

} // namespace vesk
