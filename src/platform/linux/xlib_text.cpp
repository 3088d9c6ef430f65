#include "platform/linux/xlib_text.h"

#include <QStringList>

// Xlib last: its macros stay in this file (which is kept out of unity batches).
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vesk::x11::xlib {

OpenedDisplay openDisplay(const char* displayName)
{
    Display* display = XOpenDisplay(displayName);
    if (!display)
        return {};
    XSetEventQueueOwner(display, XCBOwnsEventQueue);
    // The conversion compares the property's type with these atoms. Interned once here, Xlib keeps
    // them in its cache, so converting never waits on the server (nor meets a dead connection).
    XInternAtom(display, "COMPOUND_TEXT", False);
    XInternAtom(display, "UTF8_STRING", False);
    return {display, XGetXCBConnection(display), DefaultScreen(display)};
}

void closeDisplay(Display* display, bool broken)
{
    if (display && !broken)
        XCloseDisplay(display);
}

std::optional<QString> convertText(Display* display, xcb_atom_t type, const QByteArray& bytes)
{
    if (!display)
        return std::nullopt;
    XTextProperty property;
    property.value = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData()));
    property.encoding = type;
    property.format = 8;
    property.nitems = static_cast<unsigned long>(bytes.size());
    char** list = nullptr;
    int count = 0;
    // A positive answer counts characters that had no Unicode form (replaced); negative is failure.
    if (Xutf8TextPropertyToTextList(display, &property, &list, &count) < Success || !list)
        return std::nullopt;
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString::fromUtf8(list[i]);
    XFreeStringList(list);
    return text;
}

} // namespace vesk::x11::xlib
