// What we draw ourselves into shared memory, with text in DejaVu Sans through FreeType where the
// build found it: the message box, a small modal window with the text and an OK button (Enter,
// Escape, Space, a click on OK or the compositor's close dismiss it; the connection keeps being
// served while it waits, and the program's own windows' events stay queued for its pump), and the
// title bar of windows where the compositor draws none.
#include "platform/wayland/WaylandBackend.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#ifdef VELMO_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace wayland {

namespace {

constexpr std::uint32_t kBackground = 0xFFE0E0E0, kButton = 0xFFF8F8F8, kFrame = 0xFF404040, kBar = 0xFFD0D0D0;
constexpr int kMargin = 20, kButtonW = 80, kButtonH = 26, kPixelSize = 13;

// Text drawn into an XRGB pixel block; a fixed advance when no font could be loaded.
class TextPainter {
public:
    // Tries the known font paths in turn and stops at the first that opens. If none does, face_
    // stays null: draw paints nothing and text is measured at the fixed advance.
    TextPainter() {
#ifdef VELMO_HAVE_FREETYPE
        if (FT_Init_FreeType(&library_) != 0) return;
        for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/TTF/DejaVuSans.ttf",
                                 "/usr/share/fonts/dejavu/DejaVuSans.ttf"})
            if (FT_New_Face(library_, path, 0, &face_) == 0) break;
        if (face_) FT_Set_Pixel_Sizes(face_, 0, kPixelSize);
#endif
    }
    ~TextPainter() {
#ifdef VELMO_HAVE_FREETYPE
        // The face belongs to the library, so it has to be released first.
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
#endif
    }
    int lineHeight() const { return kPixelSize + 5; }
    int width(const std::string& text) {
        int w = 0;
        // Each byte is taken as one character code, just as draw does, so the measured width
        // equals the distance the pen travels.
        for (unsigned char c : text) w += advance(c);
        return w;
    }
    // Draws the text with its baseline at y.
    void draw(std::uint32_t* pixels, int stride, int width, int height, int x, int y, const std::string& text) {
        for (unsigned char c : text) {
#ifdef VELMO_HAVE_FREETYPE
            if (face_ && FT_Load_Char(face_, c, FT_LOAD_RENDER) == 0) {
                const FT_Bitmap& b = face_->glyph->bitmap;
                // FreeType gives the bitmap's offset from the pen; bitmap_top counts upwards from
                // the baseline while rows grow downwards, hence the subtraction.
                int left = x + face_->glyph->bitmap_left, top = y - face_->glyph->bitmap_top;
                for (unsigned row = 0; row < b.rows; ++row)
                    for (unsigned col = 0; col < b.width; ++col) {
                        int px = left + int(col), py = top + int(row);
                        // Clipping is per pixel, against width and not stride, so a caller can
                        // pass a smaller width to keep text out of the right part of a row.
                        if (px < 0 || py < 0 || px >= width || py >= height) continue;
                        unsigned coverage = b.buffer[row * unsigned(b.pitch) + col];
                        std::uint32_t& d = pixels[py * stride + px];
                        // Scales one channel towards black by the glyph's coverage, rounding to
                        // nearest. A channel of 224 at coverage 128 becomes (224 * 127 + 127) /
                        // 255 = 112; coverage 0 leaves it at 224 and 255 makes it 0.
                        auto mix = [coverage](std::uint32_t dst, int shift) {
                            unsigned v = (dst >> shift) & 0xFF;
                            return ((v * (255 - coverage) + 127) / 255) << shift;  // black text over dst
                        };
                        d = 0xFF000000 | mix(d, 16) | mix(d, 8) | mix(d, 0);
                    }
            }
#else
            (void)pixels, (void)stride, (void)width, (void)height, (void)y;
#endif
            // The pen moves even for a glyph that could not be loaded. With a font, advance loads
            // into the same glyph slot, so the bitmap above must not be used after this call.
            x += advance(c);
        }
    }

private:
    int advance(unsigned char c) {
#ifdef VELMO_HAVE_FREETYPE
        // FreeType's advance is in 1/64 pixel: 448 >> 6 is 7 pixels.
        if (face_ && FT_Load_Char(face_, c, FT_LOAD_DEFAULT) == 0) return int(face_->glyph->advance.x >> 6);
#endif
        (void)c;
        return 7;
    }
