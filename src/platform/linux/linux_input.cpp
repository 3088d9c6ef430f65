#include "platform/linux/linux_input.h"

#include "core/base/log.h"
#include "core/config/l10n.h"
#include "platform/linux/keyboard_map.h"
#include "platform/linux/xcb_support.h"

#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <pthread.h>

#include <QList>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>

namespace vesk {

using x11::XcbPtr;

namespace {

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// XInput 2.2 or later answers; false otherwise.
bool hasXInput2(xcb_connection_t* c)
{
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_input_id);
    if (!ext || !ext->present)
        return false;
    const auto version = x11::reply(c, xcb_input_xi_query_version(c, 2, 2), xcb_input_xi_query_version_reply);
    return version && version->major_version >= 2;
}

} // namespace

struct LinuxInputEventTap::State {
    x11::Connection connection;
    x11::KeyboardMap keyboard;
    uint8_t xinputOpcode = 0;
    int stopFd = -1;
    Handler handler;
    std::set<xcb_keycode_t> pressedModifiers;

    ~State()
    {
        if (stopFd >= 0)
            ::close(stopFd);
    }

    ModifierKeys modifiers() const
    {
        ModifierKeys bits = 0;
        for (xcb_keycode_t code : pressedModifiers)
            bits |= static_cast<unsigned>(keyboard.modifierOf(code));
        return bits;
    }

    QPointF pointer()
    {
        xcb_connection_t* c = connection.get();
        const auto answer = x11::reply(c, xcb_query_pointer(c, connection.root()), xcb_query_pointer_reply);
        return answer ? QPointF(answer->root_x, answer->root_y) : QPointF();
    }

    void seedModifiers()
    {
        xcb_connection_t* c = connection.get();
        const auto keymap = x11::reply(c, xcb_query_keymap(c), xcb_query_keymap_reply);
        if (!keymap)
            return;
        for (int code = 0; code < 256; ++code) {
            const bool down = (keymap->keys[code / 8] >> (code % 8)) & 1;
            if (down && keyboard.modifierOf(static_cast<xcb_keycode_t>(code)) != ModifierKey::none)
                pressedModifiers.insert(static_cast<xcb_keycode_t>(code));
        }
    }

    void handle(const xcb_generic_event_t* event)
    {
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
            return;
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension != xinputOpcode)
            return;
        RawInputEvent out;
        out.timestampMs = monotonicMs();
        switch (generic->event_type) {
        case XCB_INPUT_RAW_KEY_PRESS:
        case XCB_INPUT_RAW_KEY_RELEASE: {
            const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
            const auto keycode = static_cast<xcb_keycode_t>(raw->detail);
            const bool press = generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
            // The modifiers held *during* this event: a modifier's own press is not yet "held".
            out.modifiers = modifiers();
            if (keyboard.modifierOf(keycode) != ModifierKey::none) {
                if (press)
                    pressedModifiers.insert(keycode);
                else
                    pressedModifiers.erase(keycode);
            }
            out.kind = press ? RawInputEvent::Kind::keyDown : RawInputEvent::Kind::keyUp;
            out.keyCode = keycode;
            out.textKey = keyboard.isTextKey(keycode);
            break;
        }
        case XCB_INPUT_RAW_BUTTON_PRESS:
        case XCB_INPUT_RAW_BUTTON_RELEASE: {
            const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
            const bool press = generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
            const uint32_t button = raw->detail;
            out.modifiers = modifiers();
            if (button >= 4 && button <= 7) {
                if (!press)
                    return;  // a wheel step is one press/release pair; report it once
                out.kind = RawInputEvent::Kind::scroll;
                // Positive Y scrolls up (towards the top), positive X scrolls left.
                out.scrollDeltaY = button == 4 ? 1 : button == 5 ? -1 : 0;
                out.scrollDeltaX = button == 6 ? 1 : button == 7 ? -1 : 0;
            } else if (button >= 1 && button <= 3) {
                out.kind = press ? RawInputEvent::Kind::mouseDown : RawInputEvent::Kind::mouseUp;
                out.button = button == 1   ? RawInputEvent::Button::left
                             : button == 2 ? RawInputEvent::Button::middle
                                           : RawInputEvent::Button::right;
            } else {
                return;  // back/forward and other extra buttons
            }
            out.position = pointer();
            break;
        }
        case XCB_INPUT_RAW_MOTION:
            out.kind = RawInputEvent::Kind::mouseMoved;
            out.modifiers = modifiers();
            out.position = pointer();
            break;
        default:
            return;
        }
        handler(out);
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "Vesk.InputTap");
        xcb_connection_t* c = connection.get();
        std::array<pollfd, 2> fds{pollfd{xcb_get_file_descriptor(c), POLLIN, 0}, pollfd{stopFd, POLLIN, 0}};
        for (;;) {
            // Drain everything xcb has read already (pointer queries read events into its queue).
            while (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)})
                handle(event.get());
            if (xcb_connection_has_error(c))
                return;
            fds[0].revents = fds[1].revents = 0;
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
        }
    }
};

