#include "platform/linux/linux_screen_capture.h"

#include "core/base/log.h"
#include "core/config/l10n.h"
#include "platform/linux/xcb_support.h"

#include <QPainter>

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

namespace vesk {

using x11::XcbPtr;

// One shared-memory segment reused by every grab of the same size. The segment is created 0600 and
// marked for removal as soon as the server has attached it, so nothing is left behind if we crash.
struct LinuxScreenCapture::Shm {
    xcb_connection_t* conn = nullptr;
    xcb_shm_seg_t segment = 0;
    int id = -1;
    void* address = nullptr;
    size_t size = 0;

    ~Shm()
    {
        if (conn && segment)
            x11::succeeded(conn, xcb_shm_detach_checked(conn, segment));
        if (address)
            shmdt(address);
    }
};

namespace {

const QString kTag = QStringLiteral("Capture");

// Bytes per pixel row and bits per pixel for the root depth; only 24/32-bit true colour is handled.
bool isTrueColor32(xcb_connection_t* conn, uint8_t depth)
{
    if (depth != 24 && depth != 32)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(conn);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth)
            return it.data->bits_per_pixel == 32;
    }
    return false;
}

} // namespace

LinuxScreenCapture::LinuxScreenCapture() = default;

LinuxScreenCapture::~LinuxScreenCapture()
{
    std::lock_guard lock(mutex_);
    shm_.reset();
    connection_.reset();
}

void LinuxScreenCapture::tellOnce(bool& told, const QString& text)
{
    if (told)
        return;
    told = true;
    logLine(kTag, text);
}

bool LinuxScreenCapture::ensureConnected()
{
    return x11::keepConnected(
        connection_, [this](x11::Connection& fresh) { return prepare(fresh); }, [this] { shm_.reset(); });
}

bool LinuxScreenCapture::prepare(x11::Connection& fresh)
{
    probed_ = false;
    xcb_connection_t* c = fresh.get();
    xcb_prefetch_extension_data(c, &xcb_shm_id);
    xcb_prefetch_extension_data(c, &xcb_xfixes_id);
    xcb_prefetch_extension_data(c, &xcb_randr_id);

    const xcb_query_extension_reply_t* shmExt = xcb_get_extension_data(c, &xcb_shm_id);
    shmUsable_ = shmExt && shmExt->present;
    if (!shmUsable_)
        tellOnce(toldNoShm_, QStringLiteral("the X server has no MIT-SHM: screens are read with GetImage (slower)"));

    xfixesUsable_ = false;
    const xcb_query_extension_reply_t* fixesExt = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (fixesExt && fixesExt->present) {
        const auto version = x11::reply(c, xcb_xfixes_query_version(c, 4, 0), xcb_xfixes_query_version_reply);
        xfixesUsable_ = version && version->major_version >= 1;
    }
    if (!xfixesUsable_)
        tellOnce(toldNoXFixes_, QStringLiteral("the X server has no XFixes: screenshots are taken without the pointer"));

    // Monitors come from RandR 1.5. The geometry is read once per connection and again only when
    // the server reports a change, instead of two round trips before every grab: the root window's
    // ConfigureNotify announces resizes and monitor changes, RandR's notifications output and CRTC
    // changes.
    const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, fresh.root(), XCB_CW_EVENT_MASK, &structure);
    randrEventBase_ = 0;
    const xcb_query_extension_reply_t* randrExt = xcb_get_extension_data(c, &xcb_randr_id);
    if (randrExt && randrExt->present) {
        const auto version = x11::reply(c, xcb_randr_query_version(c, 1, 5), xcb_randr_query_version_reply);
        if (version && (version->major_version > 1 || version->minor_version >= 5)) {
            randrEventBase_ = randrExt->first_event;
            xcb_randr_select_input(c, fresh.root(),
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE
                                       | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
    }
    if (randrEventBase_ == 0)
        tellOnce(toldNoRandr_, QStringLiteral("the X server has no RandR 1.5: the whole root window is grabbed, "
                                              "not the primary monitor"));
    readGeometry(fresh);
    return true;
}

void LinuxScreenCapture::readGeometry(x11::Connection& conn)
{
    xcb_connection_t* c = conn.get();
    // Both requests first, then both replies: one round trip.
    const xcb_get_geometry_cookie_t rootCookie = xcb_get_geometry(c, conn.root());
    std::optional<xcb_randr_get_monitors_cookie_t> monitorsCookie;
    if (randrEventBase_ != 0)
        monitorsCookie = xcb_randr_get_monitors(c, conn.root(), 1);
    // The root size in the connection set-up is the one at connect time; the root window's
    // geometry follows screen resizes.
    const auto root = x11::reply(c, rootCookie, xcb_get_geometry_reply);
    const QRect whole = root ? QRect(0, 0, root->width, root->height)
                             : QRect(0, 0, conn.screen()->width_in_pixels, conn.screen()->height_in_pixels);
    area_ = whole;
    if (!monitorsCookie)
        return;
    const auto monitors = x11::reply(c, *monitorsCookie, xcb_randr_get_monitors_reply);
    if (!monitors)
        return;
    std::optional<QRect> first;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const QRect rect(it.data->x, it.data->y, it.data->width, it.data->height);
        if (it.data->primary) {
            area_ = rect.intersected(whole);
            return;
        }
        if (!first)
            first = rect;
    }
    if (first)
        area_ = first->intersected(whole);
}

