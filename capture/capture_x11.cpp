// The whole virtual desktop on X11: one image of the root window through MIT-SHM (plain GetImage
// when shared memory is unavailable), cut to the bounding box of the RandR monitors.
#include "capture/capture_desktop.h"

#include "base/log.h"

#include <QGuiApplication>
#include <QRegion>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

template <typename T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Takes the error of a failed request so that it is not handed to Qt's event loop, which would
// log it as a stray X error; the null reply already tells the caller.
struct ErrorSink {
    xcb_generic_error_t* error = nullptr;
    ~ErrorSink() { std::free(error); }
    operator xcb_generic_error_t**() { return &error; }
};

// A shared-memory segment the server writes the root's pixels into, which then is the picture's
// pixels: a capture copies nothing, and the segment is written again by the next capture once
// nobody holds that picture any more. Its pages stay mapped between captures, so a capture after
// the allocator has handed freed memory back to the system touches no fresh pages. One segment
// is current; one still held by a picture when the next capture needs a segment is left to that
// picture and goes when the picture does.
struct ShmSegment {
    xcb_connection_t* connection = nullptr;
    xcb_shm_seg_t seg = 0;
    uint8_t* data = nullptr;
    size_t size = 0;
    bool in_use = false; // a picture shows these pixels
};

// Guards the segments: a picture's pixels may be let go on any thread.
std::mutex g_segments_lock;
ShmSegment* g_segment = nullptr;
// The connection segments may be detached on; none once the application has closed it.
xcb_connection_t* g_live_connection = nullptr;
std::once_flag g_cleanup_registered;
// A connection on which attaching a segment failed once (a remote server, another IPC namespace):
// later captures go the plain way at once.
xcb_connection_t* g_shm_refused_on = nullptr;

void destroy_segment(ShmSegment* segment) {
    if (segment->connection == g_live_connection) xcb_shm_detach(segment->connection, segment->seg);
    shmdt(segment->data);
    delete segment;
}

// Called when the last image sharing a segment's pixels is gone.
void picture_released(void* info) {
    auto* segment = static_cast<ShmSegment*>(info);
    const std::lock_guard lock(g_segments_lock);
    segment->in_use = false;
    if (segment != g_segment) destroy_segment(segment);
}

// Makes the current segment no longer current; a picture still holding it lets it go later.
void retire_segment() {
    if (g_segment && !g_segment->in_use) destroy_segment(g_segment);
    g_segment = nullptr;
}

// The application closes its connection on exit; forget the segments then without sending
// anything.
void forget_segment() {
    const std::lock_guard lock(g_segments_lock);
    g_live_connection = nullptr;
    retire_segment();
    g_shm_refused_on = nullptr;
}

bool shm_available(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (!ext || !ext->present) return false;
    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), ErrorSink()));
    return version != nullptr;
}

// A free segment of at least `size` bytes attached on `c`; null when there is none to be had.
// Called with g_segments_lock held.
ShmSegment* shm_buffer(xcb_connection_t* c, size_t size) {
    std::call_once(g_cleanup_registered, [] { qAddPostRoutine(forget_segment); });
    if (g_live_connection != c) {
        // Segments of a connection that no longer exists are only unmapped.
        g_live_connection = nullptr;
        retire_segment();
        g_live_connection = c;
    }
    if (g_segment && !g_segment->in_use && g_segment->size >= size) return g_segment;
    retire_segment();
    if (g_shm_refused_on == c) return nullptr;
    g_shm_refused_on = c; // until the attach below succeeds
    if (!shm_available(c)) return nullptr;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    Reply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_shm_attach_checked(c, seg, uint32_t(id), 0))); // writable
    // Once both sides are attached the id can go: the segment then dies with its last user,
    // even if this process crashes.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        shmdt(addr);
        return nullptr;
    }
    g_segment = new ShmSegment{c, seg, static_cast<uint8_t*>(addr), size};
    g_shm_refused_on = nullptr;
    return g_segment;
}

xcb_screen_t* default_screen(xcb_connection_t* c) {
    int screen_number = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen_number)) std::free(host);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem && i < screen_number; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data : nullptr;
}

// The monitors' rectangles in root coordinates; the root itself when RandR has none to tell.
std::vector<QRect> monitor_rects(xcb_connection_t* c, xcb_screen_t* screen) {
    std::vector<QRect> rects;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
    if (ext && ext->present) {
        Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), ErrorSink()));
        if (version && (version->major_version > 1 || version->minor_version >= 5)) {
            Reply<xcb_randr_get_monitors_reply_t> monitors(xcb_randr_get_monitors_reply(
                c, xcb_randr_get_monitors(c, screen->root, 1), ErrorSink()));
            if (monitors) {
                auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get());
                for (; it.rem; xcb_randr_monitor_info_next(&it))
                    rects.emplace_back(it.data->x, it.data->y, it.data->width, it.data->height);
            }
        }
    }
    if (rects.empty()) rects.emplace_back(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    return rects;
}