#ifdef VELMO_HAVE_FREETYPE
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
#endif
};

// Right and bottom are exclusive and stride counts pixels, not bytes. Nothing is clipped, so the
// rectangle must lie inside the block.
void fillRect(std::uint32_t* pixels, int stride, const Rect& r, std::uint32_t colour) {
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) pixels[y * stride + x] = colour;
}

// A shared-memory buffer of width x height XRGB pixels; null on failure.
wl_buffer* makeBuffer(wl_shm* shm, int width, int height, std::uint32_t** pixels, std::size_t* bytes) {
    // Bytes per row, four for each pixel: 240 pixels make 960. The painting functions take their
    // stride in pixels instead.
    int stride = width * 4;
    *bytes = std::size_t(stride) * std::size_t(height);
    int fd = memfd_create("velmo-message-box", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, off_t(*bytes)) != 0) {
        close(fd);
        return nullptr;
    }
    void* data = mmap(nullptr, *bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int(*bytes));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and the mapping does not need the descriptor, so
    // both can go now. The caller owns the buffer and the mapping and must release both, unmapping
    // with the size stored in *bytes.
    wl_shm_pool_destroy(pool);
    close(fd);
    *pixels = static_cast<std::uint32_t*>(data);
    return buffer;
}

void boxSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    auto* box = static_cast<MessageBoxWindow*>(data);
    // The configure has to be acknowledged before a buffer is committed for it. The flag set below
    // is what lets the loop in showMessageBox attach the picture.
    xdg_surface_ack_configure(surface, serial);
    box->configured = true;
}
const xdg_surface_listener kBoxSurfaceListener = {boxSurfaceConfigure};

// The suggested size is ignored, since the box is painted once at its own size.
void boxConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void boxClose(void* data, xdg_toplevel*) { static_cast<MessageBoxWindow*>(data)->done = true; }
// Empty handlers are still needed: libwayland aborts when an event arrives for a null listener
// entry.
void boxBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void boxCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kBoxToplevelListener = {boxConfigure, boxClose, boxBounds, boxCapabilities};

}  // namespace

// The title bar: the title at the left, the close box (a cross) at the right.
void WaylandBackend::drawTitleBar(WaylandWindow& w) {
    if (!w.bar) return;
    // At least as wide as the bar is high, so the square holding the cross fits in even a very
    // narrow window.
    int width = std::max(w.window->clientWidth, kTitleBarHeight);
    // The buffer is kept while the width stays the same and is only repainted; another width needs
    // new memory.
    if (w.barBuffer && width != w.barWidth) {
        wl_buffer_destroy(w.barBuffer);
        munmap(w.barPixels, w.barBytes);
        // Cleared so that a failed makeBuffer below leaves no stale pointer for destroyTitleBar to
        // release a second time.
        w.barBuffer = nullptr;
    }
    if (!w.barBuffer) {
        std::uint32_t* pixels = nullptr;
        w.barBuffer = makeBuffer(shm_, width, kTitleBarHeight, &pixels, &w.barBytes);
        if (!w.barBuffer) return;
        w.barPixels = pixels;
        w.barWidth = width;
    }
    auto* pixels = static_cast<std::uint32_t*>(w.barPixels);
    fillRect(pixels, width, {0, 0, width, kTitleBarHeight}, kBar);
    fillRect(pixels, width, {0, kTitleBarHeight - 1, width, kTitleBarHeight}, kFrame);
    TextPainter painter;
    // The clip width stops short of the close box's square, so a long title is cut there, while
    // the stride stays that of the full row.
    painter.draw(pixels, width, width - kTitleBarHeight, kTitleBarHeight, 8, kTitleBarHeight / 2 + kPixelSize / 2 - 1, w.window->title);
    // The cross keeps 7 pixels from the square's edges. Each step of i paints one pixel pair on
    // the falling diagonal and one on the rising one, making strokes two pixels wide.
    int left = width - kTitleBarHeight + 7, top = 7, size = kTitleBarHeight - 14;
    for (int i = 0; i <= size; ++i)
        for (int t = 0; t < 2; ++t) {
            pixels[(top + i) * width + left + i + t] = kFrame;
            pixels[(top + i) * width + left + size - i + t] = kFrame;
        }
    wl_surface_attach(w.bar, w.barBuffer, 0, 0);
    // Without damage the compositor may go on showing the old contents, even though the pixels
    // have changed.
    wl_surface_damage(w.bar, 0, 0, width, kTitleBarHeight);
    wl_surface_commit(w.bar);
}

