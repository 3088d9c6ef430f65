#pragma once

#include "platform/availability.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace vesk {

// A running application as the desktop describes it.
struct ApplicationInfo {
    qint64 pid = 0;
    QString name;              // display name ("Google Chrome", "Terminal")
    QString bundleIdentifier;  // stable identifier; on Linux the desktop-entry id ("google-chrome")
    QString executablePath;
    // An application the desktop offers the user to start (as opposed to a helper, a background
    // agent or a bare window): on Linux, `bundleIdentifier` is the id of a desktop entry that is
    // not marked NoDisplay=true.
    bool regular = true;

    bool operator==(const ApplicationInfo&) const = default;
};

// A top-level window.
struct WindowInfo {
    quint64 windowId = 0;
    qint64 pid = 0;
    QString applicationName;
    QString title;
    QRect frame;          // screen pixels
    bool onScreen = true;
    // The owning application's identifier, as ApplicationInfo::bundleIdentifier gives it; empty
    // when the desktop does not name it.
    QString bundleIdentifier = {};
    // The window belongs to another window of its application rather than standing on its own: a
    // pop-up no window manager manages (a menu, a tool tip, a notice), a window typed as a tool
    // tip or a menu, or one transient for another window. A control in it may act on whatever its
    // application's other windows hold (a tip's "Send" sends the main window's draft). A window
    // that names no process of its own is described as the application of the window it is
    // transient for, else of its client leader (or a window sharing that leader).
    bool attached = false;
};

// Frontmost application, window list and window facts. Calls are cheap queries; any thread.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    virtual Availability probe() = 0;
    // The application that owns the active window; empty when none is active.
    virtual std::optional<ApplicationInfo> frontmostApplication() = 0;
    // Title of the active window; empty when there is none or it has no title.
    virtual std::optional<QString> activeWindowTitle() = 0;
    // The active window while the keyboard focus is in it: what keys and typed text reach. Empty
    // when no window is active, or another window holds the focus (one that took it past the
    // window manager).
    virtual std::optional<WindowInfo> focusedWindow() = 0;
    // Top-level windows, front-most first.
    virtual QList<WindowInfo> windows() = 0;
    // Windows that belong to the given process.
    virtual QList<WindowInfo> windowsOf(qint64 pid) = 0;
    // The window a click at the screen pixel lands in: the topmost one there, whoever owns it, one
    // no window manager lists included (a pop-up menu, a tool tip, a notification), described as
    // its application's. Empty where no window lies there.
    virtual std::optional<WindowInfo> windowAt(QPoint pixel) = 0;
    // The screen pixels a pointer can reach, in the coordinates of windowAt: on X11 the root
    // window's area. A click sent to a point beyond it lands at the nearest edge instead, on
    // whatever lies there. Nothing where it cannot be read.
    virtual std::optional<QRect> screenArea() = 0;
    // The name the application with this identifier (ApplicationInfo::bundleIdentifier) goes by
    // when it runs, also while it does not: on Linux its desktop entry's name, or the name of the
    // well-known application it is reported as. Empty when nothing installed has the identifier.
    virtual std::optional<QString> applicationName(const QString& bundleIdentifier)
    {
        (void)bundleIdentifier;
        return std::nullopt;
    }
};

// Change notifications of the frontmost application and of the active window's title, delivered on
// the thread that owns this object (the main thread) after start().
class WindowEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WindowEvents() override = default;

    // Starts listening; returns false (and stays stopped) when the display cannot be watched.
    virtual bool start() = 0;
    // Safe to call twice.
    virtual void stop() = 0;

signals:
    void frontmostApplicationChanged(const vesk::ApplicationInfo& application);
    void activeWindowTitleChanged(const QString& title);
};

} // namespace vesk
