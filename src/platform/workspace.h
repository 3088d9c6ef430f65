#pragma once

#include "platform/window_system.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace vesk {

// An application installed on this machine, as the desktop describes it (on Linux its desktop
// entry).
struct InstalledApplication {
    QString id;               // the identifier the workspace finds and launches it by
    QString path;             // where it is described (the .desktop file)
    QString folder;           // the applications folder that holds it
    QString name;             // its name as shown, localised where the entry has it
    QString untranslatedName; // its name as written for every language
    QString exec;             // the command line as written, field codes included
    QString startupWMClass;   // the window class its windows carry, when stated
    bool noDisplay = false;   // not offered by the desktop's menus

    bool operator==(const InstalledApplication&) const = default;
};

// Opening URLs, and finding, launching and listing applications.
class Workspace : public QObject {
    Q_OBJECT
public:
    struct LaunchOptions {
        QStringList arguments;
        QMap<QString, QString> environment;  // added to the inherited environment
        bool activate = true;
    };

    using QObject::QObject;
    ~Workspace() override = default;

    // Opens a URL with its registered handler (a web page, a deep link, a settings pane). Returns
    // false when no handler took it. The privacy panes are asked for with the URLs
    // "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility" and
    // "...?Privacy_ScreenCapture", the notification pane with
    // "x-apple.systempreferences:com.apple.preference.notifications"; a backend opens the desktop's
    // matching settings page for them where one exists and returns false otherwise (the caller
    // then shows its own guidance).
    virtual bool openUrl(const QUrl& url) = 0;
    // The same, answering only once the desktop's opener has said whether the handler took the URL:
    // false when it failed or found no handler. A backend whose opener answers at once keeps this
    // default.
    virtual QCoro::Task<bool> openUrlAwaitingHandler(QUrl url) { co_return openUrl(url); }
    // Where the application with this identifier is installed; empty when it is not.
    virtual std::optional<QString> applicationPath(const QString& bundleIdentifier) = 0;
    // Which application would open the URL; empty when none would.
    virtual std::optional<QString> applicationForUrl(const QUrl& url) = 0;
    // Starts the application; returns its process id, or empty on failure. A second copy when one
    // runs already: what opens an application for the user goes through openApplication.
    virtual std::optional<qint64> launchApplication(const QString& bundleIdentifier, const LaunchOptions& options) = 0;
    // Opens the application as the desktop's launcher does: a copy that runs already is brought
    // forward (unless `options.activate` is false) and its process id returned, so the user never
    // finds two windows of a tool that was asked for twice; only an application that does not run is
    // started. With arguments (a document, a link to hand it) it is started all the same: its own
    // start passes them on to a running copy. Empty on failure.
    std::optional<qint64> openApplication(const QString& bundleIdentifier, const LaunchOptions& options)
    {
        if (options.arguments.isEmpty()) {
            if (const std::optional<ApplicationInfo> running = runningCopy(bundleIdentifier)) {
                if (options.activate)
                    activate(running->pid);
                return running->pid;
            }
        }
        return launchApplication(bundleIdentifier, options);
    }
    virtual QList<ApplicationInfo> runningApplications() = 0;
    // Brings the application's windows forward.
    virtual bool activate(qint64 pid) = 0;
    // Opens a folder or file in the file manager.
    virtual bool reveal(const QString& path) = 0;
    // The same, answering only once the desktop has said whether a file manager took it: false when
    // none did. A backend whose reveal answers truthfully at once keeps this default.
    virtual QCoro::Task<bool> revealAwaitingHandler(QString path) { co_return reveal(path); }
    // Every installed application, as the lookups and launches above see them at this moment.
    virtual QList<InstalledApplication> installedApplications() { return {}; }

private:
    // The running application with this identifier, or one installed at the same place (a
    // well-known application is listed under another desktop's name for it).
    std::optional<ApplicationInfo> runningCopy(const QString& bundleIdentifier)
    {
        const std::optional<QString> installed = applicationPath(bundleIdentifier);
        for (const ApplicationInfo& app : runningApplications()) {
            if (app.bundleIdentifier == bundleIdentifier
                || (installed && !app.bundleIdentifier.isEmpty() && applicationPath(app.bundleIdentifier) == installed))
                return app;
        }
        return std::nullopt;
    }

signals:
    void applicationLaunched(const vesk::ApplicationInfo& application);
    void applicationTerminated(const vesk::ApplicationInfo& application);
    // An application was installed, removed or changed (on Linux: a change in an applications
    // folder). Emitted on the workspace's thread.
    void installedApplicationsChanged();
};

} // namespace vesk