// Can be called for a window without a bar, or twice, since each handle is tested before release
// and cleared afterwards.
void WaylandBackend::destroyTitleBar(WaylandWindow& w) {
    // The pointer may still be over this bar; forgetting it here keeps later pointer events from
    // reaching the window through it.
    if (barPointer_ == &w) barPointer_ = nullptr;
    if (w.barSubsurface) wl_subsurface_destroy(w.barSubsurface);
    if (w.bar) wl_surface_destroy(w.bar);
    if (w.barBuffer) {
        wl_buffer_destroy(w.barBuffer);
        munmap(w.barPixels, w.barBytes);
    }
    w.barSubsurface = nullptr;
    w.bar = nullptr;
    w.barBuffer = nullptr;
    w.barPixels = nullptr;
    w.barWidth = 0;
}

// Blocks until the box is dismissed or the connection is lost. The result is OK on each path, so a
// caller cannot tell a box that was never shown from one that was answered.
int WaylandBackend::showMessageBox(PlatformWindow* owner, const char* text, const char* caption, unsigned) {
    if (lost_ || box_) return MESSAGE_BOX_RESULT_OK;  // no nested boxes: the first one is still up
    TextPainter painter;
    std::vector<std::string> lines = messageBoxLines(text);
    int textWidth = 0;
    for (const std::string& l : lines) textWidth = std::max(textWidth, painter.width(l));
    MessageBoxWindow box;
    box.width = std::min(std::max(textWidth + 2 * kMargin, 240), 1200);
    // Margins go above the text, below it and below the button: three lines give 20 + 54 + 20 + 26
    // + 20 = 140. A text 300 pixels wide gives a width of 340, which puts the button at 130..210
    // across and 94..120 down.
    box.height = std::min(kMargin + int(lines.size()) * painter.lineHeight() + kMargin + kButtonH + kMargin, 900);
    box.button = {(box.width - kButtonW) / 2, box.height - kMargin - kButtonH, (box.width + kButtonW) / 2, box.height - kMargin};

    std::uint32_t* pixels = nullptr;
    std::size_t bytes = 0;
    box.buffer = makeBuffer(shm_, box.width, box.height, &pixels, &bytes);
    if (!box.buffer) return MESSAGE_BOX_RESULT_OK;  // stderr has the text already
    fillRect(pixels, box.width, {0, 0, box.width, box.height}, kBackground);
    for (std::size_t i = 0; i < lines.size(); ++i)
        painter.draw(pixels, box.width, box.width, box.height, kMargin, kMargin + kPixelSize + int(i) * painter.lineHeight(), lines[i]);
    const Rect& b = box.button;
    fillRect(pixels, box.width, b, kFrame);
    // Painting the face one pixel inside the frame-coloured rectangle leaves a one-pixel border.
    fillRect(pixels, box.width, {b.left + 1, b.top + 1, b.right - 1, b.bottom - 1}, kButton);
    painter.draw(pixels, box.width, box.width, box.height, b.left + (kButtonW - painter.width("OK")) / 2,
                 b.top + (kButtonH + kPixelSize) / 2 - 2, "OK");

    box.surface = wl_compositor_create_surface(compositor_);
    box.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase_, box.surface);
    // The listeners are in place before the first commit, so the configure that answers it is not
    // missed.
    xdg_surface_add_listener(box.xdgSurface, &kBoxSurfaceListener, &box);
    box.toplevel = xdg_surface_get_toplevel(box.xdgSurface);
    xdg_toplevel_add_listener(box.toplevel, &kBoxToplevelListener, &box);
    xdg_toplevel_set_title(box.toplevel, caption);
    xdg_toplevel_set_app_id(box.toplevel, "velmo-message");
    // Equal minimum and maximum sizes ask the compositor for a window that cannot be resized.
    xdg_toplevel_set_min_size(box.toplevel, box.width, box.height);
    xdg_toplevel_set_max_size(box.toplevel, box.width, box.height);
    // Modal to the program's window: the compositor keeps it above its owner.
    WaylandWindow* parent = owner ? record(*owner) : nullptr;
    // With no usable owner, the box is placed over the window that has the keyboard.
    if (!parent && keyboardFocus_) parent = keyboardFocus_;
    if (parent && parent->toplevel) xdg_toplevel_set_parent(box.toplevel, parent->toplevel);
    // This commit carries no buffer on purpose: xdg-shell wants the first configure received and
    // acknowledged before anything is attached.
    wl_surface_commit(box.surface);
    // From here the box handlers below can claim input. It points to a local, so it must be
    // cleared before this function returns.
    box_ = &box;

    bool attached = false;
    while (!box.done && !lost_) {
        if (box.configured && !attached) {
            wl_surface_attach(box.surface, box.buffer, 0, 0);
            wl_surface_damage(box.surface, 0, 0, box.width, box.height);
            wl_surface_commit(box.surface);
            attached = true;
        }
        // The box's listeners and input handlers run from here and set configured and done, so
        // done is tested again before waiting.
        if (!dispatchPending()) break;
        if (box.done) break;
        pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
        // The wait is limited to 50 ms, so the loop looks at its conditions again even when the
        // connection stays silent.
        poll(&fd, 1, 50);
    }
    box_ = nullptr;
    // The role objects go before the surface they were made from, as xdg-shell demands: toplevel,
    // xdg_surface, then wl_surface.
    xdg_toplevel_destroy(box.toplevel);
    xdg_surface_destroy(box.xdgSurface);
    wl_surface_destroy(box.surface);
    wl_buffer_destroy(box.buffer);
    munmap(pixels, bytes);
    // Sends the destroy requests at once; otherwise the box could stay on screen until something
    // else flushes the connection.
    if (!lost_) wl_display_flush(display_);
    return MESSAGE_BOX_RESULT_OK;
}

