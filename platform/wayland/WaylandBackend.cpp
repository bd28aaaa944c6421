// The wayland backend: start and stop, the compositor's globals, windows as xdg toplevels, the pump.
#include "platform/wayland/WaylandBackend.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace wayland {

namespace {

// ---- listeners: C callbacks forwarding to the backend ---------------------------------------

WaylandBackend* self(void* data) { return static_cast<WaylandBackend*>(data); }

void registryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    self(data)->onGlobal(registry, name, interface, version);
}
void registryGlobalRemove(void* data, wl_registry*, std::uint32_t name) { self(data)->onGlobalRemove(name); }
// libwayland keeps a pointer to a listener table, not a copy, so the tables are constants that
// live as long as the program.
const wl_registry_listener kRegistryListener = {registryGlobal, registryGlobalRemove};

// Answers the compositor's liveness check at once. It runs only while events are dispatched, so a
// program that stops pumping can be taken for one that hangs.
void wmBasePing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {wmBasePing};

// What a window's callbacks get as data. One is allocated in createRole, shared by the xdg_surface
// and toplevel listeners, and freed in destroyRole through the toplevel's user data; both pointers
// must stay valid until then.
struct WindowContext {
    WaylandBackend* backend;
    WaylandWindow* window;
};

void surfaceConfigure(void* data, xdg_surface*, std::uint32_t serial) {
    auto* c = static_cast<WindowContext*>(data);
    c->backend->onSurfaceConfigure(*c->window, serial);
}
const xdg_surface_listener kSurfaceListener = {surfaceConfigure};

void toplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array* states) {
    auto* c = static_cast<WindowContext*>(data);
    c->backend->onToplevelConfigure(*c->window, width, height, states);
}
void toplevelClose(void* data, xdg_toplevel*) {
    auto* c = static_cast<WindowContext*>(data);
    c->backend->onToplevelClose(*c->window);
}
// These two events belong to later versions of xdg_wm_base than the version 2 that onGlobal binds
// at most; the empty handlers fill their places in the table.
void toplevelConfigureBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void toplevelWmCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {toplevelConfigure, toplevelClose, toplevelConfigureBounds,
                                                 toplevelWmCapabilities};

}  // namespace

// ---- start and stop ------------------------------------------------------------------------

bool WaylandBackend::start() {
    display_ = wl_display_connect(nullptr);
    if (!display_) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, "platform: cannot connect to the Wayland compositor \"%s\"\n", name ? name : "wayland-0");
        return false;
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    // Two round trips: the globals, then what they announce on binding (outputs, seat).
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
        std::fprintf(stderr, "platform: the Wayland compositor did not answer\n");
        stop();
        return false;
    }
    // Without these three no window can be shown, so the start fails. It goes on without the other
    // globals, whose pointers then stay null.
    if (!compositor_ || !wmBase_ || !shm_) {
        std::fprintf(stderr, "platform: the Wayland compositor offers no %s\n",
                     !compositor_ ? "wl_compositor" : !wmBase_ ? "xdg_wm_base" : "wl_shm");
        stop();
        return false;
    }
    xkbContext_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    cursorTheme_ = wl_cursor_theme_load(nullptr, 24, shm_);
    cursorSurface_ = wl_compositor_create_surface(compositor_);
    // A failure here is only reported: the backend still counts as started.
    if (!startEgl()) std::fprintf(stderr, "platform: EGL on Wayland is not available; no OpenGL windows\n");
    buildWglExtensions();
    wl_display_flush(display_);
    return true;
}

