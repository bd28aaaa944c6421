// velmo-win32-cycle: a Windows GUI program that goes the framework's road on the win32 backend,
// for the end-to-end test that drives it from outside as a user would (window-cycle.sh: xdotool
// on the X display Wine draws on). It changes to its own folder, registers the class "Velmo"
// with icon 101, opens a window of 320x240 client pixels with a WGL context, and draws frames
// back to back without waiting for messages: F9 saves the frame as Screenshot<NN>.tga on the
// desktop, Escape destroys the window, whose destruction posts the quit message (code 0).
// Everything goes through the platform interface; stdout says what happened.
#include "image/Image.h"
#include "platform/Platform.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using GLenum = unsigned;
constexpr GLenum GL_COLOR_BUFFER_BIT = 0x4000, GL_RGB = 0x1907, GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05, GL_BACK = 0x0405, GL_VERSION = 0x1F02;

struct {
    void (*clearColor)(float, float, float, float);
    void (*clear)(unsigned);
    void (*readBuffer)(GLenum);
    void (*readPixels)(int, int, int, int, GLenum, GLenum, void*);
    void (*pixelStorei)(GLenum, int);
    const unsigned char* (*getString)(GLenum);
} gl;

WindowHandle window = nullptr;
DeviceContextHandle dc = nullptr;
int width = 0, height = 0;
bool screenshotWanted = false;

template <typename F>
bool load(F& f, const char* name) {
    f = reinterpret_cast<F>(getProcAddress(name));
    return f != nullptr;
}

// The back buffer, top row first, as the framework's captureFrame reads it.
bool saveScreenshot() {
    char desktop[1024];
    if (!getDesktopFolder(desktop, sizeof desktop)) return false;
    Image image;
    if (!image.allocate(RGB8, width, height, 1, 1)) return false;
    std::string rows(std::size_t(width) * height * 3, '\0');
    gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.readBuffer(GL_BACK);
    gl.readPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    for (int y = 0; y < height; ++y)
        std::memcpy(image.pixels + std::size_t(y) * width * 3, rows.data() + std::size_t(height - 1 - y) * width * 3,
                    std::size_t(width) * 3);
    for (int n = 0; n < 100; ++n) {
        char path[1100];
        std::snprintf(path, sizeof path, "%s%cScreenshot%02d.tga", desktop, PATH_SEPARATOR, n);
        if (std::FILE* existing = std::fopen(path, "rb")) {
            std::fclose(existing);
            continue;
        }
        if (!image.writeTga(path)) return false;
        std::printf("screenshot %s\n", path);
        return true;
    }
    return false;
}

LResult windowProc(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
        case MSG_CREATE:
            showWindow(w, SHOW_NORMAL);
            return 0;
        case MSG_DESTROY:
            postQuitMessage(0);
            return 0;
        case MSG_SIZE:
            width = int(loWord(WParam(lParam)));
            height = int(hiWord(WParam(lParam)));
            return 0;
        case MSG_KEYDOWN:
            if (wParam == VKEY_ESCAPE) destroyWindow(w);
            if (wParam == VKEY_F1 + 8) screenshotWanted = true;  // F9
            return 0;
        case MSG_CLOSE:
            destroyWindow(w);
            return 0;
        default:
            return defaultWindowProc(w, message, wParam, lParam);
    }
}

bool openWindow() {
    Rect r{0, 0, 320, 240};
    adjustWindowRect(r, WINDOW_STYLE_OVERLAPPEDWINDOW, false);
    window = createWindow(0, "Velmo", "Velmo cycle (320x240)", WINDOW_STYLE_OVERLAPPEDWINDOW, 40, 40, r.right - r.left,
                          r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    if (!window) return false;
    dc = getDC(window);
    PixelFormatDescriptor pfd{};
    pfd.size = sizeof pfd;
    pfd.version = 1;
    pfd.flags = PIXEL_DRAW_TO_WINDOW | PIXEL_SUPPORT_OPENGL | PIXEL_DOUBLEBUFFER;
    pfd.colorBits = 32;
    pfd.depthBits = 24;
    int format = choosePixelFormat(dc, pfd);
    if (!format || !setPixelFormat(dc, format, pfd)) return false;
    GLContextHandle context = createGLContext(dc);
    if (!context || !makeCurrent(dc, context)) return false;
    return load(gl.clearColor, "glClearColor") && load(gl.clear, "glClear") && load(gl.readBuffer, "glReadBuffer") &&
           load(gl.readPixels, "glReadPixels") && load(gl.pixelStorei, "glPixelStorei") &&
           load(gl.getString, "glGetString");
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);  // the test reads the lines as they come
    char module[260];
    std::size_t n = getModuleFileName(module, sizeof module);
    if (char* slash = n ? std::strrchr(module, PATH_SEPARATOR) : nullptr) {
        *slash = 0;
        setCurrentDirectory(module);
    }
    if (!platformInit(PlatformBackend::Win32)) return 1;
    WindowClass wc{};
    wc.windowProc = windowProc;
    wc.iconResource = 101;
    wc.cursor = CURSOR_ARROW;
    wc.className = "Velmo";
    if (!registerWindowClass(wc)) return 1;
    if (!openWindow()) {
        messageBox(nullptr, "Couldn't open the window", "Error", MESSAGE_BOX_OK | MESSAGE_BOX_ICONERROR);
        return 1;
    }
    std::printf("window %dx%d, GL %s\n", width, height, reinterpret_cast<const char*>(gl.getString(GL_VERSION)));
    bool announced = false;
    Message message{};
    while (true) {
        bool quit = false;
        while (peekMessage(message, nullptr, 0, 0, PEEK_REMOVE)) {
            if (message.message == MSG_QUIT) {
                quit = true;
                break;
            }
            dispatchMessage(message);
        }
        if (quit) break;
        gl.clearColor(0.25f, 0.5f, 0.75f, 1.0f);
        gl.clear(GL_COLOR_BUFFER_BIT);
        if (screenshotWanted) {
            screenshotWanted = false;
            if (!saveScreenshot()) std::printf("screenshot failed\n");
        }
        swapBuffers(dc);
        if (!announced) {
            std::printf("running\n");
            announced = true;
        }
    }
    std::printf("quit %d\n", int(message.wParam));
    platformShutdown();
    return int(message.wParam);
}
