#pragma once

#include "platform/window_system.h"

#include <QHash>

#include <xcb/xproto.h>

#include <memory>
#include <mutex>
#include <vector>

class QSocketNotifier;

namespace vesk {

class DesktopEntries;

namespace x11 {
class Connection;
}

// Describes the application of a process from its window class: the desktop entry matched by
// WM_CLASS gives the name (Name=) and the identifier (the entry's id); without one the name is
// /proc/<pid>/comm and the identifier is the window's class (its instance when the class is empty).
// Only a program with an entry that is not NoDisplay=true is `regular`.
ApplicationInfo describeApplication(DesktopEntries& entries, qint64 pid, const QString& wmInstance,
                                    const QString& wmClass);

// Frontmost application and window facts from the EWMH properties a window manager keeps on the
// root window (_NET_ACTIVE_WINDOW, _NET_CLIENT_LIST_STACKING) and on each client (_NET_WM_PID,
// _NET_WM_NAME, WM_CLASS). Without a window manager there is no active window and no list.
// Thread-safe: queries are serialised on one connection, reopened when the server went away.
class LinuxWindowSystem final : public WindowSystem {
public:
    explicit LinuxWindowSystem(std::shared_ptr<DesktopEntries> entries = {});
    ~LinuxWindowSystem() override;

    Availability probe() override;
    std::optional<ApplicationInfo> frontmostApplication() override;
    std::optional<QString> activeWindowTitle() override;
    // _NET_ACTIVE_WINDOW, while the X input focus is on it or on a window inside it.
    std::optional<WindowInfo> focusedWindow() override;
    // The windows the window manager manages (_NET_CLIENT_LIST_STACKING), front-most first.
    QList<WindowInfo> windows() override;
    // Every top-level window of the process: its managed windows, then its mapped override-redirect
    // ones (pop-ups such as a tray popover, menus), each group front-most first.
    QList<WindowInfo> windowsOf(qint64 pid) override;
    // The topmost viewable child of the root whose frame holds the pixel, in the server's stacking
    // order: a managed window's frame is described as its client, an override-redirect window
    // (a menu, a tool tip) as itself, attached.
    // Nothing at a pixel beyond the root window, which no click reaches.
    std::optional<WindowInfo> windowAt(QPoint pixel) override;
    // The root window's geometry, read afresh (a screen may be resized).
    std::optional<QRect> screenArea() override;
    // The entry's Name=, or the alias name for an identifier of desktop_app_aliases.h.
    std::optional<QString> applicationName(const QString& bundleIdentifier) override;

    // The applications that own top-level windows, one per process, front-most first.
    QList<ApplicationInfo> applications();
    // The client window that should receive activation for `pid` (front-most first); 0 when none.
    quint64 windowOfProcess(qint64 pid);
    // Asks the window manager to activate a client window.
    bool activateWindow(quint64 windowId);

private:
    // Under mutex_, on a connected connection_.
    bool ensureConnected();
    quint64 activeWindow();
    std::vector<xcb_window_t> clientWindows();
    std::vector<xcb_window_t> unmanagedWindows();
    // Each managed client by the child of the root that holds it: the frame a reparenting window
    // manager put around it, or the client itself.
    QHash<xcb_window_t, xcb_window_t> clientsByTopLevel();
    // The facts of `ids` (in that order), read in one round trip; windows gone meanwhile are left
    // out. A window that names no process takes its owner's (ownerOf), up to two owners deep.
    QList<WindowInfo> describeWindows(const std::vector<xcb_window_t>& ids, int ownerDepth = 0);
    // The window that a window naming no process belongs to, described, where one names a
    // process: the one it is transient for, its client leader, or a managed window sharing that
    // leader.
    std::optional<WindowInfo> ownerOf(xcb_window_t window, xcb_window_t transientFor, xcb_window_t leader, int ownerDepth);

    std::mutex mutex_;
    std::shared_ptr<DesktopEntries> entries_;
    std::unique_ptr<x11::Connection> connection_;
};

// Watches _NET_ACTIVE_WINDOW on the root window and the title properties of the active window on a
// connection of its own, whose socket a QSocketNotifier watches on the owning (main) thread.
// frontmostApplicationChanged fires when the active window belongs to another application (process,
// or window class for windows without a process id) than before;
// activeWindowTitleChanged fires when another window becomes active and when the active window's
// title text changes.
class LinuxWindowEvents final : public WindowEvents {
    Q_OBJECT
public:
    explicit LinuxWindowEvents(std::shared_ptr<DesktopEntries> entries = {}, QObject* parent = nullptr);
    ~LinuxWindowEvents() override;

    bool start() override;
    void stop() override;

private:
    void readEvents();
    void followActiveWindow(bool announce);

    std::shared_ptr<DesktopEntries> entries_;
    std::unique_ptr<x11::Connection> connection_;
    std::unique_ptr<QSocketNotifier> notifier_;
    quint32 activeWindow_ = 0;
    QString activeAppKey_;  // pid and window class of the active window's application
    QString activeTitle_;
    bool hasTitle_ = false;
};

} // namespace vesk