LinuxInputEventTap::LinuxInputEventTap() = default;

LinuxInputEventTap::~LinuxInputEventTap()
{
    stop();
}

Availability LinuxInputEventTap::probe()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return Availability::no(x11::missingDisplayReason());
    x11::Connection connection;
    if (!connection.connected())
        return Availability::no(x11::unopenedDisplayReason());
    if (!hasXInput2(connection.get()))
        return Availability::no(L10n::string(QStringLiteral("X 服务器缺少 XInput 2 扩展。")));
    return Availability::yes();
}

bool LinuxInputEventTap::start(Handler handler)
{
    std::lock_guard lock(mutex_);
    if (state_ || !handler)
        return false;
    // Why the tap cannot start, in the log: the caller carries on without input events.
    const auto refuse = [](const QString& why) {
        logLine(QStringLiteral("InputTap"), QStringLiteral("input tap not started: ") + why);
        return false;
    };
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return refuse(x11::missingDisplayReason());
    auto state = std::make_unique<State>();
    xcb_connection_t* c = state->connection.get();
    if (!state->connection.connected())
        return refuse(x11::unopenedDisplayReason());
    if (!hasXInput2(c))
        return refuse(QStringLiteral("the X server lacks XInput 2.2"));
    if (!state->keyboard.load(c))
        return refuse(QStringLiteral("the keyboard map could not be read"));
    state->xinputOpcode = xcb_get_extension_data(c, &xcb_input_id)->major_opcode;

    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE
                | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE
                | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
    if (!x11::succeeded(c, xcb_input_xi_select_events_checked(c, state->connection.root(), 1, &mask.head)))
        return refuse(QStringLiteral("the X server refused the raw input events"));
    state->seedModifiers();
    state->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->stopFd < 0)
        return refuse(QStringLiteral("no eventfd: ") + QString::fromLocal8Bit(std::strerror(errno)));
    state->handler = std::move(handler);
    state_ = std::move(state);
    thread_ = std::thread([state = state_.get()] { state->run(); });
    return true;
}

void LinuxInputEventTap::stop()
{
    std::lock_guard lock(mutex_);
    if (!state_)
        return;
    // Joining from the handler would wait for itself.
    Q_ASSERT(std::this_thread::get_id() != thread_.get_id());
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(state_->stopFd, &one, sizeof one);
    if (thread_.joinable())
        thread_.join();
    state_.reset();
}

// ---------------------------------------------------------------------------------------------

LinuxSyntheticInput::LinuxSyntheticInput() = default;
LinuxSyntheticInput::~LinuxSyntheticInput()
{
    std::lock_guard lock(mutex_);
    returnLoans();
}

void LinuxSyntheticInput::returnLoans()
{
    if (lentKeycodes_.empty() || !connection_ || connection_->broken()) {
        lentKeycodes_.clear();
        return;
    }
    xcb_connection_t* c = connection_->get();
    connection_->sync();
    x11::KeyboardMap keyboard;
    const int perCode = keyboard.load(c) ? keyboard.keysymsPerKeycode() : 0;
    if (perCode > 0) {
        std::vector<uint32_t> none(static_cast<size_t>(perCode), 0);
        for (uint8_t code : lentKeycodes_)
            x11::succeeded(c, xcb_change_keyboard_mapping_checked(c, 1, code, static_cast<uint8_t>(perCode), none.data()));
    }
    lentKeycodes_.clear();
}

bool LinuxSyntheticInput::ensureConnected()
{
    return x11::keepConnected(connection_, [](x11::Connection& fresh) {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(fresh.get(), &xcb_test_id);
        return ext && ext->present;
    });
}

Availability LinuxSyntheticInput::probe()
{
    std::lock_guard lock(mutex_);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return Availability::no(x11::missingDisplayReason());
    if (!ensureConnected())
        return Availability::no(L10n::string(QStringLiteral("无法打开 X 显示，或者它缺少 XTEST 扩展。")));
    return Availability::yes();
}

