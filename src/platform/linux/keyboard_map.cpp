#include "platform/linux/keyboard_map.h"

#include "platform/linux/xcb_support.h"

#include <cstring>

namespace vesk::x11 {

namespace {
constexpr uint32_t kShiftL = 0xffe1, kShiftR = 0xffe2, kControlL = 0xffe3, kControlR = 0xffe4;
constexpr uint32_t kMetaL = 0xffe7, kMetaR = 0xffe8, kAltL = 0xffe9, kAltR = 0xffea;
constexpr uint32_t kSuperL = 0xffeb, kSuperR = 0xffec, kHyperL = 0xffed, kHyperR = 0xffee;
} // namespace

bool KeyboardMap::load(xcb_connection_t* conn)
{
    const xcb_setup_t* setup = xcb_get_setup(conn);
    min_ = setup->min_keycode;
    max_ = setup->max_keycode;
    const auto count = static_cast<uint8_t>(max_ - min_ + 1);
    const auto mapping = reply(conn, xcb_get_keyboard_mapping(conn, min_, count), xcb_get_keyboard_mapping_reply);
    if (!mapping)
        return false;
    perCode_ = mapping->keysyms_per_keycode;
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    keysyms_.assign(static_cast<size_t>(length), 0);
    std::memcpy(keysyms_.data(), xcb_get_keyboard_mapping_keysyms(mapping.get()),
                static_cast<size_t>(length) * sizeof(uint32_t));
    return true;
}

uint32_t KeyboardMap::at(xcb_keycode_t keycode, int column) const
{
    if (keycode < min_ || keycode > max_ || column >= perCode_)
        return 0;
    const size_t index = static_cast<size_t>(keycode - min_) * static_cast<size_t>(perCode_) + static_cast<size_t>(column);
    return index < keysyms_.size() ? keysyms_[index] : 0;
}

ModifierKey KeyboardMap::modifierOf(xcb_keycode_t keycode) const
{
    for (int column = 0; column < perCode_ && column < 2; ++column) {
        switch (at(keycode, column)) {
        case kSuperL: case kSuperR: case kHyperL: case kHyperR:
            return ModifierKey::command;
        case kAltL: case kAltR: case kMetaL: case kMetaR:
            return ModifierKey::option;
        case kControlL: case kControlR:
            return ModifierKey::control;
        case kShiftL: case kShiftR:
            return ModifierKey::shift;
        default:
            break;
        }
    }
    return ModifierKey::none;
}

bool KeyboardMap::isTextKey(xcb_keycode_t keycode) const
{
    const uint32_t keysym = at(keycode, 0);
    switch (keysym) {
    case 0xff0d:  // Return
    case 0xff8d:  // KP_Enter
    case 0xff1b:  // Escape
    case 0xff09:  // Tab
    case 0xfe20:  // ISO_Left_Tab
        return false;
    default:
        break;
    }
    if (keysym >= 0xff51 && keysym <= 0xff54)  // Left, Up, Right, Down
        return false;
    if (keysym >= 0xffbe && keysym <= 0xffe0)  // F1 .. F35
        return false;
    return true;
}

std::optional<KeyboardMap::Key> KeyboardMap::keyFor(uint32_t keysym) const
{
    if (keysym == 0)
        return std::nullopt;
    for (int column = 0; column < 2; ++column) {
        for (int code = min_; code <= max_; ++code) {
            const auto keycode = static_cast<xcb_keycode_t>(code);
            uint32_t value = at(keycode, column);
            // A lone lower-case letter in column 0 also gives its capital with Shift.
            if (column == 1 && value == 0 && at(keycode, 0) >= 'a' && at(keycode, 0) <= 'z')
                value = at(keycode, 0) - ('a' - 'A');
            if (value == keysym)
                return Key{keycode, column == 1};
        }
    }
    return std::nullopt;
}

std::optional<xcb_keycode_t> KeyboardMap::keycodeOf(uint32_t keysym) const
{
    for (int code = min_; code <= max_; ++code) {
        for (int column = 0; column < perCode_; ++column) {
            if (at(static_cast<xcb_keycode_t>(code), column) == keysym)
                return static_cast<xcb_keycode_t>(code);
        }
    }
    return std::nullopt;
}

std::vector<xcb_keycode_t> KeyboardMap::spareKeycodes() const
{
    std::vector<xcb_keycode_t> spare;
    // Scan from the top: the highest codes are the ones no real keyboard sends.
    for (int code = max_; code >= min_; --code) {
        bool empty = true;
        for (int column = 0; column < perCode_ && empty; ++column)
            empty = at(static_cast<xcb_keycode_t>(code), column) == 0;
        if (empty)
            spare.push_back(static_cast<xcb_keycode_t>(code));
    }
    return spare;
}

uint32_t KeyboardMap::keysymForCharacter(char32_t character)
{
    switch (character) {
    case U'\n':
    case U'\r':
        return 0xff0d;  // Return
    case U'\t':
        return 0xff09;  // Tab
    case U'\b':
        return 0xff08;  // BackSpace
    default:
        break;
    }
    if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff))
        return character;  // Latin-1 keysyms equal their code points
    if (character < 0x20 || character == 0x7f || character > 0x10ffff)
        return 0;
    return 0x01000000u | character;  // Unicode keysym
}

} // namespace vesk::x11
