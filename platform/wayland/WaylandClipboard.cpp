// The clipboard: a wl_data_source offering our text as the seat's selection, served from the
// pump when another client asks for it.
#include "platform/wayland/WaylandBackend.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace wayland {

namespace {

WaylandBackend* self(void* data) { return static_cast<WaylandBackend*>(data); }

void sourceTarget(void*, wl_data_source*, const char*) {}
void sourceSend(void* data, wl_data_source* source, const char* mimeType, int32_t fd) {
    self(data)->onSelectionSend(source, mimeType, fd);
}
void sourceCancelled(void* data, wl_data_source* source) { self(data)->onSelectionCancelled(source); }
void sourceDndDropPerformed(void*, wl_data_source*) {}
void sourceDndFinished(void*, wl_data_source*) {}
void sourceAction(void*, wl_data_source*, std::uint32_t) {}
const wl_data_source_listener kSourceListener = {sourceTarget, sourceSend, sourceCancelled,
                                                 sourceDndDropPerformed, sourceDndFinished, sourceAction};

// The text types a Wayland or X11 (through Xwayland) client asks for.
const char* const kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};

}  // namespace

bool WaylandBackend::publishClipboardText(PlatformWindow*, const std::string& text) {
    if (!dataDeviceManager_ || !dataDevice_) return false;
    if (selection_) {
        wl_data_source_destroy(selection_);
        selection_ = nullptr;
    }
    clipboardText_ = text;
    if (text.empty()) {
        // Emptying: no selection of ours any more.
        wl_data_device_set_selection(dataDevice_, nullptr, latestSerial());
        wl_display_flush(display_);
        return true;
    }
    selection_ = wl_data_device_manager_create_data_source(dataDeviceManager_);
    wl_data_source_add_listener(selection_, &kSourceListener, this);
    for (const char* type : kTextTypes) wl_data_source_offer(selection_, type);
    wl_data_device_set_selection(dataDevice_, selection_, latestSerial());
    wl_display_flush(display_);
    return true;
}

// Writes the whole text and closes the pipe; a reader that stops reading can't hold the program
// for more than a second.
void WaylandBackend::onSelectionSend(wl_data_source* source, const char*, int fd) {
    if (source == selection_) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        const char* p = clipboardText_.data();
        std::size_t left = clipboardText_.size();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (left > 0 && std::chrono::steady_clock::now() < deadline) {
            ssize_t n = write(fd, p, left);
            if (n > 0) {
                p += n;
                left -= std::size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd pfd{fd, POLLOUT, 0};
                poll(&pfd, 1, 50);
            } else {
                break;
            }
        }
    }
    close(fd);
}

void WaylandBackend::onSelectionCancelled(wl_data_source* source) {
    // Another client owns the clipboard now.
    wl_data_source_destroy(source);
    if (source == selection_) {
        selection_ = nullptr;
        clipboardText_.clear();
    }
}

}  // namespace wayland
