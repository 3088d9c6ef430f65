#pragma once

#include "platform/input.h"

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk {

namespace x11 {
class Connection;
class KeyboardMap;
}

// System-wide keyboard and mouse events from XInput 2 raw events on the root window (key and
// button presses and releases, including the scroll buttons 4 to 7, and pointer motion), read on
// a thread of its own ("Vesk.InputTap") from a connection of its own. Raw events carry no position:
// the pointer position is asked for with each mouse event. Modifiers are tracked from the raw key
// events themselves (seeded from the keymap at start), because the server's state may have moved on
// by the time an event is read. X keycodes are the key codes. The handler runs on the tap thread and
// must neither throw nor call stop(); start() fails (and the tap stays stopped) without a display or XInput 2.
class LinuxInputEventTap final : public InputEventTap {
public:
    LinuxInputEventTap();
    ~LinuxInputEventTap() override;  // stops and joins the thread

    Availability probe() override;
    bool start(Handler handler) override;
    void stop() override;

private:
    struct State;
    std::mutex mutex_;  // serialises start() and stop()
    std::unique_ptr<State> state_;
    std::thread thread_;
};

// Synthetic keyboard and mouse input through XTest. Each call waits until the server has handled
// its events. Characters that no key of the current layout types are typed by lending them to
// keycodes no key uses. The loans stay until this object is destroyed (or the spare keycodes run
// out): clients re-read the keymap when they handle the change notice, which may be after a quick
// restore, and would then see no character.
//
// Keys meant for one window (pressKeysymInto, typeTextInto) go out with the server grabbed by this
// connection, from the read of the focus to the last event of the key: no other client's request
// (a window manager's or an application's change of the focus) is served in between. The grab
// holds one key: its check (one round trip) and its events, which go out in one write with the
// release, and a round trip without the grab follows each key, so that the server serves the
// clients that waited before the next key's grab (a long text typed never holds the desktop).
// Nothing inside the grab waits for another client: this connection's own X requests, and the
// caller's last check, which reads only what has come in already (an accessibility call would wait
// for an application that may itself wait for the server). Every grab is released on the way out.
class LinuxSyntheticInput final : public SyntheticInput {
public:
    LinuxSyntheticInput();
    ~LinuxSyntheticInput() override;

    Availability probe() override;
    bool pressKey(int keyCode, ModifierKeys modifiers) override;
    bool pressKeysym(quint32 keysym, ModifierKeys modifiers) override;
    bool typeText(const QString& text) override;
    KeyDelivery pressKeysymInto(const KeyWindow& window, quint32 keysym, ModifierKeys modifiers,
                                const std::function<bool()>& stillSo = {}) override;
    KeyDelivery typeTextInto(const KeyWindow& window, const QString& text) override;
    bool click(QPointF position, RawInputEvent::Button button) override;
    bool scroll(QPointF position, double deltaX, double deltaY) override;

private:
    bool ensureConnected();
    bool fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0);
    bool moveTo(QPointF position);
    bool tapButton(uint8_t button);
    // The requests of one key's events, each to be checked once answered.
    using SentKey = std::vector<xcb_void_cookie_t>;
    // Presses and releases the key with the modifiers held, and waits until the server took it.
    bool pressKeycode(const x11::KeyboardMap& keyboard, uint8_t keyCode, ModifierKeys modifiers);
    // The same events sent without waiting for anything (the caller's next round trip answers
    // them); nothing is sent where a modifier has no key.
    std::optional<SentKey> sendKeycode(const x11::KeyboardMap& keyboard, uint8_t keyCode, ModifierKeys modifiers);
    xcb_void_cookie_t send(uint8_t type, uint8_t detail);
    // Whether the server took every event of the key, once a later round trip is back.
    bool taken(const SentKey& key);
    // The keycode a shortcut presses for the keysym: the unshifted column first, then any column.
    static std::optional<uint8_t> shortcutKeycode(const x11::KeyboardMap& keyboard, quint32 keysym);
    // With the server grabbed: `window` is the active window, the keyboard focus lies in it, and
    // its process is the one named.
    bool focusLiesIn(const KeyWindow& window);
    // With the server grabbed, after an answer: `keyboard_` as the server has it now.
    bool keyboardCurrent();
    // typeText, each key checked against `window` where given.
    KeyDelivery type(const QString& text, const KeyWindow* window);

    void returnLoans();

    std::mutex mutex_;
    std::unique_ptr<x11::Connection> connection_;
    std::vector<uint8_t> lentKeycodes_;
    // The keyboard map keys for a window go by, of the connection `keyboardOf_` (a connection made
    // again starts without one).
    std::unique_ptr<x11::KeyboardMap> keyboard_;
    const x11::Connection* keyboardOf_ = nullptr;
};

} // namespace vesk
