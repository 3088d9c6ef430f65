#pragma once

#include "platform/input.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vesk::x11 {

// The server's core keyboard mapping: which keysyms each X keycode produces, which keycodes are
// modifier keys, and which keycodes are unused (free to borrow for typing odd characters).
class KeyboardMap {
public:
    struct Key {
        xcb_keycode_t keycode = 0;
        bool shift = false;  // the keysym sits in the shifted column
    };

    // Reads the mapping; false when the server did not answer.
    bool load(xcb_connection_t* conn);

    // The modifier a keycode stands for: Super/Hyper -> command, Alt/Meta -> option, Control,
    // Shift; none for every other key.
    ModifierKey modifierOf(xcb_keycode_t keycode) const;
    // Whether the key types text. Only Return/Enter, Escape, Tab, the arrow keys and F1-F35 count
    // as non-text keys; everything else (modifiers included) is treated as text.
    bool isTextKey(xcb_keycode_t keycode) const;
    // A key that types `keysym` without remapping, preferring the unshifted column.
    std::optional<Key> keyFor(uint32_t keysym) const;
    // The first keycode of a keysym in any column (for modifier keys).
    std::optional<xcb_keycode_t> keycodeOf(uint32_t keysym) const;
    // Keycodes that produce nothing and may be borrowed.
    std::vector<xcb_keycode_t> spareKeycodes() const;

    xcb_keycode_t minKeycode() const { return min_; }
    int keysymsPerKeycode() const { return perCode_; }

    static uint32_t keysymForCharacter(char32_t character);

private:
    uint32_t at(xcb_keycode_t keycode, int column) const;

    xcb_keycode_t min_ = 0;
    xcb_keycode_t max_ = 0;
    int perCode_ = 0;
    std::vector<uint32_t> keysyms_;
};

} // namespace vesk::x11