bool LinuxSyntheticInput::fake(uint8_t type, uint8_t detail, int16_t x, int16_t y)
{
    xcb_connection_t* c = connection_->get();
    return x11::succeeded(c, xcb_test_fake_input_checked(c, type, detail, XCB_CURRENT_TIME, connection_->root(), x, y, 0));
}

bool LinuxSyntheticInput::moveTo(QPointF position)
{
    return fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(std::lround(position.x())),
                static_cast<int16_t>(std::lround(position.y())));
}

bool LinuxSyntheticInput::tapButton(uint8_t button)
{
    return fake(XCB_BUTTON_PRESS, button) && fake(XCB_BUTTON_RELEASE, button);
}

bool LinuxSyntheticInput::pressKey(int keyCode, ModifierKeys modifiers)
{
    std::lock_guard lock(mutex_);
    if (keyCode < 8 || keyCode > 255 || !ensureConnected())
        return false;
    x11::KeyboardMap keyboard;
    if (!keyboard.load(connection_->get()))
        return false;
    return pressKeycode(keyboard, static_cast<uint8_t>(keyCode), modifiers);
}

std::optional<uint8_t> LinuxSyntheticInput::shortcutKeycode(const x11::KeyboardMap& keyboard, quint32 keysym)
{
    // A shortcut names the key, not the character.
    if (const auto key = keyboard.keyFor(keysym))
        return key->keycode;
    if (const auto code = keyboard.keycodeOf(keysym))
        return *code;
    return std::nullopt;
}

bool LinuxSyntheticInput::pressKeysym(quint32 keysym, ModifierKeys modifiers)
{
    std::lock_guard lock(mutex_);
    if (!ensureConnected())
        return false;
    x11::KeyboardMap keyboard;
    if (!keyboard.load(connection_->get()))
        return false;
    const std::optional<uint8_t> code = shortcutKeycode(keyboard, keysym);
    if (!code)
        return false;
    return pressKeycode(keyboard, *code, modifiers);
}

namespace {

// The server serves this connection alone from the hold's start to its release: the check of the
// focus and the key it lets go, nothing else. The release goes out with the key's events in one
// write, so the server takes the key and lets go in one turn: once that write is out, a Vesk that
// stops (a debugger, SIGSTOP, a frozen cgroup) holds nobody. What needs this process inside the
// hold is the check's answers and the decision on them, one round trip. After the release, a round
// trip without the grab: when its answer is back, the server has handled the release and found
// this connection with nothing more to ask, so it turns to the clients that waited; the next
// grab, sent after that answer, takes its turn behind them. Released however the scope ends.
class ServerHold {
public:
    explicit ServerHold(x11::Connection& connection)
        : connection_(connection)
    {
        xcb_grab_server(connection_.get());
    }
    ~ServerHold() { release(); }
    ServerHold(const ServerHold&) = delete;
    ServerHold& operator=(const ServerHold&) = delete;

    // False when the connection broke.
    bool release()
    {
        if (released_)
            return true;
        released_ = true;
        xcb_ungrab_server(connection_.get());
        return connection_.sync();
    }

private:
    x11::Connection& connection_;
    bool released_ = false;
};

} // namespace

bool LinuxSyntheticInput::focusLiesIn(const KeyWindow& target)
{
    xcb_connection_t* c = connection_->get();
    const auto window = static_cast<xcb_window_t>(target.windowId);
    if (window == XCB_NONE)
        return false;
    // As the window system tells the focused window: the active one, holding the keyboard focus
    // itself or in a window inside it (none, the pointer root or the frame around it send the keys
    // elsewhere). A window id is given again once its window is gone: the process tells them apart.
    // Asked together, one round trip, since the key waits for the answers.
    const xcb_atom_t activeAtom = connection_->atom("_NET_ACTIVE_WINDOW");
    const xcb_atom_t pidAtom = connection_->atom("_NET_WM_PID");
    const auto activeCookie = xcb_get_property(c, 0, connection_->root(), activeAtom, XCB_ATOM_WINDOW, 0, 1);
    const auto focusCookie = xcb_get_input_focus(c);
    const auto pidCookie = xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    const auto first = [](const XcbPtr<xcb_get_property_reply_t>& answer) -> std::optional<uint32_t> {
        if (!answer || answer->format != 32 || xcb_get_property_value_length(answer.get()) < 4)
            return std::nullopt;
        return *static_cast<const uint32_t*>(xcb_get_property_value(answer.get()));
    };
    const std::optional<uint32_t> active = first(x11::reply(c, activeCookie, xcb_get_property_reply));
    const auto focus = x11::reply(c, focusCookie, xcb_get_input_focus_reply);
    const std::optional<uint32_t> pid = first(x11::reply(c, pidCookie, xcb_get_property_reply));
    if (active.value_or(XCB_NONE) != window || !focus || (target.pid != 0 && pid.value_or(0) != target.pid))
        return false;
    xcb_window_t at = focus->focus;
    for (int depth = 0; at != window && at != XCB_NONE && at != connection_->root() && depth < 64; ++depth) {
        const auto tree = x11::reply(c, xcb_query_tree(c, at), xcb_query_tree_reply);
        if (!tree)
            return false;
        at = tree->parent;
    }
    return at == window;
}

