#include "platform/linux/xcb_support.h"

#include <QList>

#include <cstring>

namespace vesk::x11 {

QString missingDisplayReason()
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return {};
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("This Wayland session has no X server (DISPLAY is not set); screen, window and "
                              "input access need an X11 or XWayland session.");
    return QStringLiteral("No X display is set (DISPLAY is empty).");
}

Connection::Connection(const char* displayName)
{
    int screenNumber = 0;
    xcb_connection_t* conn = xcb_connect(displayName, &screenNumber);
    if (xcb_connection_has_error(conn)) {
        xcb_disconnect(conn);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; it.rem > 0 && i < screenNumber; ++i)
        xcb_screen_next(&it);
    if (it.rem == 0) {
        xcb_disconnect(conn);
        return;
    }
    conn_ = conn;
    screen_ = it.data;
}

std::unique_ptr<Connection> Connection::open()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    auto connection = std::make_unique<Connection>();
    if (!connection->connected())
        return nullptr;
    return connection;
}

Connection::~Connection()
{
    if (conn_)
        xcb_disconnect(conn_);
}

bool Connection::broken() const
{
    return !conn_ || xcb_connection_has_error(conn_) != 0;
}

xcb_atom_t Connection::atom(const char* name)
{
    if (!conn_)
        return XCB_ATOM_NONE;
    for (const auto& [known, value] : atoms_) {
        if (known == name)
            return value;
    }
    auto cookie = xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_generic_error_t* rawError = nullptr;
    XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn_, cookie, &rawError));
    XcbPtr<xcb_generic_error_t> error(rawError);
    if (!reply)
        return XCB_ATOM_NONE;
    atoms_.emplace_back(QByteArray(name), reply->atom);
    return reply->atom;
}

std::optional<QByteArray> Connection::property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                               uint32_t maxLongs)
{
    if (!conn_ || window == XCB_NONE || property == XCB_ATOM_NONE)
        return std::nullopt;
    auto cookie = xcb_get_property(conn_, 0, window, property, type, 0, maxLongs);
    xcb_generic_error_t* rawError = nullptr;
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn_, cookie, &rawError));
    XcbPtr<xcb_generic_error_t> error(rawError);
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
}

std::optional<uint32_t> Connection::cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    auto values = cardinals(window, property, type);
    if (values.empty())
        return std::nullopt;
    return values.front();
}

std::vector<uint32_t> Connection::cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    std::vector<uint32_t> values;
    auto bytes = this->property(window, property, type);
    if (!bytes)
        return values;
    values.resize(static_cast<size_t>(bytes->size()) / sizeof(uint32_t));
    if (!values.empty())
        std::memcpy(values.data(), bytes->constData(), values.size() * sizeof(uint32_t));
    return values;
}

std::optional<QString> Connection::windowTitle(xcb_window_t window)
{
    if (auto name = property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING")))
        return QString::fromUtf8(*name);
    if (auto name = property(window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY))
        return QString::fromLatin1(*name);
    return std::nullopt;
}

std::pair<QString, QString> Connection::windowClass(xcb_window_t window)
{
    auto bytes = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    if (!bytes)
        return {};
    // Two NUL-terminated strings: instance, then class.
    const QList<QByteArray> parts = bytes->split('\0');
    return {parts.value(0).isNull() ? QString() : QString::fromLocal8Bit(parts.value(0)),
            QString::fromLocal8Bit(parts.value(1))};
}

qint64 Connection::windowPid(xcb_window_t window)
{
    return cardinal(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL).value_or(0);
}

bool Connection::sync()
{
    if (!conn_)
        return false;
    xcb_generic_error_t* rawError = nullptr;
    XcbPtr<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), &rawError));
    XcbPtr<xcb_generic_error_t> error(rawError);
    return reply != nullptr;
}

} // namespace vesk::x11