// Takes things down against the order of their dependencies: EGL first because it uses the
// connection, then the objects made from the globals, the globals themselves and last the display.
// start also calls it when it fails part way, so the pointers are tested before use. A second call
// finds display_ null and returns.
void WaylandBackend::stop() {
    if (!display_) return;
    if (egl_ != EGL_NO_DISPLAY) {
        eglMakeCurrent(egl_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglTerminate(egl_);
        eglReleaseThread();
        egl_ = EGL_NO_DISPLAY;
    }
    if (selection_) wl_data_source_destroy(selection_);
    if (lockedPointer_) zwp_locked_pointer_v1_destroy(lockedPointer_);
    if (relativePointer_) zwp_relative_pointer_v1_destroy(relativePointer_);
    if (dataDevice_) wl_data_device_destroy(dataDevice_);
    if (keyboard_) wl_keyboard_destroy(keyboard_);
    if (pointer_) wl_pointer_destroy(pointer_);
    if (cursorSurface_) wl_surface_destroy(cursorSurface_);
    if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
    for (Output* o : outputs_) {
        if (o->xdgOutput) zxdg_output_v1_destroy(o->xdgOutput);
        wl_output_destroy(o->output);
        delete o;
    }
    outputs_.clear();
    // The globals bound at start.
    if (relativeManager_) zwp_relative_pointer_manager_v1_destroy(relativeManager_);
    if (constraints_) zwp_pointer_constraints_v1_destroy(constraints_);
    if (decorationManager_) zxdg_decoration_manager_v1_destroy(decorationManager_);
    if (outputManager_) zxdg_output_manager_v1_destroy(outputManager_);
    if (dataDeviceManager_) wl_data_device_manager_destroy(dataDeviceManager_);
    if (seat_) wl_seat_destroy(seat_);
    if (wmBase_) xdg_wm_base_destroy(wmBase_);
    if (subcompositor_) wl_subcompositor_destroy(subcompositor_);
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (registry_) wl_registry_destroy(registry_);
    relativeManager_ = nullptr;
    constraints_ = nullptr;
    decorationManager_ = nullptr;
    outputManager_ = nullptr;
    dataDeviceManager_ = nullptr;
    seat_ = nullptr;
    wmBase_ = nullptr;
    subcompositor_ = nullptr;
    shm_ = nullptr;
    compositor_ = nullptr;
    registry_ = nullptr;
    if (xkbState_) xkb_state_unref(xkbState_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (xkbContext_) xkb_context_unref(xkbContext_);
    xkbState_ = nullptr;
    keymap_ = nullptr;
    xkbContext_ = nullptr;
    // Sends the destroy requests still buffered; on a broken connection there is nobody left to
    // read them.
    if (!lost_) wl_display_flush(display_);
    wl_display_disconnect(display_);
    display_ = nullptr;
}

// Runs once per announced global, in whatever order the compositor chooses, so an object that
// needs two globals is made by whichever branch comes second.
void WaylandBackend::onGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto bind = [&](const wl_interface* type, std::uint32_t highest) {
        // Asking for a higher version than announced is a protocol error, and a higher one than
        // this code expects could bring events its listeners lack: announced 6 with highest 4
        // binds 4.
        return wl_registry_bind(registry, name, type, std::min(version, highest));
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0) {
        subcompositor_ = static_cast<wl_subcompositor*>(bind(&wl_subcompositor_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        wmBase_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
        xdg_wm_base_add_listener(wmBase_, &kWmBaseListener, this);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat_) {
        seatVersion_ = std::min(version, 8u);
        seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 8));
        addSeatListener(seat_, this);
        // If the seat comes first, dataDeviceManager_ is still null here and the next branch makes
        // the data device; if the manager came first, it is made here.
        if (dataDeviceManager_) dataDevice_ = wl_data_device_manager_get_data_device(dataDeviceManager_, seat_);
    } else if (std::strcmp(interface, wl_data_device_manager_interface.name) == 0) {
        dataDeviceManager_ = static_cast<wl_data_device_manager*>(bind(&wl_data_device_manager_interface, 3));
        if (seat_) dataDevice_ = wl_data_device_manager_get_data_device(dataDeviceManager_, seat_);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto* o = new Output;
        o->name = name;
        o->output = static_cast<wl_output*>(bind(&wl_output_interface, 4));
        outputs_.push_back(o);
        // outputManager_ may still be null here; the next branch then calls this again for the
        // outputs that have no xdgOutput yet.
        addOutputListeners(*o, this, outputManager_);
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        outputManager_ = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
        for (Output* o : outputs_)
            if (!o->xdgOutput) addOutputListeners(*o, this, outputManager_);
    } else if (std::strcmp(interface, zwp_relative_pointer_manager_v1_interface.name) == 0) {
        relativeManager_ = static_cast<zwp_relative_pointer_manager_v1*>(bind(&zwp_relative_pointer_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwp_pointer_constraints_v1_interface.name) == 0) {
        constraints_ = static_cast<zwp_pointer_constraints_v1*>(bind(&zwp_pointer_constraints_v1_interface, 1));
    } else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0) {
        decorationManager_ = static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
    }
}

// The name is the number from the announcement and links a removal to the Output made for it. The
// number of another kind of global matches no output and is ignored.
void WaylandBackend::onGlobalRemove(std::uint32_t name) {
    // An output unplugged: forget it (windows on it are told by the compositor itself).
    for (auto it = outputs_.begin(); it != outputs_.end(); ++it) {
        if ((*it)->name != name) continue;
        if ((*it)->xdgOutput) zxdg_output_v1_destroy((*it)->xdgOutput);
        wl_output_destroy((*it)->output);
        delete *it;
        outputs_.erase(it);
        return;
    }
}

// ---- the connection ------------------------------------------------------------------------

void WaylandBackend::connectionLost() {
    // Several places can notice the same broken connection; the flag lets the message and the
    // close requests go out once. It is set before anything is notified, so a pump started from
    // there returns at once.
    if (lost_) return;
    lost_ = true;
    std::fprintf(stderr, "platform: the connection to the Wayland compositor was lost (%s)\n",
                 std::strerror(wl_display_get_error(display_)));
    notifyDisplayLost("the Wayland compositor");
    // Every window is asked to close, so the program ends as if the user had closed it.
    if (WindowSystem* s = system())
        for (WaylandWindow* w : windows_) s->closeRequested(w->window);
}

bool WaylandBackend::dispatchPending() {
    if (lost_) return false;
    // prepare_read fails while events are still queued, so the queue is emptied first. Once it
    // succeeds, the read must be either done or cancelled, which the two branches below see to;
    // otherwise other threads reading the display would wait for this one.
    while (wl_display_prepare_read(display_) != 0)
        if (wl_display_dispatch_pending(display_) < 0) {
            connectionLost();
            return false;
        }
    wl_display_flush(display_);
    pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
    // A timeout of 0 only looks whether data has arrived, so an idle connection doesn't hold up
    // the pump.
    if (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
        if (wl_display_read_events(display_) < 0) {
            connectionLost();
            return false;
        }
    } else {
        wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0) {
        connectionLost();
        return false;
    }
    // Sends what the handlers asked for, such as pongs and configure acknowledgements.
    wl_display_flush(display_);
    return true;
}

// Pumps until done is true, the time runs out or the connection is lost; the last two give false.
// Event handlers run inside, so the caller's state can change during the call. The clock is
// steady, so a change of the system time doesn't move the deadline.
bool WaylandBackend::dispatchUntil(const std::function<bool()>& done, int milliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (!dispatchPending()) return false;
        if (done()) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
        // Wakes as soon as data arrives, and after 50 ms at the latest, to test done and the
        // deadline again: with 2980 of 3000 ms gone it waits at most 20.
        poll(&fd, 1, int(std::min<long long>(left, 50)));
    }
    return true;
}