// Keys while the box has the keyboard: Enter, Escape and Space dismiss it; none reach the program.
bool WaylandBackend::boxKey(std::uint32_t key, bool pressed) {
    // False hands the key back to the caller for normal handling. Once the box has the keyboard,
    // releases and other keys are claimed too.
    if (!box_ || keyboardSurface_ != box_->surface) return false;
    if (pressed && (key == KEY_ENTER || key == KEY_KPENTER || key == KEY_ESC || key == KEY_SPACE)) box_->done = true;
    return true;
}

bool WaylandBackend::boxPointerEnter(wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    if (!box_ || surface != box_->surface) return false;
    box_->pointerInside = true;
    box_->pointerX = wl_fixed_to_double(x);
    box_->pointerY = wl_fixed_to_double(y);
    return true;
}

bool WaylandBackend::boxPointerMotion(wl_fixed_t x, wl_fixed_t y) {
    // Motion events name no surface, so the flag set on entering decides whose they are.
    if (!box_ || !box_->pointerInside) return false;
    box_->pointerX = wl_fixed_to_double(x);
    box_->pointerY = wl_fixed_to_double(y);
    return true;
}

// A click on OK: pressed and released on the button.
bool WaylandBackend::boxButton(std::uint32_t button, bool pressed) {
    if (!box_ || !box_->pointerInside) return false;
    const Rect& b = box_->button;
    // Right and bottom are exclusive, matching the pixels fillRect painted. Pointer and button are
    // both in the box surface's coordinates.
    bool on = box_->pointerX >= b.left && box_->pointerX < b.right && box_->pointerY >= b.top && box_->pointerY < b.bottom;
    if (button == BTN_LEFT) {
        if (pressed) {
            // Remembers where the press began: pressing elsewhere and releasing on OK does
            // nothing, and dragging off OK before releasing cancels the click.
            box_->pressedOnButton = on;
        } else {
            if (box_->pressedOnButton && on) box_->done = true;
            box_->pressedOnButton = false;
        }
    }
    // Other buttons are claimed too while the pointer is inside, though they do nothing.
    return true;
}

}  // namespace wayland