void LinuxScreenCapture::followScreenChanges()
{
    // Only the root's structure and RandR notifications are selected on this connection; reading
    // them costs no round trip.
    bool changed = false;
    while (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(connection_->get())}) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CONFIGURE_NOTIFY
            || (randrEventBase_ != 0
                && (type == randrEventBase_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randrEventBase_ + XCB_RANDR_NOTIFY)))
            changed = true;
    }
    if (changed)
        readGeometry(*connection_);
}

Availability LinuxScreenCapture::probe()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return Availability::no(x11::missingDisplayReason());
    std::lock_guard lock(mutex_);
    if (!ensureConnected())
        return Availability::no(x11::unopenedDisplayReason());
    if (probed_)
        return Availability::yes();
    followScreenChanges();
    if (area_.isEmpty() || !grab(QRect(area_.topLeft(), QSize(1, 1))))
        return Availability::no(L10n::string(
            QStringLiteral("无法读取屏幕（X 服务器拒绝了请求，或者颜色深度不是 24/32 位）。")));
    probed_ = true;
    return Availability::yes();
}

QSize LinuxScreenCapture::mainScreenSize()
{
    std::lock_guard lock(mutex_);
    if (!ensureConnected())
        return {};
    followScreenChanges();
    return area_.size();
}

std::optional<QImage> LinuxScreenCapture::grabMainScreen(const Options& options)
{
    if (!ensureConnected())
        return std::nullopt;
    followScreenChanges();
    if (area_.isEmpty())
        return std::nullopt;
    std::optional<QImage> image = grab(area_);
    if (!image) {
        // A screen change that was not announced leaves the remembered area off the screen.
        const QRect before = area_;
        readGeometry(*connection_);
        if (area_ != before && !area_.isEmpty())
            image = grab(area_);
    }
    if (!image)
        return std::nullopt;
    if (options.includeCursor && xfixesUsable_)
        drawCursor(*image, area_);
    if (!options.excludedRects.isEmpty()) {
        QPainter painter(&*image);
        for (const QRect& rect : options.excludedRects)
            painter.fillRect(rect.translated(-area_.topLeft()), Qt::black);
    }
    return image;
}

std::optional<QImage> LinuxScreenCapture::captureMainScreen(const Options& options)
{
    std::lock_guard lock(mutex_);
    std::optional<QImage> image = grabMainScreen(options);
    if (!image)
        return std::nullopt;
    return image->copy();  // the caller keeps it beyond the next grab
}

bool LinuxScreenCapture::lendMainScreen(const Options& options, const std::function<void(const QImage& image)>& use)
{
    std::lock_guard lock(mutex_);
    const std::optional<QImage> image = grabMainScreen(options);
    if (!image)
        return false;
    use(*image);
    return true;
}

void LinuxScreenCapture::releaseBuffers()
{
    std::lock_guard lock(mutex_);
    shm_.reset();
    lastImage_.reset();
}