bool LinuxSyntheticInput::keyboardCurrent()
{
    // Every event the server sent before the answers just read has come in with them: a change of
    // the keyboard map made before now shows among them.
    bool changed = false;
    while (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(connection_->get())})
        changed = changed || (event->response_type & 0x7f) == XCB_MAPPING_NOTIFY;
    if (keyboard_ && !changed)
        return true;
    auto fresh = std::make_unique<x11::KeyboardMap>();
    if (!fresh->load(connection_->get()))
        return false;
    keyboard_ = std::move(fresh);
    return true;
}

KeyDelivery LinuxSyntheticInput::pressKeysymInto(const KeyWindow& window, quint32 keysym, ModifierKeys modifiers,
                                                 const std::function<bool()>& stillSo)
{
    std::lock_guard lock(mutex_);
    if (!ensureConnected())
        return KeyDelivery::failed;
    if (connection_.get() != keyboardOf_) {
        keyboard_.reset();
        keyboardOf_ = connection_.get();
    }
    ServerHold hold(*connection_);
    if (!focusLiesIn(window))
        return KeyDelivery::elsewhere;
    // The map is kept from the last key, and read again only where the server said it changed.
    if (!keyboardCurrent())
        return KeyDelivery::failed;
    const std::optional<uint8_t> code = shortcutKeycode(*keyboard_, keysym);
    if (!code)
        return KeyDelivery::failed;
    if (stillSo && !stillSo())
        return KeyDelivery::withheld;
    // XTest hands each event on as the server handles the request, so every event of the key
    // goes to the focus read above before the release that follows them.
    const std::optional<SentKey> key = sendKeycode(*keyboard_, *code, modifiers);
    const bool released = hold.release();
    return key && released && taken(*key) ? KeyDelivery::sent : KeyDelivery::failed;
}

std::optional<LinuxSyntheticInput::SentKey> LinuxSyntheticInput::sendKeycode(const x11::KeyboardMap& keyboard, uint8_t keyCode,
                                                                              ModifierKeys modifiers)
{
    static constexpr std::pair<ModifierKey, uint32_t> kModifierKeysyms[] = {
        {ModifierKey::command, 0xffeb}, {ModifierKey::option, 0xffe9},
        {ModifierKey::control, 0xffe3}, {ModifierKey::shift, 0xffe1}};
    std::vector<xcb_keycode_t> held;
    for (const auto& [bit, keysym] : kModifierKeysyms) {
        if (!(modifiers & static_cast<unsigned>(bit)))
            continue;
        const auto code = keyboard.keycodeOf(keysym);
        if (!code)
            return std::nullopt;
        held.push_back(*code);
    }
    SentKey sent;
    for (xcb_keycode_t code : held)
        sent.push_back(send(XCB_KEY_PRESS, code));
    sent.push_back(send(XCB_KEY_PRESS, keyCode));
    sent.push_back(send(XCB_KEY_RELEASE, keyCode));
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        sent.push_back(send(XCB_KEY_RELEASE, *it));
    return sent;
}

xcb_void_cookie_t LinuxSyntheticInput::send(uint8_t type, uint8_t detail)
{
    xcb_connection_t* c = connection_->get();
    return xcb_test_fake_input_checked(c, type, detail, XCB_CURRENT_TIME, connection_->root(), 0, 0, 0);
}

bool LinuxSyntheticInput::taken(const SentKey& key)
{
    bool ok = true;
    for (const xcb_void_cookie_t cookie : key)
        ok = x11::succeeded(connection_->get(), cookie) && ok;
    return ok;
}

bool LinuxSyntheticInput::pressKeycode(const x11::KeyboardMap& keyboard, uint8_t keyCode, ModifierKeys modifiers)
{
    const std::optional<SentKey> key = sendKeycode(keyboard, keyCode, modifiers);
    return key && connection_->sync() && taken(*key);
}

