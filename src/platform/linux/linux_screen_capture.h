#pragma once

#include "platform/linux/xcb_support.h"
#include "platform/screen_capture.h"

#include <QRect>

#include <cstdint>

#include <memory>
#include <mutex>

namespace vesk {

// Grabs the first monitor of the X display (the RandR primary monitor, else the first one, else the
// whole root window) through MIT-SHM when the server shares memory with us, else with GetImage.
// The pointer is drawn in from XFixes.
//
// X11 cannot leave a client's windows out of a grab, so the application's own windows are kept out
// by painting the rectangles in Options::excludedRects solid black after the grab.
//
// The monitor geometry is read once per connection and again when the server announces a change of
// screens or monitors.
// Each missing facility (MIT-SHM, XFixes, RandR 1.5) is logged once.
//
// Thread-safe: grabs are serialised on one connection, opened on first use and reopened after the
// server went away.
class LinuxScreenCapture final : public ScreenGrabber {
public:
    LinuxScreenCapture();
    ~LinuxScreenCapture() override;

    // Available when the display opens and one grab succeeds (remembered while the connection
    // lives). A Wayland session without an X server is reported as unavailable with its own message.
    Availability probe() override;
    QSize mainScreenSize() override;
    std::optional<QImage> captureMainScreen(const Options& options) override;
    // Lends the shared-memory segment itself (or GetImage's reply), with the pointer and the
    // excluded rectangles painted into it.
    bool lendMainScreen(const Options& options, const std::function<void(const QImage& image)>& use) override;
    // Detaches the shared-memory segment (resident like the grab it holds, 8 MB for a 1920×1080
    // screen) and drops the last GetImage reply.
    void releaseBuffers() override;

private:
    struct Shm;
    bool ensureConnected();
    bool prepare(x11::Connection& fresh);
    // The grabbed area: the primary monitor (else the first, else the whole root window).
    void readGeometry(x11::Connection& conn);
    void followScreenChanges();
    static void tellOnce(bool& told, const QString& text);
    // The pixels of one grab of `area`, wrapping the segment or the last GetImage reply: valid
    // until the next grab.
    std::optional<QImage> grab(const QRect& area);
    std::optional<QImage> grabWithShm(const QRect& area);
    std::optional<QImage> grabWithGetImage(const QRect& area);
    // One grab of the main screen as options ask for it, under the lock; valid until the next.
    std::optional<QImage> grabMainScreen(const Options& options);
    void drawCursor(QImage& image, const QRect& area);

    std::mutex mutex_;
    std::unique_ptr<x11::Connection> connection_;
    std::unique_ptr<Shm> shm_;
    x11::XcbPtr<xcb_get_image_reply_t> lastImage_;  // the pixels of the last GetImage grab
    bool shmUsable_ = false;
    bool xfixesUsable_ = false;
    uint8_t randrEventBase_ = 0;  // 0: no RandR 1.5 on this connection
    QRect area_;
    bool probed_ = false;  // a grab succeeded on the current connection
    // Each fallback is logged once.
    bool toldNoShm_ = false;
    bool toldNoXFixes_ = false;
    bool toldNoRandr_ = false;
};

} // namespace vesk
