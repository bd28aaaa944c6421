#include "app/AppBase.h"

#include <cstdio>

int runOnSystemBackend(const std::vector<std::string>& arguments) {
    if (!app) {
        std::fprintf(stderr, "Error: the program created no application\n");
        return 1;
    }
    PlatformBackend backend = PlatformBackend::X11;
    if (!platformBackendFromEnvironment(backend) || !platformInit(backend)) {
        // platformInit said why on stderr; there is no display to show a box on.
        delete app;
        app = nullptr;
        return 1;
    }
    const int code = runApplication(nullptr, arguments);
    platformShutdown();
    return code;
}
