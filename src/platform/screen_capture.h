#pragma once

#include "platform/availability.h"

#include <QImage>
#include <QList>
#include <QRect>

#include <functional>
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
    // One grab lent to `use` for the length of the call, so that nothing is copied: the image may
    // wrap the backend's own buffer (a shared-memory segment that the next grab overwrites) and must
    // not be kept. Its format is 32-bit BGRx (QImage::Format_RGB32 or an ARGB32 format). False, and
    // `use` not called, when nothing was grabbed. Grabs are serialised while `use` runs. The default
    // lends captureMainScreen's image.
    virtual bool lendMainScreen(const Options& options, const std::function<void(const QImage& image)>& use)
    {
        std::optional<QImage> image = captureMainScreen(options);
        if (!image || image->isNull())
            return false;
        if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32
            && image->format() != QImage::Format_ARGB32_Premultiplied)
            image = image->convertToFormat(QImage::Format_RGB32);
        use(*image);
        return true;
    }
    // Gives back what the backend keeps from one grab to the next (a buffer the size of the
    // screen); the next grab makes it anew. Any thread; waits for a grab in progress.
    virtual void releaseBuffers() {}
};

} // namespace vesk
