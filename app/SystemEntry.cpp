#include "app/AppBase.h"

#include <cstdio>

int runOnSystemBackend() {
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
    const int code = runApplication(nullptr);
    platformShutdown();
    return code;
}