// Key repeats come after the events, so a release that has just arrived is handled before its key
// could repeat.
void WaylandBackend::pumpEvents(WindowSystem&) {
    dispatchPending();
    repeatKeys();
}

// ---- windows -------------------------------------------------------------------------------

WaylandWindow* WaylandBackend::barWindowFor(wl_surface* surface) const {
    // The title bar is a surface of its own, so windowFor doesn't find it. The test for a null bar
    // keeps a null surface from matching a window that has none.
    for (WaylandWindow* w : windows_)
        if (w->bar && w->bar == surface) return w;
    return nullptr;
}

WaylandWindow* WaylandBackend::windowFor(wl_surface* surface) const {
    for (WaylandWindow* w : windows_)
        if (w->surface == surface) return w;
    return nullptr;
}

// Makes only the surface and its record; the window stays unseen until setNativeVisible gives it a
// role. The record belongs to the backend and is freed in destroyNativeWindow.
bool WaylandBackend::createNativeWindow(PlatformWindow& window) {
    auto* w = new WaylandWindow;
    w->window = &window;
    w->surface = wl_compositor_create_surface(compositor_);
    if (!w->surface) {
        delete w;
        return false;
    }
    // A popup covering a monitor is a full-screen window: asked for before the first commit.
    bool popup = (window.style & WINDOW_STYLE_POPUP) && (window.style & WINDOW_STYLE_CAPTION) != WINDOW_STYLE_CAPTION;
    if (popup) {
        std::vector<MonitorInfo> list = monitors();
        // The loop relies on monitors() and orderedOutputs() having the same order: entry i of one
        // describes entry i of the other.
        std::vector<const Output*> ordered = orderedOutputs();
        for (std::size_t i = 0; i < list.size() && i < ordered.size(); ++i) {
            const Rect& m = list[i].monitor;
            // Only an exact match of all four edges counts: a popup of 1920 by 1079 on a 1920 by
            // 1080 monitor stays an ordinary window.
            if (m.left == window.outer.left && m.top == window.outer.top && m.right == window.outer.right &&
                m.bottom == window.outer.bottom) {
                w->fullscreen = true;
                w->fullscreenOutput = int(std::find(outputs_.begin(), outputs_.end(), ordered[i]) - outputs_.begin());
                break;
            }
        }
    }
    w->ownFrame = !w->fullscreen && ownFrameFor(window.style);
    window.native = w;
    windows_.push_back(w);
    return true;
}

