#pragma once

// The few things only Xlib does, kept apart from the xcb code: Xlib's headers define macros
// (None, Bool, Status, ...) that must not reach any other source file.

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <optional>

struct _XDisplay;

namespace vesk::x11::xlib {

struct OpenedDisplay {
    _XDisplay* display = nullptr;
    xcb_connection_t* connection = nullptr;  // owned by the display
    int screenNumber = 0;
};

// Opens `displayName` (null: $DISPLAY) through Xlib and hands the event queue to xcb, so that the
// connection is used through xcb as any other and Xlib only converts text. Empty on failure.
OpenedDisplay openDisplay(const char* displayName);
// Closes a display from openDisplay. `broken`: the connection is known to be dead; Xlib would end
// the process from its I/O error handler while closing it, so it is left open instead.
void closeDisplay(_XDisplay* display, bool broken);
// `bytes` of a text property of type `type` (COMPOUND_TEXT, or another encoding Xlib knows) as
// Unicode; empty optional when Xlib cannot convert it. Makes no request to the server.
std::optional<QString> convertText(_XDisplay* display, xcb_atom_t type, const QByteArray& bytes);

} // namespace vesk::x11::xlib
