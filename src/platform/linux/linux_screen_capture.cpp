#include "platform/linux/linux_screen_capture.h"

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
            x11::XcbPtr<xcb_generic_error_t>(xcb_request_check(conn, xcb_shm_detach_checked(conn, segment)));
        if (address)
            shmdt(address);
    }
};

namespace {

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

bool LinuxScreenCapture::ensureConnected()
{
    if (connection_ && !connection_->broken())
        return true;
    shm_.reset();
    connection_.reset();
    probed_ = false;
    auto conn = x11::Connection::open();
    if (!conn)
        return false;
    xcb_connection_t* c = conn->get();

    xcb_prefetch_extension_data(c, &xcb_shm_id);
    xcb_prefetch_extension_data(c, &xcb_xfixes_id);
    const xcb_query_extension_reply_t* shmExt = xcb_get_extension_data(c, &xcb_shm_id);
    shmUsable_ = shmExt && shmExt->present;

    xfixesUsable_ = false;
    const xcb_query_extension_reply_t* fixesExt = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (fixesExt && fixesExt->present) {
        xcb_generic_error_t* rawError = nullptr;
        XcbPtr<xcb_xfixes_query_version_reply_t> version(
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), &rawError));
        XcbPtr<xcb_generic_error_t> error(rawError);
        xfixesUsable_ = version && version->major_version >= 1;
    }
    connection_ = std::move(conn);
    return true;
}

QRect LinuxScreenCapture::monitorRect()
{
    xcb_connection_t* c = connection_->get();
    const xcb_screen_t* screen = connection_->screen();
    const QRect whole(0, 0, screen->width_in_pixels, screen->height_in_pixels);

    xcb_generic_error_t* rawError = nullptr;
    XcbPtr<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), &rawError));
    XcbPtr<xcb_generic_error_t> versionError(rawError);
    if (!version || (version->major_version == 1 && version->minor_version < 5))
        return whole;
    rawError = nullptr;
    XcbPtr<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection_->root(), 1), &rawError));
    XcbPtr<xcb_generic_error_t> monitorsError(rawError);
    if (!monitors)
        return whole;
    std::optional<QRect> first;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const QRect rect(it.data->x, it.data->y, it.data->width, it.data->height);
        if (it.data->primary)
            return rect.intersected(whole);
        if (!first)
            first = rect;
    }
    return first ? first->intersected(whole) : whole;
}

Availability LinuxScreenCapture::probe()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return Availability::no(x11::missingDisplayReason());
    std::lock_guard lock(mutex_);
    if (!ensureConnected())
        return Availability::no(QStringLiteral("The X display %1 cannot be opened.")
                                    .arg(qEnvironmentVariable("DISPLAY")));
    if (probed_)
        return Availability::yes();
    const QRect area = monitorRect();
    if (area.isEmpty() || !grab(QRect(area.topLeft(), QSize(1, 1))))
        return Availability::no(
            QStringLiteral("The screen could not be read (the X server refused, or its colour depth is not 24/32 bits)."));
    probed_ = true;
    return Availability::yes();
}

QSize LinuxScreenCapture::mainScreenSize()
{
    std::lock_guard lock(mutex_);
    if (!ensureConnected())
        return {};
    return monitorRect().size();
}

std::optional<QImage> LinuxScreenCapture::captureMainScreen(const Options& options)
{
    std::lock_guard lock(mutex_);
    if (!ensureConnected())
        return std::nullopt;
    const QRect area = monitorRect();
    if (area.isEmpty())
        return std::nullopt;
    auto image = grab(area);
    if (!image)
        return std::nullopt;
    if (options.includeCursor && xfixesUsable_)
        drawCursor(*image, area);
    if (!options.excludedRects.isEmpty()) {
        QPainter painter(&*image);
        for (const QRect& rect : options.excludedRects)
            painter.fillRect(rect.translated(-area.topLeft()), Qt::black);
    }
    return image;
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
        xcb_generic_error_t* attachError =
            xcb_request_check(c, xcb_shm_attach_checked(c, shm->segment, static_cast<uint32_t>(shm->id), 0));
        XcbPtr<xcb_generic_error_t> error(attachError);
        // Attached (or failed): either way the id is no longer needed.
        shmctl(shm->id, IPC_RMID, nullptr);
        if (error) {
            shm->segment = 0;
            return std::nullopt;
        }
        shm->conn = c;
        shm_ = std::move(shm);
    }

    auto cookie = xcb_shm_get_image(c, connection_->root(), static_cast<int16_t>(area.x()),
                                    static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                                    static_cast<uint16_t>(area.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                    shm_->segment, 0);
    xcb_generic_error_t* rawError = nullptr;
    XcbPtr<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, &rawError));
    XcbPtr<xcb_generic_error_t> error(rawError);
    if (!reply)
        return std::nullopt;
    QImage image(area.size(), QImage::Format_RGB32);
    const auto* source = static_cast<const uchar*>(shm_->address);
    const qsizetype rowBytes = static_cast<qsizetype>(area.width()) * 4;
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(image.scanLine(y), source + y * rowBytes, static_cast<size_t>(rowBytes));
    return image;
}

std::optional<QImage> LinuxScreenCapture::grabWithGetImage(const QRect& area)
{
    xcb_connection_t* c = connection_->get();
    auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection_->root(), static_cast<int16_t>(area.x()),
                                static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                                static_cast<uint16_t>(area.height()), ~0u);
    xcb_generic_error_t* rawError = nullptr;
    XcbPtr<xcb_get_image_reply_t> reply(xcb_get_image_reply(c, cookie, &rawError));
    XcbPtr<xcb_generic_error_t> error(rawError);
    if (!reply)
        return std::nullopt;
    const qsizetype rowBytes = static_cast<qsizetype>(area.width()) * 4;
    if (xcb_get_image_data_length(reply.get()) < rowBytes * area.height())
        return std::nullopt;
    QImage image(area.size(), QImage::Format_RGB32);
    const uint8_t* source = xcb_get_image_data(reply.get());
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(image.scanLine(y), source + y * rowBytes, static_cast<size_t>(rowBytes));
    return image;
}

void LinuxScreenCapture::drawCursor(QImage& image, const QRect& area)
{
    xcb_connection_t* c = connection_->get();
    xcb_generic_error_t* rawError = nullptr;
    XcbPtr<xcb_xfixes_get_cursor_image_reply_t> cursor(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), &rawError));
    XcbPtr<xcb_generic_error_t> error(rawError);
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
