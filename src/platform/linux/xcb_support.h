#pragma once

// Small RAII helpers around xcb shared by the X11 backends.

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

struct _XDisplay;

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesk::x11 {

// Why no X display can be used, for an Availability reason: a Wayland session without an X server
// is named as such. Empty when DISPLAY is set.
QString missingDisplayReason();
// Why $DISPLAY is set but cannot be used, for an Availability reason.
QString unopenedDisplayReason();

// Replies, errors and events from xcb are malloc'ed and released with free().
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

// Waits for the answer to `cookie` through its reply function (xcb_<request>_reply): the reply, or
// null when the request failed. The error, if any, is released here: callers only need to know that
// there is no answer.
template <class Reply, class Cookie>
XcbPtr<Reply> reply(xcb_connection_t* conn, Cookie cookie,
                    Reply* (*replyOf)(xcb_connection_t*, Cookie, xcb_generic_error_t**))
{
    xcb_generic_error_t* rawError = nullptr;
    XcbPtr<Reply> answer(replyOf(conn, cookie, &rawError));
    XcbPtr<xcb_generic_error_t> error(rawError);
    return answer;
}

// Whether a checked request (xcb_<request>_checked) succeeded; waits for the server's verdict.
inline bool succeeded(xcb_connection_t* conn, xcb_void_cookie_t cookie)
{
    XcbPtr<xcb_generic_error_t> error(xcb_request_check(conn, cookie));
    return !error;
}

// The value of a GetProperty reply (any type and format); empty optional when the property is absent
// or the request failed.
std::optional<QByteArray> propertyValue(xcb_connection_t* conn, xcb_get_property_cookie_t cookie);

// What a connection is opened with. Plain xcb serves every backend; a connection that reads window
// titles is opened through Xlib, which then shares its xcb connection, because only Xlib converts
// text in COMPOUND_TEXT (the encoding of legacy clients such as xterm) to Unicode.
enum class TextConversion { none, xlib };

// One connection to the X server. Empty (not connected()) when the display could not be opened.
// xcb connections are thread-safe; callers still keep per-connection state behind their own lock.
class Connection {
public:
    // `displayName` null means $DISPLAY.
    explicit Connection(const char* displayName = nullptr, TextConversion text = TextConversion::none);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A connection to $DISPLAY; null when DISPLAY is not set or the server refuses.
    static std::unique_ptr<Connection> open(TextConversion text = TextConversion::none);

    bool connected() const { return conn_ != nullptr; }
    // Whether the connection broke after it was opened (server gone).
    bool broken() const;
    xcb_connection_t* get() const { return conn_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_ ? screen_->root : XCB_NONE; }

    // Atom of `name`, interned once and cached. XCB_ATOM_NONE when the request failed.
    xcb_atom_t atom(const char* name);

    // Raw bytes of a property (any type, format 8/16/32); empty optional when absent or on error.
    std::optional<QByteArray> property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type = XCB_ATOM_ANY,
                                       uint32_t maxLongs = 1 << 16);
    // First 32-bit item of a CARDINAL/WINDOW property.
    std::optional<uint32_t> cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
    // All 32-bit items of a WINDOW/ATOM/CARDINAL list property.
    std::vector<uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
    // A window's title: _NET_WM_NAME, else WM_NAME, each decoded by its type (textProperty).
    // Empty optional when neither is set.
    std::optional<QString> windowTitle(xcb_window_t window);
    // The answer to a GetProperty request of a text property (requested with any type) as text,
    // decoded by the property's type: UTF8_STRING as UTF-8, STRING as Latin-1, COMPOUND_TEXT
    // through Xlib when this connection was opened with it (else, and when Xlib cannot convert it,
    // as Latin-1). Empty optional when the property is absent.
    std::optional<QString> textProperty(xcb_get_property_cookie_t cookie);
    // WM_CLASS as (instance, class).
    std::pair<QString, QString> windowClass(xcb_window_t window);
    // Process id from _NET_WM_PID; 0 when absent.
    qint64 windowPid(xcb_window_t window);

    // Waits until the server has handled every request sent so far. False when the connection broke.
    bool sync();

private:
    void close();

    xcb_connection_t* conn_ = nullptr;
    _XDisplay* display_ = nullptr;  // the Xlib display owning conn_, when opened through Xlib
    xcb_screen_t* screen_ = nullptr;
    std::vector<std::pair<QByteArray, xcb_atom_t>> atoms_;
};

// Keeps `connection` usable for a backend that talks to the server from one connection of its own:
// opens it when there is none and reopens it when the server went away. Before a broken connection
// is closed, `forget` (may be empty) drops what the owner keeps about it; a fresh connection is
// kept only when `prepare` (may be empty) accepts it, and `prepare` is where the owner probes its
// extensions and reads what it keeps per connection. New connections are opened with `text`.
// False when no usable connection is open.
bool keepConnected(std::unique_ptr<Connection>& connection, const std::function<bool(Connection&)>& prepare = {},
                   const std::function<void()>& forget = {}, TextConversion text = TextConversion::none);

} // namespace vesk::x11