bool LinuxSyntheticInput::typeText(const QString& text)
{
    return type(text, nullptr) == KeyDelivery::sent;
}

KeyDelivery LinuxSyntheticInput::typeTextInto(const KeyWindow& window, const QString& text)
{
    return type(text, &window);
}

KeyDelivery LinuxSyntheticInput::type(const QString& text, const KeyWindow* window)
{
    std::lock_guard lock(mutex_);
    if (!ensureConnected())
        return KeyDelivery::failed;
    xcb_connection_t* c = connection_->get();
    x11::KeyboardMap keyboard;
    if (!keyboard.load(c))
        return KeyDelivery::failed;
    const auto shiftCode = keyboard.keycodeOf(0xffe1);
    std::vector<xcb_keycode_t> spare = keyboard.spareKeycodes();
    const int perCode = keyboard.keysymsPerKeycode();
    // Keysyms lent during this call (the keyboard map above predates them).
    std::vector<std::pair<uint32_t, xcb_keycode_t>> lentNow;
    // The events of the keys sent for no window, checked once all have gone out.
    SentKey unchecked;

    bool ok = true;
    for (char32_t character : text.toUcs4()) {
        const uint32_t keysym = x11::KeyboardMap::keysymForCharacter(character);
        if (keysym == 0)
            continue;
        std::optional<x11::KeyboardMap::Key> key = keyboard.keyFor(keysym);
        for (const auto& [sym, code] : lentNow) {
            if (!key && sym == keysym)
                key = x11::KeyboardMap::Key{code, false};
        }
        if (!key) {
            if (spare.empty() && !lentKeycodes_.empty()) {
                // Every spare keycode is lent: take them all back (after what is typed so far)
                // and lend them afresh.
                returnLoans();
                lentNow.clear();
                if (!keyboard.load(c))
                    return KeyDelivery::failed;
                spare = keyboard.spareKeycodes();
            }
            if (spare.empty()) {
                ok = false;
                continue;
            }
            const xcb_keycode_t code = spare.front();
            spare.erase(spare.begin());
            std::vector<uint32_t> syms(static_cast<size_t>(perCode), keysym);
            if (!x11::succeeded(c, xcb_change_keyboard_mapping_checked(c, 1, code, static_cast<uint8_t>(perCode),
                                                                       syms.data()))) {
                ok = false;
                continue;
            }
            lentKeycodes_.push_back(code);
            lentNow.emplace_back(keysym, code);
            key = x11::KeyboardMap::Key{code, false};
        }
        // Each key is held to the window on its own: the server is held for its check and its
        // events only, other clients are served between two keys, and a focus that moves away
        // mid-text stops the typing at that key.
        std::optional<ServerHold> hold;
        if (window) {
            hold.emplace(*connection_);
            if (!focusLiesIn(*window))
                return KeyDelivery::elsewhere;
        }
        const bool shift = key->shift && shiftCode;
        const std::optional<SentKey> sent = sendKeycode(keyboard, key->keycode, shift ? unsigned(ModifierKey::shift) : 0u);
        if (!sent)
            ok = false;
        else if (hold)
            ok = hold->release() && taken(*sent) && ok;
        else
            unchecked.insert(unchecked.end(), sent->cbegin(), sent->cend());
    }
    return connection_->sync() && taken(unchecked) && ok ? KeyDelivery::sent : KeyDelivery::failed;
}

bool LinuxSyntheticInput::click(QPointF position, RawInputEvent::Button button)
{
    std::lock_guard lock(mutex_);
    if (!ensureConnected())
        return false;
    const uint8_t x11Button = button == RawInputEvent::Button::right ? 3 : button == RawInputEvent::Button::middle ? 2 : 1;
    const bool ok = moveTo(position) && tapButton(x11Button);
    return connection_->sync() && ok;
}

bool LinuxSyntheticInput::scroll(QPointF position, double deltaX, double deltaY)
{
    std::lock_guard lock(mutex_);
    if (!ensureConnected())
        return false;
    bool ok = moveTo(position);
    // One wheel step per whole unit, at least one for any non-zero amount.
    auto steps = [](double delta) { return delta == 0 ? 0L : std::max(1L, std::lround(std::fabs(delta))); };
    for (long i = 0; i < steps(deltaY) && ok; ++i)
        ok = tapButton(deltaY > 0 ? 4 : 5);
    for (long i = 0; i < steps(deltaX) && ok; ++i)
        ok = tapButton(deltaX > 0 ? 6 : 7);
    return connection_->sync() && ok;
}

} // namespace vesk