std::optional<QImage> LinuxScreenCapture::grab(const QRect& area)
{
    if (!isTrueColor32(connection_->get(), connection_->screen()->root_depth))
        return std::nullopt;
    if (shmUsable_) {
        if (auto image = grabWithShm(area))
            return image;
        // The server cannot reach our memory (another host or IPC namespace): stay with GetImage.
        shmUsable_ = false;
        shm_.reset();
        tellOnce(toldNoShm_, QStringLiteral("the X server cannot attach our shared memory: screens are read with "
                                            "GetImage (slower)"));
    }
    return grabWithGetImage(area);
}

std::optional<QImage> LinuxScreenCapture::grabWithShm(const QRect& area)
{
    xcb_connection_t* c = connection_->get();
    const size_t needed = static_cast<size_t>(area.width()) * static_cast<size_t>(area.height()) * 4;
    if (!shm_ || shm_->size < needed) {
        shm_.reset();
        auto shm = std::make_unique<Shm>();
        shm->id = shmget(IPC_PRIVATE, needed, IPC_CREAT | 0600);
        if (shm->id < 0)
            return std::nullopt;
        shm->address = shmat(shm->id, nullptr, 0);
        if (shm->address == reinterpret_cast<void*>(-1)) {
            shm->address = nullptr;
            shmctl(shm->id, IPC_RMID, nullptr);
            return std::nullopt;
        }
        shm->size = needed;
        shm->segment = xcb_generate_id(c);
        const bool attached =
            x11::succeeded(c, xcb_shm_attach_checked(c, shm->segment, static_cast<uint32_t>(shm->id), 0));
        // Attached (or failed): either way the id is no longer needed.
        shmctl(shm->id, IPC_RMID, nullptr);
        if (!attached) {
            shm->segment = 0;
            return std::nullopt;
        }
        shm->conn = c;
        shm_ = std::move(shm);
    }

    const auto reply = x11::reply(c,
                                  xcb_shm_get_image(c, connection_->root(), static_cast<int16_t>(area.x()),
                                                    static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                                                    static_cast<uint16_t>(area.height()), ~0u,
                                                    XCB_IMAGE_FORMAT_Z_PIXMAP, shm_->segment, 0),
                                  xcb_shm_get_image_reply);
    if (!reply)
        return std::nullopt;
    // The segment itself: Z-pixmap rows of 32-bit pixels, B, G, R, unused.
    return QImage(static_cast<uchar*>(shm_->address), area.width(), area.height(),
                  static_cast<qsizetype>(area.width()) * 4, QImage::Format_RGB32);
}

std::optional<QImage> LinuxScreenCapture::grabWithGetImage(const QRect& area)
{
    xcb_connection_t* c = connection_->get();
    auto reply = x11::reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection_->root(),
                                          static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()),
                                          static_cast<uint16_t>(area.width()), static_cast<uint16_t>(area.height()),
                                          ~0u),
                            xcb_get_image_reply);
    if (!reply)
        return std::nullopt;
    const qsizetype rowBytes = static_cast<qsizetype>(area.width()) * 4;
    if (xcb_get_image_data_length(reply.get()) < rowBytes * area.height())
        return std::nullopt;
    lastImage_ = std::move(reply);
    return QImage(xcb_get_image_data(lastImage_.get()), area.width(), area.height(), rowBytes, QImage::Format_RGB32);
}

void LinuxScreenCapture::drawCursor(QImage& image, const QRect& area)
{
    xcb_connection_t* c = connection_->get();
    const auto cursor = x11::reply(c, xcb_xfixes_get_cursor_image(c), xcb_xfixes_get_cursor_image_reply);
    if (!cursor || cursor->width == 0 || cursor->height == 0)
        return;
    const int pixels = xcb_xfixes_get_cursor_image_cursor_image_length(cursor.get());
    if (pixels < cursor->width * cursor->height)
        return;
    // XFixes hands out premultiplied ARGB in 32-bit words.
    QImage sprite(cursor->width, cursor->height, QImage::Format_ARGB32_Premultiplied);
    const uint32_t* source = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
    for (int y = 0; y < cursor->height; ++y)
        std::memcpy(sprite.scanLine(y), source + y * cursor->width, static_cast<size_t>(cursor->width) * 4);
    const QPoint topLeft(cursor->x - cursor->xhot - area.x(), cursor->y - cursor->yhot - area.y());
    QPainter painter(&image);
    painter.drawImage(topLeft, sprite);
}

} // namespace vesk
