// The process entry: the system's own backend (Win32 on Windows, X11 for the display named by
// $DISPLAY elsewhere), then the framework's entry point for the application that the program's
// static initializer created.
#include "app/AppBase.h"

#include "util/ErrorMessage.h"

#include <cstdio>

int main() {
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
        // platformInit said why on stderr; there is no display to show a box on.
        delete app;
        app = nullptr;
        return 1;
    }
    int code = runApplication(nullptr);
    platformShutdown();
    return code;
}