// The root's pixels can be read as 0x??RRGGBB words only for a 24/32-bit TrueColor root with
// 32 bits per pixel in little-endian order; other roots are left to Qt's per-screen grabs.
bool root_is_rgb32(xcb_connection_t* c, xcb_screen_t* screen) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    if (screen->root_depth != 24 && screen->root_depth != 32) return false;
    bool bpp_ok = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == screen->root_depth) bpp_ok = it.data->bits_per_pixel == 32;
    if (!bpp_ok) return false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != screen->root_depth) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                       v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 &&
                       v.data->blue_mask == 0xff;
    }
    return false;
}

// Copies the server's words into the image, forcing the unused top byte to opaque.
void copy_opaque(QImage& image, const uint8_t* src, int src_stride) {
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(src + size_t(y) * src_stride);
        auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            out[x] = in[x] | 0xff000000u;
    }
}

// Tests set this to take the plain road on a server that has shared memory.
bool shm_refused() {
    static const bool refused = qEnvironmentVariableIsSet("KESTROVA_CAPTURE_NO_SHM");
    return refused;
}

// Forces the unused top byte of the server's 0x??RRGGBB words to opaque, in place.
void make_opaque(uint8_t* data, int width, int height) {
    auto* words = reinterpret_cast<uint32_t*>(data);
    const size_t count = size_t(width) * height;
    for (size_t i = 0; i < count; ++i)
        words[i] |= 0xff000000u;
}

// The root's pixels in `box`: straight in a shared-memory segment where one can be had.
QImage read_root(xcb_connection_t* c, xcb_window_t root, const QRect& box) {
    const size_t size = size_t(box.width()) * box.height() * 4;
    ShmSegment* filled = nullptr;
    if (!shm_refused()) {
        const std::lock_guard lock(g_segments_lock);
        if (ShmSegment* segment = shm_buffer(c, size)) {
            Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
                c,
                xcb_shm_get_image(c, root, int16_t(box.x()), int16_t(box.y()),
                                  uint16_t(box.width()), uint16_t(box.height()), ~0u,
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, segment->seg, 0),
                ErrorSink()));
            if (reply && reply->size >= size) {
                segment->in_use = true;
                filled = segment;
            }
        }
    }
    if (filled) {
        // Outside the lock: the image hands the segment back through picture_released.
        make_opaque(filled->data, box.width(), box.height());
        QImage image(filled->data, box.width(), box.height(), box.width() * 4, QImage::Format_RGB32,
                     picture_released, filled);
        if (!image.isNull()) return image;
        picture_released(filled);
    }
    // Works, but copies the whole desktop through the socket: several times slower.
    static std::once_flag warned;
    if (!shm_refused())
        std::call_once(warned, [] {
            qCWarning(lc_kestrova)
                << "capture: shared memory unavailable; reading the screen slowly";
        });
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(box.x()), int16_t(box.y()),
                      uint16_t(box.width()), uint16_t(box.height()), ~0u),
        ErrorSink()));
    if (!reply || size_t(xcb_get_image_data_length(reply.get())) < size) return {};
    QImage image(box.size(), QImage::Format_RGB32);
    if (image.isNull()) return {};
    copy_opaque(image, xcb_get_image_data(reply.get()), box.width() * 4);
    return image;
}

std::optional<QPixmap> grab_root(xcb_connection_t* c) {
    xcb_screen_t* screen = default_screen(c);
    if (!screen || !root_is_rgb32(c, screen)) return std::nullopt;
    const std::vector<QRect> monitors = monitor_rects(c, screen);
    const QRect root_rect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    const QRect box = bounding_box(monitors) & root_rect;
    if (box.isEmpty()) return std::nullopt;
    QImage image = read_root(c, screen->root, box);
    if (image.isNull()) return std::nullopt;
    // What the root holds outside every monitor is nobody's picture: paint it black.
    QRegion uncovered(box);
    for (const QRect& m : monitors)
        uncovered -= m;
    for (const QRect& r : uncovered)
        for (int y = r.top(); y <= r.bottom(); ++y) {
            auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y - box.y()));
            std::fill(line + (r.left() - box.x()), line + (r.right() + 1 - box.x()), 0xff000000u);
        }
    // Takes the image's pixels as they are, without a copy.
    return QPixmap::fromImage(std::move(image));
}

} // namespace

std::optional<QPixmap> grab_virtual_desktop(const QList<QScreen*>& screens) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        if (std::optional<QPixmap> desktop = grab_root(x11->connection())) return desktop;
        qCWarning(lc_kestrova) << "capture: root window could not be read; grabbing each screen";
    }
    if (screens.size() < 2) return std::nullopt;
    return grab_screens_separately(screens);
}
