#pragma once

#include "platform/linux/desktop_entries.h"
#include "platform/workspace.h"

#include <chrono>
#include <memory>

namespace vesk {

class LinuxWindowSystem;

// Opening URLs and applications through the XDG desktop: URLs go to xdg-open (QDesktopServices),
// applications are the desktop entries (their id is the identifier; applicationPath() answers the
// entry's .desktop file), launching runs the entry's Exec= line directly so that the process id is
// known, the running applications are the owners of the top-level windows. The macOS privacy-pane
// URLs open the desktop's accessibility settings where one of the known settings programs is
// installed; a screen-recording pane does not exist on X11 and is refused. The launched and
// terminated signals are not emitted (nothing watches processes here).
class LinuxWorkspace final : public Workspace {
    Q_OBJECT
public:
    explicit LinuxWorkspace(std::shared_ptr<DesktopEntries> entries = {}, QObject* parent = nullptr);
    ~LinuxWorkspace() override;

    bool openUrl(const QUrl& url) override;
    // Runs xdg-open and waits for its answer: a non-zero exit (no handler, the handler failed) is a
    // failure. Without a desktop environment xdg-open runs the handler in the foreground, so one
    // still running after `openerGrace` has taken the URL.
    QCoro::Task<bool> openUrlAwaitingHandler(QUrl url) override;
    void setOpenerGrace(std::chrono::milliseconds grace) { openerGrace_ = grace; }
    std::optional<QString> applicationPath(const QString& bundleIdentifier) override;
    std::optional<QString> applicationForUrl(const QUrl& url) override;
    std::optional<qint64> launchApplication(const QString& bundleIdentifier, const LaunchOptions& options) override;
    QList<ApplicationInfo> runningApplications() override;
    bool activate(qint64 pid) override;
    bool reveal(const QString& path) override;
    // The desktop entries the lookups and launches use; installedApplicationsChanged follows
    // their folders.
    QList<InstalledApplication> installedApplications() override;

    // The program and arguments of an Exec= line with its field codes expanded: %f %F %u %U take
    // `arguments` (or vanish), %c the name, %k the entry file, %% a percent sign; others vanish.
    // Arguments are appended when the line has no file code. Empty when the line cannot be split.
    static QStringList expandExec(const QString& exec, const QStringList& arguments, const QString& name,
                                  const QString& entryPath);

private:
    // The desktop entry of an identifier as reported by the window backend (entry id or alias).
    std::optional<DesktopEntries::Entry> entryFor(const QString& bundleIdentifier);

    std::shared_ptr<DesktopEntries> entries_;
    std::unique_ptr<LinuxWindowSystem> windows_;
    std::chrono::milliseconds openerGrace_{3000};
};

} // namespace vesk
