#include "platform/linux/xcb_support.h"

#include "core/config/l10n.h"
#include "platform/linux/xlib_text.h"

#include <QList>

#include <cstring>

namespace vesk::x11 {

QString missingDisplayReason()
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return {};
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return L10n::string(QStringLiteral("这个 Wayland 会话没有 X 服务器（DISPLAY 未设置）；读取屏幕、窗口和输入需要 X11 "
                                           "或 XWayland 会话。"));
    return L10n::string(QStringLiteral("没有设置 X 显示（DISPLAY 为空）。"));
}

QString unopenedDisplayReason()
{
    return L10n::format(QStringLiteral("无法打开 X 显示 %@。"), qEnvironmentVariable("DISPLAY"));
}

Connection::Connection(const char* displayName, TextConversion text)
{
    int screenNumber = 0;
    xcb_connection_t* conn = nullptr;
    if (text == TextConversion::xlib) {
        const xlib::OpenedDisplay opened = xlib::openDisplay(displayName);
        if (!opened.display)
            return;
        display_ = opened.display;
        conn = opened.connection;
        screenNumber = opened.screenNumber;
    } else {
        conn = xcb_connect(displayName, &screenNumber);
        if (xcb_connection_has_error(conn)) {
            xcb_disconnect(conn);
            return;
        }
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; it.rem > 0 && i < screenNumber; ++i)
        xcb_screen_next(&it);
    conn_ = conn;
    if (it.rem == 0) {
        close();
        return;
    }
    screen_ = it.data;
}

std::unique_ptr<Connection> Connection::open(TextConversion text)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    auto connection = std::make_unique<Connection>(nullptr, text);
    if (!connection->connected())
        return nullptr;
    return connection;
}

Connection::~Connection()
{
    close();
}

void Connection::close()
{
    if (display_)
        xlib::closeDisplay(display_, broken());
    else if (conn_)
        xcb_disconnect(conn_);
    display_ = nullptr;
    conn_ = nullptr;
    screen_ = nullptr;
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
    const auto interned = reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), xcb_intern_atom_reply);
    if (!interned)
        return XCB_ATOM_NONE;
    atoms_.emplace_back(QByteArray(name), interned->atom);
    return interned->atom;
}

std::optional<QByteArray> Connection::property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                               uint32_t maxLongs)
{
    if (!conn_ || window == XCB_NONE || property == XCB_ATOM_NONE)
        return std::nullopt;
    return propertyValue(conn_, xcb_get_property(conn_, 0, window, property, type, 0, maxLongs));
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
    if (!conn_ || window == XCB_NONE)
        return std::nullopt;
    const xcb_atom_t netName = atom("_NET_WM_NAME");
    // Both requests first: one round trip.
    const auto netNameCookie = xcb_get_property(conn_, 0, window, netName, XCB_ATOM_ANY, 0, 1024);
    const auto nameCookie = xcb_get_property(conn_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 1024);
    auto title = textProperty(netNameCookie);
    auto name = textProperty(nameCookie);
    return title ? title : name;
}

std::optional<QString> Connection::textProperty(xcb_get_property_cookie_t cookie)
{
    const auto answer = reply(conn_, cookie, xcb_get_property_reply);
    if (!answer || answer->type == XCB_ATOM_NONE)
        return std::nullopt;
    const QByteArray bytes(static_cast<const char*>(xcb_get_property_value(answer.get())),
                           xcb_get_property_value_length(answer.get()));
    if (answer->type == atom("UTF8_STRING"))
        return QString::fromUtf8(bytes);
    if (answer->type == XCB_ATOM_STRING || answer->format != 8)
        return QString::fromLatin1(bytes);
    // COMPOUND_TEXT, or an encoding of the client's locale: what Xlib can convert.
    if (auto converted = xlib::convertText(display_, answer->type, bytes))
        return converted;
    return QString::fromLatin1(bytes);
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
    return reply(conn_, xcb_get_input_focus(conn_), xcb_get_input_focus_reply) != nullptr;
}

std::optional<QByteArray> propertyValue(xcb_connection_t* conn, xcb_get_property_cookie_t cookie)
{
    const auto answer = reply(conn, cookie, xcb_get_property_reply);
    if (!answer || answer->type == XCB_ATOM_NONE)
        return std::nullopt;
    return QByteArray(static_cast<const char*>(xcb_get_property_value(answer.get())),
                      xcb_get_property_value_length(answer.get()));
}

bool keepConnected(std::unique_ptr<Connection>& connection, const std::function<bool(Connection&)>& prepare,
                   const std::function<void()>& forget, TextConversion text)
{
    if (connection && !connection->broken())
        return true;
    if (connection && forget)
        forget();
    connection.reset();
    auto fresh = Connection::open(text);
    if (!fresh || (prepare && !prepare(*fresh)))
        return false;
    connection = std::move(fresh);
    return true;
}

} // namespace vesk::x11
