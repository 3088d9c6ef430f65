#pragma once

#include "platform/linux/xcb_support.h"

#include <QByteArray>
#include <QHash>
#include <QObject>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace vesk {

// The settings that the desktop's XSETTINGS manager (GNOME's and Xfce's settings daemons,
// xsettingsd) publishes for the X screen, read from the manager's window and followed as they
// change: a changed property, a new manager, a manager gone. Without an X display, or without a
// manager, there are none. Main thread.
class XSettingsWatch : public QObject {
    Q_OBJECT

public:
    // Connects to $DISPLAY, or to `displayName` when given.
    explicit XSettingsWatch(const char* displayName = nullptr, QObject* parent = nullptr);
    ~XSettingsWatch() override;

    // The integer setting of that name ("Gtk/EnableAnimations"), when the manager publishes one.
    std::optional<qint32> integer(const QByteArray& name) const;

    // The integer settings of a _XSETTINGS_SETTINGS value; other kinds are skipped. A value that
    // is cut short or malformed gives what was read before the fault.
    static QHash<QByteArray, qint32> parseIntegers(const QByteArray& value);

signals:
    void changed();

private:
    // Finds the manager, selects its events and reads its settings.
    void followManager();
    void readEvents();

    std::unique_ptr<x11::Connection> connection_;
    std::unique_ptr<QSocketNotifier> notifier_;
    xcb_window_t manager_ = XCB_NONE;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t settingsAtom_ = XCB_ATOM_NONE;
    xcb_atom_t managerAtom_ = XCB_ATOM_NONE;
    QHash<QByteArray, qint32> integers_;
};

} // namespace vesk
