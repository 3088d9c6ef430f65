#pragma once

#include "platform/platform_services.h"

namespace vesk {

// The real Linux desktop services: X11 (xcb, XInput 2, XTest) for the screen, windows and input,
// AT-SPI2 for accessibility, the freedesktop notification service, an XDG autostart entry, a
// local socket for the single instance, Qt Multimedia for call audio, the desktop keyring for
// secrets and the desktop's animation settings. Each service probes its facility itself when
// asked. Call on the main thread after the QGuiApplication exists.
PlatformServices createLinuxPlatformServices();

} // namespace vesk
