// The marrowlight program: its one application object, created before main runs, and main, which
// starts the system's backend (Win32 on Windows, X11 elsewhere) and runs the framework's entry point.
#include "demo/DemoApp.h"

#include "platform/Platform.h"

#include <cstdio>
#include <new>

namespace {

const bool created = (app = new (std::nothrow) DemoApp, true);

}  // namespace

int main() {
    (void)created;
    if (!app) {
        std::fprintf(stderr, "Error: the program created no application\n");
        return 1;
    }
#ifdef _WIN32
    const PlatformBackend backend = PlatformBackend::Win32;
#else
    const PlatformBackend backend = PlatformBackend::X11;
#endif
    if (!platformInit(backend)) {
        delete app;
        app = nullptr;
        return 1;
    }
    int code = runApplication(nullptr);
    platformShutdown();
    // The entry point gives the quit message's code, 0 even after a failed start; a script must
    // see that failure.
    return DemoApp::startFailed ? 1 : code;
}
