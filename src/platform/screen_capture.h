#pragma once

#include "platform/availability.h"

#include <QImage>
#include <QList>
#include <QRect>

#include <optional>

namespace vesk {

// Grabs the pixels of the user's main screen. (Named apart from the capture side's own
// `ScreenCapture`, which scales, encodes and numbers the grabs.)
class ScreenGrabber {
public:
    struct Options {
        bool includeCursor = true;
        // Screen rectangles (in screen pixels) painted out of the grab: the application's own
        // windows, which the display server cannot leave out of a grab by itself.
        QList<QRect> excludedRects;
    };

    virtual ~ScreenGrabber() = default;

    // Whether grabs are possible (display reachable, grabbing permitted); `reason` is shown to the
    // user when not. Cheap enough to call before every grab (backends cache what they probed).
    virtual Availability probe() = 0;
    // Size of the main screen in pixels; empty when no display is reachable.
    virtual QSize mainScreenSize() = 0;
    // One grab of the main screen. Empty on failure. Blocks for the grab only; any thread.
    virtual std::optional<QImage> captureMainScreen(const Options& options) = 0;
};

} // namespace vesk