void WaylandBackend::createRole(WaylandWindow& w) {
    // A toplevel means the role exists already, so showing a visible window again changes nothing.
    if (w.toplevel) return;
    auto* context = new WindowContext{this, &w};
    // Forgets the configure of an earlier role; otherwise the wait below could end at once when a
    // hidden window is shown again.
    w.configured = false;
    w.pending = {};
    w.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase_, w.surface);
    xdg_surface_add_listener(w.xdgSurface, &kSurfaceListener, context);
    w.toplevel = xdg_surface_get_toplevel(w.xdgSurface);
    xdg_toplevel_add_listener(w.toplevel, &kToplevelListener, context);
    xdg_toplevel_set_title(w.toplevel, w.window->title.c_str());
    xdg_toplevel_set_app_id(w.toplevel, "velmo");
    if (decorationManager_) {
        w.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(decorationManager_, w.toplevel);
        bool popup = (w.window->style & WINDOW_STYLE_POPUP) != 0;
        // Client-side mode asks the compositor to draw no frame, as a popup needs; other windows
        // ask for the compositor's own frame.
        zxdg_toplevel_decoration_v1_set_mode(w.decoration, popup ? ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE
                                                                 : ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    if (w.ownFrame) {
        // The bar above the client area belongs to the window: its geometry includes it.
        w.bar = wl_compositor_create_surface(compositor_);
        w.barSubsurface = wl_subcompositor_get_subsurface(subcompositor_, w.bar, w.surface);
        // The client area keeps its origin at 0,0 and the bar sits above it at negative y, so
        // client coordinates need no shift.
        wl_subsurface_set_position(w.barSubsurface, 0, -kTitleBarHeight);
        // A desynchronized subsurface shows its own commits at once; otherwise a redrawn title
        // would wait for the next commit of the window's surface.
        wl_subsurface_set_desync(w.barSubsurface);
        xdg_surface_set_window_geometry(w.xdgSurface, 0, -kTitleBarHeight, std::max(w.window->clientWidth, 1),
                                        std::max(w.window->clientHeight, 1) + kTitleBarHeight);
    }
    if (w.fullscreen) {
        // The index is checked again because an output can be unplugged after createNativeWindow;
        // with a null output the compositor picks one.
        wl_output* output = w.fullscreenOutput >= 0 && std::size_t(w.fullscreenOutput) < outputs_.size()
                                ? outputs_[std::size_t(w.fullscreenOutput)]->output
                                : nullptr;
        xdg_toplevel_set_fullscreen(w.toplevel, output);
    }
    wl_surface_commit(w.surface);
    // No buffer may be attached before the first configure: wait for it (bounded).
    if (!dispatchUntil([&w]() { return w.configured; }, 3000))
        std::fprintf(stderr, "platform: the compositor did not configure the window \"%s\"\n", w.window->title.c_str());
    if (w.ownFrame) drawTitleBar(w);
}

void WaylandBackend::destroyRole(WaylandWindow& w) {
    if (!w.toplevel) return;
    void* context = xdg_toplevel_get_user_data(w.toplevel);
    destroyTitleBar(w);
    // The order matters: decoration before toplevel, toplevel before xdg_surface. The context goes
    // last, when no listener can be called with it any more.
    if (w.decoration) zxdg_toplevel_decoration_v1_destroy(w.decoration);
    xdg_toplevel_destroy(w.toplevel);
    xdg_surface_destroy(w.xdgSurface);
    delete static_cast<WindowContext*>(context);
    w.decoration = nullptr;
    w.toplevel = nullptr;
    w.xdgSurface = nullptr;
    w.configured = false;
    // Unmapped: no buffer until the next role's first configure.
    wl_surface_attach(w.surface, nullptr, 0, 0);
    wl_surface_commit(w.surface);
}

// Undoes createNativeWindow and, if the window is shown, createRole. The current context, both
// focuses and the bar pointer are cleared before the record is freed, since later events would
// otherwise reach freed memory.
void WaylandBackend::destroyNativeWindow(PlatformWindow& window) {
    WaylandWindow* w = record(window);
    if (!w) return;
    if (currentWindow_ == &window) {
        eglMakeCurrent(egl_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        currentWindow_ = nullptr;
    }
    if (keyboardFocus_ == w) {
        releaseHeldKeys();
        keyboardFocus_ = nullptr;
    }
    if (barPointer_ == w) barPointer_ = nullptr;
    if (pointerFocus_ == w) {
        if (lockedPointer_) {
            zwp_locked_pointer_v1_destroy(lockedPointer_);
            lockedPointer_ = nullptr;
            locked_ = false;
        }
        pointerFocus_ = nullptr;
    }
    // The EGL surface is built on the wl_egl_window and that on the wl_surface, so they are
    // destroyed in this order.
    if (w->eglSurface != EGL_NO_SURFACE) eglDestroySurface(egl_, w->eglSurface);
    if (w->eglWindow) wl_egl_window_destroy(w->eglWindow);
    destroyRole(*w);
    wl_surface_destroy(w->surface);
    windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
    delete w;
    window.native = nullptr;
    wl_display_flush(display_);
}

void WaylandBackend::setNativeTitle(PlatformWindow& window) {
    WaylandWindow* w = record(window);
    if (w->toplevel) xdg_toplevel_set_title(w->toplevel, window.title.c_str());
    if (w->bar) drawTitleBar(*w);
    wl_display_flush(display_);
}

// Hiding means giving up the role, as an xdg toplevel has no hidden state. The surface and its EGL
// objects stay, and showing the window again goes through createRole and a new first configure.
void WaylandBackend::setNativeVisible(PlatformWindow& window, bool visible) {
    WaylandWindow* w = record(window);
    if (visible) {
        createRole(*w);
    } else {
        destroyRole(*w);
    }
    wl_display_flush(display_);
}

void WaylandBackend::setNativePlacement(PlatformWindow& window) {
    // The compositor places windows; only the size is ours to ask for (the next buffer's size).
    WaylandWindow* w = record(window);
    if (w->eglWindow) wl_egl_window_resize(w->eglWindow, std::max(window.clientWidth, 1), std::max(window.clientHeight, 1), 0, 0);
}

// Wayland keeps windows' positions to itself: a window's client area starts where the program put
// it (its monitor's corner in full screen), and screen coordinates are reckoned from there.
Point WaylandBackend::clientOrigin(const PlatformWindow& window) {
    Rect insets = frameInsets(window.style);
    return {window.outer.left + insets.left, window.outer.top + insets.top};
}

// Only notes the proposal. The compositor sends it before the xdg_surface configure that completes
// it, and onSurfaceConfigure then applies size and states together. A width or height of 0 leaves
// the choice to the program.
void WaylandBackend::onToplevelConfigure(WaylandWindow& w, int width, int height, wl_array* states) {
    ToplevelConfigure c;
    c.width = width;
    c.height = height;
    const auto* begin = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
        switch (begin[i]) {
            case XDG_TOPLEVEL_STATE_ACTIVATED: c.activated = true; break;
            case XDG_TOPLEVEL_STATE_FULLSCREEN: c.fullscreen = true; break;
            case XDG_TOPLEVEL_STATE_MAXIMIZED: c.maximized = true; break;
            default: break;
        }
    }
    w.pending = c;
}

void WaylandBackend::onSurfaceConfigure(WaylandWindow& w, std::uint32_t serial) {
    // The acknowledgement has to come before the commit that answers the configure, and
    // applyConfigure may already lead to drawing.
    xdg_surface_ack_configure(w.xdgSurface, serial);
    w.configured = true;
    applyConfigure(w);
}

// The configure's size and activation become the window system's placement and focus messages.
void WaylandBackend::applyConfigure(WaylandWindow& w) {
    PlatformWindow& window = *w.window;
    int bar = w.ownFrame ? kTitleBarHeight : 0;
    ClientSize size = clientSizeForConfigure(w.pending, window.clientWidth, window.clientHeight, bar);
    if (w.eglWindow) wl_egl_window_resize(w.eglWindow, size.width, size.height, 0, 0);
    if (w.ownFrame) {
        xdg_surface_set_window_geometry(w.xdgSurface, 0, -bar, size.width, size.height + bar);
    }
    WindowSystem* s = system();
    if (!s) return;
    if (size.width != window.clientWidth || size.height != window.clientHeight) {
        // The corner stays where the program put it and only the far edges follow the size: a
        // window at 100,50 without its own frame that gets 800 by 600 ends at 900,650.
        Rect outer{window.outer.left, window.outer.top, window.outer.left + size.width, window.outer.top + size.height + bar};
        s->windowConfigured(&window, outer, size.width, size.height);
        // The program may destroy the window while it handles the new size, and w is freed with
        // it, so neither may be touched once this test fails.
        if (!s->isLive(&window)) return;
    }
    if (w.bar && w.barWidth != window.clientWidth) drawTitleBar(w);
    // A configure can repeat the state already known, so a focus message is posted only when it
    // changes.
    if (w.pending.activated != w.activated && s->isLive(&window)) {
        w.activated = w.pending.activated;
        s->post(&window, w.activated ? MSG_SETFOCUS : MSG_KILLFOCUS, 0, 0);
    }
}

void WaylandBackend::onToplevelClose(WaylandWindow& w) {
    if (WindowSystem* s = system()) s->closeRequested(w.window);
}

}  // namespace wayland

std::unique_ptr<Backend> makeWaylandBackend() { return std::make_unique<wayland::WaylandBackend>(); }
