#pragma once

#include "core/theme/vesk_palette.h"

namespace vesk {

class SettingsStore;

// The Qt palette of the whole application (what Qt Quick Controls and widgets draw with) in the
// colours of a Vesk palette.
class ApplicationPalette {
public:
    ApplicationPalette() = delete;

    // The Qt palette of `appearance`: window, text, buttons, selection, tool tips and links.
    static QPalette palette(VeskAppearance appearance);
    // Makes `appearance` the application's palette. Needs a QGuiApplication; without one (a
    // command-line tool, a core test) it does nothing. Main thread.
    static void apply(VeskAppearance appearance);
    // Applies the appearance of `settings` now and again whenever it changes, for as long as
    // `settings` lives. Main thread.
    static void follow(SettingsStore& settings);
};

} // namespace vesk
